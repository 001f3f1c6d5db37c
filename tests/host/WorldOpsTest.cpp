// The utility callbacks that work on whole worlds: copy, fill, fill16 and the world transform.
#include "HostImpl.h"
#include "HostTest.h"

#include <gtest/gtest.h>

using namespace msv::host;

namespace {

// Runs the callbacks inside a command context of their own, as a plug-in would call them.
class WorldOpsTest : public msv::test::HostTest {
protected:
    CommandContext ctx;
    PF_UtilCallbacks &u = host.impl().suites.utils;
    PF_ProgPtr ref = reinterpret_cast<PF_ProgPtr>(&ctx);

    void SetUp() override {
        ctx.host = &host.impl();
        host.impl().contexts.push_back(&ctx);
    }
    void TearDown() override {
        host.impl().contexts.pop_back();
        HostTest::TearDown();
    }

    static Image row(std::initializer_list<PF_Pixel8> pixels) {
        Image img = Image::make(static_cast<A_long>(pixels.size()), 1, Depth::k8);
        A_long x = 0;
        for (const auto &p : pixels) img.at<PF_Pixel8>(x++, 0) = p;
        return img;
    }
};

constexpr PF_Pixel8 kA{255, 10, 0, 0}, kB{255, 20, 0, 0}, kC{255, 30, 0, 0};

TEST_F(WorldOpsTest, CopyTakesWholeWorldsOrRectangles) {
    Image src = Image::make(4, 4, Depth::k8, 4);
    for (A_long y = 0; y < 4; ++y)
        for (A_long x = 0; x < 4; ++x) src.at<PF_Pixel8>(x, y) = {255, static_cast<A_u_char>(10 * x + y), 0, 0};
    Image dst = Image::make(4, 4, Depth::k8);
    PF_EffectWorld sw = src.world(), dw = dst.world();
    ASSERT_EQ(u.copy(ref, &sw, &dw, nullptr, nullptr), PF_Err_NONE);
    EXPECT_TRUE(dst.samePixels(src));
    Image part = Image::make(4, 4, Depth::k8);
    PF_EffectWorld pw = part.world();
    PF_Rect from{1, 1, 3, 3}, to{0, 0, 2, 2};
    ASSERT_EQ(u.copy(ref, &sw, &pw, &from, &to), PF_Err_NONE);
    EXPECT_EQ(part.at<PF_Pixel8>(0, 0).red, 11);  // source (1, 1)
    EXPECT_EQ(part.at<PF_Pixel8>(1, 1).red, 22);  // source (2, 2)
    EXPECT_EQ(part.at<PF_Pixel8>(2, 2).alpha, 0);
}

TEST_F(WorldOpsTest, FillConvertsItsColourToTheWorldsDepth) {
    Image deep = Image::make(3, 2, Depth::k16);
    PF_EffectWorld w = deep.world();
    const PF_Pixel color{255, 128, 0, 0};
    const PF_Rect rect{1, 0, 3, 1};
    // A deep world that the host did not hand out could be 16 or 32 bits: refused.
    EXPECT_EQ(u.fill(ref, &color, &rect, &w), PF_Err_BAD_CALLBACK_PARAM);
    GuardedWorld g;
    g.allocate(3, 2, Depth::k16, 0, true);
    host.impl().worlds.add(g);
    ASSERT_EQ(u.fill(ref, &color, &rect, &g.world), PF_Err_NONE);
    Image out = g.image();
    EXPECT_EQ(out.at<PF_Pixel16>(1, 0).alpha, 32768);
    EXPECT_EQ(out.at<PF_Pixel16>(2, 0).red, 16448);  // 128 / 255 × 32768 = 16448.25, rounded
    EXPECT_EQ(out.at<PF_Pixel16>(0, 0).alpha, 0);
    EXPECT_EQ(out.at<PF_Pixel16>(1, 1).alpha, 0);
    const PF_Pixel16 c16{1, 2, 3, 4};
    ASSERT_EQ(u.fill16(ref, &c16, nullptr, &g.world), PF_Err_NONE);
    EXPECT_EQ(g.image().at<PF_Pixel16>(0, 1).blue, 4);
    host.impl().worlds.remove(g);
    Image flat = Image::make(2, 2, Depth::k8);
    PF_EffectWorld fw = flat.world();
    EXPECT_EQ(u.fill16(ref, &c16, nullptr, &fw), PF_Err_BAD_CALLBACK_PARAM);
}

PF_FloatMatrix matrix(double sx, double sy, double tx, double ty) {
    PF_FloatMatrix m{};
    m.mat[0][0] = sx;
    m.mat[1][1] = sy;
    m.mat[2][0] = tx;
    m.mat[2][1] = ty;
    m.mat[2][2] = 1;
    return m;
}

TEST_F(WorldOpsTest, TransformScalesAndMirrorsWithNearestPixelsAtLowQuality) {
    Image src = row({kA, kB, kC});
    PF_EffectWorld sw = src.world();
    const PF_CompositeMode copy{PF_Xfer_COPY, 0, 255, 0, PF_MAX_CHAN16};
    // x -> 2x: destination centres 0.5 .. 5.5 come from source 0.25 .. 2.75: A A B B C C.
    Image wide = Image::make(6, 1, Depth::k8);
    PF_EffectWorld ww = wide.world();
    PF_FloatMatrix twice = matrix(2, 1, 0, 0);
    ASSERT_EQ(u.transform_world(ref, PF_Quality_LO, PF_MF_Alpha_STRAIGHT, PF_Field_FRAME, &sw, &copy, nullptr, &twice,
                                1, true, nullptr, &ww),
              PF_Err_NONE);
    const A_u_char expected[] = {10, 10, 20, 20, 30, 30};
    for (A_long x = 0; x < 6; ++x) EXPECT_EQ(wide.at<PF_Pixel8>(x, 0).red, expected[x]) << x;
    // x -> 3 - x mirrors about the centre: C B A.
    Image mirrored = Image::make(3, 1, Depth::k8);
    PF_EffectWorld mw = mirrored.world();
    PF_FloatMatrix flip = matrix(-1, 1, 3, 0);
    ASSERT_EQ(u.transform_world(ref, PF_Quality_LO, PF_MF_Alpha_STRAIGHT, PF_Field_FRAME, &sw, &copy, nullptr, &flip,
                                1, true, nullptr, &mw),
              PF_Err_NONE);
    EXPECT_EQ(mirrored.at<PF_Pixel8>(0, 0).red, 30);
    EXPECT_EQ(mirrored.at<PF_Pixel8>(2, 0).red, 10);
    // The same mirror given as destination-to-source (it is its own inverse).
    Image again = Image::make(3, 1, Depth::k8);
    PF_EffectWorld aw = again.world();
    ASSERT_EQ(u.transform_world(ref, PF_Quality_LO, PF_MF_Alpha_STRAIGHT, PF_Field_FRAME, &sw, &copy, nullptr, &flip,
                                1, false, nullptr, &aw),
              PF_Err_NONE);
    EXPECT_TRUE(again.samePixels(mirrored));
}

TEST_F(WorldOpsTest, TransformInterpolatesAtHighQuality) {
    Image src = row({{255, 0, 0, 0}, {255, 255, 0, 0}});
    PF_EffectWorld sw = src.world();
    Image wide = Image::make(4, 1, Depth::k8);
    PF_EffectWorld ww = wide.world();
    const PF_CompositeMode copy{PF_Xfer_COPY, 0, 255, 0, PF_MAX_CHAN16};
    PF_FloatMatrix twice = matrix(2, 1, 0, 0);
    ASSERT_EQ(u.transform_world(ref, PF_Quality_HI, PF_MF_Alpha_STRAIGHT, PF_Field_FRAME, &sw, &copy, nullptr, &twice,
                                1, true, nullptr, &ww),
              PF_Err_NONE);
    // Destination 1 samples source 0.25 past pixel 0's centre: 0 × 0.75 + 255 × 0.25 = 63.75 -> 64;
    // destination 2 samples 0.75 past it: 191.25 -> 191.
    EXPECT_EQ(wide.at<PF_Pixel8>(1, 0).red, 64);
    EXPECT_EQ(wide.at<PF_Pixel8>(2, 0).red, 191);
    // Destination 0 lies a quarter pixel outside the source: alpha 0.75, colour kept (straight alpha).
    EXPECT_EQ(wide.at<PF_Pixel8>(0, 0).alpha, 191);
    EXPECT_EQ(wide.at<PF_Pixel8>(0, 0).red, 0);
}

TEST_F(WorldOpsTest, InFrontCompositesOverTheDestinationAtTheOpacity) {
    Image src = row({{255, 255, 0, 0}});
    Image dst = row({{255, 0, 0, 255}});
    PF_EffectWorld sw = src.world(), dw = dst.world();
    const PF_CompositeMode half{PF_Xfer_IN_FRONT, 0, 128, 0, PF_MAX_CHAN16};
    PF_FloatMatrix identity = matrix(1, 1, 0, 0);
    ASSERT_EQ(u.transform_world(ref, PF_Quality_LO, PF_MF_Alpha_STRAIGHT, PF_Field_FRAME, &sw, &half, nullptr,
                                &identity, 1, true, nullptr, &dw),
              PF_Err_NONE);
    // Opacity 128/255: red 0.502 × 255 = 128, blue (1 - 0.502) × 255 = 127, alpha 1.
    EXPECT_EQ(dst.at<PF_Pixel8>(0, 0).red, 128);
    EXPECT_EQ(dst.at<PF_Pixel8>(0, 0).blue, 127);
    EXPECT_EQ(dst.at<PF_Pixel8>(0, 0).alpha, 255);
}

TEST_F(WorldOpsTest, CallbacksOutsideACommandAreRefused) {
    host.impl().contexts.pop_back();
    Image img = Image::make(1, 1, Depth::k8);
    PF_EffectWorld w = img.world();
    EXPECT_EQ(u.fill(ref, nullptr, nullptr, &w), PF_Err_BAD_CALLBACK_PARAM);
    host.impl().contexts.push_back(&ctx);
    const auto problems = host.strictReport().problems;
    host.clearStrictReport();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("fill: effect_ref is not the reference of a running command"), std::string::npos);
}

}  // namespace
