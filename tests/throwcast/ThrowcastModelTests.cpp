// Whole renders of the projection effect through the stand-in host, every output pixel compared bit
// for bit with the independent model (ProjectionModel): the set-up from the matrices, sizes and
// downsample the host hands the effect, then the row arithmetic, for all twelve kernels (8, 16 and
// 32 bits; nearest and bilinear by render quality; "Normal" and "Source" by "Alpha Handling"). The
// record the render hands the iterate service is compared with the model's set-up too, bit for bit:
// a difference in the last bits of the map seldom moves a pixel.
#include "CameraArb.h"
#include "HostImpl.h"
#include "HostTest.h"
#include "ModelCompare.h"
#include "ProjectionModel.h"
#include "SamePixels.h"
#include "ThrowcastParams.h"
#include "suites/SuiteTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace msv::host;
using namespace throwcast;
using msv::test::transformOf;

// ---- The record the render hands the iterate service -------------------------------------------------

std::vector<ProjectionInfo> gRecords;

// An iterate entry of the host (8-bit, 16-bit or float) that keeps a copy of the refcon, the kernels'
// record, before it goes on to the host's own.
template <typename Fn>
struct RecordingIterate;
template <typename... A>
struct RecordingIterate<PF_Err (*)(A...)> {
    static inline PF_Err (*host)(A...) = nullptr;
    static PF_Err call(A... args) {
        gRecords.push_back(*static_cast<const ProjectionInfo *>(std::get<5>(std::tie(args...))));
        return host(args...);
    }
};

// While it lives, the effects' iterate calls go through RecordingIterate to the host's.
class RecordIterates {
public:
    explicit RecordIterates(Host &host)
        : utils_(host.impl().suites.utils), floats_(host.impl().suites.tables->IterateFloatSuite1) {
        gRecords.clear();
        swap(utils_.iterate);
        swap(utils_.iterate16);
        swap(floats_.iterate);
    }
    ~RecordIterates() {
        swap(utils_.iterate);
        swap(utils_.iterate16);
        swap(floats_.iterate);
    }
    RecordIterates(const RecordIterates &) = delete;
    RecordIterates &operator=(const RecordIterates &) = delete;

private:
    template <typename Fn>
    static void swap(Fn &slot) {
        using R = RecordingIterate<Fn>;
        if (slot == &R::call) {
            slot = R::host;
        } else {
            R::host = slot;
            slot = &R::call;
        }
    }
    PF_UtilCallbacks &utils_;
    PF_iterateFloatSuite1 &floats_;
};

template <typename T>
bool sameBits(const T &a, const T &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The fields of the kernels' record that the set-up computes, bit for bit (the pixel pointer and
// row stride are the host's worlds, told apart from the model's copies).
void expectSameRecord(const ProjectionInfo &got, const ProjectionInfo &want, const std::string &what) {
    std::ostringstream told;
    told.precision(17);
    auto check = [&](const char *field, double g, double w) {
        if (!sameBits(g, w)) told << "\n  " << field << ": plug-in " << g << ", model " << w;
    };
    const char *warp[9] = {"a", "d", "g", "b", "e", "h", "c", "f", "i"};
    for (int k = 0; k < 9; ++k) check(warp[k], got.warp[k], want.warp[k]);
    check("downsampleX", got.downsampleX, want.downsampleX);
    check("downsampleY", got.downsampleY, want.downsampleY);
    check("srcWidth", got.srcWidth, want.srcWidth);
    check("srcHeight", got.srcHeight, want.srcHeight);
    check("outHeight", got.outHeight, want.outHeight);
    check("outWidth", got.outWidth, want.outWidth);
    EXPECT_TRUE(told.str().empty()) << what << ": the kernels' record differs" << told.str();
}

// ---- Pictures -------------------------------------------------------------------------------------

// Every channel varies on its own across the picture, alpha through its whole range (0 and full
// included); at 32 bits the channels run past 0 and 1 on both sides.
Image picture(Depth depth, A_long width, A_long height, int seed) {
    Image image = Image::make(width, height, depth);
    for (A_long y = 0; y < height; ++y) {
        for (A_long x = 0; x < width; ++x) {
            const int n = static_cast<int>(x * 131 + y * 71 + seed * 17);
            const int a = (n * 7) % 263, r = (n * 3 + 11) % 257, g = (x * 29 + y * 5 + seed) % 256,
                      b = (y * 43 + x + seed * 3) % 256;
            if (depth == Depth::k8) {
                image.at<PF_Pixel8>(x, y) = {A_u_char(a > 255 ? 255 : a), A_u_char(r > 255 ? 0 : r), A_u_char(g),
                                             A_u_char(b)};
            } else if (depth == Depth::k16) {
                auto wide = [](int v, int range) { return A_u_short(v * 32768 / range); };
                image.at<PF_Pixel16>(x, y) = {wide(a > 256 ? 256 : a, 256), wide(r, 256), A_u_short(g * 128 + x),
                                              A_u_short(b * 127 + y)};
            } else {
                image.at<PF_PixelFloat>(x, y) = {a / 200.0f - 0.15f, r / 93.0f - 0.7f, g / 255.0f, b / 127.0f - 0.25f};
            }
        }
    }
    return image;
}

// ---- Scenes ----------------------------------------------------------------------------------------

// What one case sets up: the effect's layer (the screen), the projection layer (the slide) and the
// projector camera, below a second camera so that the ordinal counts; the render's downsample; and
// what the case must show of the geometry.
struct Case {
    const char *name;
    Transform screen;
    Transform slide;
    A_FloatPoint3 projector;
    PF_RationalScale downsampleX{1, 1};
    PF_RationalScale downsampleY{1, 1};
    A_long rowPadding = 0;
    bool chooseSlide = true;
    // The geometry the case stands for, checked on the model before any pixel is compared.
    enum class Shape { kPartial, kWThroughZero, kParallelRay, kNothingProjected } shape = Shape::kPartial;
};

// Test names and messages show a case by its name.
void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

constexpr A_long kScreenW = 61, kScreenH = 37;  // the effect's layer
constexpr A_long kSlideW = 45, kSlideH = 29;    // the projection layer

// A screen tilted on every axis, a slide turned the other way and scaled past the screen's shadow on
// one side, and a projector up and off to the left: a truly projective map that covers part of the frame.
Transform tiltedScreen() { return transformOf({30, 18, 0}, {0, 0, 0}, {100, 100, 100}, {12, -28, 5}); }
Transform turnedSlide() { return transformOf({22, 14, 0}, {160, -35, 380}, {190, 170, 100}, {-8, 22, 3}); }
constexpr A_FloatPoint3 kProjectorLeft{-260, 90, -700};

const Case kCases[] = {
    {"TiltedScreenProjectorOffToTheSide", tiltedScreen(), turnedSlide(), kProjectorLeft},
    {"HalfResolution", tiltedScreen(), turnedSlide(), kProjectorLeft, {1, 2}, {1, 2}, 16},
    {"HalfByThirdResolution", tiltedScreen(), turnedSlide(), kProjectorLeft, {1, 2}, {1, 3}},
    // The screen straddles the plane x = 0 through the projector, and the slide stands on end in the
    // plane x = 40 beside it: the rays through the left corners meet that plane behind the projector,
    // so the quadrilateral crosses itself and the map's W changes sign across the frame.
    {"ProjectorBesideTheSlideWPassesThroughZero",
     transformOf({30, 18, 0}, {0, 0, 0}, {100, 100, 100}, {0, 0, 4}),
     transformOf({22, 14, 0}, {40, 3, -300}, {3100, 260, 100}, {2, 90, 0}),
     {0, 0, -300},
     {1, 1},
     {1, 1},
     0,
     true,
     Case::Shape::kWThroughZero},
    // The slide turned a quarter about x lies in the plane y = 500, which holds the ray from the
    // projector straight down its axis through the screen's corner (0, 0).
    {"CornerRayParallelToThePlane",
     transformOf({0, 0, 0}, {0, 0, 0}, {100, 100, 100}, {0, 0, 0}),
     transformOf({0, 0, 0}, {0, 500, 1000}, {100, 100, 100}, {90, 0, 0}),
     {0, 0, -1000},
     {1, 1},
     {1, 1},
     0,
     true,
     Case::Shape::kParallelRay},
    {"NoProjectionLayerCopiesTheInput",
     tiltedScreen(),
     turnedSlide(),
     kProjectorLeft,
     {1, 1},
     {1, 1},
     0,
     false,
     Case::Shape::kNothingProjected},
};

struct Scene {
    Composition *comp = nullptr;
    Layer *screen = nullptr;
    Layer *slide = nullptr;
    EffectInstance *effect = nullptr;
};

Scene buildScene(Host &host, const Case &c) {
    Scene s;
    InstalledEffect &installed = host.loadEffect(msv::test::pluginPath("MSV_Throwcast"));
    CompSpec spec;
    spec.width = 320;
    spec.height = 240;
    s.comp = &host.project().addComposition(spec);
    LayerSpec screen;
    screen.name = "Screen";
    screen.kind = LayerKind::Footage;
    screen.width = kScreenW;
    screen.height = kScreenH;
    screen.is3D = true;
    screen.transform = c.screen;
    s.screen = &s.comp->addLayer(screen);
    LayerSpec slide;
    slide.name = "Slide";
    slide.kind = LayerKind::Footage;
    slide.width = kSlideW;
    slide.height = kSlideH;
    slide.is3D = true;
    slide.transform = c.slide;
    s.slide = &s.comp->addLayer(slide);
    // New layers go on top: the projector is the second camera from the top, ordinal 1.
    s.comp->addCamera("Projector", c.projector, A_FloatPoint3{0, 0, 300});
    s.comp->addCamera("Viewer", {160, 120, -900});
    s.effect = &host.applyEffect(*s.screen, installed);
    AEGP_StreamVal v{};
    v.layer_id = c.chooseSlide ? s.slide->id() : 0;
    s.effect->stream(kParamLayer).setValue(v);
    **reinterpret_cast<CameraArb **>(s.effect->stream(kParamCamera).value().arbH) = CameraArb{2, 0, 0, 1};
    return s;
}

// ---- The model's inputs, as the host hands them to the effect ---------------------------------------

// The layer-to-world matrix the host reports for a layer (camera-to-world for a camera).
A_Matrix4 hostMatrix(const Layer &layer) {
    return layer.kind == LayerKind::Camera ? layer.cameraToWorld() : layer.toWorld();
}

projection_model::SetupInput setupInput(Host &host, Scene &s, A_long outWidth, A_long outHeight,
                                        const RenderSettings &settings) {
    projection_model::SetupInput in;
    // The camera by its ordinal among the camera layers, from the top.
    const A_long ordinal = (*reinterpret_cast<CameraArb **>(s.effect->stream(kParamCamera).value().arbH))->cameraIndex;
    A_long cameras = 0;
    const Layer *camera = nullptr;
    for (int i = 1; i <= s.comp->layerCount() && !camera; ++i) {
        const Layer &l = s.comp->layer(i);
        if (l.kind == LayerKind::Camera && cameras++ == ordinal) camera = &l;
    }
    // The projection layer by the id its parameter holds.
    const A_long chosen = host.valueAfterExpressions(s.effect->stream(kParamLayer)).layer_id;
    const Layer *projection = nullptr;
    for (int i = 1; i <= s.comp->layerCount() && !projection; ++i) {
        if (s.comp->layer(i).id() == chosen) projection = &s.comp->layer(i);
    }
    EXPECT_NE(camera, nullptr);
    EXPECT_NE(projection, nullptr);
    if (camera) in.camera = hostMatrix(*camera);
    in.layer = hostMatrix(*s.screen);
    if (projection) in.projection = hostMatrix(*projection);
    in.outWidth = outWidth;
    in.outHeight = outHeight;
    in.downsampleX = settings.downsampleX;
    in.downsampleY = settings.downsampleY;
    in.sqrt = host.math().sqrt;
    in.fabs = host.math().fabs;
    return in;
}

ProjectionInfo modelInfo(const projection_model::Setup &setup, const Image &slide, A_long outWidth, A_long outHeight,
                         const Image &input, const RenderSettings &settings) {
    ProjectionInfo info{};
    info.srcData = slide.bytes();
    info.srcStride = slide.rowbytes();
    info.srcWidth = slide.width();
    info.srcHeight = slide.height();
    std::memcpy(info.warp, setup.warp, sizeof info.warp);
    info.downsampleX = static_cast<double>(settings.downsampleX.num) / settings.downsampleX.den;
    info.downsampleY = static_cast<double>(settings.downsampleY.num) / settings.downsampleY.den;
    info.outHeight = outHeight;
    info.outWidth = outWidth;
    info.inWidth = input.width();
    info.inHeight = input.height();
    return info;
}

template <typename Pixel>
void modelRows(bool bilinear, bool source, const ProjectionInfo &info, const Image &input, Image &out) {
    for (A_long y = 0; y < out.height(); ++y) {
        const Pixel *in = input.row<Pixel>(y);
        Pixel *row = out.row<Pixel>(y);
        if (bilinear && source) projection_model::row<Pixel, true, true>(info, y, in, row);
        if (bilinear && !source) projection_model::row<Pixel, true, false>(info, y, in, row);
        if (!bilinear && source) projection_model::row<Pixel, false, true>(info, y, in, row);
        if (!bilinear && !source) projection_model::row<Pixel, false, false>(info, y, in, row);
    }
}

// ---- What the case stands for -------------------------------------------------------------------------

// Output pixels that the nearest forms find inside the slide, and those whose W is below 0, by the
// model's set-up (the first with the model's own row, over a slide of opaque pixels).
struct Geometry {
    long inside = 0, outside = 0, negativeW = 0, positiveW = 0;
};

Geometry geometryOf(const projection_model::Setup &setup, const Image &slide, const Image &input,
                    const RenderSettings &settings, A_long outWidth, A_long outHeight) {
    Image opaque = Image::make(slide.width(), slide.height(), Depth::k8);
    opaque.fill({1, 1, 1, 1});
    Image input8 = Image::make(input.width(), input.height(), Depth::k8);
    Image probe = Image::make(outWidth, outHeight, Depth::k8);
    const ProjectionInfo info = modelInfo(setup, opaque, outWidth, outHeight, input8, settings);
    modelRows<PF_Pixel8>(false, true, info, input8, probe);
    Geometry g;
    const double *w = setup.warp;
    for (A_long y = 0; y < outHeight; ++y) {
        for (A_long k = 0; k < outWidth; ++k) {
            (probe.at<PF_Pixel8>(k, y).alpha ? g.inside : g.outside) += 1;
            const double W = (w[2] * (double(k) / outWidth) + w[5] * (double(y) / outHeight)) + w[8];
            (W < 0 ? g.negativeW : g.positiveW) += 1;
        }
    }
    return g;
}

// ---- The renders ------------------------------------------------------------------------------------

const char *kernelName(bool bilinear, bool source) {
    if (bilinear) return source ? "ProjectRowSourceAlphaHQ" : "ProjectRowHQ";
    return source ? "ProjectRowSourceAlpha" : "ProjectRow";
}

const char *pixelName(Depth depth) {
    return depth == Depth::k8 ? "PF_Pixel" : depth == Depth::k16 ? "PF_Pixel16" : "PF_PixelFloat";
}

class ThrowcastModel : public ::testing::TestWithParam<Case> {};

TEST_P(ThrowcastModel, EveryPixelOfEveryKernelIsTheModels) {
    const Case &c = GetParam();
    Host host;
    Scene s = buildScene(host, c);
    for (Depth depth : {Depth::k8, Depth::k16, Depth::k32}) {
        s.screen->content = LayerContent::picture(picture(depth, kScreenW, kScreenH, 1));
        s.slide->content = LayerContent::picture(picture(depth, kSlideW, kSlideH, 2));
        for (PF_Quality quality : {PF_Quality_LO, PF_Quality_HI}) {
            for (A_long alpha : {kAlphaNormal, kAlphaSource}) {
                const bool bilinear = quality == PF_Quality_HI, source = alpha == kAlphaSource;
                const std::string what =
                    std::string(c.name) + ", " + kernelName(bilinear, source) + "<" + pixelName(depth) + ">";
                SCOPED_TRACE(what);
                s.effect->stream(kParamAlpha).setNumber(alpha);
                RenderSettings settings;
                settings.depth = depth;
                settings.quality = quality;
                settings.downsampleX = c.downsampleX;
                settings.downsampleY = c.downsampleY;
                settings.rowPadding = c.rowPadding;
                RenderResult r;
                {
                    RecordIterates recording(host);
                    r = host.render(*s.effect, settings);
                }

                // The output is the whole downsampled frame of the effect's layer, as is its input.
                const Image input = host.layerInput(*s.screen, settings);
                ASSERT_EQ(r.output.width(), input.width());
                ASSERT_EQ(r.output.height(), input.height());
                const A_long outW = input.width(), outH = input.height();
                Image expected = Image::make(outW, outH, depth);
                PF_Err expectedErr = PF_Err_NONE;
                if (c.shape == Case::Shape::kNothingProjected) {
                    expected = input;
                } else {
                    const projection_model::Setup setup =
                        projection_model::setUp(setupInput(host, s, outW, outH, settings));
                    ASSERT_TRUE(setup.pivoted);
                    const Image slide = host.layerInput(*s.slide, settings);
                    expectedErr = setup.err;
                    if (c.shape == Case::Shape::kParallelRay) {
                        // Nothing is written: the output stays as the host handed it, transparent black.
                        ASSERT_EQ(setup.err, PF_Err_INTERNAL_STRUCT_DAMAGED);
                    } else {
                        ASSERT_EQ(setup.err, PF_Err_NONE);
                        const Geometry g = geometryOf(setup, slide, input, settings, outW, outH);
                        EXPECT_GT(g.inside, 0);
                        EXPECT_GT(g.outside, 0);
                        // Truly projective: the map's W varies across the frame.
                        EXPECT_GT(std::fabs(setup.warp[2]) + std::fabs(setup.warp[5]), 1e-3);
                        if (c.shape == Case::Shape::kWThroughZero) {
                            EXPECT_GT(g.negativeW, 0);
                            EXPECT_GT(g.positiveW, 0);
                        }
                        const ProjectionInfo info = modelInfo(setup, slide, outW, outH, input, settings);
                        ASSERT_EQ(gRecords.size(), 1u);
                        expectSameRecord(gRecords.front(), info, what);
                        switch (depth) {
                        case Depth::k8: modelRows<PF_Pixel8>(bilinear, source, info, input, expected); break;
                        case Depth::k16: modelRows<PF_Pixel16>(bilinear, source, info, input, expected); break;
                        case Depth::k32: modelRows<PF_PixelFloat>(bilinear, source, info, input, expected); break;
                        }
                    }
                }
                if (expectedErr != PF_Err_NONE || c.shape == Case::Shape::kNothingProjected) {
                    EXPECT_TRUE(gRecords.empty());
                }
                EXPECT_EQ(r.err, expectedErr) << r.message;
                msv::test::expectSamePixels(r.output, expected, what);
            }
        }
    }
    host.unloadAll();
    msv::test::expectCleanStrictReport(host);
}

INSTANTIATE_TEST_SUITE_P(Scenes, ThrowcastModel, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

}  // namespace
