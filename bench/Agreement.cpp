/*
 * Checks each fog kernel against the reference fog and counts the host math callbacks it makes.
 * checkFogAgainstReference points the host's math table at counting wrappers. Then, for every
 * depth, law and form, it renders the small and the full-size fog instance. It compares sampled
 * rows of the full render with referenceFogRow and turns the difference in call counts into calls
 * per pixel. The wrappers forward to a saved copy of the host's table, and the host's math is
 * reset once every kernel is done.
 */
#include "Agreement.h"

#include "BenchScene.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace msv::bench {

namespace {

constexpr int kRowStep = 8;

// Every math callback a kernel may use, counted. The host's own functions are wrapped, so results
// do not change; the counter is shared by the pool's threads.
std::atomic<long> gMathCalls{0};
// Copy of the host's table, taken before its slots are replaced; every wrapper calls through it.
PF_ANSICallbacks gHostMath;

// One instantiation per slot: the member pointer picks which saved host function is called after
// the counter goes up. Relaxed order is enough because only the total is read, after the render
// has returned.
template <A_FpLong (*PF_ANSICallbacks::*Slot)(A_FpLong)>
A_FpLong counted1(A_FpLong x) {
    gMathCalls.fetch_add(1, std::memory_order_relaxed);
    return (gHostMath.*Slot)(x);
}
template <A_FpLong (*PF_ANSICallbacks::*Slot)(A_FpLong, A_FpLong)>
A_FpLong counted2(A_FpLong x, A_FpLong y) {
    gMathCalls.fetch_add(1, std::memory_order_relaxed);
    return (gHostMath.*Slot)(x, y);
}

// Expects the host's own functions in the table: they are saved into gHostMath before each of the
// seventeen slots is pointed at its wrapper.
void countMath(host::Host &host) {
    PF_ANSICallbacks &m = host.math();
    gHostMath = m;
    m.pow = &counted2<&PF_ANSICallbacks::pow>;
    m.atan2 = &counted2<&PF_ANSICallbacks::atan2>;
    m.fmod = &counted2<&PF_ANSICallbacks::fmod>;
    m.hypot = &counted2<&PF_ANSICallbacks::hypot>;
    m.exp = &counted1<&PF_ANSICallbacks::exp>;
    m.sqrt = &counted1<&PF_ANSICallbacks::sqrt>;
    m.floor = &counted1<&PF_ANSICallbacks::floor>;
    m.ceil = &counted1<&PF_ANSICallbacks::ceil>;
    m.log = &counted1<&PF_ANSICallbacks::log>;
    m.log10 = &counted1<&PF_ANSICallbacks::log10>;
    m.fabs = &counted1<&PF_ANSICallbacks::fabs>;
    m.atan = &counted1<&PF_ANSICallbacks::atan>;
    m.sin = &counted1<&PF_ANSICallbacks::sin>;
    m.cos = &counted1<&PF_ANSICallbacks::cos>;
    m.tan = &counted1<&PF_ANSICallbacks::tan>;
    m.asin = &counted1<&PF_ANSICallbacks::asin>;
    m.acos = &counted1<&PF_ANSICallbacks::acos>;
}

// Math calls of one render.
long mathCalls(host::Host &host, host::EffectInstance &fog, const host::RenderSettings &settings,
               host::RenderResult &result) {
    // Zeroed first, so the result holds the calls of this render alone.
    gMathCalls.store(0);
    result = host.render(fog, settings);
    return gMathCalls.load();
}

template <typename Pixel>
Agreement compare(const ReferenceFog &fog, const host::Image &input, const host::Image &output) {
    Agreement a;
    if (output.width() != kFrameWidth || output.height() != kFrameHeight) {
        a.problem = "output of " + std::to_string(output.width()) + " x " + std::to_string(output.height());
        return a;
    }
    std::vector<Pixel> expected(kFrameWidth);
    double sum = 0.0;
    long count = 0;
    // Only every kRowStep-th row is compared (0, 8, 16, ...), and every pixel of those rows.
    for (int y = 0; y < kFrameHeight; y += kRowStep) {
        referenceFogRow(fog, y, kFrameWidth, input.row<Pixel>(y), expected.data());
        const Pixel *got = output.row<Pixel>(y);
        for (int i = 0; i < kFrameWidth; ++i) {
            // All four channels count alike, so the mean is per channel value, not per pixel.
            for (double d : {double(got[i].alpha) - expected[i].alpha, double(got[i].red) - expected[i].red,
                             double(got[i].green) - expected[i].green, double(got[i].blue) - expected[i].blue}) {
                a.maxDifference = std::max(a.maxDifference, std::fabs(d));
                sum += std::fabs(d);
                ++count;
            }
        }
    }
    a.meanDifference = count ? sum / count : 0.0;
    return a;
}

}  // namespace

std::string kernelKey(Depth depth, FogLaw law, Form form) {
    return depthName(depth) + "/" + lawName(law) + "/" + formName(form);
}

std::map<std::string, Agreement> checkFogAgainstReference() {
    std::map<std::string, Agreement> results;
    BenchScene &s = scene(Workers::Pool);
    countMath(*s.host);
    for (Depth depth : {Depth::Bits8, Depth::Bits16, Depth::Bits32}) {
        for (FogLaw law : kFogLaws) {
            setFogLaw(*s.fog, law);
            setFogLaw(*s.smallFog, law);
            const ReferenceFog fog = sceneReference(law);
            for (Form form : formsOf(depth)) {
                Agreement &a = results[kernelKey(depth, law, form)];
                host::RenderResult small, r;
                // The small render runs first and gives the calls that do not grow with the frame;
                // only the small instance is sized differently.
                const long fixedCalls = mathCalls(*s.host, *s.smallFog, fogSettings(depth, form, true), small);
                const long calls = mathCalls(*s.host, *s.fog, fogSettings(depth, form), r);
                // A failure of the small render marks the pair as failed, since the per-pixel
                // figure needs both counts.
                if (small.err != PF_Err_NONE) r.err = small.err;
                if (r.err != PF_Err_NONE) {
                    a.problem = "render failed with error " + std::to_string(r.err);
                    // The entry then keeps only its problem; its differences and call figure stay
                    // 0.
                    continue;
                }
                const host::Image &in = inputFrame(depth);
                switch (depth) {
                // Assignment replaces the whole entry, so hostMathPerPixel must be set after it.
                case Depth::Bits8: a = compare<PF_Pixel>(fog, in, r.output); break;
                case Depth::Bits16: a = compare<PF_Pixel16>(fog, in, r.output); break;
                case Depth::Bits32: a = compare<PF_PixelFloat>(fog, in, r.output); break;
                }
                // Fixed calls cancel out. With F fixed calls and 3 per pixel, the full render
                // makes F + 3·W·H and the small one F + 3·S·S. Their difference divided by W·H −
                // S·S gives 3.
                a.hostMathPerPixel =
                    double(calls - fixedCalls) / (kFrameWidth * double(kFrameHeight) - kSmallSize * double(kSmallSize));
            }
        }
    }
    s.host->resetMath();
    releaseScene();
    return results;
}

}  // namespace msv::bench
