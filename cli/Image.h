// An image in one of the host's three pixel depths, alpha first (A, R, G, B), rows without padding.
// The compositor and the writers share it; channel values keep the depth's own units
// (8 bits: 0..255, 16 bits: 0..32768, float: nominally 0..1).
#pragma once

#include "ae_types.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace msv::cli {

enum class BitDepth : int { Eight = 8, Sixteen = 16, Float = 32 };

// A pixel with every channel scaled to 0..1 (floats may go beyond); straight, not premultiplied.
struct Argb {
    float a = 0, r = 0, g = 0, b = 0;
};

class Image {
public:
    Image() = default;
    // A transparent black image.
    Image(int width, int height, BitDepth depth);

    int width() const { return width_; }
    int height() const { return height_; }
    BitDepth depth() const { return depth_; }
    bool empty() const { return width_ == 0 || height_ == 0; }
    size_t pixelBytes() const { return 4 * channelBytes(depth_); }
    size_t rowBytes() const { return pixelBytes() * static_cast<size_t>(width_); }

    unsigned char *row(int y) { return bytes_.data() + rowBytes() * static_cast<size_t>(y); }
    const unsigned char *row(int y) const { return bytes_.data() + rowBytes() * static_cast<size_t>(y); }
    // Typed rows: PF_Pixel for 8 bits, PF_Pixel16 for 16, PF_PixelFloat for float.
    template <class Pixel>
    Pixel *pixels(int y) {
        return reinterpret_cast<Pixel *>(row(y));
    }
    template <class Pixel>
    const Pixel *pixels(int y) const {
        return reinterpret_cast<const Pixel *>(row(y));
    }
    std::vector<unsigned char> &bytes() { return bytes_; }
    const std::vector<unsigned char> &bytes() const { return bytes_; }

    Argb at(int x, int y) const;
    // Stores a pixel, rounding to the nearest channel value and clamping to the depth's range
    // (float images keep the value as given).
    void set(int x, int y, const Argb &pixel);
    void fill(const Argb &pixel);

    static size_t channelBytes(BitDepth depth) {
        return depth == BitDepth::Eight ? 1 : depth == BitDepth::Sixteen ? 2 : 4;
    }

private:
    int width_ = 0;
    int height_ = 0;
    BitDepth depth_ = BitDepth::Eight;
    std::vector<unsigned char> bytes_;
};

// The channel maximum of a depth: 255, 32768, or 1 for float.
float channelMax(BitDepth depth);
// A normalised value stored as the depth's nearest channel value (clamped), and back.
float quantise(float value, BitDepth depth);

// The same picture in another depth, through the normalised values.
Image convertImage(const Image &source, BitDepth depth);

// Parses "8", "16" or "32"; false for anything else.
bool parseBitDepth(int bits, BitDepth &depth);

}  // namespace msv::cli
