// The fog kernels' results that are defined to the last bit: the fast square root and fast
// exponential, the table entries' rounding, the error diffusion's carries on both branches, the
// 16-bit fog colour's table index and the draft round trip through both tables. Every expected
// value is worked out from the formulas (single-precision steps rounded one at a time) in the
// comments; none is a captured output.
#include "FogKernelEnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace zaridirode;
using namespace zaridirode::test;

std::uint32_t floatBits(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

std::uint64_t doubleBits(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

// ---- Fast functions -----------------------------------------------------------------------

TEST(FogBits, FastSquareRootPatterns) {
    // n = bits(q); y0 = float(0x5F3759DF - (n >> 1)); d = ((q * -0.5) * y0 * y0 + 1.5) * y0 * q,
    // each step rounded to single precision.
    // q = 1: n >> 1 = 0x1FC00000, y0 = 0x3F7759DF = 0.966215074; -0.5 y0 y0 = -0.466785...,
    //   + 1.5 = 1.033214..., * y0 = 0.99830717 = 0x3F7F910F.
    // q = 4: y0 is exactly half the q = 1 guess (0x3EF759DF) and every step scales by a power of
    //   two: d is exactly twice the q = 1 result, 0x3FFF910F.
    // q = 2: y0 = 0x3F3759DF = 0.716215074, d = 1.41386008 = 0x3FB4F95E.
    // q = 3: y0 = 0x3F1759DF, d = 1.73054051 = 0x3FDD825A.
    // q = 250000: y0 = 0x3AFD47DF, d = 499.152283 = 0x43F9937E; q = 1e6 (x4): 998.304565 = 0x4479937E.
    struct Case {
        float q;
        std::uint32_t bits;
    };
    const Case cases[] = {{0.0f, 0x00000000u}, {1.0f, 0x3F7F910Fu},      {4.0f, 0x3FFF910Fu},      {2.0f, 0x3FB4F95Eu},
                          {3.0f, 0x3FDD825Au}, {250000.0f, 0x43F9937Eu}, {1000000.0f, 0x4479937Eu}};
    for (const Case &c : cases) {
        EXPECT_EQ(floatBits(camera_distance::fastDistance(c.q)), c.bits) << c.q;
    }
}

TEST(FogBits, FastExponentialPatterns) {
    // n = trunc(x * 1512775.3951952846) + 1072632447 becomes the upper word, the lower word is 0.
    // x = 0:    n = 0x3FEF127F.
    // x = -0.5: -756387.6976 truncated toward zero to -756387: 0x3FE387DC (floor would give ...DB).
    // x = -2.5: -3781938.4880 -> -3781938: 0x3FB55D4D.
    // x = 1:    1512775.3952 -> 1512775: 0x400627C6.
    // x = -700: -1058942776.6367 -> -1058942776: 13689671 = 0x00D0E347.
    // x = 700:  1058942776 + 1072632447 = 2131575223 = 0x7F0D41B7 (still a signed 32-bit value).
    struct Case {
        double x;
        std::uint32_t upper;
    };
    const Case cases[] = {{0.0, 0x3FEF127Fu}, {-0.5, 0x3FE387DCu},   {-2.5, 0x3FB55D4Du},
                          {1.0, 0x400627C6u}, {-700.0, 0x00D0E347u}, {700.0, 0x7F0D41B7u}};
    for (const Case &c : cases) {
        EXPECT_EQ(doubleBits(kernels::fastExp(c.x)), static_cast<std::uint64_t>(c.upper) << 32) << c.x;
    }
}

// ---- Table entries ------------------------------------------------------------------------

TEST(FogBits, FromLinearEntriesAreRoundedNotTruncated) {
    // Gamma 1, so y is the key itself. 8 bits: v = key * 255, entry = trunc(v * 256 + 0.5).
    //   0x3B80: key 0x3B808000 = 2^-8 * (1 + 2^-8); v = 0.99998474, v * 256 = 255.99609 -> 256
    //           (truncated: 255).
    //   0x3C00: key 2^-7 * (1 + 2^-8), twice the above: 511.99219 -> 512 (truncated: 511).
    //   0x3F00: key 0.501953125, v * 256 = 32767.5 -> 32768 (truncated: 32767).
    // 16 bits: v = key * 32768, entry = trunc(v * 65536 + 0.5).
    //   0x3301: key 0x33018000 = 2^-25 * (1 + 3 * 2^-8); v * 65536 = 2^6 * (1 + 3/256) = 64.75 -> 65.
    //   0x3300: key 2^-25 * (1 + 2^-8): 64.25 -> 64.
    std::vector<A_u_long> cells(kFromLinearEntries);
    BuildFromLinearTable(stdPow, false, 1.0, cells.data());
    const auto *table8 = reinterpret_cast<const A_u_short *>(cells.data());
    EXPECT_EQ(table8[0x3B80], 256);
    EXPECT_EQ(table8[0x3C00], 512);
    EXPECT_EQ(table8[0x3F00], 32768);
    BuildFromLinearTable(stdPow, true, 1.0, cells.data());
    EXPECT_EQ(cells[0x3301], 65u);
    EXPECT_EQ(cells[0x3300], 64u);
}

TEST(FogBits, ToLinearArgumentIsFormedInSinglePrecision) {
    // Entry i = float(pow(double(float(i) / 255.0f), double(2.2f))). The argument i / 255 is
    // rounded to single precision first; taken in double precision instead, the narrowed power
    // differs in the last bits for 139 of the 256 bytes, among them:
    //   i = 1: 0x36AA5B8A (double argument: 0x36AA5B88)   i = 2: 0x37C3B081 (0x37C3B07F)
    //   i = 4: 0x38E0C9C6 (0x38E0C9C4)                    i = 9: 0x3A274BB9 (0x3A274BB8)
    // At 16 bits the argument i * 2^-15 is exact either way: entry 16384 is 0.5^2.2 narrowed.
    std::vector<float> table8(kToLinearEntries8), table16(kToLinearEntries16);
    BuildToLinearTable(stdPow, false, 2.2f, table8.data());
    BuildToLinearTable(stdPow, true, 2.2f, table16.data());
    EXPECT_EQ(floatBits(table8[1]), 0x36AA5B8Au);
    EXPECT_EQ(floatBits(table8[2]), 0x37C3B081u);
    EXPECT_EQ(floatBits(table8[4]), 0x38E0C9C6u);
    EXPECT_EQ(floatBits(table8[9]), 0x3A274BB9u);
    EXPECT_EQ(table16[16384], static_cast<float>(std::pow(0.5, static_cast<double>(2.2f))));
}

// ---- Draft round trip ---------------------------------------------------------------------

// Pixels nearer than Start: v = 1 under every law and form, so with black fog b is the input's
// ToLinearTable entry itself.
void keepEveryPixel(KernelEnv &env) {
    env.info.start = 1e6f;
    env.info.end = 2e6f;
    env.info.color = {255, 0, 0, 0};
}

TEST(FogBits, DraftEightBitRoundTripTakesTheEntrysUpperByte) {
    // b = float(i) / 255; the cell is b's upper 16 bits; its key is the cell's middle; the entry
    // is trunc(key^(1/gamma) * 255 * 256 + 0.5); the channel is its upper byte.
    // Gamma 1:
    //   i = 3:   b = 0x3C40C0C1, key 0x3C408000 = 0.0117493, * 255 = 2.99606 -> 766.99 -> 767 = 0x2FF: 2.
    //   i = 4:   b = 0x3C808081, key 0x3C808000 = 0.0156860, * 255 = 3.99994 -> 1023.98 -> 1024: 4
    //            (truncating the entry would give 1023, upper byte 3).
    //   i = 128: key 0x3F008000 = 0.501953, * 255 = 127.998 -> 32767.5 -> 32768: 128 (truncated 127).
    //   i = 127: b = 0x3EFEFEFF, cell 0x3EFE, key 0.4970703, * 255 = 126.75293 -> 32448.75 -> 32449: 126.
    //   i = 254: b = 0x3F7EFEFF, cell 0x3F7E, key 0.9941406, * 255 = 253.50586 -> 64897.5 -> 64898: 253.
    //   i = 255: b = 1.0, cell 0x3F80: saturated 0xFF00: 255.
    // Gamma 2.2 (where rounding decides the byte): i = 2, 3, 5, 12 come back as themselves; with a
    // truncated entry each would come back one lower.
    struct Case {
        double gamma;
        A_u_char in, out;
    };
    const Case cases[] = {{1.0, 0, 0},     {1.0, 1, 1},     {1.0, 3, 2}, {1.0, 4, 4}, {1.0, 127, 126}, {1.0, 128, 128},
                          {1.0, 254, 253}, {1.0, 255, 255}, {2.2, 2, 2}, {2.2, 3, 3}, {2.2, 5, 5},     {2.2, 12, 12}};
    for (const Case &c : cases) {
        KernelEnv env(false, c.gamma, 1);
        keepEveryPixel(env);
        PF_Pixel in{255, c.in, c.in, c.in};
        for (auto kernel : {LinearFog<PF_Pixel>, ExpFog<PF_Pixel>, ExpSquareFog<PF_Pixel>}) {
            PF_Pixel out{};
            kernel(&env.info, 0, 0, &in, &out);
            EXPECT_EQ(out.red, c.out) << "gamma " << c.gamma << " byte " << int(c.in);
            EXPECT_EQ(out.blue, c.out);
        }
    }
}

// ---- The 16-bit fog colour's index --------------------------------------------------------

TEST(FogBits, SixteenBitFogColourIndexIsRounded) {
    // Index (c * 32768 + 128) / 255: c = 1 -> 32896 / 255 = 129 (truncated 32768 / 255: 128);
    // c = 3 -> 98432 / 255 = 386 (385); c = 127 -> 16320 (16319); c = 254 -> 32640 (32639);
    // c = 255 -> 32768; c = 0 -> 0.
    // Beyond End (v = 0) at gamma 1: b = F = index / 32768 exactly.
    //   High quality: pow(b, 1) * 32768 = index, no fraction: the channel is the index.
    //   Draft: the cell of index / 32768, its middle key * 32768 * 65536 + 0.5, upper 16 bits:
    //     129: cell 0x3B81, key 2^-8 (1 + 3 * 2^-8) * 32768 = 129.5 -> 129 (index 128 would give 128);
    //     386: key 0x3C418000 * 32768 = 387.0 -> 387; 16320: cell 0x3EFF, key 0.4990234 -> 16352;
    //     32640: cell 0x3F7F, key 0.998046875 -> 32704; 32768: cell 0x3F80, saturated -> 32768.
    struct Case {
        A_u_char c;
        A_u_short highQuality, draft;
    };
    const Case cases[] = {{1, 129, 129},       {3, 386, 387},       {127, 16320, 16352},
                          {254, 32640, 32704}, {255, 32768, 32768}, {0, 0, 0}};
    for (const Case &c : cases) {
        KernelEnv env(true, 1.0, 1);
        env.info.color = {255, c.c, c.c, c.c};
        env.info.end = 1.0f;
        env.cameraAt(0, 0, -5000);  // far beyond End: v = 0 under the linear law
        PF_Pixel16 in{32768, 32768, 32768, 32768}, out{};
        LinearFogHQ<PF_Pixel16>(&env.info, 0, 0, &in, &out);
        EXPECT_EQ(out.red, c.highQuality) << int(c.c);
        EXPECT_EQ(out.green, c.highQuality) << int(c.c);
        LinearFog<PF_Pixel16>(&env.info, 0, 0, &in, &out);
        EXPECT_EQ(out.blue, c.draft) << int(c.c);
    }
}

// ---- Error diffusion: both branches -------------------------------------------------------

// pow(b, 1/gamma) as a quarter of b's channel level: the high-quality kernel then forms
// val = level / 4 + carry, so each pixel's fraction is chosen by its input level.
double gFullScale = 0;
double quarterLevelPow(double b, double) { return std::round(b * gFullScale) / 4.0 / gFullScale; }

TEST(FogBits, ErrorDiffusionCarriesOnBothBranches) {
    // Levels are base + r, val = base / 4 + r / 4 + carry (base / 4 = B). By hand, with
    // f = val - floor(val): f > 0.5 stores trunc(val + 1) and carries val - ceil(val) (negative);
    // otherwise stores trunc(val) and carries f.
    //   red, r = 2 3 3 3 2 1 3 1 1 0 0 -1:
    //     B+.5 -> B, c .5 | B+1.25 -> B+1, c .25 | B+1.0 -> B+1, c 0 | B+.75 -> B+1, c -.25 |
    //     B+.25 -> B, c .25 | B+.5 -> B, c .5 | B+1.25 -> B+1, c .25 | B+.5 -> B, c .5 |
    //     B+.75 -> B+1, c -.25 | B-.25 -> B, c -.25 | B-.25 -> B, c -.25 | B-.5 -> B-1, c .5
    //   green, r = 3 throughout: B+.75 -> B+1, c -.25 | B+.5 -> B, c .5 | B+1.25 -> B+1, c .25 |
    //     B+1.0 -> B+1, c 0 | and again.
    //   blue, r = 2 throughout: B+.5 -> B, c .5 | B+1.0 -> B+1, c 0 | and again.
    // Each channel keeps its own carry, and v = 1 makes b the input's table entry.
    const int red[12] = {2, 3, 3, 3, 2, 1, 3, 1, 1, 0, 0, -1};
    const int redOut[12] = {0, 1, 1, 1, 0, 0, 1, 0, 1, 0, 0, -1};
    const int greenOut[4] = {1, 0, 1, 1};
    const int blueOut[2] = {0, 1};
    for (bool deep : {false, true}) {
        const int base = deep ? 400 : 100;  // B = 100 at 16 bits, 25 at 8 bits
        KernelEnv env(deep, 1.0, 12);
        keepEveryPixel(env);
        gFullScale = deep ? 32768.0 : 255.0;
        env.utils.ansi.pow = quarterLevelPow;  // the tables above were built with the real one
        for (int law = 0; law < 3; ++law) {
            SCOPED_TRACE(std::string(deep ? "16" : "8") + " bits, law " + std::to_string(law));
            std::vector<A_long> outRed(12), outGreen(12), outBlue(12);
            if (deep) {
                std::vector<PF_Pixel16> in(12), out(12);
                for (int i = 0; i < 12; ++i) {
                    in[i] = PF_Pixel16{32768, static_cast<A_u_short>(base + red[i]), static_cast<A_u_short>(base + 3),
                                       static_cast<A_u_short>(base + 2)};
                }
                auto kernel = law == 0   ? LinearFogHQ<PF_Pixel16>
                              : law == 1 ? ExpFogHQ<PF_Pixel16>
                                         : ExpSquareFogHQ<PF_Pixel16>;
                kernel(&env.info, 0, 0, in.data(), out.data());
                for (int i = 0; i < 12; ++i) {
                    outRed[i] = out[i].red;
                    outGreen[i] = out[i].green;
                    outBlue[i] = out[i].blue;
                }
            } else {
                std::vector<PF_Pixel> in(12), out(12);
                for (int i = 0; i < 12; ++i) {
                    in[i] = PF_Pixel{255, static_cast<A_u_char>(base + red[i]), static_cast<A_u_char>(base + 3),
                                     static_cast<A_u_char>(base + 2)};
                }
                auto kernel = law == 0   ? LinearFogHQ<PF_Pixel>
                              : law == 1 ? ExpFogHQ<PF_Pixel>
                                         : ExpSquareFogHQ<PF_Pixel>;
                kernel(&env.info, 0, 0, in.data(), out.data());
                for (int i = 0; i < 12; ++i) {
                    outRed[i] = out[i].red;
                    outGreen[i] = out[i].green;
                    outBlue[i] = out[i].blue;
                }
            }
            for (int i = 0; i < 12; ++i) {
                EXPECT_EQ(outRed[i], base / 4 + redOut[i]) << "pixel " << i;
                EXPECT_EQ(outGreen[i], base / 4 + greenOut[i % 4]) << "pixel " << i;
                EXPECT_EQ(outBlue[i], base / 4 + blueOut[i % 2]) << "pixel " << i;
            }
        }
    }
}

// ---- Rows below the input -----------------------------------------------------------------

TEST(FogBits, RowsAtOrBelowTheInputsHeightAreNotRead) {
    // The host hands a real row here (a white one), yet the input is only two rows high: rows 2
    // and 3 (and a negative row) are blended as transparent black, row 1 as the input. v = 1.
    for (A_long y : {1, 2, 3, -1}) {
        KernelEnv env8(false, 2.2, 3), env16(true, 2.2, 3);
        for (KernelEnv *env : {&env8, &env16}) {
            keepEveryPixel(*env);
            env->info.inputHeight = 2;
        }
        const bool inside = y == 1;
        for (auto kernel : {LinearFogHQ<PF_Pixel>, LinearFog<PF_Pixel>, ExpFogHQ<PF_Pixel>, ExpFog<PF_Pixel>,
                            ExpSquareFogHQ<PF_Pixel>, ExpSquareFog<PF_Pixel>}) {
            std::vector<PF_Pixel> in(3, PF_Pixel{255, 255, 255, 255}), out(3, PF_Pixel{7, 7, 7, 7});
            kernel(&env8.info, 0, y, in.data(), out.data());
            for (const PF_Pixel &p : out) {
                EXPECT_EQ(p.alpha, inside ? 255 : 0) << y;
                EXPECT_EQ(p.red, inside ? 255 : 0) << y;
            }
        }
        for (auto kernel : {LinearFogHQ<PF_Pixel16>, LinearFog<PF_Pixel16>, ExpFogHQ<PF_Pixel16>, ExpFog<PF_Pixel16>,
                            ExpSquareFogHQ<PF_Pixel16>, ExpSquareFog<PF_Pixel16>}) {
            std::vector<PF_Pixel16> in(3, PF_Pixel16{32768, 32768, 32768, 32768}), out(3, PF_Pixel16{7, 7, 7, 7});
            kernel(&env16.info, 0, y, in.data(), out.data());
            for (const PF_Pixel16 &p : out) {
                EXPECT_EQ(p.alpha, inside ? 32768 : 0) << y;
                EXPECT_EQ(p.green, inside ? 32768 : 0) << y;
            }
        }
        for (auto kernel : {LinearFog32, ExpFog32, ExpSquareFog32}) {
            std::vector<PF_PixelFloat> in(3, PF_PixelFloat{1, 1, 1, 1}), out(3, PF_PixelFloat{7, 7, 7, 7});
            kernel(&env16.info, 0, y, in.data(), out.data());
            for (const PF_PixelFloat &p : out) {
                EXPECT_EQ(p.alpha, inside ? 1.0f : 0.0f) << y;
                EXPECT_EQ(p.blue, inside ? 1.0f : 0.0f) << y;
            }
        }
    }
}

}  // namespace
