// The fog effect's render through the stand-in host: smart pre-render and smart render, the
// render set-up (camera, layer matrix, text shift, pixel aspect, pixel format), the kernel
// choice, and the host's worker pool. Expected values come from the formulas.
#include "HostTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace msv::host;
using msv::test::HostTest;
using msv::test::pluginPath;

// ---- Counting math callbacks ----------------------------------------------------------

std::atomic<long> gSqrtCalls{0}, gExpCalls{0}, gPowCalls{0};
double countingSqrt(double x) {
    ++gSqrtCalls;
    return std::sqrt(x);
}
double countingExp(double x) {
    ++gExpCalls;
    return std::exp(x);
}
double countingPow(double x, double y) {
    ++gPowCalls;
    return std::pow(x, y);
}
double constantPow(double, double) { return 100.5 / 32768.0; }

// ---- Scenes ---------------------------------------------------------------------------

// A 3D plane whose pixel (X, Y) sits at world (960 + X, 540 + Y, 0) in a 1920 x 1080
// composition, white and opaque, with black fog at gamma 1: the output is the visibility v.
struct Scene {
    Composition *comp = nullptr;
    Layer *layer = nullptr;
    EffectInstance *fog = nullptr;
};

Scene makeScene(Host &host, A_long width, A_long height, A_FloatPoint3 camera, LayerKind kind = LayerKind::Solid,
                A_Ratio pixelAspect = {1, 1}) {
    InstalledEffect &effect = host.loadEffect(pluginPath("MSV_Zaridirode"));
    CompSpec compSpec;
    compSpec.pixelAspect = pixelAspect;
    Scene s;
    s.comp = &host.project().addComposition(compSpec);
    s.comp->addCamera("Camera", camera);
    LayerSpec spec;
    spec.name = "Plane";
    spec.kind = kind;
    spec.width = width;
    spec.height = height;
    spec.is3D = true;
    spec.content = LayerContent::solid(A_Color{1, 1, 1, 1});
    Transform t;
    t.anchor = {0, 0, 0};
    t.position = {960, 540, 0};
    spec.transform = t;
    s.layer = &s.comp->addLayer(spec);
    s.fog = &host.applyEffect(*s.layer, effect);
    s.fog->stream(2).setColor(PF_Pixel{255, 0, 0, 0});
    s.fog->stream(7).setNumber(1.0);
    return s;
}

void setFog(EffectInstance &fog, double start, double end, double density, int rolloff) {
    fog.stream(3).setNumber(start);
    fog.stream(4).setNumber(end);
    fog.stream(6).setNumber(density);
    fog.stream(5).setNumber(rolloff);
}

RenderSettings settingsFor(Depth depth, PF_Quality quality = PF_Quality_HI) {
    RenderSettings settings;
    settings.depth = depth;
    settings.quality = quality;
    return settings;
}

double channel(const Image &image, A_long x, A_long y) {
    switch (image.depth()) {
    case Depth::k8: return image.at<PF_Pixel>(x, y).red / 255.0;
    case Depth::k16: return image.at<PF_Pixel16>(x, y).red / 32768.0;
    case Depth::k32: return image.at<PF_PixelFloat>(x, y).red;
    }
    return -1;
}

class RenderFog : public HostTest {};

std::size_t iterateCalls(Host &host, const std::string &suite, const std::string &function) {
    std::size_t n = 0;
    for (const TraceEntry &e : host.trace().entries()) n += e.suite == suite && e.function == function;
    return n;
}

// ---- Visibility by law ----------------------------------------------------------------

struct VisibilityCase {
    int rolloff;
    float distance;
    double v;  // Start 0, End 1000, Density 2.5 (k = 0.0025)
};

// Linear: (1000 - d) / 1000 clamped; exponential: e^-(min(1000, d) k); squared: e^-((min(1000, d) k)^2).
const VisibilityCase kVisibilities[] = {
    {1, 500, 0.5},
    {1, 1000, 0.0},
    {1, 2000, 0.0},
    {2, 500, std::exp(-1.25)},
    {2, 1000, std::exp(-2.5)},
    {2, 2000, std::exp(-2.5)},
    {3, 500, std::exp(-1.5625)},
    {3, 1000, std::exp(-6.25)},
    {3, 2000, std::exp(-6.25)},
};

TEST_F(RenderFog, VisibilityAtFiveHundredThousandAndTwoThousand) {
    for (const VisibilityCase &c : kVisibilities) {
        for (Depth depth : {Depth::k16, Depth::k32}) {
            SCOPED_TRACE("rolloff " + std::to_string(c.rolloff) + " at " + std::to_string(c.distance) + ", " +
                         std::to_string(static_cast<int>(depth)) + " bits");
            Scene s = makeScene(host, 1, 1, {960, 540, -c.distance});
            setFog(*s.fog, 0, 1000, 2.5, c.rolloff);
            const RenderResult r = host.render(*s.fog, settingsFor(depth));
            ASSERT_EQ(r.err, PF_Err_NONE);
            EXPECT_TRUE(r.smart);
            // High quality 16 bits rounds v * 32768; float carries the fast root's 0.2 %.
            EXPECT_NEAR(channel(r.output, 0, 0), c.v, depth == Depth::k16 ? 0.5 / 32768 + 1e-7 : 2e-3);
            host.unloadAll();
        }
    }
}

TEST_F(RenderFog, DraftExponentialAtStartIsPoint971) {
    // Camera on the pixel: d = 0 = Start. Draft: the fast exponential of 0 is 0.97101, looked
    // up in FromLinearTable cell 0x3F78 (key 0.970703125): 31808 in 16 bits. High quality: 32768.
    for (int rolloff : {2, 3}) {
        Scene s = makeScene(host, 1, 1, {960, 540, 0});
        setFog(*s.fog, 0, 1000, 2.5, rolloff);
        RenderResult r = host.render(*s.fog, settingsFor(Depth::k16, PF_Quality_LO));
        ASSERT_EQ(r.err, PF_Err_NONE);
        EXPECT_EQ(r.output.at<PF_Pixel16>(0, 0).red, 31808);
        r = host.render(*s.fog, settingsFor(Depth::k16, PF_Quality_HI));
        EXPECT_EQ(r.output.at<PF_Pixel16>(0, 0).red, 32768);
        host.unloadAll();
    }
}

// ---- Kernel choice --------------------------------------------------------------------

struct ChoiceCase {
    Depth depth;
    PF_Quality quality;
    int rolloff;
    const char *iterate;  // "iterate", "iterate16" or "float"
    bool hostSqrt;        // per pixel
    bool hostExp;         // per pixel
    bool hostPow;         // per channel
    double v;             // at distance 500 (pixel 0, 0)
    double tolerance;
};

TEST_F(RenderFog, KernelByFormatQualityAndLaw) {
    const double lin = 0.5, ex = std::exp(-1.25), sq = std::exp(-1.5625);
    const ChoiceCase cases[] = {
        {Depth::k32, PF_Quality_HI, 1, "float", false, false, true, lin, 2e-3},
        {Depth::k32, PF_Quality_LO, 2, "float", false, true, true, ex, 2e-3},
        {Depth::k32, PF_Quality_HI, 3, "float", false, true, true, sq, 2e-3},
        {Depth::k16, PF_Quality_HI, 1, "iterate16", true, false, true, lin, 2e-5},
        {Depth::k16, PF_Quality_HI, 2, "iterate16", true, true, true, ex, 2e-5},
        {Depth::k16, PF_Quality_HI, 3, "iterate16", true, true, true, sq, 2e-5},
        {Depth::k16, PF_Quality_LO, 1, "iterate16", false, false, false, lin, 1e-2},
        {Depth::k16, PF_Quality_LO, 2, "iterate16", false, false, false, ex, 2e-2},
        {Depth::k16, PF_Quality_LO, 3, "iterate16", false, false, false, sq, 2e-2},
        {Depth::k8, PF_Quality_HI, 1, "iterate", true, false, true, lin, 2.5e-3},
        {Depth::k8, PF_Quality_HI, 2, "iterate", true, true, true, ex, 2.5e-3},
        {Depth::k8, PF_Quality_HI, 3, "iterate", true, true, true, sq, 2.5e-3},
        {Depth::k8, PF_Quality_LO, 1, "iterate", false, false, false, lin, 1e-2},
        {Depth::k8, PF_Quality_LO, 2, "iterate", false, false, false, ex, 2e-2},
        {Depth::k8, PF_Quality_LO, 3, "iterate", false, false, false, sq, 2e-2},
        // Only quality 1 is high: any other value, above or below, takes the draft kernels.
        {Depth::k16, PF_Quality_DRAWING_AUDIO, 2, "iterate16", false, false, false, ex, 2e-2},
        {Depth::k8, 2, 3, "iterate", false, false, false, sq, 2e-2},
    };
    constexpr long kPixels = 4 * 3;
    for (const ChoiceCase &c : cases) {
        SCOPED_TRACE(std::string(c.iterate) + " quality " + std::to_string(c.quality) + " rolloff " +
                     std::to_string(c.rolloff));
        Scene s = makeScene(host, 4, 3, {960, 540, -500});
        setFog(*s.fog, 0, 1000, 2.5, c.rolloff);
        host.math().sqrt = countingSqrt;
        host.math().exp = countingExp;
        host.math().pow = countingPow;
        gSqrtCalls = gExpCalls = gPowCalls = 0;
        host.trace().clear();
        host.trace().enable();
        const RenderResult r = host.render(*s.fog, settingsFor(c.depth, c.quality));
        host.trace().enable(false);
        ASSERT_EQ(r.err, PF_Err_NONE);

        // Only the tables the kernel reads, built on the effect's first render: the ToLinearTable
        // (256 or 32769 powers) for high quality and draft, the FromLinearTable (65536) for draft.
        const bool deep = c.depth != Depth::k8;
        const long toLinearPows = c.depth == Depth::k32 ? 0 : deep ? 32769 : 256;
        const long tablePows = toLinearPows + (c.depth != Depth::k32 && c.quality != PF_Quality_HI ? 65536 : 0);
        EXPECT_EQ(gSqrtCalls.load(), c.hostSqrt ? kPixels : 0);
        EXPECT_EQ(gExpCalls.load(), c.hostExp ? kPixels : 0);
        EXPECT_EQ(gPowCalls.load() - tablePows, c.hostPow ? 3 * kPixels : 0);

        const std::string want = c.iterate;
        EXPECT_EQ(iterateCalls(host, "PF_UtilCallbacks", "iterate"), want == "iterate" ? 1u : 0u);
        EXPECT_EQ(iterateCalls(host, "PF_UtilCallbacks", "iterate16"), want == "iterate16" ? 1u : 0u);
        EXPECT_EQ(iterateCalls(host, "PF iterateFloat Suite", "iterate"), want == "float" ? 1u : 0u);

        EXPECT_NEAR(channel(r.output, 0, 0), c.v, c.tolerance);
        host.resetMath();
        host.unloadAll();
    }
}

TEST_F(RenderFog, TablesAreBuiltOncePerGammaAndDepthAndNoHandleIsTaken) {
    // The tables live in the effect's own cache: no host handle per render, and the power
    // callback builds each (depth, gamma) pair once until the effect is unloaded.
    Scene s = makeScene(host, 2, 2, {960, 540, -500});
    setFog(*s.fog, 0, 1000, 2.5, 1);
    host.math().pow = countingPow;
    const auto powsFor = [&](Depth depth, double gamma) {
        s.fog->stream(7).setNumber(gamma);
        gPowCalls = 0;
        host.trace().clear();
        host.trace().enable();
        EXPECT_EQ(host.render(*s.fog, settingsFor(depth, PF_Quality_LO)).err, PF_Err_NONE);
        host.trace().enable(false);
        EXPECT_EQ(host.trace().count("host_new_handle"), 0u);
        return gPowCalls.load();
    };
    EXPECT_EQ(powsFor(Depth::k8, 2.2), 256 + 65536);
    EXPECT_EQ(powsFor(Depth::k8, 2.2), 0);
    EXPECT_EQ(powsFor(Depth::k16, 2.2), 32769 + 65536);
    EXPECT_EQ(powsFor(Depth::k8, 1.8), 256 + 65536);
    EXPECT_EQ(powsFor(Depth::k8, 2.2), 0);
    EXPECT_EQ(powsFor(Depth::k16, 2.2), 0);
    // A second instance shares them.
    EffectInstance &second = host.applyEffect(*s.layer, *host.installedEffects().at(0));
    setFog(second, 0, 1000, 2.5, 1);
    gPowCalls = 0;
    EXPECT_EQ(host.render(second, settingsFor(Depth::k16, PF_Quality_LO)).err, PF_Err_NONE);
    EXPECT_EQ(gPowCalls.load(), 0);
    // A reloaded effect starts afresh.
    host.unloadAll();
    Scene t = makeScene(host, 2, 2, {960, 540, -500});
    gPowCalls = 0;
    EXPECT_EQ(host.render(*t.fog, settingsFor(Depth::k8, PF_Quality_LO)).err, PF_Err_NONE);
    EXPECT_EQ(gPowCalls.load(), 256 + 65536);
    host.resetMath();
}

TEST_F(RenderFog, GlobalSetdownEmptiesTheTableCache) {
    // The library stays loaded across set-down and a new set-up, so only the set-down's release makes
    // the next render build its tables again: 256 + 65536 powers for an 8-bit draft render.
    Scene s = makeScene(host, 2, 2, {960, 540, -500});
    setFog(*s.fog, 0, 1000, 2.5, 1);
    host.math().pow = countingPow;
    const auto pows = [&] {
        gPowCalls = 0;
        EXPECT_EQ(host.render(*s.fog, settingsFor(Depth::k8, PF_Quality_LO)).err, PF_Err_NONE);
        return gPowCalls.load();
    };
    EXPECT_EQ(pows(), 256 + 65536);
    EXPECT_EQ(pows(), 0);
    InstalledEffect &effect = s.fog->installed();
    ASSERT_EQ(host.globalSetdown(effect).err, PF_Err_NONE);
    ASSERT_EQ(host.globalSetup(effect).err, PF_Err_NONE);
    EXPECT_EQ(pows(), 256 + 65536);
    host.resetMath();
}

TEST_F(RenderFog, TablesFollowTheHostsPowerCallback) {
    // The same gamma under another power callback is another table: rendered after the real
    // one, the constant callback's error diffusion (100, 101, ...) still shows.
    Scene s = makeScene(host, 6, 1, {960, 540, -500});
    ASSERT_EQ(host.render(*s.fog, settingsFor(Depth::k16)).err, PF_Err_NONE);
    ASSERT_EQ(host.render(*s.fog, settingsFor(Depth::k16, PF_Quality_LO)).err, PF_Err_NONE);
    host.math().pow = constantPow;
    const RenderResult draft = host.render(*s.fog, settingsFor(Depth::k16, PF_Quality_LO));
    host.resetMath();
    ASSERT_EQ(draft.err, PF_Err_NONE);
    // Every entry of both tables now comes from pow = 100.5 / 32768: b is that value whatever the
    // pixel, and its FromLinearTable entry is 100.5 * 65536 in 16.16, so every channel reads 100.
    // Tables kept from the real callback would give the white layer back instead.
    for (A_long x = 0; x < 6; ++x) EXPECT_EQ(draft.output.at<PF_Pixel16>(x, 0).red, 100) << x;
}

// ---- Pixel format decision ------------------------------------------------------------

bool askedForWorldSuite(Host &host) {
    for (const TraceEntry &e : host.trace().entries()) {
        if (e.function == "AcquireSuite" && e.args.find("\"PF World Suite\"") != std::string::npos) return true;
    }
    return false;
}

TEST_F(RenderFog, OnlyNewerHostsAreAskedForThePixelFormat) {
    struct Case {
        PF_SpecVersion version;
        bool asked;
    };
    // Major above 11, or a minor of 12 and above whatever the major.
    for (const Case &c : {Case{{13, 28}, true}, Case{{12, 0}, true}, Case{{11, 12}, true}, Case{{10, 12}, true},
                          Case{{11, 11}, false}, Case{{9, 0}, false}}) {
        SCOPED_TRACE(std::to_string(c.version.major) + "." + std::to_string(c.version.minor));
        Scene s = makeScene(host, 2, 2, {960, 540, -500});
        RenderSettings settings = settingsFor(Depth::k32);
        settings.apiVersion = c.version;
        host.trace().clear();
        host.trace().enable();
        const RenderResult r = host.render(*s.fog, settings);
        host.trace().enable(false);
        EXPECT_EQ(askedForWorldSuite(host), c.asked);
        // An older host's float output goes to the deep flag's kernel; the render returns
        // whatever that iterate call returned (this host refuses a float world there).
        EXPECT_EQ(iterateCalls(host, "PF_UtilCallbacks", "iterate16"), c.asked ? 0u : 1u);
        EXPECT_EQ(iterateCalls(host, "PF iterateFloat Suite", "iterate"), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(r.err, PF_Err_NONE);
        } else {
            EXPECT_EQ(r.err, host.trace().calls("iterate16").at(0).result);
            // The host flags the mismatch it was handed on purpose here.
            const StrictReport report = host.strictReport();
            ASSERT_EQ(report.problems.size(), 1u) << report.text();
            EXPECT_NE(report.problems[0].find("iterate16"), std::string::npos);
            host.clearStrictReport();
        }
        host.unloadAll();
    }
}

TEST_F(RenderFog, MissingWorldSuiteIsReportedAndTheRenderGoesOn) {
    Scene s = makeScene(host, 2, 1, {960, 540, -500});
    host.faults().withholdSuite("PF World Suite");
    host.trace().enable();
    const RenderResult r = host.render(*s.fog, settingsFor(Depth::k16));
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(r.message, "Couldn't load kPFWorldSuite.");
    EXPECT_TRUE(r.out.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE);
    EXPECT_EQ(host.trace().count("iterate16"), 1u);
    EXPECT_NEAR(channel(r.output, 0, 0), 0.5, 2e-5);
}

TEST_F(RenderFog, MissingWorldSuiteOnAFloatRenderStillRendersFloat) {
    // Without the pixel-format suite the smart render's own bit depth (32) marks the output as float:
    // the 16-bit kernels must not be run over float pixels. Same scene and expected value as above
    // (linear fog half way, 0.5), within the float kernels' 0.2 % of the fast root.
    Scene s = makeScene(host, 2, 1, {960, 540, -500});
    host.faults().withholdSuite("PF World Suite");
    host.trace().enable();
    const RenderResult r = host.render(*s.fog, settingsFor(Depth::k32));
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(r.message, "Couldn't load kPFWorldSuite.");
    EXPECT_EQ(iterateCalls(host, "PF iterateFloat Suite", "iterate"), 1u);
    EXPECT_EQ(iterateCalls(host, "PF_UtilCallbacks", "iterate16"), 0u);
    EXPECT_NEAR(channel(r.output, 0, 0), 0.5, 2e-3);
}

TEST_F(RenderFog, AFailedPixelFormatQueryEndsTheRender) {
    // Guessing the format would render a float output with the wrong kernel: the query's error is the
    // render's, and nothing is iterated.
    for (const Depth depth : {Depth::k8, Depth::k16, Depth::k32}) {
        SCOPED_TRACE(static_cast<int>(depth));
        Scene s = makeScene(host, 2, 1, {960, 540, -500});
        host.faults().failNth("PF World Suite/2/PF_GetPixelFormat", 1, A_Err_PARAMETER);
        host.trace().clear();
        host.trace().enable();
        const RenderResult r = host.render(*s.fog, settingsFor(depth));
        host.trace().enable(false);
        host.faults().clear();
        EXPECT_EQ(r.err, A_Err_PARAMETER);
        EXPECT_EQ(host.trace().count("iterate") + host.trace().count("iterate16"), 0u);
        EXPECT_EQ(host.trace().count("checkin_param"), 12u);
        host.unloadAll();
    }
}

TEST_F(RenderFog, MissingIterateFloatSuite) {
    // The render never ran, so neither command may report success: smart and plain render both
    // end with 512. The tables are disposed and the twelve parameters checked in either way (the
    // strict report would name a leaked handle).
    Scene s = makeScene(host, 2, 2, {960, 540, -500});
    host.faults().withholdSuite("PF iterateFloat Suite");
    RenderSettings settings = settingsFor(Depth::k32);
    host.trace().enable();
    RenderResult r = host.render(*s.fog, settings);
    EXPECT_TRUE(r.smart);
    EXPECT_EQ(r.err, PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(host.trace().count("iterate"), 0u);
    EXPECT_EQ(host.trace().count("checkout_param"), 12u);
    EXPECT_EQ(host.trace().count("checkin_param"), 12u);
    EXPECT_EQ(host.trace().count("host_new_handle"), host.trace().count("host_dispose_handle"));
    settings.forcePlainRender = true;
    r = host.render(*s.fog, settings);
    EXPECT_FALSE(r.smart);
    EXPECT_EQ(r.err, PF_Err_INTERNAL_STRUCT_DAMAGED);
}

// ---- Smart render protocol ------------------------------------------------------------

TEST_F(RenderFog, FailedFifthParameterCheckout) {
    Scene s = makeScene(host, 2, 2, {960, 540, -500});
    host.faults().failNth("checkout_param", 5, PF_Err_OUT_OF_MEMORY);
    host.trace().enable();
    const RenderResult r = host.render(*s.fog, settingsFor(Depth::k8));
    EXPECT_EQ(r.err, PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(host.trace().count("checkout_param"), 5u);
    EXPECT_EQ(host.trace().count("checkin_param"), 4u);
    EXPECT_EQ(host.trace().count("checkout_layer_pixels"), 0u);
    EXPECT_EQ(host.trace().count("iterate"), 0u);
}

TEST_F(RenderFog, NoInputImageMeansNoRender) {
    Scene s = makeScene(host, 2, 2, {960, 540, -500});
    RenderSettings settings = settingsFor(Depth::k8);
    settings.withholdInputPixels = true;
    host.trace().enable();
    const RenderResult r = host.render(*s.fog, settings);
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(host.trace().count("checkin_param"), 12u);
    EXPECT_EQ(host.trace().count("checkout_output"), 0u);
    EXPECT_EQ(host.trace().count("iterate"), 0u);
}

TEST_F(RenderFog, PreRenderRectangles) {
    // F = (0, 0, 960, 540) at downsampling 1/2. Check-out (-10, -10, 500, 400) and request
    // (0, 0, 800, 600): result (0, 0, 800, 540), maximum (-10, -10, 960, 540).
    Scene s = makeScene(host, 1920, 1080, {960, 540, -500});
    RenderSettings settings = settingsFor(Depth::k8);
    settings.downsampleX = settings.downsampleY = {1, 2};
    settings.request = PF_LRect{0, 0, 800, 600};
    settings.inputResultRect = settings.inputMaxResultRect = PF_LRect{-10, -10, 500, 400};
    RenderResult r = host.preRender(*s.fog, settings);
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(r.resultRect.left, 0);
    EXPECT_EQ(r.resultRect.top, 0);
    EXPECT_EQ(r.resultRect.right, 800);
    EXPECT_EQ(r.resultRect.bottom, 540);
    EXPECT_EQ(r.maxResultRect.left, -10);
    EXPECT_EQ(r.maxResultRect.top, -10);
    EXPECT_EQ(r.maxResultRect.right, 960);
    EXPECT_EQ(r.maxResultRect.bottom, 540);

    // An empty check-out result: the frame clipped to the request.
    settings.inputResultRect = PF_LRect{0, 0, 0, 0};
    r = host.preRender(*s.fog, settings);
    EXPECT_EQ(r.resultRect.right, 800);
    EXPECT_EQ(r.resultRect.bottom, 540);
}

// ---- Where the pixels are -------------------------------------------------------------

// Linear fog from 0 to 1 with the camera on one point: only the pixel there keeps its white.
std::vector<std::pair<A_long, A_long>> whitePixels(const Image &image) {
    std::vector<std::pair<A_long, A_long>> white;
    for (A_long y = 0; y < image.height(); ++y) {
        for (A_long x = 0; x < image.width(); ++x) {
            if (image.at<PF_Pixel>(x, y).red == 255) white.emplace_back(x, y);
        }
    }
    return white;
}

TEST_F(RenderFog, DownsampleWithSourceOrigin) {
    // Downsample 1/2 and source origin (10, 0): pixel 10 of row 3 is layer (0, 6), world
    // (960, 546, 0), where the camera stands.
    Scene s = makeScene(host, 28, 8, {960, 546, 0});
    setFog(*s.fog, 0, 1, 2.5, 1);
    RenderSettings settings = settingsFor(Depth::k8);
    settings.downsampleX = settings.downsampleY = {1, 2};
    settings.preEffectSourceOrigin = {10, 0};
    const RenderResult r = host.render(*s.fog, settings);
    ASSERT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(whitePixels(r.output), (std::vector<std::pair<A_long, A_long>>{{10, 3}}));
}

TEST_F(RenderFog, TextLayerIsShiftedByHalfTheComposition) {
    // The host's matrix puts a text layer's pixel (0, 0) at (960, 540, 0); the shift of
    // (1920 / 2, 1080 / 2) moves it to the origin at full resolution, and the shift of
    // (2 * 1920 / 1 * 0.5, 2 * 1080 / 1 * 0.5) = (1920, 1080) to (-960, -540) at half resolution.
    struct Case {
        PF_RationalScale downsample;
        A_FloatPoint3 camera;
    };
    for (const Case &c : {Case{{1, 1}, {0, 0, 0}}, Case{{1, 2}, {-960, -540, 0}}}) {
        Scene s = makeScene(host, 8, 8, c.camera, LayerKind::Text);
        setFog(*s.fog, 0, 1, 2.5, 1);
        RenderSettings settings = settingsFor(Depth::k8);
        settings.downsampleX = settings.downsampleY = c.downsample;
        Image input = Image::make(8 / c.downsample.den, 8 / c.downsample.den, Depth::k8);
        input.fill(A_Color{1, 1, 1, 1});
        settings.input = input;
        const RenderResult r = host.render(*s.fog, settings);
        ASSERT_EQ(r.err, PF_Err_NONE);
        EXPECT_EQ(whitePixels(r.output), (std::vector<std::pair<A_long, A_long>>{{0, 0}})) << c.downsample.den;
        host.unloadAll();
    }
    // A solid with the same transform is not shifted: nothing near that camera.
    Scene s = makeScene(host, 8, 8, {0, 0, 0});
    setFog(*s.fog, 0, 1, 2.5, 1);
    EXPECT_TRUE(whitePixels(host.render(*s.fog, settingsFor(Depth::k8)).output).empty());
}

TEST_F(RenderFog, PixelAspectTwo) {
    // cameraX = 2 * 963; dx = 2 * 963 - 2 * (960 + X) = 2 * (3 - X). Linear fog 0 to 10:
    // pixel 3 at d = 0 keeps v = 1; pixel 2 at d = 2 has v = 0.8 (0.9 with square pixels);
    // pixel (3, 1) at d = 1 (y is not stretched) has v = 0.9.
    Scene s = makeScene(host, 4, 2, {963, 540, 0}, LayerKind::Solid, {2, 1});
    setFog(*s.fog, 0, 10, 2.5, 1);
    const RenderResult r = host.render(*s.fog, settingsFor(Depth::k16));
    ASSERT_EQ(r.err, PF_Err_NONE);
    EXPECT_NEAR(channel(r.output, 3, 0), 1.0, 2e-5);
    EXPECT_NEAR(channel(r.output, 2, 0), 0.8, 5e-5);
    EXPECT_NEAR(channel(r.output, 1, 0), 0.6, 5e-5);
    EXPECT_NEAR(channel(r.output, 3, 1), 0.9, 5e-5);
}

TEST_F(RenderFog, ErrorDiffusionThroughTheHost) {
    // The host's power callback answers 100.5 / 32768 for everything: each row reads
    // 100, 101, 100, 101, ... from its first pixel on.
    Scene s = makeScene(host, 6, 3, {960, 540, -500});
    host.math().pow = constantPow;
    const RenderResult r = host.render(*s.fog, settingsFor(Depth::k16));
    host.resetMath();
    ASSERT_EQ(r.err, PF_Err_NONE);
    for (A_long y = 0; y < 3; ++y) {
        for (A_long x = 0; x < 6; ++x) {
            EXPECT_EQ(r.output.at<PF_Pixel16>(x, y).red, x % 2 == 0 ? 100 : 101) << x << "," << y;
        }
    }
}

TEST_F(RenderFog, PaddedRowsRenderLikeUnpaddedOnes) {
    // Linear fog from 0 to 1000; pixel (0, 0) is 300 in front of the camera: v = (1000 - 300) / 1000
    // = 0.7. The first pixel of a row carries nothing, so it is v rounded to the channel (0.7 * 255 =
    // 178.5, within a level), 0.7 * 32768 rounded, or v within the fast root's 0.2 %.
    Scene s = makeScene(host, 5, 4, {960, 540, -300});
    setFog(*s.fog, 0, 1000, 2.5, 1);
    for (Depth depth : {Depth::k8, Depth::k16, Depth::k32}) {
        RenderSettings settings = settingsFor(depth);
        const RenderResult plain = host.render(*s.fog, settings);
        ASSERT_EQ(plain.err, PF_Err_NONE);
        const double tolerance = depth == Depth::k8 ? 1.0 / 255 : depth == Depth::k16 ? 0.5 / 32768 + 1e-7 : 2e-3;
        EXPECT_NEAR(channel(plain.output, 0, 0), 0.7, tolerance) << static_cast<int>(depth);
        settings.rowPadding = 12;
        const RenderResult padded = host.render(*s.fog, settings);
        ASSERT_EQ(padded.err, PF_Err_NONE);
        EXPECT_TRUE(padded.output.samePixels(plain.output)) << static_cast<int>(depth);
    }
}

// ---- Threads --------------------------------------------------------------------------

// One host at a time: render the same scene with 1 worker, then with 8.
Image renderWithWorkers(int workers, Depth depth, PF_Quality quality) {
    HostOptions options;
    options.workers = workers;
    Host host(options);
    EXPECT_EQ(host.workerCount(), workers);
    // A tilted plane with a gradient in front of the camera, coloured fog at gamma 2.2.
    Scene s = makeScene(host, 160, 90, {960, 540, -800});
    s.layer->content = LayerContent::horizontalGradient(A_Color{1, 0.9, 0.2, 0.1}, A_Color{1, 0.1, 0.4, 1});
    s.layer->transform.rotation = {60, 20, 0};
    s.fog->stream(2).setColor(PF_Pixel{255, 180, 190, 200});
    s.fog->stream(7).setNumber(2.2);
    setFog(*s.fog, 700, 900, 6.0, 2);
    RenderResult r = host.render(*s.fog, settingsFor(depth, quality));
    EXPECT_EQ(r.err, PF_Err_NONE);
    host.unloadAll();
    msv::test::expectCleanStrictReport(host);
    return std::move(r.output);
}

TEST(RenderFogWorkers, OneAndEightWorkersGiveTheSameBytes) {
    for (Depth depth : {Depth::k8, Depth::k16, Depth::k32}) {
        for (PF_Quality quality : {PF_Quality_HI, PF_Quality_LO}) {
            const Image one = renderWithWorkers(1, depth, quality);
            const Image eight = renderWithWorkers(8, depth, quality);
            EXPECT_TRUE(one.samePixels(eight)) << static_cast<int>(depth) << " " << quality;
            // The comparison means something only if the render wrote pixels: an output left
            // transparent black by both would match too.
            EXPECT_FALSE(one.samePixels(Image::make(one.width(), one.height(), depth)))
                << static_cast<int>(depth) << " " << quality;
        }
    }
}

}  // namespace
