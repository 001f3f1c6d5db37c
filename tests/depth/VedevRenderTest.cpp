// The depth effect's render through the host's worker pool: levels by distance for every curve at 8
// and 16 bits, output and input ranges, channel modes, downsampling, pixel aspect, the render's host
// calls and their failures.
//
// Most tests use a ramp: a one-row 3D layer scaled 2500 times along x, its top-left corner at the world
// origin, and the camera at the origin, so that pixel i lies at camera distance 2500·i exactly:
// 0, 2500, 5000, 7500, 10000 and 12500 for pixels 0 to 5.
#include "VedevTestSupport.h"

#include <array>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace vedev_test;
using msv::host::Depth;
using msv::host::Image;
using msv::host::RenderResult;
using msv::host::RenderSettings;

constexpr A_long kRampWidth = 6;

class VedevRenderTest : public VedevTest {
protected:
    DepthScene makeRamp(A_FloatPoint3 camera = {}, A_Ratio pixelAspect = {1, 1}) {
        return makeScene(kRampWidth, 1, 2500.0, 1.0, camera, pixelAspect);
    }

    RenderResult render(const DepthScene &scene, Depth depth, std::optional<Image> input = {}) {
        RenderSettings settings;
        settings.depth = depth;
        settings.input = std::move(input);
        RenderResult result = host.render(*scene.effect, settings);
        EXPECT_FALSE(result.smart) << "the depth effect renders through command 11";
        return result;
    }

    // The level the default "Channels" mode ("RGB") writes: the red channel of each ramp pixel.
    template <class Pixel>
    static std::vector<long> redRow(const Image &image) {
        std::vector<long> row;
        for (A_long i = 0; i < image.width(); ++i) row.push_back(image.at<Pixel>(i, 0).red);
        return row;
    }

    // Renders the scene at 8 and at 16 bits and checks the levels along the ramp.
    template <std::size_t N>
    void expectRampLevels(const DepthScene &scene, const std::array<long, N> &levels8,
                          const std::array<long, N> &levels16) {
        const RenderResult r8 = render(scene, Depth::k8);
        ASSERT_EQ(r8.err, PF_Err_NONE);
        EXPECT_EQ(redRow<PF_Pixel>(r8.output), std::vector<long>(levels8.begin(), levels8.end()));
        const RenderResult r16 = render(scene, Depth::k16);
        ASSERT_EQ(r16.err, PF_Err_NONE);
        EXPECT_EQ(redRow<PF_Pixel16>(r16.output), std::vector<long>(levels16.begin(), levels16.end()));
    }
};

// ---- Levels by distance ------------------------------------------------------------------------

// With the default ranges (input 0 to 10000, output 0 to 1): r = 1/10000 in single precision is
// 9.99999975e-5, and t = d·r rounds to exactly 0.25, 0.5, 0.75 and 1 at 2500, 5000, 7500 and 10000, so
// the nearness u is 1, 0.75, 0.5, 0.25, 0, 0 along the ramp (12500 clamps to 10000). Levels are
// v·255 and v·32768 truncated:
//   Linear      v = u:            255 191.25 127.5 63.75 → 255 191 127 63 0 0;
//                                 32768 24576 16384 8192 0 0.
//   Squared     v = u²:           1, 0.5625, 0.25, 0.0625 → 255 143 63 15 0 0; 32768 18432 8192 2048 0 0.
//   Logarithmic v = ln(1 + 1.71828187·u):
//     u = 1: 1 + 1.71828187 = 2.718281865 lies halfway between the floats 2.7182817459 and
//            2.7182819843 and rounds to the even one, 2.7182817459; its logarithm 0.99999997 narrows
//            to 0.99999994 (1 - 2^-24), so the level is 254.99998 → 254 and 32767.998 → 32767: one
//            below full scale;
//     u = 0.75: ln(2.28871155) = 0.82798904 → 211.137 → 211, 27131.545 → 27131;
//     u = 0.5:  ln(1.85914087) = 0.62011451 → 158.129 → 158, 20319.912 → 20319;
//     u = 0.25: ln(1.42957044) = 0.35737401 → 91.130 → 91, 11710.432 → 11710.
//   Exponential v = e^(0.693147182·u) - 1:
//     u = 1: e^0.693147182 - 1 = 1.000000001 → 1.0 → 255, 32768;
//     u = 0.75: 0.68179286 → 173.857 → 173, 22340.988 → 22340;
//     u = 0.5:  0.41421357 → 105.624 → 105, 13572.950 → 13572;
//     u = 0.25: 0.18920712 → 48.248 → 48, 6199.939 → 6199.
struct CurveCase {
    const char *name;
    A_long curve;
    std::array<long, kRampWidth> levels8;
    std::array<long, kRampWidth> levels16;
};

const CurveCase kCurveCases[] = {
    {"Linear", kLinear, {255, 191, 127, 63, 0, 0}, {32768, 24576, 16384, 8192, 0, 0}},
    {"Squared", kSquared, {255, 143, 63, 15, 0, 0}, {32768, 18432, 8192, 2048, 0, 0}},
    {"Logarithmic", kLogarithmic, {254, 211, 158, 91, 0, 0}, {32767, 27131, 20319, 11710, 0, 0}},
    {"Exponential", kExponential, {255, 173, 105, 48, 0, 0}, {32768, 22340, 13572, 6199, 0, 0}},
};

void PrintTo(const CurveCase &c, std::ostream *os) { *os << c.name; }

class VedevCurveTest : public VedevRenderTest, public testing::WithParamInterface<CurveCase> {};

TEST_P(VedevCurveTest, LevelsAlongTheRampAtEightAndSixteenBits) {
    const CurveCase &c = GetParam();
    const DepthScene scene = makeRamp();
    setParam(*scene.effect, kCurve, c.curve);
    expectRampLevels(scene, c.levels8, c.levels16);
}

INSTANTIATE_TEST_SUITE_P(Curves, VedevCurveTest, testing::ValuesIn(kCurveCases),
                         [](const testing::TestParamInfo<CurveCase> &info) { return info.param.name; });

// ---- Ranges -------------------------------------------------------------------------------------

struct RangeCase {
    const char *name;
    double minInput, maxInput, minOutput, maxOutput;
    std::array<long, kRampWidth> levels8;
    std::array<long, kRampWidth> levels16;
};

// Linear curve along the ramp (distances 0, 2500, ..., 12500).
const RangeCase kRangeCases[] = {
    // Output 0.25 to 0.75: 63.75 → 63 and 191.25 → 191 (truncated), 8192 and 24576 at 16 bits; the level
    // is u·(191 - 63) + 63: 191, 159, 127, 95, 63, 63 and u·16384 + 8192: 24576, 20480, 16384, 12288, 8192.
    {"QuarterToThreeQuarters",
     0,
     10000,
     0.25,
     0.75,
     {191, 159, 127, 95, 63, 63},
     {24576, 20480, 16384, 12288, 8192, 8192}},
    // Minimum output above maximum inverts the matte: u·(0 - 255) + 255 = 255·(1 - u).
    {"InvertedOutput", 0, 10000, 1.0, 0.0, {0, 63, 127, 191, 255, 255}, {0, 8192, 16384, 24576, 32768, 32768}},
    // Minimum input 5000 above maximum 1000: nearer than 5000 clamps to 5000 (t = 0, near level); every
    // other distance exceeds 1000 and clamps to it, t = (1000 - 5000)·(1/-4000) rounds to 1 (far level).
    {"InvertedInput", 5000, 1000, 0, 1, {255, 255, 0, 0, 0, 0}, {32768, 32768, 0, 0, 0, 0}},
    // Input 2500 to 7500: r = 1/5000, t = 0, 0, 0.5, 1, 1, 1.
    {"NarrowInput", 2500, 7500, 0, 1, {255, 255, 127, 0, 0, 0}, {32768, 32768, 16384, 0, 0, 0}},
};

void PrintTo(const RangeCase &c, std::ostream *os) { *os << c.name; }

class VedevRangeTest : public VedevRenderTest, public testing::WithParamInterface<RangeCase> {};

TEST_P(VedevRangeTest, LinearLevelsAlongTheRamp) {
    const RangeCase &c = GetParam();
    const DepthScene scene = makeRamp();
    setParam(*scene.effect, kMinInput, c.minInput);
    setParam(*scene.effect, kMaxInput, c.maxInput);
    setParam(*scene.effect, kMinOutput, c.minOutput);
    setParam(*scene.effect, kMaxOutput, c.maxOutput);
    expectRampLevels(scene, c.levels8, c.levels16);
}

INSTANTIATE_TEST_SUITE_P(Ranges, VedevRangeTest, testing::ValuesIn(kRangeCases),
                         [](const testing::TestParamInfo<RangeCase> &info) { return info.param.name; });

// Equal input bounds make 1/(max - min) infinite and t = 0·∞ undefined: every channel the mode writes
// is 0, whatever the curve, the output range or the distance.
TEST_F(VedevRenderTest, EqualInputBoundsWriteZeroInEveryWrittenChannel) {
    const DepthScene scene = makeRamp();
    setParam(*scene.effect, kMinInput, 5000);
    setParam(*scene.effect, kMaxInput, 5000);
    setParam(*scene.effect, kMinOutput, 0.25);
    setParam(*scene.effect, kChannels, kAlphaRgb);
    for (const A_long curve : {kLinear, kSquared, kLogarithmic, kExponential}) {
        setParam(*scene.effect, kCurve, curve);
        const RenderResult r8 = render(scene, Depth::k8);
        ASSERT_EQ(r8.err, PF_Err_NONE);
        const RenderResult r16 = render(scene, Depth::k16);
        ASSERT_EQ(r16.err, PF_Err_NONE);
        for (A_long i = 0; i < kRampWidth; ++i) {
            const PF_Pixel p8 = r8.output.at<PF_Pixel>(i, 0);
            const PF_Pixel16 p16 = r16.output.at<PF_Pixel16>(i, 0);
            EXPECT_TRUE(p8.alpha == 0 && p8.red == 0 && p8.green == 0 && p8.blue == 0)
                << "curve " << curve << ", pixel " << i;
            EXPECT_TRUE(p16.alpha == 0 && p16.red == 0 && p16.green == 0 && p16.blue == 0)
                << "curve " << curve << ", pixel " << i;
        }
    }
}

// ---- Channels -----------------------------------------------------------------------------------

// An input row whose every channel differs from every level the ramp produces.
template <class Pixel>
Image distinctInput(Depth depth, A_long width) {
    Image image = Image::make(width, 1, depth);
    for (A_long i = 0; i < width; ++i) {
        Pixel &p = image.at<Pixel>(i, 0);
        p.alpha = static_cast<decltype(p.alpha)>(200 + i);
        p.red = static_cast<decltype(p.red)>(11 + i);
        p.green = static_cast<decltype(p.green)>(22 + i);
        p.blue = static_cast<decltype(p.blue)>(33 + i);
    }
    return image;
}

class VedevChannelsTest : public VedevRenderTest {
protected:
    // Each mode against the input, bit for bit, with the linear levels of the ramp.
    template <class Pixel>
    void expectModes(Depth depth, const std::array<long, kRampWidth> &levels) {
        const DepthScene scene = makeRamp();
        const Image input = distinctInput<Pixel>(depth, kRampWidth);
        for (const A_long mode : {kAlphaOnly, kAlphaRgb, kRgb}) {
            setParam(*scene.effect, kChannels, mode);
            const RenderResult result = render(scene, depth, input);
            ASSERT_EQ(result.err, PF_Err_NONE);
            for (A_long i = 0; i < kRampWidth; ++i) {
                const Pixel &in = input.at<Pixel>(i, 0);
                const Pixel &out = result.output.at<Pixel>(i, 0);
                const long g = levels[i];
                SCOPED_TRACE(testing::Message() << "mode " << mode << ", pixel " << i);
                EXPECT_EQ(out.alpha, mode == kRgb ? in.alpha : g);
                EXPECT_EQ(out.red, mode == kAlphaOnly ? in.red : g);
                EXPECT_EQ(out.green, mode == kAlphaOnly ? in.green : g);
                EXPECT_EQ(out.blue, mode == kAlphaOnly ? in.blue : g);
            }
        }
    }
};

TEST_F(VedevChannelsTest, EachModeWritesItsChannelsAndCopiesTheOthersBitForBit8) {
    expectModes<PF_Pixel>(Depth::k8, {255, 191, 127, 63, 0, 0});
}

TEST_F(VedevChannelsTest, EachModeWritesItsChannelsAndCopiesTheOthersBitForBit16) {
    expectModes<PF_Pixel16>(Depth::k16, {32768, 24576, 16384, 8192, 0, 0});
}

// Any other "Channels" value writes nothing: the output stays as the host supplied it (cleared), while
// every mode from 1 to 3 would put a non-zero value into each channel of these pixels.
TEST_F(VedevChannelsTest, UnknownModeLeavesTheOutputAsSupplied) {
    const DepthScene scene = makeRamp();
    for (const Depth depth : {Depth::k8, Depth::k16}) {
        const Image input = depth == Depth::k8 ? distinctInput<PF_Pixel>(depth, kRampWidth)
                                               : distinctInput<PF_Pixel16>(depth, kRampWidth);
        const Image cleared = Image::make(kRampWidth, 1, depth);
        for (const A_long mode : {0, 4, 100}) {
            setParam(*scene.effect, kChannels, mode);
            const RenderResult result = render(scene, depth, input);
            ASSERT_EQ(result.err, PF_Err_NONE);
            EXPECT_TRUE(result.output.samePixels(cleared)) << "mode " << mode;
        }
    }
}

// Left to us: an input row narrower than the output is read only as far as it goes; past its end the
// input counts as transparent black, and the level is written as usual.
TEST_F(VedevChannelsTest, NarrowInputIsNeverReadPastItsRow) {
    const DepthScene scene = makeRamp();
    const Image input = distinctInput<PF_Pixel>(Depth::k8, 3);
    const std::array<long, kRampWidth> levels = {255, 191, 127, 63, 0, 0};
    for (const A_long mode : {kAlphaOnly, kRgb}) {
        setParam(*scene.effect, kChannels, mode);
        RenderSettings settings;
        settings.input = input;
        settings.plainOutputSize = PF_Point{kRampWidth, 1};
        const RenderResult result = host.render(*scene.effect, settings);
        ASSERT_EQ(result.err, PF_Err_NONE);
        ASSERT_EQ(result.output.width(), kRampWidth);
        for (A_long i = 0; i < kRampWidth; ++i) {
            const PF_Pixel in = i < 3 ? input.at<PF_Pixel>(i, 0) : PF_Pixel{0, 0, 0, 0};
            const PF_Pixel &out = result.output.at<PF_Pixel>(i, 0);
            const long g = levels[i];
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", pixel " << i);
            EXPECT_EQ(out.alpha, mode == kRgb ? in.alpha : g);
            EXPECT_EQ(out.red, mode == kAlphaOnly ? in.red : g);
            EXPECT_EQ(out.blue, mode == kAlphaOnly ? in.blue : g);
        }
    }
}

// ---- Geometry -----------------------------------------------------------------------------------

// Downsampled 1/2 with the pre-effect source origin at (10, 0), output pixel (i, y) is layer pixel
// (2·(i - 10), 2·y), so pixel 10 of row 3 is layer (0, 6). The layer is scaled 1024 times, putting
// layer (X, Y) at world (1024·X, 1024·Y, 0), and the camera stands on layer (0, 6) = world (0, 6144, 0):
// the distance of output pixel (i, y) is 2048·√((i - 10)² + (y - 3)²). With the input range 0 to 8192
// (r = 2^-13 exactly) the linear levels are 255 at (10, 3), 191 one pixel away (2048: u = 0.75), 127 two
// pixels away (u = 0.5), 63 three pixels away (u = 0.25) and 0 from four pixels on.
TEST_F(VedevRenderTest, DownsampleAndSourceOriginMapPixelsToLayerCoordinates) {
    const DepthScene scene = makeScene(32, 16, 1024.0, 1024.0, {0, 6144, 0});
    setParam(*scene.effect, kMaxInput, 8192);
    RenderSettings settings;
    settings.downsampleX = {1, 2};
    settings.downsampleY = {1, 2};
    settings.preEffectSourceOrigin = {10, 0};
    const RenderResult result = host.render(*scene.effect, settings);
    ASSERT_EQ(result.err, PF_Err_NONE);
    ASSERT_GE(result.output.width(), 15);
    ASSERT_GE(result.output.height(), 8);

    struct Probe {
        A_long i, y;
        long level;
    };
    const Probe probes[] = {{10, 3, 255}, {9, 3, 191},  {11, 3, 191}, {10, 2, 191}, {10, 4, 191},
                            {12, 3, 127}, {10, 1, 127}, {10, 5, 127}, {13, 3, 63},  {7, 3, 63},
                            {10, 6, 63},  {14, 3, 0},   {10, 7, 0},   {0, 0, 0}};
    for (const Probe &probe : probes) {
        EXPECT_EQ(result.output.at<PF_Pixel>(probe.i, probe.y).red, probe.level)
            << "pixel (" << probe.i << ", " << probe.y << ")";
    }
}

// The composition's pixel aspect stretches x on both sides: with aspect 2 the camera's x and every
// pixel's world x are doubled before the difference.
TEST_F(VedevRenderTest, PixelAspectStretchesXOnBothSides) {
    // Camera at the origin: pixel i is 2·2500·i away, so 0, 5000, 10000, ...
    const DepthScene atOrigin = makeRamp({0, 0, 0}, {2, 1});
    const RenderResult r1 = render(atOrigin, Depth::k8);
    ASSERT_EQ(r1.err, PF_Err_NONE);
    EXPECT_EQ(redRow<PF_Pixel>(r1.output), (std::vector<long>{255, 127, 0, 0, 0, 0}));

    // Camera above pixel 1 (world x 2500): its x is stretched too, so pixel 1 is at distance 0 and
    // pixels 0 and 2 at 5000.
    const DepthScene aboveOne = makeRamp({2500, 0, 0}, {2, 1});
    const RenderResult r2 = render(aboveOne, Depth::k8);
    ASSERT_EQ(r2.err, PF_Err_NONE);
    EXPECT_EQ(redRow<PF_Pixel>(r2.output), (std::vector<long>{127, 255, 127, 0, 0, 0}));
}

// "Mode" only shows or hides controls; the render never reads it.
TEST_F(VedevRenderTest, HiddenRendersExactlyLikeRegular) {
    const DepthScene scene = makeScene(16, 8, 700.0, 900.0, {1000, 2000, -3000});
    setParam(*scene.effect, kCurve, kLogarithmic);
    setParam(*scene.effect, kChannels, kAlphaRgb);
    for (const Depth depth : {Depth::k8, Depth::k16}) {
        setParam(*scene.effect, kMode, kRegular);
        const RenderResult regular = render(scene, depth);
        setParam(*scene.effect, kMode, kHidden);
        const RenderResult hidden = render(scene, depth);
        ASSERT_EQ(regular.err, PF_Err_NONE);
        ASSERT_EQ(hidden.err, PF_Err_NONE);
        EXPECT_TRUE(hidden.output.samePixels(regular.output));
    }
}

// ---- Host calls ---------------------------------------------------------------------------------

std::vector<std::string> suiteCallsOf(const msv::host::Trace &trace) {
    std::vector<std::string> calls;
    for (const msv::host::TraceEntry &entry : trace.entries()) {
        if (entry.suite.rfind("AEGP ", 0) == 0 || entry.function.rfind("iterate", 0) == 0) {
            calls.push_back(entry.suite + "/" + std::to_string(entry.version) + "/" + entry.function);
        }
    }
    return calls;
}

const std::vector<std::string> kRenderCalls = {
    "AEGP PF Interface Suite/1/AEGP_ConvertEffectToCompTime",
    "AEGP PF Interface Suite/1/AEGP_GetEffectLayer",
    "AEGP Layer Suite/8/AEGP_GetLayerToWorldXform",
    "AEGP Layer Suite/8/AEGP_GetLayerParentComp",
    "AEGP Comp Suite/9/AEGP_GetItemFromComp",
    "AEGP Item Suite/11/AEGP_GetItemPixelAspectRatio",
    "AEGP PF Interface Suite/1/AEGP_GetEffectCamera",
    "AEGP PF Interface Suite/1/AEGP_GetEffectCameraMatrix",
};

TEST_F(VedevRenderTest, RenderAsksTheHostInOrderThenIteratesOneColumn) {
    const DepthScene scene = makeRamp();
    for (const Depth depth : {Depth::k8, Depth::k16}) {
        host.trace().clear();
        host.trace().enable();
        ASSERT_EQ(render(scene, depth).err, PF_Err_NONE);
        host.trace().enable(false);
        std::vector<std::string> expected = kRenderCalls;
        expected.push_back(depth == Depth::k8 ? "PF_UtilCallbacks/0/iterate" : "PF_UtilCallbacks/0/iterate16");
        EXPECT_EQ(suiteCallsOf(host.trace()), expected);
    }
}

// A failing host call ends the render with its error: nothing after it is asked and the output is not
// written.
TEST_F(VedevRenderTest, FailingHostCallEndsTheRenderWithItsError) {
    const DepthScene scene = makeRamp();
    for (std::size_t k = 0; k < kRenderCalls.size(); ++k) {
        host.faults().clear();
        host.faults().failAll(kRenderCalls[k], A_Err_PARAMETER);
        host.trace().clear();
        host.trace().enable();
        const RenderResult result = render(scene, Depth::k8);
        host.trace().enable(false);
        EXPECT_EQ(result.err, A_Err_PARAMETER) << kRenderCalls[k];
        const std::vector<std::string> expected(kRenderCalls.begin(), kRenderCalls.begin() + k + 1);
        EXPECT_EQ(suiteCallsOf(host.trace()), expected) << kRenderCalls[k];
        for (A_long i = 0; i < kRampWidth; ++i) {
            const PF_Pixel &out = result.output.at<PF_Pixel>(i, 0);
            EXPECT_TRUE(out.alpha == 0 && out.red == 0 && out.green == 0 && out.blue == 0) << kRenderCalls[k];
        }
    }
}

TEST_F(VedevRenderTest, MissingRenderSuiteEndsWith512) {
    const DepthScene scene = makeRamp();
    for (const char *suite : {"AEGP Layer Suite", "AEGP Comp Suite", "AEGP Item Suite"}) {
        host.faults().clear();
        host.faults().withholdSuite(suite);
        EXPECT_EQ(render(scene, Depth::k8).err, PF_Err_INTERNAL_STRUCT_DAMAGED) << suite;
    }
}

}  // namespace
