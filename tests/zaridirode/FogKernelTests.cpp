// The fog kernels and gamma tables driven directly, without a host: the kernel header is
// compiled into this test, and the math callbacks are the C library's (or replacements).
// Expected values come from the formulas, worked out in the comments.
#include "FogKernelEnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace zaridirode;
using namespace zaridirode::test;

// ---- Tables ---------------------------------------------------------------------------

TEST(FogTables, FromLinearEntriesAtGammaOne) {
    std::vector<A_u_long> cells(kFromLinearEntries);
    BuildFromLinearTable(stdPow, false, 1.0, cells.data());
    const auto *table8 = reinterpret_cast<const A_u_short *>(cells.data());
    // k = 0x3F00: key 0x3F008000 = 0.501953125; v = 127.998046875; v * 256 + 0.5 = 32768.
    EXPECT_EQ(table8[0x3F00], 0x8000);
    // k = 0x3F7F: key 0.998046875; v = 254.501953125; v * 256 + 0.5 = 65153 = 0xFE81.
    EXPECT_EQ(table8[0x3F7F], 0xFE81);
    // k = 0x3F80: key just above 1.0; v >= 255 saturates.
    EXPECT_EQ(table8[0x3F80], 0xFF00);
    EXPECT_EQ(table8[0], 0);

    BuildFromLinearTable(stdPow, true, 1.0, cells.data());
    // 0.501953125 * 32768 = 16448; * 65536 = 0x40400000.
    EXPECT_EQ(cells[0x3F00], 0x40400000u);
    EXPECT_EQ(cells[0x3F80], 0x80000000u);
    EXPECT_EQ(cells[0], 0u);
}

TEST(FogTables, FromLinearExceptionRanges) {
    struct Case {
        std::uint32_t k;
        double gamma;
        A_u_short expected8;
        A_u_long expected16;
    };
    const Case cases[] = {
        {0x007F, 2.2, 0, 0},                 // tiniest positive: key 0
        {0x8000, 2.2, 0, 0},                 // negative zero: key 0
        {0x807F, 2.2, 0, 0},                 // tiniest negative: key 0
        {0x7F80, 2.2, 0xFF00, 0x80000000u},  // +infinity: largest float, saturated
        {0x7FFF, 1.0, 0xFF00, 0x80000000u},  // NaN pattern: largest float
        {0xFF80, 2.2, 0xFF00, 0x80000000u},  // -infinity, 1/2.2 not whole: pow is NaN, saturated
        {0xFFFF, 1.0, 0, 0},                 // -largest float, whole power: negative, so 0
        {0xBF00, 1.0, 0, 0},                 // an ordinary negative value at gamma 1: 0
        {0xBF00, 2.2, 0xFF00, 0x80000000u},  // the same at gamma 2.2: NaN, saturated
    };
    std::vector<A_u_long> cells8(kFromLinearEntries), cells16(kFromLinearEntries);
    for (const Case &c : cases) {
        BuildFromLinearTable(stdPow, false, c.gamma, cells8.data());
        BuildFromLinearTable(stdPow, true, c.gamma, cells16.data());
        EXPECT_EQ(reinterpret_cast<const A_u_short *>(cells8.data())[c.k], c.expected8) << std::hex << c.k;
        EXPECT_EQ(cells16[c.k], c.expected16) << std::hex << c.k;
    }
}

TEST(FogTables, ToLinearEndPointsAndMiddle) {
    std::vector<float> table8(kToLinearEntries8), table16(kToLinearEntries16);
    BuildToLinearTable(stdPow, false, 2.2f, table8.data());
    BuildToLinearTable(stdPow, true, 2.2f, table16.data());
    EXPECT_EQ(table8.front(), 0.0f);
    EXPECT_EQ(table8.back(), 1.0f);
    EXPECT_EQ(table16.front(), 0.0f);
    EXPECT_EQ(table16.back(), 1.0f);
    // (128 / 255)^2.2 = 0.21952 and (16384 / 32768)^2.2 = 0.5^2.2 = 0.21764.
    EXPECT_NEAR(table8[128], 0.2195, 1e-4);
    EXPECT_NEAR(table16[16384], 0.2176, 1e-4);
}

// ---- Pieces of the kernels ------------------------------------------------------------

TEST(FogKernelPieces, FastExponential) {
    // x = 0: upper word 0x3FEF127F = exponent -1, mantissa 0xF127F / 2^20: 0.5 * 1.94202 = 0.97101.
    EXPECT_DOUBLE_EQ(kernels::fastExp(0.0), 0.5 * (1.0 + 0xF127F / 1048576.0));
    // x = -2.5: -2.5 * 2^20 / ln 2 = -2.5 * 1512775.395 = -3781938.49, truncated to -3781938;
    // + 1072632447 = 1068850509 = 0x3FB55D4D: exponent 0x3FB - 1023 = -4, mantissa
    // 0x55D4D / 2^20 = 0.33527, so 1.33527 / 16 = 0.083455, 1.7 % above the true e^-2.5 = 0.082085.
    EXPECT_NEAR(kernels::fastExp(-2.5), 1.0 / 16 * (1.0 + 0x55D4D / 1048576.0), 1e-12);
    EXPECT_NEAR(kernels::fastExp(-2.5), std::exp(-2.5), 0.02 * std::exp(-2.5));
    // Beyond +-700 the host's exponential takes over.
    KernelEnv env(false, 1.0, 1);
    double (*const countingExp)(double) = [](double x) { return x == -800.0 ? 42.0 : 0.0; };
    env.utils.ansi.exp = countingExp;
    const kernels::DraftExp draftExp(env.info);
    EXPECT_EQ(draftExp(800.0f), 42.0f);
    EXPECT_EQ(draftExp(0.0f), static_cast<float>(kernels::fastExp(0.0)));
}

TEST(FogKernelPieces, FastDistance) {
    EXPECT_EQ(camera_distance::fastDistance(0.0f), 0.0f);
    // One Newton step stays within 0.2 % of the true root.
    for (float d : {1.0f, 500.0f, 1000.0f, 2000.0f, 123456.0f}) {
        EXPECT_NEAR(camera_distance::fastDistance(d * d), d, d * 2e-3) << d;
    }
}

// ---- Visibility by law ----------------------------------------------------------------

enum class Law { Linear, Exp, ExpSquare };

struct VisibilityCase {
    Law law;
    float distance;
    double v;  // from the formulas with Start 0, End 1000, k = 0.0025
};

// Linear: (1000 - d) / 1000, clamped. Exponential: e^-(min(1000, d) k). Squared: e^-((min(1000, d) k)^2).
const VisibilityCase kVisibilities[] = {
    {Law::Linear, 500, 0.5},
    {Law::Linear, 1000, 0.0},
    {Law::Linear, 2000, 0.0},
    {Law::Exp, 500, std::exp(-1.25)},
    {Law::Exp, 1000, std::exp(-2.5)},
    {Law::Exp, 2000, std::exp(-2.5)},
    {Law::ExpSquare, 500, std::exp(-1.5625)},
    {Law::ExpSquare, 1000, std::exp(-6.25)},
    {Law::ExpSquare, 2000, std::exp(-6.25)},
};

TEST(FogVisibility, HighQualitySixteenBitRoundsTheVisibility) {
    // Gamma 1, black fog, white input: b = v, so the channel is v * 32768 rounded.
    for (const VisibilityCase &c : kVisibilities) {
        KernelEnv env(true, 1.0, 1);
        env.cameraAt(0, 0, -c.distance);
        PF_Pixel16 in{32768, 32768, 32768, 32768}, out{};
        switch (c.law) {
        case Law::Linear: LinearFogHQ<PF_Pixel16>(&env.info, 0, 0, &in, &out); break;
        case Law::Exp: ExpFogHQ<PF_Pixel16>(&env.info, 0, 0, &in, &out); break;
        case Law::ExpSquare: ExpSquareFogHQ<PF_Pixel16>(&env.info, 0, 0, &in, &out); break;
        }
        EXPECT_NEAR(out.red / 32768.0, c.v, 0.5 / 32768 + 1e-7) << static_cast<int>(c.law) << " " << c.distance;
        EXPECT_EQ(out.red, out.green);
        EXPECT_EQ(out.red, out.blue);
        EXPECT_EQ(out.alpha, 32768);
    }
}

TEST(FogVisibility, FloatKernelsGiveTheVisibilityItself) {
    // Gamma 1, black fog, white input: the output channel is v; the fast root is within 0.2 %.
    for (const VisibilityCase &c : kVisibilities) {
        KernelEnv env(true, 1.0, 1);
        env.cameraAt(0, 0, -c.distance);
        PF_PixelFloat in{0.25f, 1.0f, 1.0f, 1.0f}, out{};
        switch (c.law) {
        case Law::Linear: LinearFog32(&env.info, 0, 0, &in, &out); break;
        case Law::Exp: ExpFog32(&env.info, 0, 0, &in, &out); break;
        case Law::ExpSquare: ExpSquareFog32(&env.info, 0, 0, &in, &out); break;
        }
        EXPECT_NEAR(out.red, c.v, 2e-3) << static_cast<int>(c.law) << " " << c.distance;
        EXPECT_EQ(out.alpha, 0.25f);
    }
}

TEST(FogVisibility, AtStartTheDraftExponentialGivesPoint971) {
    // Camera on the pixel: d = 0 = Start. High quality: e^0 = 1, full white. Draft: the fast
    // exponential of 0 is 0.97101; b lands in FromLinearTable cell 0x3F78, key 0.970703125,
    // entry 0.970703125 * 32768 = 31808 (16 bits) and 247 (8 bits: 247.53 in 8.8).
    for (bool squared : {false, true}) {
        KernelEnv env(true, 1.0, 1);
        env.cameraAt(0, 0, 0);
        PF_Pixel16 in{32768, 32768, 32768, 32768}, out{};
        (squared ? ExpSquareFog<PF_Pixel16> : ExpFog<PF_Pixel16>)(&env.info, 0, 0, &in, &out);
        EXPECT_EQ(out.red, 31808);
        (squared ? ExpSquareFogHQ<PF_Pixel16> : ExpFogHQ<PF_Pixel16>)(&env.info, 0, 0, &in, &out);
        EXPECT_EQ(out.red, 32768);

        KernelEnv env8(false, 1.0, 1);
        env8.cameraAt(0, 0, 0);
        PF_Pixel in8{255, 255, 255, 255}, out8{};
        (squared ? ExpSquareFog<PF_Pixel> : ExpFog<PF_Pixel>)(&env8.info, 0, 0, &in8, &out8);
        EXPECT_EQ(out8.red, 247);
    }
}

TEST(FogVisibility, EndBelowStart) {
    // S = 1000, E = 500. At 750 the linear law gives (500 - 750) / -500 = 0.5 and both
    // exponential laws 1 (nearer than Start). At 1500: linear 2, clamped to 1; exponential
    // exponent (500 - 1000) k < 0, clamped to 1; squared e^-((500 - 1000) * 0.0025)^2 = e^-1.5625.
    struct Case {
        float distance;
        double linear, exp, expSquare;
    };
    for (const Case &c : {Case{750, 0.5, 1, 1}, Case{1500, 1, 1, std::exp(-1.5625)}}) {
        KernelEnv env(true, 1.0, 1);
        env.info.start = 1000.0f;
        env.info.end = 500.0f;
        env.cameraAt(0, 0, -c.distance);
        PF_Pixel16 in{32768, 32768, 32768, 32768}, out{};
        LinearFogHQ<PF_Pixel16>(&env.info, 0, 0, &in, &out);
        EXPECT_NEAR(out.red, c.linear * 32768, 0.5) << c.distance;
        ExpFogHQ<PF_Pixel16>(&env.info, 0, 0, &in, &out);
        EXPECT_NEAR(out.red, c.exp * 32768, 0.5) << c.distance;
        ExpSquareFogHQ<PF_Pixel16>(&env.info, 0, 0, &in, &out);
        EXPECT_NEAR(out.red, c.expSquare * 32768, 0.5) << c.distance;
    }
}

TEST(FogVisibility, LinearWithEndEqualToStart) {
    // 1 / (E - S) is infinite: nearer than End keeps the pixel, farther takes the fog, and the
    // pixel exactly at End (0 * infinity) is taken as fully fogged.
    for (float d : {499.0f, 500.0f, 501.0f}) {
        KernelEnv env(false, 1.0, 1);
        env.info.start = env.info.end = 500.0f;
        env.cameraAt(0, 0, -d);
        PF_Pixel in{255, 255, 255, 255}, out{};
        LinearFogHQ<PF_Pixel>(&env.info, 0, 0, &in, &out);
        EXPECT_EQ(out.red, d < 500.0f ? 255 : 0) << d;
    }
}

// ---- Rows -----------------------------------------------------------------------------

PF_Err (*const kAll8[])(void *, A_long, A_long, PF_Pixel *, PF_Pixel *) = {
    LinearFogHQ<PF_Pixel>, LinearFog<PF_Pixel>,      ExpFogHQ<PF_Pixel>,
    ExpFog<PF_Pixel>,      ExpSquareFogHQ<PF_Pixel>, ExpSquareFog<PF_Pixel>};
PF_Err (*const kAll16[])(void *, A_long, A_long, PF_Pixel16 *, PF_Pixel16 *) = {
    LinearFogHQ<PF_Pixel16>, LinearFog<PF_Pixel16>,      ExpFogHQ<PF_Pixel16>,
    ExpFog<PF_Pixel16>,      ExpSquareFogHQ<PF_Pixel16>, ExpSquareFog<PF_Pixel16>};
PF_Err (*const kAll32[])(void *, A_long, A_long, PF_PixelFloat *, PF_PixelFloat *) = {LinearFog32, ExpFog32,
                                                                                      ExpSquareFog32};

TEST(FogRows, WidthZeroWritesNothing) {
    KernelEnv env(false, 2.2, 0);
    PF_Pixel in{1, 2, 3, 4}, out{9, 9, 9, 9};
    for (auto kernel : kAll8) {
        EXPECT_EQ(kernel(&env.info, 0, 0, &in, &out), PF_Err_NONE);
        EXPECT_EQ(out.alpha, 9);
        EXPECT_EQ(out.blue, 9);
    }
}

TEST(FogRows, AlphaPassesThroughBitForBit) {
    KernelEnv env8(false, 2.2, 4), env16(true, 2.2, 4);
    env8.cameraAt(0, 0, -700);
    env16.cameraAt(0, 0, -700);
    const PF_Pixel in8[4] = {{0, 200, 10, 30}, {1, 0, 0, 0}, {128, 255, 255, 255}, {255, 7, 8, 9}};
    const PF_Pixel16 in16[4] = {{0, 32768, 10, 30}, {1, 0, 0, 0}, {16384, 1, 2, 3}, {32768, 7, 8, 9}};
    const PF_PixelFloat in32[4] = {{0.0f, 1, 1, 1}, {-0.5f, 0, 0, 0}, {1.5f, 0.2f, 0.3f, 0.4f}, {1, 2, 3, 4}};
    for (auto kernel : kAll8) {
        PF_Pixel out[4] = {};
        kernel(&env8.info, 0, 0, const_cast<PF_Pixel *>(in8), out);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i].alpha, in8[i].alpha);
    }
    for (auto kernel : kAll16) {
        PF_Pixel16 out[4] = {};
        kernel(&env16.info, 0, 0, const_cast<PF_Pixel16 *>(in16), out);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i].alpha, in16[i].alpha);
    }
    for (auto kernel : kAll32) {
        PF_PixelFloat out[4] = {};
        kernel(&env16.info, 0, 0, const_cast<PF_PixelFloat *>(in32), out);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(std::memcmp(&out[i].alpha, &in32[i].alpha, sizeof(float)), 0);
    }
}

double constantPow(double, double) { return 100.5 / 32768.0; }

TEST(FogRows, ErrorDiffusionRestartsEveryRow) {
    // pow(b, 1/gamma) * 32768 is exactly 100.5 for every pixel: 100.5 rounds down to 100 and
    // carries 0.5; 101.0 stores 101 and carries 0; and so on. Every row starts again at 100.
    KernelEnv env(true, 2.2, 6);
    env.utils.ansi.pow = constantPow;
    env.cameraAt(0, 0, -300);
    std::vector<PF_Pixel16> in(6, PF_Pixel16{32768, 1000, 2000, 3000});
    for (auto kernel : {LinearFogHQ<PF_Pixel16>, ExpFogHQ<PF_Pixel16>, ExpSquareFogHQ<PF_Pixel16>}) {
        for (A_long y = 0; y < 2; ++y) {
            std::vector<PF_Pixel16> out(6);
            kernel(&env.info, 0, y, in.data(), out.data());
            for (int i = 0; i < 6; ++i) {
                const A_u_short expected = i % 2 == 0 ? 100 : 101;
                EXPECT_EQ(out[i].red, expected) << "row " << y << " pixel " << i;
                EXPECT_EQ(out[i].green, expected);
                EXPECT_EQ(out[i].blue, expected);
            }
        }
    }
}

double fullScalePow(double, double) { return 1.0 + 1e-9; }

TEST(FogRows, HighQualityRoundingIsClampedToFullScale) {
    // 32768.0000x + carry 0.49 would round to 32769: it is stored as 32768.
    KernelEnv env16(true, 1.0, 8), env8(false, 1.0, 8);
    env16.utils.ansi.pow = fullScalePow;
    env8.utils.ansi.pow = fullScalePow;
    std::vector<PF_Pixel16> in16(8, PF_Pixel16{32768, 32768, 32768, 32768}), out16(8);
    std::vector<PF_Pixel> in8(8, PF_Pixel{255, 255, 255, 255}), out8(8);
    LinearFogHQ<PF_Pixel16>(&env16.info, 0, 0, in16.data(), out16.data());
    LinearFogHQ<PF_Pixel>(&env8.info, 0, 0, in8.data(), out8.data());
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(out16[i].red, 32768);
        EXPECT_EQ(out8[i].red, 255);
    }
}

TEST(FogRows, DownsampleAndSourceOrigin) {
    // Downsample 1/2, source origin (10, 0): pixel 10 of row 3 is layer (0, 6). With the
    // camera there and a linear fog from 0 to 1, only that pixel keeps its colour.
    KernelEnv env(false, 1.0, 14);
    env.in.downsample_x = {1, 2};
    env.in.downsample_y = {1, 2};
    env.in.pre_effect_source_origin_x = 10;
    env.info.end = 1.0f;
    env.cameraAt(0, 6, 0);
    std::vector<PF_Pixel> in(14, PF_Pixel{255, 255, 255, 255}), out(14);
    for (A_long y : {2, 3, 4}) {
        LinearFogHQ<PF_Pixel>(&env.info, 0, y, in.data(), out.data());
        for (int i = 0; i < 14; ++i) EXPECT_EQ(out[i].red, (y == 3 && i == 10) ? 255 : 0) << y << "," << i;
    }
    // The exponential high-quality kernels scale in floating point: same mapping. A layer
    // matrix scaled by 100 puts every other pixel at least 200 away: e^-(199.5 * 0.01) = 0.136.
    for (int i = 0; i < 3; ++i) env.info.layerMatrix.mat[i][i] = 100.0;
    env.cameraAt(0, 600, 0);
    env.info.start = 0.5f;
    env.info.end = 1e6f;
    env.info.density = 0.01f;
    ExpFogHQ<PF_Pixel>(&env.info, 0, 3, in.data(), out.data());
    for (int i = 0; i < 14; ++i) {
        if (i == 10) {
            EXPECT_EQ(out[i].red, 255);
        } else {
            EXPECT_LE(out[i].red, 35) << i;
        }
    }
}

TEST(FogRows, PixelAspectStretchesX) {
    // Aspect 2: dx = 2 * (Cx - P.x). Linear fog from 0 to 10; camera at layer (3, 0).
    // Pixel 2: d = 2, v = 0.8; pixel 3: v = 1; pixel 1: d = 4, v = 0.6.
    KernelEnv env(true, 1.0, 4);
    env.info.end = 10.0f;
    env.info.camera.pixelAspect = 2.0f;
    env.cameraAt(3, 0, 0);
    std::vector<PF_Pixel16> in(4, PF_Pixel16{32768, 32768, 32768, 32768}), out(4);
    LinearFogHQ<PF_Pixel16>(&env.info, 0, 0, in.data(), out.data());
    EXPECT_NEAR(out[3].red, 32768, 0.5);
    EXPECT_NEAR(out[2].red, 0.8 * 32768, 1.0);
    EXPECT_NEAR(out[1].red, 0.6 * 32768, 1.0);
}

TEST(FogRows, NarrowInputIsReadAsTransparentBlackBeyondItsRow) {
    // Input rows of 3 pixels under an output of 6 (the sanitizer catches any read past them);
    // v = 1 everywhere (camera nearer than Start), so the output is the input, then
    // transparent black. A row below the input's last row is transparent black throughout.
    for (auto kernel : kAll8) {
        KernelEnv env(false, 2.2, 6);
        env.info.start = 1e6f;
        env.info.end = 2e6f;
        env.info.inputWidth = 3;
        env.info.inputHeight = 2;
        const PF_Pixel white{255, 255, 255, 255};
        std::unique_ptr<PF_Pixel[]> in(new PF_Pixel[3]{white, white, white});
        std::vector<PF_Pixel> out(6, PF_Pixel{7, 7, 7, 7});
        kernel(&env.info, 0, 1, in.get(), out.data());
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(out[i].alpha, i < 3 ? 255 : 0) << i;
            EXPECT_EQ(out[i].red, i < 3 ? 255 : 0) << i;
        }
        std::fill(out.begin(), out.end(), PF_Pixel{7, 7, 7, 7});
        kernel(&env.info, 0, 2, nullptr, out.data());
        for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i].alpha, 0) << i;
    }
}

TEST(FogRows, SixteenBitValuesAboveFullScaleReadTheLastTableEntry) {
    // The table ends at 32768; 65535 is read as 32768 (the sanitizer catches a read past it).
    // v = 1 everywhere: both forms give back full scale.
    KernelEnv env(true, 2.2, 2);
    env.info.start = 1e6f;
    env.info.end = 2e6f;
    env.toLinear.shrink_to_fit();
    const PF_Pixel16 in[2] = {{32768, 65535, 40000, 32769}, {32768, 32768, 32768, 32768}};
    for (auto kernel : kAll16) {
        PF_Pixel16 out[2] = {};
        kernel(&env.info, 0, 0, const_cast<PF_Pixel16 *>(in), out);
        EXPECT_EQ(out[0].red, out[1].red);
        EXPECT_EQ(out[0].green, out[1].green);
        EXPECT_EQ(out[0].blue, out[1].blue);
        EXPECT_EQ(out[1].red, 32768);
    }
}

TEST(FogRows, FloatKernelsKeepValuesAboveOneAndMirrorNegatives) {
    // v = 0 (beyond End): the output is the fog colour's powf(c / 255, gamma) raised back.
    // v = 1: a channel of 2.0 comes back as 2.0 (not clamped), -0.25 as -0.25 (mirrored, not NaN).
    KernelEnv env(true, 2.2, 2);
    env.info.color = {255, 255, 128, 0};
    env.cameraAt(0, 0, -5000);
    PF_PixelFloat in[2] = {{1, 2.0f, -0.25f, 0.5f}, {1, 2.0f, -0.25f, 0.5f}}, out[2] = {};
    LinearFog32(&env.info, 0, 0, in, out);
    EXPECT_NEAR(out[0].red, 1.0f, 1e-6);
    EXPECT_NEAR(out[0].green, 128.0f / 255.0f, 1e-6);
    EXPECT_EQ(out[0].blue, 0.0f);

    env.info.start = 1e6f;
    env.info.end = 2e6f;
    ExpFog32(&env.info, 0, 0, in, out);
    EXPECT_NEAR(out[1].red, 2.0f, 1e-5);
    EXPECT_NEAR(out[1].green, -0.25f, 1e-6);
    EXPECT_NEAR(out[1].blue, 0.5f, 1e-6);
}

TEST(FogRows, SixteenBitFogColourIndexAndFullScaleFog) {
    // Fog byte 255 looks up ToLinearTable[(255 * 32768 + 128) / 255] = [32768] = 1, so full fog
    // (v = 0) comes out at 32768 in both forms; byte 128 looks up [16448].
    KernelEnv env(true, 2.2, 1);
    env.info.color = {255, 255, 128, 0};
    env.cameraAt(0, 0, -5000);
    PF_Pixel16 in{32768, 0, 0, 0}, out{};
    LinearFogHQ<PF_Pixel16>(&env.info, 0, 0, &in, &out);
    EXPECT_EQ(out.red, 32768);
    // (16448 / 32768)^2.2 and back through 1/2.2 is 16448 again.
    EXPECT_NEAR(out.green, 16448, 1);
    LinearFog<PF_Pixel16>(&env.info, 0, 0, &in, &out);
    EXPECT_EQ(out.red, 32768);
    EXPECT_NEAR(out.green, 16448, 40);  // within one table cell
}

TEST(FogKernelPieces, LinearLawWithStartAndEndNearTheFloatLimits) {
    // v = (E - d) / (E - S). With S = -3e38 and E = 3e38, E - S = 6e38 is beyond the float range, yet
    // the ratio is plain: d = 0 gives 3e38 / 6e38 = 0.5, d = 1.5e38 gives 1.5e38 / 6e38 = 0.25 and
    // d = 3e38 (at End) gives 0. An ordinary span keeps its exact arithmetic: S = 10, E = 30, d = 15
    // gives 15 / 20 = 0.75.
    struct Case {
        float start, end, d, expected;
    };
    const Case cases[] = {
        {-3e38f, 3e38f, 0.0f, 0.5f},
        {-3e38f, 3e38f, 1.5e38f, 0.25f},
        {-3e38f, 3e38f, 3e38f, 0.0f},
        {10.0f, 30.0f, 15.0f, 0.75f},
    };
    for (const Case &c : cases) {
        FogInfo info = {};
        info.start = c.start;
        info.end = c.end;
        const kernels::LinearLaw law(info);
        float v = -1.0f;
        law.visibilities(&c.d, &v, 1, 0);
        EXPECT_NEAR(v, c.expected, 1e-6f) << c.start << " to " << c.end << " at " << c.d;
    }
}

}  // namespace
