// Whole renders of the back-face effect through the stand-in host, checked against the independent
// model (BackfaceModel): the facing decision, the output frame and origin, the matrix and arguments
// the render hands the host's world transform, and every output pixel, bit for bit, against the input
// (front) or the host's own transform of the Backside image through the model's matrix (back).
#include "BackfaceModel.h"
#include "HostImpl.h"
#include "ReversaTestSupport.h"
#include "SamePixels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>

namespace {

using namespace msv::host;
using namespace reversa_test;

// ---- The world transform the render asks for -------------------------------------------------------

// One call of the host's world transform as the effect made it: its arguments, copied.
struct TransformCall {
    PF_Quality quality;
    PF_ModeFlags flags;
    PF_Field field;
    PF_EffectWorld source;
    PF_CompositeMode mode;
    bool mask;
    PF_FloatMatrix matrix;
    A_long matrices;
    PF_Boolean sourceToDestination;
    std::optional<PF_Rect> rect;
    PF_EffectWorld destination;
};

using TransformFn = decltype(PF_UtilCallbacks::transform_world);
TransformFn gHostTransform = nullptr;
std::vector<TransformCall> gCalls;

PF_Err recordingTransform(PF_ProgPtr ref, PF_Quality quality, PF_ModeFlags flags, PF_Field field,
                          const PF_EffectWorld *src, const PF_CompositeMode *mode, const PF_MaskWorld *mask,
                          const PF_FloatMatrix *matrices, A_long count, PF_Boolean srcToDst, const PF_Rect *rect,
                          PF_EffectWorld *dst) {
    TransformCall call{};
    call.quality = quality;
    call.flags = flags;
    call.field = field;
    if (src) call.source = *src;
    if (mode) call.mode = *mode;
    call.mask = mask != nullptr;
    if (matrices && count > 0) call.matrix = matrices[0];
    call.matrices = count;
    call.sourceToDestination = srcToDst;
    if (rect) call.rect = *rect;
    if (dst) call.destination = *dst;
    gCalls.push_back(call);
    return gHostTransform(ref, quality, flags, field, src, mode, mask, matrices, count, srcToDst, rect, dst);
}

// While it lives, the effects' world transform goes through recordingTransform to the host's.
class RecordTransforms {
public:
    explicit RecordTransforms(Host &host) : utils_(host.impl().suites.utils) {
        gHostTransform = utils_.transform_world;
        gCalls.clear();
        utils_.transform_world = recordingTransform;
    }
    ~RecordTransforms() { utils_.transform_world = gHostTransform; }
    RecordTransforms(const RecordTransforms &) = delete;
    RecordTransforms &operator=(const RecordTransforms &) = delete;

private:
    PF_UtilCallbacks &utils_;
};

// The host's world transform of `source` into a cleared output of outWidth x outHeight, called as a
// plug-in calls it, inside a command context of the test's own.
Image hostTransform(Host &host, const Image &source, A_long outWidth, A_long outHeight, PF_Quality quality,
                    PF_ModeFlags flags, const PF_CompositeMode &mode, const PF_FloatMatrix &matrix) {
    HostImpl &impl = host.impl();
    CommandContext ctx;
    ctx.host = &impl;
    impl.contexts.push_back(&ctx);
    GuardedWorld src, dst;
    src.allocate(source.width(), source.height(), source.depth(), 0, false);
    src.load(source);
    dst.allocate(outWidth, outHeight, source.depth(), 0, true);
    impl.worlds.add(src);
    impl.worlds.add(dst);
    const PF_Rect rect{0, 0, outWidth, outHeight};
    const PF_Err err =
        impl.suites.utils.transform_world(reinterpret_cast<PF_ProgPtr>(&ctx), quality, flags, PF_Field_FRAME,
                                          &src.world, &mode, nullptr, &matrix, 1, true, &rect, &dst.world);
    EXPECT_EQ(err, PF_Err_NONE);
    Image out = dst.image();
    impl.worlds.remove(dst);
    impl.worlds.remove(src);
    impl.contexts.pop_back();
    return out;
}

// ---- Pictures -------------------------------------------------------------------------------------

// Channels that vary on their own; alpha through its whole range, 0 included (a straight pixel of
// alpha 0 loses its colour in the transform).
Image picture(Depth depth, A_long width, A_long height, int seed) {
    Image image = Image::make(width, height, depth);
    for (A_long y = 0; y < height; ++y) {
        for (A_long x = 0; x < width; ++x) {
            const int a = (x * 37 + y * 101 + seed * 13) % 300, r = (x * 9 + seed) % 256, g = (y * 17 + x) % 256,
                      b = (x * y + seed * 7) % 256;
            const int alpha = a > 255 ? 255 : a;
            if (depth == Depth::k8) {
                image.at<PF_Pixel8>(x, y) = {A_u_char(alpha), A_u_char(r), A_u_char(g), A_u_char(b)};
            } else {
                image.at<PF_Pixel16>(x, y) = {A_u_short(alpha * 32768 / 255), A_u_short(r * 128 + y),
                                              A_u_short(g * 127 + x), A_u_short(b * 128)};
            }
        }
    }
    return image;
}

// ---- Cases ------------------------------------------------------------------------------------------

struct Case {
    const char *name;
    A_FloatPoint3 cardRotation;                          // the effect's 61 x 37 layer
    std::optional<A_FloatPoint3> camera = std::nullopt;  // a camera layer looking at the card, else the default camera
    A_long backsideWidth = 45, backsideHeight = 29;
    A_Ratio backsideAspect{1, 1};
    A_Ratio cardAspect{1, 1};
    PF_RationalScale downsampleX{1, 1}, downsampleY{1, 1};
    bool chooseBackside = true;
    bool back = true;  // what the case stands for, checked on the model
};

// Test names and messages show a case by its name.
void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

constexpr A_long kCardW = 61, kCardH = 37;
constexpr A_FloatPoint3 kOffAxis{-400, -150, -600};

const Case kCases[] = {
    {"FacingTheCameraPassesTheInput", {0, 0, 0}, {}, 45, 29, {1, 1}, {1, 1}, {1, 1}, {1, 1}, true, false},
    {"TurnedAroundShowsTheBackside", {0, 180, 0}},
    {"TurnedPastEdgeOnYetFacingAnOffAxisCamera",
     {25, 110, 10},
     kOffAxis,
     45,
     29,
     {1, 1},
     {1, 1},
     {1, 1},
     {1, 1},
     true,
     false},
    {"TiltedAwayFromAnOffAxisCamera", {25, 220, 10}, kOffAxis},
    {"BacksideLargerThanItsLayer", {0, 180, 0}, {}, 76, 50},
    // (44 - 61) / 2 and (30 - 37) / 2 truncate toward zero: -8 and -3.
    {"BacksideSmallerByOddCounts", {0, 180, 0}, {}, 44, 30},
    {"HalfResolution", {0, 180, 0}, {}, 45, 29, {1, 1}, {1, 1}, {1, 2}, {1, 2}},
    {"BacksideOfPixelAspectTwo", {0, 180, 0}, {}, 45, 29, {2, 1}},
    {"LayerOfPixelAspectTwo", {0, 180, 0}, {}, 45, 29, {1, 1}, {2, 1}},
    {"ThirdByHalfResolutionAspectThreeHalves", {10, 200, 0}, {}, 45, 29, {3, 2}, {1, 1}, {1, 3}, {1, 2}},
    {"NoBacksideChosenGivesAnEmptyOutput", {0, 180, 0}, {}, 45, 29, {1, 1}, {1, 1}, {1, 1}, {1, 1}, false},
};

BackfaceScene buildScene(Host &host, InstalledEffect &reversa, const Case &c) {
    BackfaceScene s;
    s.comp = &host.project().addComposition();
    LayerSpec back;
    back.name = "Back";
    back.kind = LayerKind::Footage;
    back.width = c.backsideWidth;
    back.height = c.backsideHeight;
    s.backside = &s.comp->addLayer(back);
    s.backside->sourceItem()->pixelAspect = c.backsideAspect;
    LayerSpec card;
    card.name = "Card";
    card.kind = LayerKind::Footage;
    card.width = kCardW;
    card.height = kCardH;
    card.is3D = true;
    s.layer = &s.comp->addLayer(card);
    s.layer->sourceItem()->pixelAspect = c.cardAspect;
    s.layer->transform.rotation = c.cardRotation;
    if (c.camera) s.comp->addCamera("Camera", *c.camera, s.layer->transform.position);
    s.effect = &host.applyEffect(*s.layer, reversa);
    AEGP_StreamVal v{};
    v.layer_id = c.chooseBackside ? s.backside->id() : 0;
    s.effect->stream(kParamBacksideLayer).setValue(v);
    return s;
}

// ---- Comparison -------------------------------------------------------------------------------------

std::string matrixText(const PF_FloatMatrix &m) {
    std::ostringstream text;
    text.precision(17);
    for (const auto &row : m.mat) text << "[" << row[0] << " " << row[1] << " " << row[2] << "]";
    return text.str();
}

// ---- The renders ------------------------------------------------------------------------------------

class ReversaModel : public ::testing::TestWithParam<Case> {};

TEST_P(ReversaModel, FrameMatrixAndEveryPixelAreTheModels) {
    const Case &c = GetParam();
    Host host;
    InstalledEffect &reversa = host.loadEffect(msv::test::pluginPath("MSV_Reversa"));
    BackfaceScene s = buildScene(host, reversa, c);
    // The copy mode of the mirrored draw: a plain copy at full opacity.
    const PF_CompositeMode copyMode{PF_Xfer_COPY, 0, 255, false, 32768};

    // The facing decision, from the matrices the host reports for the layer and for the camera.
    const bool back = backface_model::backShows(s.layer->toWorld(), s.comp->cameraMatrix(), host.math().sqrt);
    ASSERT_EQ(back, c.back) << "the case does not show the side it stands for";

    for (Depth depth : {Depth::k8, Depth::k16}) {
        s.layer->content = LayerContent::picture(picture(depth, kCardW, kCardH, 1));
        s.backside->content = LayerContent::picture(picture(depth, c.backsideWidth, c.backsideHeight, 2));
        for (PF_Quality quality : {PF_Quality_LO, PF_Quality_HI}) {
            for (int flips = 0; flips < 4; ++flips) {
                const bool flipH = flips & 1, flipV = flips & 2;
                std::ostringstream name;
                name << c.name << ", " << (depth == Depth::k8 ? 8 : 16) << " bits, "
                     << (quality == PF_Quality_HI ? "high" : "low") << " quality, flips " << (flipH ? "H" : "-")
                     << (flipV ? "V" : "-");
                const std::string what = name.str();
                SCOPED_TRACE(what);
                s.effect->stream(kParamFlipHorizontally).setNumber(flipH);
                s.effect->stream(kParamFlipVertically).setNumber(flipV);
                RenderSettings settings;
                settings.depth = depth;
                settings.quality = quality;
                settings.downsampleX = c.downsampleX;
                settings.downsampleY = c.downsampleY;

                RenderResult r;
                {
                    RecordTransforms recording(host);
                    r = host.render(*s.effect, settings);
                }
                ASSERT_EQ(r.err, PF_Err_NONE) << r.message;
                const BackfaceSequenceData record = readRecord(host, s.effect->sequenceData());
                EXPECT_EQ(record.front_facing, back ? 0 : 1);

                const Image input = host.layerInput(*s.layer, settings);
                if (!back) {
                    // The input copied, at the size and origin the host set.
                    EXPECT_TRUE(gCalls.empty());
                    EXPECT_EQ(r.outputOrigin.h, 0);
                    EXPECT_EQ(r.outputOrigin.v, 0);
                    msv::test::expectSamePixels(r.output, input, what);
                    continue;
                }
                if (!c.chooseBackside) {
                    // No layer carries the id: an empty output, the origin as the host set it.
                    EXPECT_TRUE(gCalls.empty());
                    EXPECT_TRUE(r.output.empty());
                    EXPECT_EQ(r.outputOrigin.h, 0);
                    EXPECT_EQ(r.outputOrigin.v, 0);
                    continue;
                }

                // The frame sized after the Backside layer's source item, centred on the input.
                const Item &item = *s.backside->sourceItem();
                const backface_model::Frame frame = backface_model::outputFrame(
                    item.width, item.height, item.pixelAspect, c.downsampleX, c.downsampleY,
                    PF_RationalScale{c.cardAspect.num, c.cardAspect.den}, input.width(), input.height());
                EXPECT_EQ(record.backside_par_num, c.backsideAspect.num);
                EXPECT_EQ(record.backside_par_den, c.backsideAspect.den);
                ASSERT_EQ(r.output.width(), frame.width);
                ASSERT_EQ(r.output.height(), frame.height);
                EXPECT_EQ(r.outputOrigin.h, frame.originX);
                EXPECT_EQ(r.outputOrigin.v, frame.originY);

                // One transform of the checked-out Backside image over the whole output, with the
                // model's matrix, bit for bit.
                const Image source = host.layerInput(*s.backside, settings);
                const PF_FloatMatrix m =
                    backface_model::mirror(source.width(), source.height(), frame.width, frame.height, flipH, flipV);
                ASSERT_EQ(gCalls.size(), 1u);
                const TransformCall &call = gCalls.front();
                EXPECT_EQ(std::memcmp(&call.matrix, &m, sizeof m), 0)
                    << "plug-in " << matrixText(call.matrix) << "\nmodel   " << matrixText(m);
                EXPECT_EQ(call.quality, quality);
                EXPECT_EQ(call.flags, PF_MF_Alpha_STRAIGHT);
                EXPECT_EQ(call.field, PF_Field_FRAME);
                EXPECT_EQ(call.source.width, source.width());
                EXPECT_EQ(call.source.height, source.height());
                EXPECT_TRUE(call.mode.xfer == copyMode.xfer && call.mode.rand_seed == copyMode.rand_seed &&
                            call.mode.opacity == copyMode.opacity && call.mode.rgb_only == copyMode.rgb_only &&
                            call.mode.opacitySu == copyMode.opacitySu);
                EXPECT_FALSE(call.mask);
                EXPECT_EQ(call.matrices, 1);
                EXPECT_TRUE(call.sourceToDestination);
                ASSERT_TRUE(call.rect.has_value());
                EXPECT_TRUE(call.rect->left == 0 && call.rect->top == 0 && call.rect->right == frame.width &&
                            call.rect->bottom == frame.height);
                EXPECT_EQ(call.destination.width, frame.width);
                EXPECT_EQ(call.destination.height, frame.height);

                // Every pixel: the host's transform of the Backside image through the model's matrix.
                const Image expected =
                    hostTransform(host, source, frame.width, frame.height, quality, PF_MF_Alpha_STRAIGHT, copyMode, m);
                msv::test::expectSamePixels(r.output, expected, what);
            }
        }
    }
    host.unloadAll();
    msv::test::expectCleanStrictReport(host);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReversaModel, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

}  // namespace
