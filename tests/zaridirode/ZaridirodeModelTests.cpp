// Whole fog renders through the loaded plug-in, every output pixel compared bit for bit with the
// independent model (FogModel.cpp): all fifteen kernels, on tilted layers seen from a moved camera,
// with downsampling, source origins, pixel aspects other than 1, a text layer, Start and End in
// every order, and input channels at and beyond the tables' edges.
#include "FogModel.h"
#include "HostTest.h"
#include "ModelCompare.h"
#include "SamePixels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>

namespace {

using namespace msv::host;
using msv::test::expectSamePixels;
using msv::test::HostTest;
using msv::test::pluginPath;
using msv::test::transformOf;

struct FogCase {
    const char *name;
    LayerKind kind;
    Transform transform;
    std::optional<A_FloatPoint3> camera;  // none: the composition's default camera
    A_Ratio pixelAspect;
    PF_RationalScale downsampleX, downsampleY;
    PF_Point origin;
    PF_Pixel color;  // alpha, red, green, blue; odd bytes round the 16-bit fog index up
    double start, end, density, gamma;
    PF_Quality floatQuality;  // the float kernels take any quality
};

void PrintTo(const FogCase &c, std::ostream *os) { *os << c.name; }

// Odd sizes, so that rows are no multiple of any vector width.
constexpr A_long kWidth = 61;
constexpr A_long kHeight = 37;

const FogCase kCases[] = {
    // A layer 20 times its size, tilted on two axes and turned: distances from about 660 to 1840
    // across the frame, through Start and End.
    {"Tilted",
     LayerKind::Solid,
     transformOf({30, 18, 0}, {960, 540, 0}, {2000, 2000, 100}, {35, -25, 10}),
     A_FloatPoint3{650, 200, -1100},
     {1, 1},
     {1, 1},
     {1, 1},
     {0, 0},
     {255, 201, 91, 31},
     800,
     1800,
     2.5,
     2.2,
     PF_Quality_HI},
    // Half width and a third of the height, the layer's origin 9 pixels into the frame and above it,
    // a pixel aspect with no exact float, and the default camera.
    {"DownsampledWithOrigin",
     LayerKind::Solid,
     transformOf({60, 55, 0}, {900, 600, 300}, {1500, 1200, 100}, {-20, 40, 0}),
     std::nullopt,
     {10, 11},
     {1, 2},
     {1, 3},
     {9, -4},
     {255, 41, 161, 255},
     2800,
     3700,
     1.7,
     1.8,
     PF_Quality_LO},
    // A text layer (its matrix shifted by half the downsampled composition), pixels twice as wide as
    // high, a source origin on the other side, gamma 1. Vertically 2/3: the integer quotient 3 ÷ 2
    // scales rows by 1, the high-quality exponential kernels' floating point by 1.5.
    {"TextLayer",
     LayerKind::Text,
     transformOf({0, 0, 0}, {1900, 1060, -200}, {2500, 1500, 100}, {0, 50, -15}),
     A_FloatPoint3{-300, -100, -900},
     {2, 1},
     {1, 2},
     {2, 3},
     {-6, 3},
     {255, 255, 0, 129},
     1500,
     6000,
     0.8,
     1.0,
     PF_Quality_HI},
    // End below Start: the linear law inverted, the exponential law unchanged, the squared law at a
    // constant past Start; dense fog at a gamma below 1.
    {"EndBelowStart",
     LayerKind::Solid,
     transformOf({30, 18, 0}, {1000, 500, 100}, {3000, 2500, 100}, {60, 10, 0}),
     A_FloatPoint3{1200, 300, -1000},
     {1, 1},
     {1, 1},
     {1, 1},
     {0, 0},
     {255, 11, 251, 127},
     1500,
     900,
     4.0,
     0.45,
     PF_Quality_LO},
    // End equal to Start: the linear law's step, the exponential laws at e^0; white fog, where a
    // high-quality blend of two full-scale values can round past full scale.
    {"EndEqualToStart",
     LayerKind::Solid,
     transformOf({30, 18, 0}, {960, 540, 0}, {2000, 2000, 100}, {-30, 30, 0}),
     A_FloatPoint3{960, 540, -1000},
     {1, 1},
     {1, 1},
     {1, 1},
     {0, 0},
     {255, 255, 255, 255},
     1100,
     1100,
     6.0,
     3.0,
     PF_Quality_HI},
    // The camera exactly on layer pixel (30, 18), the layer square to it at its own size: that pixel
    // is at distance 0 = Start (1 in the high-quality and float kernels, the fast exponential of 0 in
    // the draft ones), and whole-number distances reach End exactly.
    {"CameraOnAPixel",
     LayerKind::Solid,
     transformOf({0, 0, 0}, {960, 540, 0}, {100, 100, 100}, {0, 0, 0}),
     A_FloatPoint3{990, 558, 0},
     {1, 1},
     {1, 1},
     {1, 1},
     {0, 0},
     {255, 127, 65, 251},
     0,
     25,
     10.0,
     2.2,
     PF_Quality_LO},
    // Far and dense: the exponent runs past 700 within the frame (distances from about 33500 to
    // 85700), where the draft kernels leave the fast exponential for the host's; the exponential laws
    // give the fog colour throughout.
    {"BeyondTheFastExponential",
     LayerKind::Solid,
     transformOf({30, 18, 0}, {0, 0, 0}, {200000, 150000, 100}, {20, 50, 0}),
     A_FloatPoint3{-20000, 3000, -30000},
     {1, 1},
     {1, 1},
     {1, 1},
     {0, 0},
     {255, 91, 121, 201},
     0,
     1e6,
     10.0,
     2.2,
     PF_Quality_LO},
};

// ---- Inputs ---------------------------------------------------------------------------------------

// One channel of the input: a table edge every fourth value, otherwise anything in range.
A_u_char channel8(std::uint32_t h) {
    static const A_u_char kEdges[] = {0, 1, 127, 128, 254, 255};
    return h % 4 == 0 ? kEdges[(h >> 8) % 6] : static_cast<A_u_char>(h >> 8);
}
A_u_short channel16(std::uint32_t h) {
    // Beyond full scale (32768) too.
    static const A_u_short kEdges[] = {0, 1, 16384, 32767, 32768, 32769, 40000, 65535};
    return h % 4 == 0 ? kEdges[(h >> 8) % 8] : static_cast<A_u_short>((h >> 8) % 32769);
}
PF_FpShort channelFloat(std::uint32_t h) {
    // Outside 0..1 on both sides, negative zero and a subnormal.
    static const float kEdges[] = {0.0f, -0.0f, 1.0f, 0.5f, 1.0000001f, 0.99999994f, 2.5f, -0.25f, -1.5f, 1e-40f};
    return h % 4 == 0 ? kEdges[(h >> 8) % 10] : static_cast<float>((h >> 8) & 0xFFFF) / 65535.0f * 2.0f - 0.5f;
}

template <typename Pixel>
Image inputImage(Depth depth) {
    return msv::test::noiseImage<Pixel>(kWidth, kHeight, depth, [](std::uint32_t h) {
        if constexpr (std::is_same_v<Pixel, PF_Pixel>) {
            return channel8(h);
        } else if constexpr (std::is_same_v<Pixel, PF_Pixel16>) {
            return channel16(h);
        } else {
            return channelFloat(h);
        }
    });
}

// ---- Renders --------------------------------------------------------------------------------------

class FogModel : public HostTest, public testing::WithParamInterface<FogCase> {
protected:
    void SetUp() override {
        const FogCase &c = GetParam();
        InstalledEffect &effect = host.loadEffect(pluginPath("MSV_Zaridirode"));
        CompSpec compSpec;
        compSpec.pixelAspect = c.pixelAspect;
        comp = &host.project().addComposition(compSpec);
        if (c.camera) comp->addCamera("Camera", *c.camera, A_FloatPoint3{960, 540, 0});
        LayerSpec spec;
        spec.name = "Plane";
        spec.kind = c.kind;
        spec.width = kWidth * static_cast<A_long>(c.downsampleX.den);
        spec.height = kHeight * static_cast<A_long>(c.downsampleY.den);
        spec.is3D = true;
        spec.content = LayerContent::solid(A_Color{1, 1, 1, 1});
        spec.transform = c.transform;
        layer = &comp->addLayer(spec);
        fog = &host.applyEffect(*layer, effect);
        fog->stream(2).setColor(c.color);
        fog->stream(3).setNumber(c.start);
        fog->stream(4).setNumber(c.end);
        fog->stream(6).setNumber(c.density);
        fog->stream(7).setNumber(c.gamma);
    }

    // The model's inputs: the host's matrices and aspect, the render settings, the parameter values
    // as the effect checks them out.
    fog_model::Setup setupFor(const RenderSettings &settings) {
        fog_model::Setup s;
        s.layerToWorld = layer->toWorld();
        s.textLayer = layer->kind == LayerKind::Text;
        s.compWidth = comp->item().width;
        s.compHeight = comp->item().height;
        s.pixelAspect = comp->item().pixelAspect;
        s.camera = comp->cameraMatrix();
        s.downsampleX = settings.downsampleX;
        s.downsampleY = settings.downsampleY;
        s.originX = settings.preEffectSourceOrigin.h;
        s.originY = settings.preEffectSourceOrigin.v;
        s.quality = settings.quality;
        s.color = fog->stream(2).paramAtCurrentValue().u.cd.value;
        s.start = fog->stream(3).paramAtCurrentValue().u.fs_d.value;
        s.end = fog->stream(4).paramAtCurrentValue().u.fs_d.value;
        s.rolloff = fog->stream(5).paramAtCurrentValue().u.pd.value;
        s.density = fog->stream(6).paramAtCurrentValue().u.fs_d.value;
        s.gamma = fog->stream(7).paramAtCurrentValue().u.fs_d.value;
        return s;
    }

    template <typename Pixel>
    void compareKernels(Depth depth, std::initializer_list<PF_Quality> qualities) {
        const FogCase &c = GetParam();
        const Image input = inputImage<Pixel>(depth);
        for (const PF_Quality quality : qualities) {
            for (const A_long rolloff : {1, 2, 3}) {
                fog->stream(5).setNumber(rolloff);
                RenderSettings settings;
                settings.depth = depth;
                settings.quality = quality;
                settings.downsampleX = c.downsampleX;
                settings.downsampleY = c.downsampleY;
                settings.preEffectSourceOrigin = c.origin;
                settings.input = input;
                const fog_model::Setup setup = setupFor(settings);
                const std::string what = std::string(fog_model::kernelName<Pixel>(setup)) + ", case " + c.name;

                const RenderResult r = host.render(*fog, settings);
                ASSERT_EQ(r.err, PF_Err_NONE) << what;
                ASSERT_TRUE(r.smart) << what;
                Image expected = Image::make(kWidth, kHeight, depth);
                fog_model::render(setup, input.row<Pixel>(0), input.rowbytes(), expected.row<Pixel>(0),
                                  expected.rowbytes(), kWidth, kHeight);
                expectSamePixels(r.output, expected, what, &input);
            }
        }
    }

    Composition *comp = nullptr;
    Layer *layer = nullptr;
    EffectInstance *fog = nullptr;
};

TEST_P(FogModel, EightBitKernels) { compareKernels<PF_Pixel>(Depth::k8, {PF_Quality_HI, PF_Quality_LO}); }

TEST_P(FogModel, SixteenBitKernels) { compareKernels<PF_Pixel16>(Depth::k16, {PF_Quality_HI, PF_Quality_LO}); }

TEST_P(FogModel, FloatKernels) { compareKernels<PF_PixelFloat>(Depth::k32, {GetParam().floatQuality}); }

INSTANTIATE_TEST_SUITE_P(Cases, FogModel, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FogCase> &info) { return info.param.name; });

}  // namespace
