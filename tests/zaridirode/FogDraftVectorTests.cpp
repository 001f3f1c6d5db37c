// The draft kernels blend several pixels at a time; every output byte must be the one the
// pixel-at-a-time blend gives. Both forms render the same varied rows (pseudo-random pixels,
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

template <typename Law, typename Pixel, bool Vector>
PF_Err draftRow(void *refcon, A_long x, A_long y, Pixel *in, Pixel *out) {
    return kernels::FogRow<Law, kernels::DraftForm<Pixel, Vector>>(refcon, x, y, in, out);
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

template <typename Law, typename Pixel>
void expectVectorMatchesScalar(bool deep) {
    // Widths: under one group, one group, one group and a partial one, a chunk and a partial
    // one, several chunks with a partial group at the end.
    const A_long widths[] = {1, 3, 4, 7, 131, 389};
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
                        draftRow<Law, Pixel, false>(&env.info, 0, y, in.data(), scalar.data());
                        draftRow<Law, Pixel, true>(&env.info, 0, y, in.data(), vector.data());
                        ASSERT_EQ(std::memcmp(scalar.data(), vector.data(), scalar.size() * sizeof(Pixel)), 0)
                            << "gamma " << gamma << " width " << width << " input width " << inputWidth << " row " << y
                            << " camera x " << cameraX;
                    }
                }
            }
        }
    }
}

TEST(FogDraftVector, EightBitMatchesThePixelAtATimeBlend) {
    expectVectorMatchesScalar<kernels::LinearLaw, PF_Pixel>(false);
    expectVectorMatchesScalar<kernels::ExpLaw, PF_Pixel>(false);
    expectVectorMatchesScalar<kernels::ExpSquareLaw, PF_Pixel>(false);
}

TEST(FogDraftVector, SixteenBitMatchesThePixelAtATimeBlend) {
    expectVectorMatchesScalar<kernels::LinearLaw, PF_Pixel16>(true);
    expectVectorMatchesScalar<kernels::ExpLaw, PF_Pixel16>(true);
    expectVectorMatchesScalar<kernels::ExpSquareLaw, PF_Pixel16>(true);
}

}  // namespace
