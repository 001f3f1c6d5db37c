// Frame set-up and render of the back-face effect through the stand-in host: the facing test, the
// output's size and origin, the three render paths, the mirrored draw and the error paths.
#include "ReversaTestSupport.h"

namespace {

using namespace reversa_test;
using msv::host::RenderSettings;

// Compares all four channels by value; the initializer order is alpha, red, green, blue.
bool samePixel(const PF_Pixel &a, const PF_Pixel &b) {
    return a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// ---- Through the host ---------------------------------------------------------------------------------

class ReversaRenderTest : public ReversaTest {};

TEST_F(ReversaRenderTest, TheFrontPassesTheInputThroughAndTheBackShowsTheBacksideLayer) {
    struct Case {
        const char *what;
        double turnY;
        double scaleX;
        bool back;
    };
    // A -180 turn faces the same way as 180. At 90 the normals are perpendicular, so the dot
    // product is 0 and not strictly below it. A zero x scale collapses the layer, so no back is
    // found.
    const Case cases[] = {
        {"unturned", 0, 100, false},
        {"turned 180 about y", 180, 100, true},
        {"turned -180 about y", -180, 100, true},
        {"turned 90: edge-on counts as front", 90, 100, false},
        {"turned 180 but scaled to 0 on x: front", 180, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        BackfaceScene s = makeScene(c.turnY);
        s.layer->transform.scale.x = c.scaleX;
        const auto result = host.render(*s.effect);
        ASSERT_EQ(result.err, PF_Err_NONE);
        // The record stores 0 for the back and 1 for the front.
        EXPECT_EQ(record(*s.effect).front_facing, c.back ? 0 : 1);
        if (c.back) {
            // The back takes the Backside source's 100 x 100 size, not the 200 x 100 card's.
            EXPECT_EQ(result.output.width(), 100);
            EXPECT_EQ(result.output.height(), 100);
        } else {
            // The red 200 x 100 card itself.
            ASSERT_EQ(result.output.width(), 200);
            ASSERT_EQ(result.output.height(), 100);
            // Opaque red written alpha first, sampled inside the card.
            EXPECT_TRUE(samePixel(result.output.at<PF_Pixel>(150, 70), PF_Pixel{255, 255, 0, 0}));
        }
    }
}

TEST_F(ReversaRenderTest, WhereTheLayerAndCameraStandDoesNotMatter) {
    BackfaceScene s = makeScene(180);
    s.layer->transform.position = {-3000, 800, 9000};
    // The layer is turned 180 and the camera is unrotated, so the facing depends only on
    // orientation, not on either position.
    s.comp->addCamera("Camera", {4000, -2000, -500});  // unrotated, far off to one side
    ASSERT_EQ(host.render(*s.effect).err, PF_Err_NONE);
    EXPECT_EQ(record(*s.effect).front_facing, 0);
}

TEST_F(ReversaRenderTest, OutputSizeAndOriginFollowTheBacksideSource) {
    struct Case {
        const char *what;
        PF_RationalScale ds;
        A_Ratio aspect;
        A_long width, height, originX, originY;
    };
    // Full resolution gives origin (100 - 200) / 2 = -50 and (100 - 100) / 2 = 0. Half resolution
    // gives (50 - 100) / 2 = -25. Aspect 2 doubles the width to 200, so the origin is (200 - 200)
    // / 2 = 0.
    const Case cases[] = {
        {"full resolution", {1, 1}, {1, 1}, 100, 100, -50, 0},
        {"half resolution, input 100 x 50", {1, 2}, {1, 1}, 50, 50, -25, 0},
        {"backside aspect 2: the width doubles", {1, 1}, {2, 1}, 200, 100, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        BackfaceScene s = makeScene(180);
        s.backside->sourceItem()->pixelAspect = c.aspect;
        RenderSettings settings;
        settings.downsampleX = settings.downsampleY = c.ds;
        const auto result = host.render(*s.effect, settings);
        ASSERT_EQ(result.err, PF_Err_NONE);
        EXPECT_EQ(result.output.width(), c.width);
        EXPECT_EQ(result.output.height(), c.height);
        EXPECT_EQ(result.outputOrigin.h, c.originX);
        EXPECT_EQ(result.outputOrigin.v, c.originY);
        // Along with the facing, the record keeps the Backside's pixel aspect as read on this
        // frame.
        const BackfaceSequenceData r = record(*s.effect);
        EXPECT_EQ(r.front_facing, 0);
        EXPECT_EQ(r.backside_par_num, c.aspect.num);
        EXPECT_EQ(r.backside_par_den, c.aspect.den);
    }
}

TEST_F(ReversaRenderTest, NoBacksideLayerToFindGivesAnEmptyOutput) {
    struct Case {
        const char *what;
        int setup;  // 0: id of a layer in another comp, 1: only the effect's layer in the comp
    };
    // Setup 0 names a layer in another composition. Setup 1 removes the Backside and sets an id
    // that no layer carries.
    for (const Case &c : {Case{"id not in the composition", 0}, Case{"the effect's layer alone", 1}}) {
        SCOPED_TRACE(c.what);
        BackfaceScene s = makeScene(180);
        if (c.setup == 0) {
            auto &elsewhere = host.project().addComposition().addSolid("Elsewhere", {1, 1, 1, 1});
            chooseBackside(*s.effect, &elsewhere);
        } else {
            s.comp->removeLayer(*s.backside);
            AEGP_StreamVal v{};
            v.layer_id = 999999;
            s.effect->stream(kParamBacksideLayer).setValue(v);
        }
        host.trace().enable();
        host.trace().clear();
        const auto result = host.render(*s.effect);
        EXPECT_EQ(result.err, PF_Err_NONE);
        EXPECT_TRUE(result.output.empty());
        EXPECT_EQ(result.outputOrigin.h, 0);  // left as the host set it
        EXPECT_EQ(result.outputOrigin.v, 0);
        // With no layer found, the render returns before any check-out.
        EXPECT_EQ(host.trace().count("checkout_param"), 0u);
        host.trace().enable(false);
    }
}

TEST_F(ReversaRenderTest, ABacksideWithoutSourceItemFailsWithTheQueryErrorAndAnEmptyOutput) {
    BackfaceScene s = makeScene(180);
    msv::host::LayerSpec text;
    text.name = "Title";
    text.kind = msv::host::LayerKind::Text;
    auto &title = s.comp->addLayer(text);
    chooseBackside(*s.effect, &title);
    const auto result = host.render(*s.effect);
    // A text layer has no source item, so the aspect query fails and its error is returned
    // unchanged.
    EXPECT_EQ(result.err, A_Err_PARAMETER);
    EXPECT_TRUE(result.output.empty());
    EXPECT_EQ(record(*s.effect).front_facing, 0);
    // The record's aspect stays at its start value of 1 because the failing query came before the
    // write.
    EXPECT_EQ(record(*s.effect).backside_par_num, 1);  // not written
}

TEST_F(ReversaRenderTest, AZeroAspectDenominatorIsRefusedBeforeAnyConversion) {
    BackfaceScene s = makeScene(180);
    // A zero denominator is refused with the damaged-structure error and leaves an empty output.
    s.backside->sourceItem()->pixelAspect = {1, 0};
    const auto result = host.render(*s.effect);
    EXPECT_EQ(result.err, PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_TRUE(result.output.empty());
}

TEST_F(ReversaRenderTest, BothFlipsMirrorTheBacksideAboutTheCentre) {
    // Output and checked-out backside are both 100 x 100, so sx = sy = 1 and a flipped output pixel
    // centre x + 0.5 comes from source 100 - (x + 0.5) = (99 - x) + 0.5: exactly source pixel 99 - x.
    struct Case {
        bool flipH, flipV;
    };
    for (const Case c : {Case{true, true}, Case{false, false}, Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(std::string(c.flipH ? "H" : "-") + (c.flipV ? "V" : "-"));
        BackfaceScene s = makeScene(180);
        // Red carries the source column, green the row.
        msv::host::Image picture = msv::host::Image::make(100, 100, msv::host::Depth::k8);
        for (A_long y = 0; y < 100; ++y) {
            for (A_long x = 0; x < 100; ++x) {
                // Doubling keeps each column and row value distinct and within 0..198.
                picture.at<PF_Pixel>(x, y) =
                    PF_Pixel{255, static_cast<A_u_char>(2 * x), static_cast<A_u_char>(2 * y), 7};
            }
        }
        s.backside->content = msv::host::LayerContent::picture(picture);
        s.effect->stream(kParamFlipHorizontally).setNumber(c.flipH ? 1 : 0);
        s.effect->stream(kParamFlipVertically).setNumber(c.flipV ? 1 : 0);
        const auto result = host.render(*s.effect);
        ASSERT_EQ(result.err, PF_Err_NONE);
        ASSERT_EQ(result.output.width(), 100);
        for (A_long y : {0, 13, 50, 99}) {
            for (A_long x : {0, 1, 42, 98, 99}) {
                // Each flipped axis reads source index 99 minus the output index, and each
                // unflipped axis reads the same index.
                const A_long sx = c.flipH ? 99 - x : x;
                const A_long sy = c.flipV ? 99 - y : y;
                const PF_Pixel expected{255, static_cast<A_u_char>(2 * sx), static_cast<A_u_char>(2 * sy), 7};
                EXPECT_TRUE(samePixel(result.output.at<PF_Pixel>(x, y), expected)) << x << "," << y;
            }
        }
    }
}

TEST_F(ReversaRenderTest, BackWithNoLayerChosenFillsTransparentWithoutACheckOut) {
    BackfaceScene s = makeScene(180);
    chooseBackside(*s.effect, nullptr);
    RenderSettings settings;
    settings.plainOutputSize = PF_Point{40, 30};  // the host renders although frame set-up emptied the output
    host.trace().enable();
    const auto result = host.render(*s.effect, settings);
    ASSERT_EQ(result.err, PF_Err_NONE);
    EXPECT_EQ(host.trace().count("checkout_param"), 0u);
    // A single fill clears the whole output to transparent black.
    EXPECT_EQ(host.trace().count("fill"), 1u);
    ASSERT_EQ(result.output.width(), 40);
    // The four corners of the 40 x 30 output are sampled.
    for (A_long y : {0, 29}) {
        for (A_long x : {0, 39}) EXPECT_TRUE(samePixel(result.output.at<PF_Pixel>(x, y), PF_Pixel{0, 0, 0, 0}));
    }
}

TEST_F(ReversaRenderTest, FailuresOfTheRenderAreReturnedAndTheCheckInStillHappens) {
    struct Case {
        const char *what;
        double turnY;
        const char *failing;
        PF_Err err;
        std::size_t checkIns;
    };
    // The front only copies and never checks out, so it has no check-in. Each back case checks in
    // once, even when the check-out itself failed.
    const Case cases[] = {
        {"copy of the front", 0, "copy", PF_Err_OUT_OF_MEMORY, 0},
        {"world transform of the back", 180, "transform_world", PF_Err_OUT_OF_MEMORY, 1},
        {"check-out of the backside", 180, "checkout_param", PF_Err_BAD_CALLBACK_PARAM, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        BackfaceScene s = makeScene(c.turnY);
        // Every call of the named host function returns the case's error until the faults are
        // cleared after the render.
        host.faults().failAll(c.failing, c.err);
        host.trace().enable();
        host.trace().clear();
        const auto result = host.render(*s.effect);
        host.faults().clear();
        EXPECT_EQ(result.err, c.err);
        const auto checkIns = host.trace().calls("checkin_param");
        ASSERT_EQ(checkIns.size(), c.checkIns);
        // The check-in after a failed check-out is accepted quietly (the fixture's strict check).
        for (const auto &call : checkIns) EXPECT_EQ(call.result, PF_Err_NONE);
    }
}

}  // namespace
