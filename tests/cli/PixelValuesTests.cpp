// The 0..1 view of the host's images that mistvale composites, converts and writes through: the
// rounding its pictures depend on, and rows with the host's padding.
#include "PixelValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace msv::cli {
namespace {

// A pixel's four channels, alpha first.
template <class Pixel>
void expectChannels(const Pixel &p, int alpha, int red, int green, int blue) {
    EXPECT_EQ(p.alpha, alpha);
    EXPECT_EQ(p.red, red);
    EXPECT_EQ(p.green, green);
    EXPECT_EQ(p.blue, blue);
}

TEST(PixelValues, StoresRoundToTheNearestChannelValueWithTiesToEvenAndClamp) {
    // 16 bits, v × 32768: 0.5 / 32768 is exactly half a step and goes to the even 0, 1.5 / 32768 to 2;
    // 0.25 → 8192.
    host::Image deep = host::Image::make(1, 1, host::Depth::k16);
    setPixel(deep, 0, 0, {0.5f / 32768, 1.5f / 32768, 1.0f, 0.25f});
    expectChannels(deep.at<PF_Pixel16>(0, 0), 0, 2, 32768, 8192);
    // 8 bits, v × 255: 0.5 → 127.5 → 128 (even); above 1 and below 0 clamp, and so does not-a-number (to 0).
    host::Image eight = host::Image::make(1, 1, host::Depth::k8);
    setPixel(eight, 0, 0, {0.5f, 1.2f, -0.1f, NAN});
    expectChannels(eight.at<PF_Pixel8>(0, 0), 128, 255, 0, 0);
    // Floats keep the value as given, out of range included.
    host::Image flt = host::Image::make(1, 1, host::Depth::k32);
    setPixel(flt, 0, 0, {1.5f, -0.25f, 0.5f, 1.0f});
    EXPECT_EQ(flt.at<PF_PixelFloat>(0, 0).alpha, 1.5f);
    EXPECT_EQ(flt.at<PF_PixelFloat>(0, 0).red, -0.25f);
}

TEST(PixelValues, FillSetsEveryPixelOfPaddedRowsAndLeavesThePaddingAlone) {
    // 3 × 2 at 8 bits with 4 bytes of padding a row: rowbytes 3 × 4 + 4 = 16.
    host::Image image = host::Image::make(3, 2, host::Depth::k8, 4);
    ASSERT_EQ(image.rowbytes(), 16);
    std::memset(image.bytes(), 0xEE, image.byteCount());
    fillImage(image, {1.0f, 0.2f, 0.0f, 0.5f});  // 0.2 × 255 = 51, 0.5 × 255 = 127.5 → 128
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) expectChannels(image.at<PF_Pixel8>(x, y), 255, 51, 0, 128);
        for (int i = 12; i < 16; ++i) EXPECT_EQ(image.row<unsigned char>(y)[i], 0xEE) << "row " << y;
    }
}

TEST(PixelValues, ConversionGoesThroughTheNormalisedValues) {
    // 8 to 16 bits: 255 → 32768; 51 / 255 = 0.2 → 6553.6 → 6554; 128 / 255 × 32768 = 16448.25 → 16448.
    host::Image eight = host::Image::make(2, 1, host::Depth::k8);
    eight.at<PF_Pixel8>(1, 0) = {255, 51, 128, 0};
    const host::Image deep = convertImage(eight, host::Depth::k16);
    ASSERT_EQ(deep.depth(), host::Depth::k16);
    ASSERT_EQ(deep.width(), 2);
    expectChannels(deep.at<PF_Pixel16>(1, 0), 32768, 6554, 16448, 0);
    // Back to 8 bits: 6554 / 32768 × 255 = 51.0029 → 51; 16448 / 32768 × 255 = 127.998 → 128.
    const PF_Pixel8 back = convertImage(deep, host::Depth::k8).at<PF_Pixel8>(1, 0);
    EXPECT_EQ(back.red, 51);
    EXPECT_EQ(back.green, 128);
}

}  // namespace
}  // namespace msv::cli
