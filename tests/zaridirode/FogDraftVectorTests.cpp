// The draft kernels blend several pixels at a time (four with SSE2, eight with AVX2 where the
// processor has it); every output byte must be the one the pixel-at-a-time blend gives. The forms
// render the same varied rows (pseudo-random pixels,
// distances from nearer than Start to beyond End, widths that leave a partial group of pixels,
// inputs narrower than the output) and are compared byte for byte.
#include "FogKernelEnv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace zaridirode;
using namespace zaridirode::test;

template <typename Law, typename Pixel, kernels::Simd Isa>
PF_Err draftRow(void *refcon, A_long x, A_long y, Pixel *in, Pixel *out) {
    return kernels::DraftRowIn<Law, Isa>(refcon, x, y, in, out);
}

// Channel values over the whole type; 16-bit values above 32768 (which the table clamps) included.
struct Noise {
    std::uint32_t state;
    std::uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

template <typename Pixel>
std::vector<Pixel> noiseRow(A_long width, std::uint32_t seed) {
    using Channel = typename PixelTraits<Pixel>::Channel;
    Noise noise{seed};
    std::vector<Pixel> row(static_cast<size_t>(width));
    for (Pixel &p : row) {
        p.alpha = static_cast<Channel>(noise.next());
        p.red = static_cast<Channel>(noise.next());
        p.green = static_cast<Channel>(noise.next());
        p.blue = static_cast<Channel>(noise.next());
    }
    return row;
}

template <typename Law, typename Pixel, kernels::Simd Isa>
void expectVectorMatchesScalar(bool deep) {
    // Widths: under one group, one group, one group and a partial one (of four and of eight), eight
    // then four then one, a chunk and a partial one, several chunks with a partial group at the end.
    const A_long widths[] = {1, 3, 4, 7, 8, 13, 20, 131, 389};
    const double gammas[] = {1.0, 2.2, 0.45};
    for (const double gamma : gammas) {
        for (const A_long width : widths) {
            // Start = 80, End = 240. Camera 60 pixels left of the row: distances from 60 (all fog-free
            // for the narrow rows) to over 400; 150 left: the narrow rows inside the fog; 235 left:
            // the narrow rows across End.
            for (const float cameraX : {-60.0f, -150.0f, -235.0f}) {
                KernelEnv env(deep, gamma, width);
                env.cameraAt(cameraX, 0.0f, -5.0f);
                env.info.start = 80.0f;
                env.info.end = 240.0f;
                env.info.density = 0.02f;
                env.info.color = {255, 200, 120, 37};
                for (const A_long inputWidth : {width, width / 2}) {
                    env.info.inputWidth = inputWidth;
                    for (A_long y = 0; y < 40; y += 13) {
                        std::vector<Pixel> in = noiseRow<Pixel>(width, static_cast<std::uint32_t>(width * 97 + y));
                        std::vector<Pixel> scalar(in.size()), vector(in.size());
                        std::memset(scalar.data(), 0xA5, scalar.size() * sizeof(Pixel));
                        std::memset(vector.data(), 0x5A, vector.size() * sizeof(Pixel));
                        draftRow<Law, Pixel, kernels::Simd::None>(&env.info, 0, y, in.data(), scalar.data());
                        draftRow<Law, Pixel, Isa>(&env.info, 0, y, in.data(), vector.data());
                        ASSERT_EQ(std::memcmp(scalar.data(), vector.data(), scalar.size() * sizeof(Pixel)), 0)
                            << "gamma " << gamma << " width " << width << " input width " << inputWidth << " row " << y
                            << " camera x " << cameraX;
                    }
                }
            }
        }
    }
}

template <typename Pixel, kernels::Simd Isa>
void expectEveryLawMatches(bool deep) {
    expectVectorMatchesScalar<kernels::LinearLaw, Pixel, Isa>(deep);
    expectVectorMatchesScalar<kernels::ExpLaw, Pixel, Isa>(deep);
    expectVectorMatchesScalar<kernels::ExpSquareLaw, Pixel, Isa>(deep);
}

TEST(FogDraftVector, EightBitSse2MatchesThePixelAtATimeBlend) {
    expectEveryLawMatches<PF_Pixel, kernels::Simd::Sse2>(false);
}

TEST(FogDraftVector, SixteenBitSse2MatchesThePixelAtATimeBlend) {
    expectEveryLawMatches<PF_Pixel16, kernels::Simd::Sse2>(true);
}

// The AVX2 form runs only where the processor has it (the kernels choose it the same way).
TEST(FogDraftVector, EightBitAvx2MatchesThePixelAtATimeBlend) {
    if (!kernels::cpuHasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
    expectEveryLawMatches<PF_Pixel, kernels::Simd::Avx2>(false);
}

TEST(FogDraftVector, SixteenBitAvx2MatchesThePixelAtATimeBlend) {
    if (!kernels::cpuHasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
    expectEveryLawMatches<PF_Pixel16, kernels::Simd::Avx2>(true);
}

}  // namespace
