/*
 * Holds pixels as interleaved A, R, G, B channels in one byte vector with no row padding, at 8
 * bits, 16 bits or float. at and set convert between those bytes and normalised Argb values using
 * the channel maximum, so full scale at 16 bits is 32768, not 65535. fill and convertImage are
 * built on set and at. quantise gives the value that a normalised number would read back as after
 * being stored.
 */
#include "Image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace msv::cli {

// A negative size throws before anything is allocated. The buffer is zero-filled, which is
// transparent black at every depth. A zero width or height gives an empty buffer.
Image::Image(int width, int height, BitDepth depth) : width_(width), height_(height), depth_(depth) {
    if (width < 0 || height < 0) throw std::invalid_argument("image size must not be negative");
    bytes_.assign(rowBytes() * static_cast<size_t>(height), 0);
}

float channelMax(BitDepth depth) {
    switch (depth) {
    case BitDepth::Eight: return 255.0f;
    case BitDepth::Sixteen: return 32768.0f;
    case BitDepth::Float: break;
    }
    return 1.0f;
}

float quantise(float value, BitDepth depth) {
    if (depth == BitDepth::Float) return value;
    const float max = channelMax(depth);
    // Nearest step under the default rounding: 0.5 at 8 bits gives nearbyint(127.5) = 128, so the
    // result is 128 / 255 ≈ 0.502.
    if (!(value > 0.0f)) return 0.0f;  // also catches not-a-number
    if (value >= 1.0f) return 1.0f;
    return std::nearbyint(value * max) / max;
}

namespace {

template <class Channel>
float load(const unsigned char *p, float max) {
    Channel c;
    std::memcpy(&c, p, sizeof c);
    return static_cast<float>(c) / max;
}

template <class Channel>
void store(unsigned char *p, float value, float max) {
    // Clamps to 0..1 before scaling; a NaN value fails value > 0 and is stored as 0. At 16 bits,
    // 1.0 becomes 32768, which fits in uint16_t.
    float v = value > 0.0f ? std::min(value, 1.0f) : 0.0f;
    const Channel c = static_cast<Channel>(std::nearbyint(v * max));
    std::memcpy(p, &c, sizeof c);
}

}  // namespace

// Channel i starts at byte i × channelBytes within the pixel; memcpy reads it without any
// alignment requirement on the byte buffer.
Argb Image::at(int x, int y) const {
    const unsigned char *p = row(y) + pixelBytes() * static_cast<size_t>(x);
    float c[4];
    for (int i = 0; i < 4; ++i) {
        switch (depth_) {
        case BitDepth::Eight: c[i] = load<uint8_t>(p + i, 255.0f); break;
        case BitDepth::Sixteen: c[i] = load<uint16_t>(p + 2 * i, 32768.0f); break;
        case BitDepth::Float: c[i] = load<float>(p + 4 * i, 1.0f); break;
        }
    }
    return {c[0], c[1], c[2], c[3]};
}

void Image::set(int x, int y, const Argb &pixel) {
    unsigned char *p = row(y) + pixelBytes() * static_cast<size_t>(x);
    const float c[4] = {pixel.a, pixel.r, pixel.g, pixel.b};
    for (int i = 0; i < 4; ++i) {
        switch (depth_) {
        case BitDepth::Eight: store<uint8_t>(p + i, c[i], 255.0f); break;
        case BitDepth::Sixteen: store<uint16_t>(p + 2 * i, c[i], 32768.0f); break;
        // Float channels are copied as given, without clamping.
        case BitDepth::Float: std::memcpy(p + 4 * i, &c[i], 4); break;
        }
    }
}

void Image::fill(const Argb &pixel) {
    if (empty()) return;
    set(0, 0, pixel);
    // The first pixel is set and copied across row 0, then the finished row 0 is copied to every
    // other row; this order matters, because row 0 must be complete before it is duplicated.
    for (int x = 1; x < width_; ++x) std::memcpy(row(0) + pixelBytes() * x, row(0), pixelBytes());
    for (int y = 1; y < height_; ++y) std::memcpy(row(y), row(0), rowBytes());
}

Image convertImage(const Image &source, BitDepth depth) {
    // When the depth already matches, the result is a plain copy of the source.
    if (source.depth() == depth) return source;
    Image out(source.width(), source.height(), depth);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x) out.set(x, y, source.at(x, y));
    return out;
}

// On false, depth is left as it was.
bool parseBitDepth(int bits, BitDepth &depth) {
    switch (bits) {
    case 8: depth = BitDepth::Eight; return true;
    case 16: depth = BitDepth::Sixteen; return true;
    case 32: depth = BitDepth::Float; return true;
    default: return false;
    }
}

}  // namespace msv::cli
