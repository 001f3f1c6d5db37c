/*
 * Tests the raw image format from both ends. encodeRaw writes a header followed by each pixel's
 * channels in order, little-endian, row after row. writeRaw and readRaw carry an image through a
 * file unchanged. decodeRaw refuses input whose header fields or total length do not fit. The
 * header helper builds the expected header that each encoding is compared against.
 */
#include "RawFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace msv::cli {
namespace {

// Magic and version take 8 bytes, then width, height and bits take 4 little-endian bytes each,
// then the order letters take 4. That is 24 bytes, which the first test checks against
// kRawHeaderBytes.
std::vector<unsigned char> header(uint32_t width, uint32_t height, uint32_t bits) {
    std::vector<unsigned char> h = {'M', 'S', 'V', 'R', 1, 0, 0, 0};
    for (uint32_t v : {width, height, bits})
        for (int i = 0; i < 4; ++i) h.push_back(static_cast<unsigned char>(v >> (8 * i)));
    for (char c : {'A', 'R', 'G', 'B'}) h.push_back(static_cast<unsigned char>(c));
    return h;
}

TEST(RawFormat, EightBitsAreHeaderThenChannelsInOrder) {
    host::Image image = host::Image::make(2, 1, host::Depth::k8);
    image.row<PF_Pixel>(0)[0] = {1, 2, 3, 4};
    image.row<PF_Pixel>(0)[1] = {5, 6, 7, 8};
    std::vector<unsigned char> expected = header(2, 1, 8);
    ASSERT_EQ(expected.size(), kRawHeaderBytes);
    // 8-bit channels are copied byte for byte, so two pixels give the bytes 1 through 8 in the
    // same order they were set.
    for (unsigned char c = 1; c <= 8; ++c) expected.push_back(c);
    EXPECT_EQ(encodeRaw(image), expected);
}

TEST(RawFormat, SixteenBitsAreLittleEndianWithoutRowPadding) {
    // Rows as the host pads them: 8 pixel bytes and 6 of padding, marked so that any that leaked would show.
    host::Image image = host::Image::make(1, 2, host::Depth::k16, 6);
    ASSERT_EQ(image.rowbytes(), 14);
    std::memset(image.bytes(), 0xEE, image.byteCount());
    image.row<PF_Pixel16>(0)[0] = {32768, 0x0102, 0, 1};
    image.row<PF_Pixel16>(1)[0] = {0x1234, 0xFFFF, 7, 0x8001};
    std::vector<unsigned char> expected = header(1, 2, 16);
    for (unsigned char b :
         {0x00, 0x80, 0x02, 0x01, 0x00, 0x00, 0x01, 0x00, 0x34, 0x12, 0xFF, 0xFF, 0x07, 0x00, 0x01, 0x80})
        expected.push_back(b);
    EXPECT_EQ(encodeRaw(image), expected);
}

TEST(RawFormat, FloatsAreTheirIeeeBitsLittleEndian) {
    host::Image image = host::Image::make(1, 1, host::Depth::k32);
    image.row<PF_PixelFloat>(0)[0] = {1.0f, -2.0f, 0.5f, 1.5f};
    std::vector<unsigned char> expected = header(1, 1, 32);
    // 1.0 = 0x3F800000, -2.0 = 0xC0000000, 0.5 = 0x3F000000, 1.5 = 0x3FC00000.
    for (unsigned char b :
         {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0xC0, 0x3F})
        expected.push_back(b);
    EXPECT_EQ(encodeRaw(image), expected);
}

TEST(RawFormat, FilesReadBackBitForBit) {
    host::Image image = host::Image::make(3, 2, host::Depth::k16);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            image.row<PF_Pixel16>(y)[x] = {A_u_short(x * 1000), A_u_short(y * 3), A_u_short(x + y), 32768};
    // The process id in the name keeps concurrent test runs from writing the same temporary file.
    const auto path = std::filesystem::temp_directory_path() / ("msv_raw_" + std::to_string(::getpid()) + ".raw");
    writeRaw(path.string(), image);
    // 3 × 2 pixels at 8 bytes each (four 16-bit channels) is 48 bytes after the header.
    EXPECT_EQ(std::filesystem::file_size(path), kRawHeaderBytes + 3 * 2 * 8);
    const host::Image back = readRaw(path.string());
    std::filesystem::remove(path);
    EXPECT_EQ(back.depth(), host::Depth::k16);
    EXPECT_TRUE(back.samePixels(image));
}

TEST(RawFormat, BadFilesAreRefused) {
    host::Image image = host::Image::make(2, 2, host::Depth::k8);
    const std::vector<unsigned char> good = encodeRaw(image);
    // Each bad input is a copy of the good encoding with one byte changed, so any refusal comes
    // from that byte alone.
    auto with = [&](size_t at, unsigned char value) {
        std::vector<unsigned char> b = good;
        b[at] = value;
        return b;
    };
    EXPECT_THROW(decodeRaw({}), RawError);
    EXPECT_THROW(decodeRaw(with(0, 'X')), RawError);   // magic
    EXPECT_THROW(decodeRaw(with(4, 2)), RawError);     // version
    EXPECT_THROW(decodeRaw(with(16, 12)), RawError);   // bits
    EXPECT_THROW(decodeRaw(with(20, 'B')), RawError);  // channel order
    // A width of 3 implies 3 × 2 × 4 = 24 pixel bytes, but only 16 follow the header.
    EXPECT_THROW(decodeRaw(with(8, 3)), RawError);     // width no longer matches the length
    std::vector<unsigned char> shorter(good.begin(), good.end() - 1);
    EXPECT_THROW(decodeRaw(shorter), RawError);
    EXPECT_NO_THROW(decodeRaw(good));
}

}  // namespace
}  // namespace msv::cli
