// The utility callbacks that work on whole worlds: copy, fill, fill16 and the world transform.
#include "HostImpl.h"
#include "HostTest.h"

#include <gtest/gtest.h>

#include <algorithm>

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
    ASSERT_EQ(u.transform_world(ref, PF_Quality_LO, PF_MF_Alpha_STRAIGHT, PF_Field_FRAME, &sw, &copy, nullptr, &flip, 1,
                                true, nullptr, &mw),
              PF_Err_NONE);
    EXPECT_EQ(mirrored.at<PF_Pixel8>(0, 0).red, 30);
    EXPECT_EQ(mirrored.at<PF_Pixel8>(2, 0).red, 10);
    // The same mirror given as destination-to-source (it is its own inverse).
    Image again = Image::make(3, 1, Depth::k8);
    PF_EffectWorld aw = again.world();
    ASSERT_EQ(u.transform_world(ref, PF_Quality_LO, PF_MF_Alpha_STRAIGHT, PF_Field_FRAME, &sw, &copy, nullptr, &flip, 1,
                                false, nullptr, &aw),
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

// Mirrors and whole-pixel shifts land every destination centre on a source centre: the result is the
// source pixel itself, whatever the quality, for every 8-bit alpha and colour; only a straight pixel
// with alpha 0 comes out all 0 (its colour premultiplied by 0 is not divided back).
TEST_F(WorldOpsTest, WholePixelMirrorsAndShiftsGiveTheSourcePixelsBack) {
    Image src = Image::make(256, 256, Depth::k8);
    for (A_long y = 0; y < 256; ++y)
        for (A_long x = 0; x < 256; ++x)
            src.at<PF_Pixel8>(x, y) = {static_cast<A_u_char>(y), static_cast<A_u_char>(x),
                                       static_cast<A_u_char>(255 - x), static_cast<A_u_char>((x * 7 + y) & 255)};
    PF_EffectWorld sw = src.world();
    const PF_CompositeMode copy{PF_Xfer_COPY, 0, 255, 0, PF_MAX_CHAN16};
    struct Case {
        PF_FloatMatrix dstToSrc;
        A_long (*sourceX)(A_long), (*sourceY)(A_long);
    };
    const Case cases[] = {
        {matrix(-1, -1, 256, 256), [](A_long x) { return 255 - x; }, [](A_long y) { return 255 - y; }},
        {matrix(1, -1, 0, 256), [](A_long x) { return x; }, [](A_long y) { return 255 - y; }},
        // Shifted by (3, -2): the first 3 columns' sources and the last 2 rows' lie outside.
        {matrix(1, 1, -3, 2), [](A_long x) { return x - 3; }, [](A_long y) { return y + 2; }},
    };
    for (const Case &c : cases) {
        for (PF_Quality quality : {PF_Quality_LO, PF_Quality_HI}) {
            for (PF_ModeFlags flags : {PF_MF_Alpha_STRAIGHT, PF_MF_Alpha_PREMUL}) {
                Image dst = Image::make(256, 256, Depth::k8);
                PF_EffectWorld dw = dst.world();
                ASSERT_EQ(u.transform_world(ref, quality, flags, PF_Field_FRAME, &sw, &copy, nullptr, &c.dstToSrc, 1,
                                            false, nullptr, &dw),
                          PF_Err_NONE);
                A_long wrong = 0;
                for (A_long y = 0; y < 256; ++y) {
                    for (A_long x = 0; x < 256; ++x) {
                        const A_long sx = c.sourceX(x), sy = c.sourceY(y);
                        PF_Pixel8 want{};
                        if (sx >= 0 && sx < 256 && sy >= 0 && sy < 256) want = src.at<PF_Pixel8>(sx, sy);
                        if (flags == PF_MF_Alpha_STRAIGHT && want.alpha == 0) want = {};
                        const PF_Pixel8 got = dst.at<PF_Pixel8>(x, y);
                        if (got.alpha != want.alpha || got.red != want.red || got.green != want.green ||
                            got.blue != want.blue) {
                            ++wrong;
                        }
                    }
                }
                EXPECT_EQ(wrong, 0) << "quality " << quality << ", flags " << flags;
            }
        }
    }
}

// At 16 bits a channel over full scale (32768) is clamped to it; everything else comes back as it was.
// Below full opacity a whole-pixel copy is still scaled by it.
TEST_F(WorldOpsTest, WholePixelCopiesClampSixteenBitChannelsAndKeepTheOpacity) {
    const A_u_short values[] = {0, 1, 2, 255, 16383, 16384, 32767, 32768, 32769, 40000, 65535};
    constexpr A_long n = static_cast<A_long>(sizeof values / sizeof values[0]);
    Image pixels = Image::make(n, n, Depth::k16);
    for (A_long y = 0; y < n; ++y)
        for (A_long x = 0; x < n; ++x) pixels.at<PF_Pixel16>(x, y) = {values[y], values[x], values[n - 1 - x], 32768};
    // Deep worlds the host handed out, so that it knows their depth.
    GuardedWorld src, out;
    src.allocate(n, n, Depth::k16, 0, true);
    src.load(pixels);
    out.allocate(n, n, Depth::k16, 0, true);
    host.impl().worlds.add(src);
    host.impl().worlds.add(out);
    const PF_CompositeMode copy{PF_Xfer_COPY, 0, 255, 0, PF_MAX_CHAN16};
    const PF_FloatMatrix identity = matrix(1, 1, 0, 0);
    const PF_Err err = u.transform_world(ref, PF_Quality_HI, PF_MF_Alpha_STRAIGHT, PF_Field_FRAME, &src.world, &copy,
                                         nullptr, &identity, 1, false, nullptr, &out.world);
    const Image dst = out.image();
    host.impl().worlds.remove(src);
    host.impl().worlds.remove(out);
    ASSERT_EQ(err, PF_Err_NONE);
    auto clamp = [](A_u_short v) { return std::min<A_u_short>(v, 32768); };
    for (A_long y = 0; y < n; ++y) {
        for (A_long x = 0; x < n; ++x) {
            const PF_Pixel16 got = dst.at<PF_Pixel16>(x, y);
            if (values[y] == 0) {
                EXPECT_EQ(got.alpha + got.red + got.green + got.blue, 0) << x << ", " << y;
                continue;
            }
            EXPECT_EQ(got.alpha, clamp(values[y])) << x << ", " << y;
            EXPECT_EQ(got.red, clamp(values[x])) << x << ", " << y;
            EXPECT_EQ(got.green, clamp(values[n - 1 - x])) << x << ", " << y;
            EXPECT_EQ(got.blue, 32768) << x << ", " << y;
        }
    }
    // Opacity 128, the same whole-pixel copy at 8 bits: alpha 255 x 128/255 = 128, and the straight
    // colour divided back by it stays 255.
    Image one = row({{255, 255, 0, 0}});
    Image scaled = Image::make(1, 1, Depth::k8);
    PF_EffectWorld ow = one.world(), tw = scaled.world();
    const PF_CompositeMode half{PF_Xfer_COPY, 0, 128, 0, PF_MAX_CHAN16};
    ASSERT_EQ(u.transform_world(ref, PF_Quality_HI, PF_MF_Alpha_STRAIGHT, PF_Field_FRAME, &ow, &half, nullptr,
                                &identity, 1, false, nullptr, &tw),
              PF_Err_NONE);
    EXPECT_EQ(scaled.at<PF_Pixel8>(0, 0).alpha, 128);
    EXPECT_EQ(scaled.at<PF_Pixel8>(0, 0).red, 255);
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
