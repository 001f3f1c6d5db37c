// The back-face effect's geometry on its own: the facing test, the mirror matrix and the output's
// frame, compiled as the plug-in is. Expected values are worked out by hand in the comments.
#include "BackfaceGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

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

}  // namespace
