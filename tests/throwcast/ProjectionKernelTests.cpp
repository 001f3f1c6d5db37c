// The projection geometry and the twelve row kernels, driven directly through their headers.
// Expected values are worked out by hand in the comments.
#include "ProjectionGeometry.h"
#include "ProjectionKernels.h"
#include "ProjectionModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace {

using namespace throwcast;

A_FpLong hostSqrt(A_FpLong v) { return std::sqrt(v); }
A_FpLong hostFabs(A_FpLong v) { return std::fabs(v); }

A_Matrix4 identity() {
    A_Matrix4 m{};
    for (int i = 0; i < 4; ++i) m.mat[i][i] = 1;
    return m;
}

A_Matrix4 translation(double x, double y, double z) {
    A_Matrix4 m = identity();
    m.mat[3][0] = x;
    m.mat[3][1] = y;
    m.mat[3][2] = z;
    return m;
}

// Where the map sends (u, v), in the projection layer's pixels.
void mapPoint(const double w[9], double u, double v, double &x, double &y) {
    const double W = w[2] * u + w[5] * v + w[8];
    x = (w[0] * u + w[3] * v + w[6]) / W;
    y = (w[1] * u + w[4] * v + w[7]) / W;
}

// ---- Geometry -------------------------------------------------------------------------

TEST(ProjectionGeometry, TransformPointDividesByWUnlessZero) {
    // Row vector (1, 2, 3, 1) times a matrix whose last column makes w = 2.
    A_Matrix4 m = translation(10, 20, 30);
    m.mat[3][3] = 2;
    Point3D p{1, 2, 3};
    TransformPoint(p, m, p);  // in and out the same object
    EXPECT_DOUBLE_EQ(p.x, 11 / 2.0);
    EXPECT_DOUBLE_EQ(p.y, 22 / 2.0);
    EXPECT_DOUBLE_EQ(p.z, 33 / 2.0);

    m.mat[3][3] = 0;  // w = 0: left undivided
    Point3D q;
    TransformPoint({1, 2, 3}, m, q);
    EXPECT_DOUBLE_EQ(q.x, 11);
    EXPECT_DOUBLE_EQ(q.z, 33);
}

TEST(ProjectionGeometry, InverseOfScaleRotateTranslate) {
    // Scale 2 in x, a quarter turn about z (x -> y, y -> -x), then translation (5, -3, 7). Its
    // inverse undoes each in reverse: p = ((p' - t) rotated back) / scale.
    A_Matrix4 m{};
    m.mat[0][1] = 2;   // x (scaled by 2) goes to +y
    m.mat[1][0] = -1;  // y goes to -x
    m.mat[2][2] = 1;
    m.mat[3][0] = 5;
    m.mat[3][1] = -3;
    m.mat[3][2] = 7;
    m.mat[3][3] = 1;
    A_Matrix4 inv{};
    ASSERT_TRUE(InvertMatrix(m, inv, hostFabs));
    // (1, 2, 3) -> (-2 + 5, 2 - 3, 3 + 7) = (3, -1, 10); the inverse brings it back.
    Point3D p;
    TransformPoint({3, -1, 10}, inv, p);
    EXPECT_NEAR(p.x, 1, 1e-12);
    EXPECT_NEAR(p.y, 2, 1e-12);
    EXPECT_NEAR(p.z, 3, 1e-12);
}

TEST(ProjectionGeometry, SingularMatrixGetsAnAnswerNanMatrixNone) {
    // A layer at z = 1000 scaled to zero along z: its z column pivots on 0, which becomes 1e-20; the
    // inverse still exists and takes the layer's own points back to x and y.
    A_Matrix4 m = translation(4, 6, 1000);
    m.mat[2][2] = 0;
    A_Matrix4 inv{};
    ASSERT_TRUE(InvertMatrix(m, inv, hostFabs));
    Point3D p;
    TransformPoint({5, 8, 1000}, inv, p);  // (1, 2, 0) through m
    EXPECT_NEAR(p.x, 1, 1e-9);
    EXPECT_NEAR(p.y, 2, 1e-9);

    // NaN entries, or a column of zeros whose row scale is infinite, leave a column without a pivot.
    A_Matrix4 nan{};
    for (auto &row : nan.mat)
        for (double &v : row) v = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(InvertMatrix(nan, inv, hostFabs));
    EXPECT_FALSE(InvertMatrix(A_Matrix4{}, inv, hostFabs));
}

TEST(ProjectionGeometry, AxisAlignedPlaneIsAScaleAndOffset) {
    // Camera at (0, 0, -1000) looking down +z; effect layer on z = 0 with its corners at (0,0),
    // (W,0), (0,H), (W,H); projection layer on z = 1000 at (-0.5, -0.5). A ray through (x, y, 0)
    // reaches z = 1000 at twice the distance: (2x, 2y), i.e. (2x + 0.5, 2y + 0.5) in the layer.
    const double W = 8, H = 6;
    double w[9];
    ASSERT_EQ(
        ComputeWarp(translation(0, 0, -1000), identity(), translation(-0.5, -0.5, 1000), W, H, hostSqrt, hostFabs, w),
        PF_Err_NONE);
    const double expected[9] = {2 * W, 0, 0, 0, 2 * H, 0, 0.5, 0.5, 1};  // a d g b e h c f i
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(w[k], expected[k], 1e-9) << k;
}

TEST(ProjectionGeometry, TiltedPlaneMapsEveryPointOfTheFrame) {
    // Camera at the origin looking down +z, effect layer at z = 1000 from (-400,-300) to (400,300).
    // Projection plane through (0, 0, 1000) turned 45 degrees about y: its x axis is (c, 0, s),
    // c = s = sqrt(1/2). A ray (x, y, 1000) meets it where lambda * 1000 = 1000 + lambda * x, i.e.
    // lambda = 1000 / (1000 - x); local coordinates (lambda x / c, lambda y).
    const double c = std::sqrt(0.5);
    A_Matrix4 plane{};
    plane.mat[0][0] = c;
    plane.mat[0][2] = c;
    plane.mat[1][1] = 1;
    plane.mat[2][0] = -c;
    plane.mat[2][2] = c;
    plane.mat[3][2] = 1000;
    plane.mat[3][3] = 1;
    const double W = 800, H = 600;
    double w[9];
    ASSERT_EQ(ComputeWarp(identity(), translation(-400, -300, 1000), plane, W, H, hostSqrt, hostFabs, w), PF_Err_NONE);
    for (const auto &uv : {std::pair{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.25, 0.75}, {0.5, 0.5}}) {
        const double x = uv.first * W - 400, y = uv.second * H - 300;
        const double lambda = 1000 / (1000 - x);
        double mx, my;
        mapPoint(w, uv.first, uv.second, mx, my);
        EXPECT_NEAR(mx, lambda * x / c, 1e-6) << uv.first << "," << uv.second;
        EXPECT_NEAR(my, lambda * y, 1e-6) << uv.first << "," << uv.second;
    }
}

TEST(ProjectionGeometry, PlaneBehindTheCameraIsHitBackwards) {
    // Camera at the origin, effect layer on z = 1000, projection layer on z = -1000: t = -1 for
    // every ray, so (x, y) lands on (-x, -y).
    double w[9];
    ASSERT_EQ(ComputeWarp(identity(), translation(0, 0, 1000), translation(0, 0, -1000), 10, 10, hostSqrt, hostFabs, w),
              PF_Err_NONE);
    double x, y;
    mapPoint(w, 1, 0.5, x, y);
    EXPECT_NEAR(x, -10, 1e-9);
    EXPECT_NEAR(y, -5, 1e-9);
}

TEST(ProjectionGeometry, RayParallelToThePlaneIs512) {
    // Projection plane y = 500 (its local y axis along world z): the ray from (0, 0, -1000) through
    // the corner (0, 0, 0) runs along +z, within the plane's direction: n . d = 0.
    A_Matrix4 plane{};
    plane.mat[0][0] = 1;
    plane.mat[1][2] = 1;
    plane.mat[2][1] = -1;
    plane.mat[3][1] = 500;
    plane.mat[3][3] = 1;
    double w[9] = {};
    EXPECT_EQ(ComputeWarp(translation(0, 0, -1000), identity(), plane, 8, 8, hostSqrt, hostFabs, w),
              PF_Err_INTERNAL_STRUCT_DAMAGED);
}

TEST(ProjectionGeometry, SquareToQuadHitsTheFourCorners) {
    // A trapezoid: the map is projective (g or h not 0), and each unit-square corner lands on its corner.
    const double x[4] = {10, 50, 40, 20}, y[4] = {5, 5, 30, 30};
    double w[9];
    SquareToQuad(x, y, w);
    EXPECT_NE(w[2] == 0 && w[5] == 0, true);
    const double uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 4; ++k) {
        double mx, my;
        mapPoint(w, uv[k][0], uv[k][1], mx, my);
        EXPECT_NEAR(mx, x[k], 1e-9) << k;
        EXPECT_NEAR(my, y[k], 1e-9) << k;
    }
}

// ---- Kernels --------------------------------------------------------------------------

template <typename Pixel>
struct Source {
    std::vector<Pixel> pixels;
    A_long width, height;
    Source(A_long w, A_long h) : pixels(static_cast<std::size_t>(w * h)), width(w), height(h) {}
    Pixel &at(A_long x, A_long y) { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// A map that is a plain scale and offset: sx = (a u + c) * downsample, sy = (e v + f) * downsample.
template <typename Pixel>
ProjectionInfo infoFor(const Source<Pixel> &src, double a, double c, double e, double f, A_long outWidth,
                       double outHeight) {
    ProjectionInfo info{};
    info.srcData = src.pixels.data();
    info.srcStride = static_cast<A_long>(src.width * sizeof(Pixel));
    info.srcWidth = src.width;
    info.srcHeight = src.height;
    const double w[9] = {a, 0, 0, 0, e, 0, c, f, 1};
    for (int k = 0; k < 9; ++k) info.warp[k] = w[k];
    info.downsampleX = info.downsampleY = 1;
    info.outHeight = outHeight;
    info.outWidth = outWidth;
    info.inWidth = outWidth;
    info.inHeight = static_cast<A_long>(outHeight);
    return info;
}

TEST(ProjectionKernels, NearestTakesTheTruncatedPixelAndTheLastColumn) {
    // Width 4 onto 4 output pixels: sx = 4 * k / 4 = k exactly, so the last pixel samples sx = 3 =
    // width - 1, still inside for the nearest forms. Row y = 2 of 4: sy = 4 * 2 / 4 = 2.
    Source<PF_Pixel> src(4, 4);
    for (A_long y = 0; y < 4; ++y)
        for (A_long x = 0; x < 4; ++x) src.at(x, y) = {255, A_u_char(10 * x), A_u_char(10 * y), 7};
    ProjectionInfo info = infoFor(src, 4, 0, 4, 0, 4, 4);
    std::vector<PF_Pixel> in(4), out(4);
    ASSERT_EQ(ProjectRowSourceAlpha<PF_Pixel>(&info, 0, 2, in.data(), out.data()), PF_Err_NONE);
    for (A_long k = 0; k < 4; ++k) {
        EXPECT_EQ(out[k].red, 10 * k) << k;
        EXPECT_EQ(out[k].green, 20) << k;
        EXPECT_EQ(out[k].alpha, 255) << k;
    }
}

TEST(ProjectionKernels, BilinearTreatsTheLastColumnAndANegativeStartAsOutside) {
    Source<PF_Pixel16> src(4, 4);
    for (auto &p : src.pixels) p = {32768, 1000, 2000, 3000};
    // sx = k exactly as above: k = 3 is width - 1, outside for bilinear (no right neighbour).
    ProjectionInfo info = infoFor(src, 4, 0, 4, 0, 4, 4);
    std::vector<PF_Pixel16> in(4), out(4, PF_Pixel16{1, 1, 1, 1});
    ProjectRowSourceAlphaHQ<PF_Pixel16>(&info, 0, 1, in.data(), out.data());
    EXPECT_EQ(out[2].red, 1000);
    EXPECT_EQ(out[3].alpha, 0);
    EXPECT_EQ(out[3].red, 0);

    // Offset -0.3: the first pixel samples sx = -0.3, which would truncate to 0 but is outside in
    // every form; the second samples 0.7.
    ProjectionInfo shifted = infoFor(src, 4, -0.3, 4, 0, 4, 4);
    for (auto kernel : {ProjectRow<PF_Pixel16>, ProjectRowSourceAlpha<PF_Pixel16>, ProjectRowHQ<PF_Pixel16>,
                        ProjectRowSourceAlphaHQ<PF_Pixel16>}) {
        std::vector<PF_Pixel16> o(4, PF_Pixel16{1, 1, 1, 1});
        kernel(&shifted, 0, 0, in.data(), o.data());
        EXPECT_EQ(o[0].alpha, 0);
        EXPECT_EQ(o[0].blue, 0);
        EXPECT_EQ(o[1].blue, 3000);
    }
}

template <typename Pixel>
using RowKernel = PF_Err (*)(void *, A_long, A_long, Pixel *, Pixel *);

// The inside test at its limits, in the named kernels and in each form (the AVX2 form takes a row's
// pixels four to a register and the rest one at a time, so every limit is put at each of those places).
// Source 4 x 4 of distinct pixels; output 13 wide and 4 high with sx = k - shift and sy = y exactly (the
// map is a plain scale and offset, so the fractions are 0 and a bilinear sample is its top-left pixel).
// Nearest: inside while 0 <= sx < 4 and 0 <= sy < 4, so sx = 3 is inside and sx = 4 outside. Bilinear:
// inside while 0 <= sx < 3 and 0 <= sy < 3, so sx = 3 is already outside, and so is row 3. Inside
// pixels are the source pixel with, for the Normal forms on an opaque input, alpha at full scale;
// outside pixels are all zero. Shifts of 0.3 either way put fractions on sx: -0.3 is outside, although
// it would truncate to column 0.
template <typename Pixel, bool Bilinear, bool SourceAlpha>
void expectTheInsideTestsLimits(RowKernel<Pixel> kernel, Pixel (*make)(int), const char *form) {
    SCOPED_TRACE(form);
    using Channel = decltype(Pixel{}.alpha);
    Channel full{1};
    if constexpr (!std::is_same_v<Pixel, PF_PixelFloat>) full = static_cast<Channel>(PixelTraits<Pixel>::kMax);
    Source<Pixel> src(4, 4);
    for (A_long y = 0; y < 4; ++y)
        for (A_long x = 0; x < 4; ++x) src.at(x, y) = make(1 + x + 4 * y);
    const A_long n = 13;
    const double limit = Bilinear ? 3 : 4;
    for (double shift : {0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 0.3, -0.3}) {
        ProjectionInfo info = infoFor(src, n, -shift, 4, 0, n, 4);
        std::vector<Pixel> in(n, Pixel{full, 0, 0, 0});
        for (A_long y = 0; y < 4; ++y) {
            std::vector<Pixel> out(n, make(999));
            ASSERT_EQ(kernel(&info, 0, y, in.data(), out.data()), PF_Err_NONE);
            for (A_long k = 0; k < n; ++k) {
                const double sx = k - shift;
                const bool inside = sx >= 0 && sx < limit && y < limit;
                // A bilinear sample between two columns is a blend, checked elsewhere; only where it
                // falls is checked here.
                if (Bilinear && inside && sx != std::floor(sx)) continue;
                Pixel expected{};
                if (inside) {
                    expected = src.at(static_cast<A_long>(sx), y);
                    if (!SourceAlpha) expected.alpha = full;
                }
                ASSERT_EQ(std::memcmp(&out[k], &expected, sizeof(Pixel)), 0)
                    << "sx " << sx << ", sy " << y << (inside ? ": inside" : ": outside");
            }
        }
    }
}

template <typename Pixel, bool Bilinear, bool SourceAlpha>
void expectLimitsInEveryForm(RowKernel<Pixel> named, Pixel (*make)(int)) {
    expectTheInsideTestsLimits<Pixel, Bilinear, SourceAlpha>(named, make, "the named kernel");
    expectTheInsideTestsLimits<Pixel, Bilinear, SourceAlpha>(kernels::ProjectRowIn<Pixel, Bilinear, SourceAlpha, false>,
                                                             make, "the baseline form");
    if (msv_cpu::hasAvx2())
        expectTheInsideTestsLimits<Pixel, Bilinear, SourceAlpha>(
            kernels::ProjectRowIn<Pixel, Bilinear, SourceAlpha, true>, make, "the AVX2 form");
}

template <typename Pixel>
void expectLimitsOfEveryKernel(Pixel (*make)(int)) {
    expectLimitsInEveryForm<Pixel, false, false>(ProjectRow<Pixel>, make);
    expectLimitsInEveryForm<Pixel, false, true>(ProjectRowSourceAlpha<Pixel>, make);
    expectLimitsInEveryForm<Pixel, true, false>(ProjectRowHQ<Pixel>, make);
    expectLimitsInEveryForm<Pixel, true, true>(ProjectRowSourceAlphaHQ<Pixel>, make);
}

TEST(ProjectionKernels, TheInsideTestsLimitsInEveryKernelAndForm) {
    expectLimitsOfEveryKernel<PF_Pixel>([](int i) {
        return PF_Pixel{A_u_char(10 + i), A_u_char(i), A_u_char(2 * i), 7};
    });
    expectLimitsOfEveryKernel<PF_Pixel16>([](int i) {
        return PF_Pixel16{A_u_short(100 * i), A_u_short(i), A_u_short(300 * i), 9};
    });
    expectLimitsOfEveryKernel<PF_PixelFloat>([](int i) {
        return PF_PixelFloat{i / 17.0f, 1.0f - i, 0.5f * i, -0.25f};
    });
}

// One sample point (0.25, 0.5) for every pixel, between four distinct pixels.
template <typename Pixel>
Source<Pixel> blendSource(Pixel p00, Pixel p10, Pixel p01, Pixel p11) {
    Source<Pixel> src(3, 3);
    src.at(0, 0) = p00;
    src.at(1, 0) = p10;
    src.at(0, 1) = p01;
    src.at(1, 1) = p11;
    return src;
}

TEST(ProjectionKernels, BilinearIntegerChannelsTruncateEachStep) {
    // fx = 0.25, fy = 0.5. Alpha: top = trunc(100 + 100 * 0.25) = 125, bottom = trunc(0 + 255 * 0.25)
    // = 63, value = trunc(125 - 62 * 0.5) = 94. Red: 25 and 65 -> 45. Green: trunc(255 - 63.75) = 191
    // twice -> 191. Blue: trunc(7.25) = 7 and trunc(9.25) = 9 -> 8.
    auto check = [](auto zero) {
        using Pixel = decltype(zero);
        auto src = blendSource<Pixel>({100, 0, 255, 7}, {200, 100, 0, 8}, {0, 40, 255, 9}, {255, 140, 0, 10});
        ProjectionInfo info = infoFor(src, 0, 0.25, 0, 0.5, 2, 1);
        std::vector<Pixel> in(2), out(2);
        ProjectRowSourceAlphaHQ<Pixel>(&info, 0, 0, in.data(), out.data());
        EXPECT_EQ(out[1].alpha, 94);
        EXPECT_EQ(out[1].red, 45);
        EXPECT_EQ(out[1].green, 191);
        EXPECT_EQ(out[1].blue, 8);
    };
    check(PF_Pixel{});
    check(PF_Pixel16{});
}

TEST(ProjectionKernels, BilinearFloatKeepsValuesOutsideTheNominalRange) {
    // Alpha: top = 0.5 + 0.5 * 0.25 = 0.625, bottom = 0 + 1 * 0.25 = 0.25, value = 0.625 - 0.375 * 0.5
    // = 0.4375. Red runs from 2 to -1: top = 2 - 3 * 0.25 = 1.25, bottom likewise -> 1.25.
    auto src = blendSource<PF_PixelFloat>({0.5f, 2, 0, 0}, {1, -1, 0, 0}, {0, 2, 0, 0}, {1, -1, 0, 0});
    ProjectionInfo info = infoFor(src, 0, 0.25, 0, 0.5, 1, 1);
    PF_PixelFloat in{}, out{};
    ProjectRowSourceAlphaHQ<PF_PixelFloat>(&info, 0, 0, &in, &out);
    EXPECT_FLOAT_EQ(out.alpha, 0.4375f);
    EXPECT_FLOAT_EQ(out.red, 1.25f);
}

TEST(ProjectionKernels, NormalAlphaExamples) {
    // max - (S + A)(max - A) / max with the input's alpha A at the same place.
    struct Case8 {
        A_u_char s, a, expected;
    };
    // S 255, A 0: 255 - 255 * 255 / 255 = 0. A 255: 255 whatever S. S 100, A 50:
    // 255 - 150 * 205 / 255 = 255 - 120.588 = 134.41 -> 134.
    for (const Case8 &c : {Case8{255, 0, 0}, Case8{0, 255, 255}, Case8{77, 255, 255}, Case8{100, 50, 134}}) {
        Source<PF_Pixel> src(2, 2);
        for (auto &p : src.pixels) p = {c.s, 1, 2, 3};
        ProjectionInfo info = infoFor(src, 0, 0, 0, 0, 1, 1);
        PF_Pixel in{c.a, 9, 9, 9}, out{};
        ProjectRow<PF_Pixel>(&info, 0, 0, &in, &out);
        EXPECT_EQ(out.alpha, c.expected) << int(c.s) << " " << int(c.a);
        EXPECT_EQ(out.red, 1);  // colour from the source, never from the input
    }
    // 16 bits: (16384 + 16384) * 16384 * (-1/32768) + 32768 = 16384.
    Source<PF_Pixel16> src16(2, 2);
    for (auto &p : src16.pixels) p = {16384, 1, 2, 3};
    ProjectionInfo info16 = infoFor(src16, 0, 0, 0, 0, 1, 1);
    PF_Pixel16 in16{16384, 0, 0, 0}, out16{};
    ProjectRowHQ<PF_Pixel16>(&info16, 0, 0, &in16, &out16);
    EXPECT_EQ(out16.alpha, 16384);
    // Float, unclamped: 1 - (0.5 + 0.25)(1 - 0.5) = 0.625; with S = 2, A = 0: 1 - 2 = -1.
    Source<PF_PixelFloat> srcF(2, 2);
    for (auto &p : srcF.pixels) p = {0.25f, 0, 0, 0};
    ProjectionInfo infoF = infoFor(srcF, 0, 0, 0, 0, 1, 1);
    PF_PixelFloat inF{0.5f, 0, 0, 0}, outF{};
    ProjectRow<PF_PixelFloat>(&infoF, 0, 0, &inF, &outF);
    EXPECT_FLOAT_EQ(outF.alpha, 0.625f);
    for (auto &p : srcF.pixels) p.alpha = 2;
    inF.alpha = 0;
    ProjectRow<PF_PixelFloat>(&infoF, 0, 0, &inF, &outF);
    EXPECT_FLOAT_EQ(outF.alpha, -1.0f);
}

TEST(ProjectionKernels, NormalReadsTheInputOnlyInsideIt) {
    // Output 4 wide, input 2 wide and 1 high: pixels 2 and 3 of row 0, and all of row 1, read the
    // input as transparent (A = 0), so alpha = 255 - S = 155 with S = 100; inside, A = 255 gives 255.
    Source<PF_Pixel> src(8, 8);
    for (auto &p : src.pixels) p = {100, 1, 2, 3};
    ProjectionInfo info = infoFor(src, 0, 1, 0, 1, 4, 2);
    info.inWidth = 2;
    info.inHeight = 1;
    std::vector<PF_Pixel> in(4, PF_Pixel{255, 0, 0, 0}), out(4);
    ProjectRow<PF_Pixel>(&info, 0, 0, in.data(), out.data());
    EXPECT_EQ(out[1].alpha, 255);
    EXPECT_EQ(out[2].alpha, 155);
    EXPECT_EQ(out[3].alpha, 155);
    ProjectRow<PF_Pixel>(&info, 0, 1, in.data(), out.data());
    EXPECT_EQ(out[0].alpha, 155);
}

TEST(ProjectionKernels, OutsideIsTransparentInEveryFormAndNoWidthWritesNothing) {
    Source<PF_PixelFloat> src(2, 2);
    for (auto &p : src.pixels) p = {1, 1, 1, 1};
    // Non-finite coefficients, as a degenerate quadrilateral gives: every pixel is outside.
    ProjectionInfo info = infoFor(src, 0, 0, 0, 0, 3, 1);
    info.warp[0] = std::numeric_limits<double>::quiet_NaN();
    info.warp[2] = std::numeric_limits<double>::infinity();
    std::vector<PF_PixelFloat> in(3, PF_PixelFloat{1, 1, 1, 1});
    for (auto kernel : {ProjectRow<PF_PixelFloat>, ProjectRowSourceAlpha<PF_PixelFloat>, ProjectRowHQ<PF_PixelFloat>,
                        ProjectRowSourceAlphaHQ<PF_PixelFloat>}) {
        std::vector<PF_PixelFloat> out(3, PF_PixelFloat{5, 5, 5, 5});
        kernel(&info, 0, 0, in.data(), out.data());
        for (const auto &p : out) EXPECT_TRUE(p.alpha == 0 && p.red == 0 && p.green == 0 && p.blue == 0);
    }
    for (A_long width : {0, -3}) {
        info.outWidth = width;
        PF_PixelFloat sentinel{5, 5, 5, 5};
        EXPECT_EQ(ProjectRowHQ<PF_PixelFloat>(&info, 0, 0, in.data(), &sentinel), PF_Err_NONE);
        EXPECT_EQ(sentinel.alpha, 5);
    }
}

TEST(ProjectionKernels, DownsampleScalesTheMapIntoTheSuppliedPixels) {
    // Full-resolution map sx = 8 u + 0.5 on 4 output pixels, at half resolution: sx = (2k + 0.5) / 2
    // = k + 0.25 in the half-size source, so pixel k.
    Source<PF_Pixel> src(4, 4);
    for (A_long x = 0; x < 4; ++x)
        for (A_long y = 0; y < 4; ++y) src.at(x, y) = {255, A_u_char(x), A_u_char(y), 0};
    ProjectionInfo info = infoFor(src, 8, 0.5, 8, 0.5, 4, 4);
    info.downsampleX = info.downsampleY = 0.5;
    std::vector<PF_Pixel> in(4), out(4);
    ProjectRowSourceAlpha<PF_Pixel>(&info, 0, 3, in.data(), out.data());
    for (A_long k = 0; k < 4; ++k) {
        EXPECT_EQ(out[k].red, k);
        EXPECT_EQ(out[k].green, 3);  // sy = (8 * 3/4 + 0.5) / 2 = 3.25
    }
}

// The maps the row kernels are checked on, onto a 150 x 40 output (more than two chunks per row, the
// last one partial) from a 37 x 29 source.
struct MapCase {
    double x[4], y[4];  // the quadrilateral's corners in source pixels
    A_long padding;     // pixels of padding after every source row
    const char *what;
};

const MapCase kMapCases[] = {
    {{-3.3, 39.0, 30.5, 2.25}, {-1.5, 4.0, 31.75, 27.0}, 0, "a projective map that reaches past every edge"},
    {{-3.3, 39.0, 30.5, 2.25}, {-1.5, 4.0, 31.75, 27.0}, 5, "the same with padded source rows"},
    // Corners in a twisted order: g = -0.055, h = -2.43, so W = g u + h v + 1 falls through 0 near
    // v = 0.41 and the coordinates run to huge values of either sign there.
    {{-3.3, 39.0, 2.25, 30.5}, {-1.5, 4.0, 27.0, 31.75}, 3, "a twisted quadrilateral"},
    // A quadrilateral of NaN corners (a degenerate set-up): every pixel outside.
    {{NAN, 39.0, 30.5, 2.25}, {-1.5, 4.0, 31.75, 27.0}, 0, "NaN corners"},
};

template <typename Pixel, bool Bilinear, bool SourceAlpha>
void expectRowsMatchReference(PF_Err (*kernel)(void *, A_long, A_long, Pixel *, Pixel *), Pixel (*make)(int)) {
    for (const MapCase &c : kMapCases) {
        SCOPED_TRACE(c.what);
        const A_long stride = 37 + c.padding;
        std::vector<Pixel> pixels(static_cast<std::size_t>(stride * 29));
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = make(static_cast<int>(i * 7919 % 1000));
        ProjectionInfo info{};
        SquareToQuad(c.x, c.y, info.warp);
        info.srcData = pixels.data();
        info.srcStride = static_cast<A_long>(stride * sizeof(Pixel));
        info.srcWidth = 37;
        info.srcHeight = 29;
        info.downsampleX = info.downsampleY = 1;
        info.outWidth = 150;
        info.outHeight = 40;
        info.inWidth = 150;
        info.inHeight = 40;
        std::vector<Pixel> in(150), got(150), expected(150);
        for (A_long k = 0; k < 150; ++k) in[k] = make(static_cast<int>(k * 13 % 1000));
        for (A_long row = 0; row < 40; ++row) {
            kernel(&info, 0, row, in.data(), got.data());
            projection_model::row<Pixel, Bilinear, SourceAlpha>(info, row, in.data(), expected.data());
            ASSERT_EQ(std::memcmp(got.data(), expected.data(), sizeof(Pixel) * got.size()), 0) << "row " << row;
        }
    }
}

template <typename Pixel, bool Wide>
void expectForm(Pixel (*make)(int)) {
    expectRowsMatchReference<Pixel, false, false>(kernels::ProjectRowIn<Pixel, false, false, Wide>, make);
    expectRowsMatchReference<Pixel, false, true>(kernels::ProjectRowIn<Pixel, false, true, Wide>, make);
    expectRowsMatchReference<Pixel, true, false>(kernels::ProjectRowIn<Pixel, true, false, Wide>, make);
    expectRowsMatchReference<Pixel, true, true>(kernels::ProjectRowIn<Pixel, true, true, Wide>, make);
}

template <typename Pixel>
void expectEveryForm(Pixel (*make)(int), RowKernel<Pixel> nearest, RowKernel<Pixel> nearestSource,
                     RowKernel<Pixel> bilinear, RowKernel<Pixel> bilinearSource) {
    expectRowsMatchReference<Pixel, false, false>(nearest, make);
    expectRowsMatchReference<Pixel, false, true>(nearestSource, make);
    expectRowsMatchReference<Pixel, true, false>(bilinear, make);
    expectRowsMatchReference<Pixel, true, true>(bilinearSource, make);
    expectForm<Pixel, false>(make);
    if (msv_cpu::hasAvx2()) expectForm<Pixel, true>(make);
}

TEST(ProjectionKernels, EveryKernelGivesThePerPixelBits) {
    auto p8 = [](int n) {
        return PF_Pixel{A_u_char(n % 256), A_u_char(n * 3 % 256), A_u_char(n * 5 % 256), A_u_char(n * 7 % 256)};
    };
    auto p16 = [](int n) {
        return PF_Pixel16{A_u_short(n * 32 % 32769), A_u_short(n * 97 % 32769), A_u_short(n * 11 % 32769),
                          A_u_short(n * 29 % 32769)};
    };
    auto pf = [](int n) { return PF_PixelFloat{n / 999.0f, n / 250.0f - 1.5f, n / 1000.0f, 0.25f}; };
    PF_Pixel (*m8)(int) = p8;
    PF_Pixel16 (*m16)(int) = p16;
    PF_PixelFloat (*mf)(int) = pf;
    // The named kernels (the widest form this processor runs), then the baseline form, then the AVX2
    // form where the processor has it.
    expectEveryForm<PF_Pixel>(m8, ProjectRow<PF_Pixel>, ProjectRowSourceAlpha<PF_Pixel>, ProjectRowHQ<PF_Pixel>,
                              ProjectRowSourceAlphaHQ<PF_Pixel>);
    expectEveryForm<PF_Pixel16>(m16, ProjectRow<PF_Pixel16>, ProjectRowSourceAlpha<PF_Pixel16>,
                                ProjectRowHQ<PF_Pixel16>, ProjectRowSourceAlphaHQ<PF_Pixel16>);
    expectEveryForm<PF_PixelFloat>(mf, ProjectRow<PF_PixelFloat>, ProjectRowSourceAlpha<PF_PixelFloat>,
                                   ProjectRowHQ<PF_PixelFloat>, ProjectRowSourceAlphaHQ<PF_PixelFloat>);
}

}  // namespace
