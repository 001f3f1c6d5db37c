// Whole depth renders through the loaded plug-in, every output pixel compared bit for bit with the
// independent model (DepthModel.cpp): every curve and "Channels" mode at 8 and 16 bits, input and
// output ranges in either order and with equal bounds, on tilted layers seen from a moved camera, with
// downsampling, source origins and pixel aspects other than 1.
#include "DepthModel.h"
#include "ModelCompare.h"
#include "SamePixels.h"
#include "VedevTestSupport.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <type_traits>

namespace {

using namespace vedev_test;
using namespace msv::host;
using msv::test::expectSamePixels;
using msv::test::transformOf;

// Odd sizes, so that rows are no multiple of any vector width.
constexpr A_long kWidth = 61;
constexpr A_long kHeight = 37;

struct Geometry {
    const char *name;
    Transform transform;
    std::optional<A_FloatPoint3> camera;  // none: the composition's default camera
    A_Ratio pixelAspect;
    PF_RationalScale downsampleX, downsampleY;
    PF_Point origin;
};

void PrintTo(const Geometry &g, std::ostream *os) { *os << g.name; }

const Geometry kGeometries[] = {
    // A layer 150 times its size, tilted on two axes and turned: distances from about 1000 to 9000.
    {"Tilted",
     transformOf({30, 18, 0}, {960, 540, 2500}, {15000, 15000, 100}, {25, 60, 10}),
     A_FloatPoint3{2500, -400, -2500},
     {1, 1},
     {1, 1},
     {1, 1},
     {0, 0}},
    // Half width and a third of the height, the layer's origin 7 pixels into the frame and above it,
    // a pixel aspect with no exact float, and the default camera.
    {"DownsampledWithOrigin",
     transformOf({60, 50, 0}, {900, 500, 3000}, {8000, 9000, 100}, {-40, 20, 0}),
     std::nullopt,
     {10, 11},
     {1, 2},
     {1, 3},
     {7, -5}},
    // Pixels twice as wide as high, downsampled by 1/2 and 2/3 (1.5 layer rows a pixel), an origin on
    // the other side.
    {"WidePixels",
     transformOf({0, 0, 0}, {-2000, -1000, 1000}, {9000, 7000, 100}, {10, -35, 30}),
     A_FloatPoint3{2500, 2000, 0},
     {2, 1},
     {1, 2},
     {2, 3},
     {-3, 4}},
};

struct Range {
    const char *name;
    double minInput, maxInput, minOutput, maxOutput;
    std::size_t levels;  // at least this many distinct levels across the frame
};

const Range kRanges[] = {
    {"Defaults", 0, 10000, 0, 1, 20},
    // Fractions with no exact channel value: 0.2 is 13107 / 65536, 50.99 of 255.
    {"Narrow", 1500, 4500, 0.2, 0.85, 10},
    {"InvertedOutput", 0, 10000, 1, 0, 20},
    // Nearer than 5000 the near level, the rest the far one.
    {"InvertedInput", 5000, 2000, 0, 1, 2},
    {"EqualInput", 3000, 3000, 0.25, 1, 1},
    {"EqualOutput", 0, 8000, 0.5, 0.5, 1},
};

const char *const kCurveNames[] = {"", "Linear", "Squared", "Logarithmic", "Exponential", "", "", "unknown (7)"};
const char *const kChannelNames[] = {"", "Alpha Only", "Alpha + RGB", "RGB", "unknown (4)"};

// Channels the modes copy: anything in range, and at 16 bits beyond full scale too.
template <typename Pixel>
Image inputImage(Depth depth) {
    return msv::test::noiseImage<Pixel>(kWidth, kHeight, depth, [](std::uint32_t h) {
        return static_cast<decltype(Pixel{}.red)>(std::is_same_v<Pixel, PF_Pixel> ? h >> 24 : h >> 16);
    });
}

class DepthModel : public VedevTest, public testing::WithParamInterface<Geometry> {
protected:
    void SetUp() override {
        VedevTest::SetUp();
        const Geometry &g = GetParam();
        CompSpec compSpec;
        compSpec.pixelAspect = g.pixelAspect;
        comp = &host.project().addComposition(compSpec);
        if (g.camera) comp->addCamera("Camera", *g.camera, A_FloatPoint3{960, 540, 2500});
        LayerSpec spec;
        spec.name = "Plane";
        spec.width = kWidth * static_cast<A_long>(g.downsampleX.den);
        spec.height = kHeight * static_cast<A_long>(g.downsampleY.den);
        spec.is3D = true;
        spec.content = LayerContent::solid(A_Color{1, 1, 1, 1});
        spec.transform = g.transform;
        layer = &comp->addLayer(spec);
        effect = &host.applyEffect(*layer, *vedev);
    }

    // The model's inputs: the host's matrices and aspect, the render settings, the parameter values
    // of the render's parameter array.
    depth_model::Setup setupFor(const RenderSettings &settings) {
        depth_model::Setup s;
        s.layerToWorld = layer->toWorld();
        s.pixelAspect = comp->item().pixelAspect;
        s.camera = comp->cameraMatrix();
        s.downsampleX = settings.downsampleX;
        s.downsampleY = settings.downsampleY;
        s.originX = settings.preEffectSourceOrigin.h;
        s.originY = settings.preEffectSourceOrigin.v;
        s.minInput = effect->stream(kMinInput).paramAtCurrentValue().u.fs_d.value;
        s.maxInput = effect->stream(kMaxInput).paramAtCurrentValue().u.fs_d.value;
        s.minOutput = effect->stream(kMinOutput).paramAtCurrentValue().u.fd.value;
        s.maxOutput = effect->stream(kMaxOutput).paramAtCurrentValue().u.fd.value;
        s.curve = effect->stream(kCurve).paramAtCurrentValue().u.pd.value;
        s.channels = effect->stream(kChannels).paramAtCurrentValue().u.pd.value;
        return s;
    }

    template <typename Pixel>
    void compare(Depth depth, const Range &range, A_long curve, A_long channels) {
        const Geometry &g = GetParam();
        setParam(*effect, kMinInput, range.minInput);
        setParam(*effect, kMaxInput, range.maxInput);
        setParam(*effect, kMinOutput, range.minOutput);
        setParam(*effect, kMaxOutput, range.maxOutput);
        setParam(*effect, kCurve, curve);
        setParam(*effect, kChannels, channels);
        RenderSettings settings;
        settings.depth = depth;
        settings.downsampleX = g.downsampleX;
        settings.downsampleY = g.downsampleY;
        settings.preEffectSourceOrigin = g.origin;
        settings.input = inputImage<Pixel>(depth);
        const depth_model::Setup setup = setupFor(settings);
        const std::string what = std::string(depth == Depth::k8 ? "Vedev<PF_Pixel>" : "Vedev<PF_Pixel16>") + ", " +
                                 kCurveNames[curve] + ", " + kChannelNames[channels] + ", range " + range.name +
                                 ", case " + g.name;

        const RenderResult r = host.render(*effect, settings);
        ASSERT_EQ(r.err, PF_Err_NONE) << what;
        ASSERT_FALSE(r.smart) << what;
        Image expected = Image::make(kWidth, kHeight, depth);
        depth_model::render(setup, settings.input->row<Pixel>(0), settings.input->rowbytes(), expected.row<Pixel>(0),
                            expected.rowbytes(), kWidth, kHeight);
        expectSamePixels(r.output, expected, what);

        // The comparison must see levels that change across the frame where the range gives them.
        if (channels == 2 || channels == 3) {
            std::set<long> levels;
            for (A_long y = 0; y < kHeight; ++y) {
                for (A_long x = 0; x < kWidth; ++x) levels.insert(expected.at<Pixel>(x, y).red);
            }
            EXPECT_GE(levels.size(), range.levels) << what;
        }
    }

    Composition *comp = nullptr;
    Layer *layer = nullptr;
    EffectInstance *effect = nullptr;
};

// Every curve in every range at both depths; the "Channels" mode turns with the curve and the range,
// so that each pairing of curve and mode comes twice. Then a "Channels" value that names no mode and a
// "Curve" value that names no curve (linear).
TEST_P(DepthModel, EveryCurveChannelModeAndRange) {
    for (std::size_t r = 0; r < std::size(kRanges); ++r) {
        for (A_long curve = 1; curve <= 4; ++curve) {
            const A_long channels = 1 + static_cast<A_long>((curve + r) % 3);
            compare<PF_Pixel>(Depth::k8, kRanges[r], curve, channels);
            compare<PF_Pixel16>(Depth::k16, kRanges[r], curve, channels);
        }
    }
    compare<PF_Pixel>(Depth::k8, kRanges[1], 3, 4);
    compare<PF_Pixel16>(Depth::k16, kRanges[1], 3, 4);
    compare<PF_Pixel>(Depth::k8, kRanges[1], 7, 2);
    compare<PF_Pixel16>(Depth::k16, kRanges[1], 7, 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, DepthModel, testing::ValuesIn(kGeometries),
                         [](const testing::TestParamInfo<Geometry> &info) { return info.param.name; });

}  // namespace
