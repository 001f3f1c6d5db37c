#include "Agreement.h"

#include "BenchScene.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace msv::bench {

namespace {

constexpr int kRowStep = 8;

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
    for (int y = 0; y < kFrameHeight; y += kRowStep) {
        referenceFogRow(fog, y, kFrameWidth, input.row<Pixel>(y), expected.data());
        const Pixel *got = output.row<Pixel>(y);
        for (int i = 0; i < kFrameWidth; ++i) {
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
    for (Depth depth : {Depth::Bits8, Depth::Bits16, Depth::Bits32}) {
        for (FogLaw law : kFogLaws) {
            setFogLaw(*s.fog, law);
            const ReferenceFog fog = sceneReference(law);
            for (Form form : formsOf(depth)) {
                Agreement &a = results[kernelKey(depth, law, form)];
                const host::RenderResult r = s.host->render(*s.fog, fogSettings(depth, form));
                if (r.err != PF_Err_NONE) {
                    a.problem = "render failed with error " + std::to_string(r.err);
                    continue;
                }
                const host::Image &in = inputFrame(depth);
                switch (depth) {
                case Depth::Bits8: a = compare<PF_Pixel>(fog, in, r.output); break;
                case Depth::Bits16: a = compare<PF_Pixel16>(fog, in, r.output); break;
                case Depth::Bits32: a = compare<PF_PixelFloat>(fog, in, r.output); break;
                }
            }
        }
    }
    releaseScene();
    return results;
}

}  // namespace msv::bench
