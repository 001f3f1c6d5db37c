// Frame set-up and render of the back-face effect through the stand-in host: the facing test, the
// output's size and origin, the three render paths, the mirrored draw and the error paths.
#include "ReversaTestSupport.h"

#include "BackfaceGeometry.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using namespace reversa_test;
using msv::host::RenderSettings;

bool samePixel(const PF_Pixel &a, const PF_Pixel &b) {
    return a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// ---- Geometry on its own ---------------------------------------------------------------------------

A_Matrix4 identity() {
    A_Matrix4 m{};
    for (int i = 0; i < 4; ++i) m.mat[i][i] = 1;
    return m;
}

TEST(BackfaceGeometry, FacingFromTheTwoNormalsWorkedByHand) {
    const auto root = [](A_FpLong v) { return std::sqrt(v); };
    // Camera unrotated: x (1,0,0) × y (0,1,0) = (0,0,1).
    const reversa::FloatPoint3D camera = reversa::surfaceNormal(identity(), root);
    EXPECT_EQ(camera.z, 1.0);

    struct Case {
        const char *what;
        A_Matrix4 layer;
        bool back;
    };
    A_Matrix4 turned = identity();  // 180° about y: x -> -x, z -> -z; normal (-1,0,0) × (0,1,0) = (0,0,-1)
    turned.mat[0][0] = -1;
    turned.mat[2][2] = -1;
    A_Matrix4 edgeOn{};  // x -> (0,0,1), y -> (0,1,0): normal (0,0,1) × (0,1,0) = (-1,0,0), d = 0
    edgeOn.mat[0][2] = 1;
    edgeOn.mat[1][1] = 1;
    edgeOn.mat[2][0] = 1;
    edgeOn.mat[3][3] = 1;
    A_Matrix4 flatX = identity();  // x scaled to 0: zero normal, 0/0 components, d is not a number
    flatX.mat[0][0] = 0;
    A_Matrix4 movedTurned = turned;  // the translation does not enter the test
    movedTurned.mat[3][0] = 5000;
    movedTurned.mat[3][2] = -7000;
    const Case cases[] = {
        {"front", identity(), false},
        {"turned 180 about y", turned, true},
        {"edge-on, d = 0", edgeOn, false},
        {"scaled to 0 on x, d is NaN", flatX, false},
        {"turned and moved anywhere", movedTurned, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const reversa::FloatPoint3D layer = reversa::surfaceNormal(c.layer, root);
        EXPECT_EQ(reversa::backFacing(camera, layer), c.back);
    }
}

TEST(BackfaceGeometry, TheMirrorMatrixMapsSourcePointsAsWorkedByHand) {
    // Output 50 x 50, source 100 x 100: sx = sy = 0.5. Flipped: (x, y) -> (50 - 0.5x, 50 - 0.5y);
    // not flipped: (0.5x, 0.5y). Horizontal only: (50 - 0.5x, 0.5y).
    struct Case {
        bool flipH, flipV;
        double x, y, expectX, expectY;
    };
    const Case cases[] = {
        {true, true, 0, 0, 50, 50},     {true, true, 100, 100, 0, 0},  {true, true, 20, 60, 40, 20},
        {false, false, 20, 60, 10, 30}, {false, false, 100, 0, 50, 0}, {true, false, 20, 60, 40, 30},
        {false, true, 20, 60, 10, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + (c.flipH ? " H" : "") + (c.flipV ? " V" : ""));
        const PF_FloatMatrix m = reversa::mirrorMatrix(100, 100, 50, 50, c.flipH, c.flipV);
        const double x = c.x * m.mat[0][0] + c.y * m.mat[1][0] + m.mat[2][0];
        const double y = c.x * m.mat[0][1] + c.y * m.mat[1][1] + m.mat[2][1];
        const double w = c.x * m.mat[0][2] + c.y * m.mat[1][2] + m.mat[2][2];
        EXPECT_DOUBLE_EQ(x, c.expectX);
        EXPECT_DOUBLE_EQ(y, c.expectY);
        EXPECT_DOUBLE_EQ(w, 1.0);
    }
}

TEST(BackfaceGeometry, MultiplyMatricesMayWriteOverAnOperand) {
    // [[1,2,0],[0,1,0],[3,4,1]] x [[2,0,0],[0,3,0],[1,1,1]]: row 0 = (2,6,0), row 1 = (0,3,0), row 2 = (7,13,1).
    PF_FloatMatrix a{{{1, 2, 0}, {0, 1, 0}, {3, 4, 1}}};
    const PF_FloatMatrix b{{{2, 0, 0}, {0, 3, 0}, {1, 1, 1}}};
    reversa::MultiplyMatrices(a, b, a);
    const double expected[3][3] = {{2, 6, 0}, {0, 3, 0}, {7, 13, 1}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_EQ(a.mat[i][j], expected[i][j]) << i << j;
    }
}

TEST(BackfaceGeometry, OutputFramesOfTheExamplesAndRefusedValues) {
    const PF_RationalScale full{1, 1}, half{1, 2}, square{1, 1};
    struct Case {
        const char *what;
        reversa::BacksideSource source;
        PF_RationalScale ds;
        PF_RationalScale inputAspect;
        A_long inW, inH;
        bool ok;
        reversa::OutputFrame frame;
    };
    const Case cases[] = {
        // 100 x 100 on a 200 x 100 input: origin ((100 - 200) / 2, 0).
        {"full resolution", {100, 100, {1, 1}}, full, square, 200, 100, true, {100, 100, -50, 0}},
        // Half: 0.5 * 100 = 50 both ways on a 100 x 50 input: origin (-25, 0).
        {"half resolution", {100, 100, {1, 1}}, half, square, 100, 50, true, {50, 50, -25, 0}},
        // Aspect 2: the width doubles, the height does not: 200 x 100, origin (0, 0).
        {"backside aspect 2", {100, 100, {2, 1}}, full, square, 200, 100, true, {200, 100, 0, 0}},
        // Input aspect 2: the width halves: 50 x 100, origin (-75, 0).
        {"input aspect 2", {100, 100, {1, 1}}, full, {2, 1}, 200, 100, true, {50, 100, -75, 0}},
        // 70000 wide: (70000 - 0) / 2 = 35000 passes through 16 bits as 35000 - 65536 = -30536.
        {"origin through 16 bits", {70000, 2, {1, 1}}, full, square, 0, 2, true, {70000, 2, -30536, 0}},
        // 3 x 3 on 0 x 0: 1.5 truncates to 1.
        {"origin truncates", {3, 3, {1, 1}}, full, square, 0, 0, true, {3, 3, 1, 1}},
        {"zero downsample denominator", {100, 100, {1, 1}}, {1, 0}, square, 200, 100, false, {}},
        {"zero backside aspect denominator", {100, 100, {1, 0}}, full, square, 200, 100, false, {}},
        {"zero input aspect numerator", {100, 100, {1, 1}}, full, {0, 1}, 200, 100, false, {}},
        {"width beyond 32 bits", {100000, 100, {100000, 1}}, full, square, 200, 100, false, {}},
        {"height beyond 32 bits",
         {100, std::numeric_limits<A_long>::max(), {1, 1}},
         {4, 1},
         square,
         200,
         100,
         false,
         {}},
        {"negative aspect", {100, 100, {-1, 1}}, full, square, 200, 100, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        reversa::OutputFrame frame{-7, -7, -7, -7};
        const bool ok = reversa::backsideFrame(c.source, c.ds, c.ds, c.inputAspect, c.inW, c.inH, frame);
        ASSERT_EQ(ok, c.ok);
        if (!ok) {
            EXPECT_EQ(frame.width, -7);  // left alone
            continue;
        }
        EXPECT_EQ(frame.width, c.frame.width);
        EXPECT_EQ(frame.height, c.frame.height);
        EXPECT_EQ(frame.originX, c.frame.originX);
        EXPECT_EQ(frame.originY, c.frame.originY);
    }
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
        EXPECT_EQ(record(*s.effect).front_facing, c.back ? 0 : 1);
        if (c.back) {
            EXPECT_EQ(result.output.width(), 100);
            EXPECT_EQ(result.output.height(), 100);
        } else {
            // The red 200 x 100 card itself.
            ASSERT_EQ(result.output.width(), 200);
            ASSERT_EQ(result.output.height(), 100);
            EXPECT_TRUE(samePixel(result.output.at<PF_Pixel>(150, 70), PF_Pixel{255, 255, 0, 0}));
        }
    }
}

TEST_F(ReversaRenderTest, WhereTheLayerAndCameraStandDoesNotMatter) {
    BackfaceScene s = makeScene(180);
    s.layer->transform.position = {-3000, 800, 9000};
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
    EXPECT_EQ(result.err, A_Err_PARAMETER);
    EXPECT_TRUE(result.output.empty());
    EXPECT_EQ(record(*s.effect).front_facing, 0);
    EXPECT_EQ(record(*s.effect).backside_par_num, 1);  // not written
}

TEST_F(ReversaRenderTest, AZeroAspectDenominatorIsRefusedBeforeAnyConversion) {
    BackfaceScene s = makeScene(180);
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
    EXPECT_EQ(host.trace().count("fill"), 1u);
    ASSERT_EQ(result.output.width(), 40);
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
    const Case cases[] = {
        {"copy of the front", 0, "copy", PF_Err_OUT_OF_MEMORY, 0},
        {"world transform of the back", 180, "transform_world", PF_Err_OUT_OF_MEMORY, 1},
        {"check-out of the backside", 180, "checkout_param", PF_Err_BAD_CALLBACK_PARAM, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        BackfaceScene s = makeScene(c.turnY);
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
