/*
 * Converts between the host's 8-bit, 16-bit and float pixel layouts and one normalised Argb form.
 * pixelAt divides each channel by the depth's maximum; setPixel multiplies, rounds and clamps.
 * convertImage pairs the two pixel by pixel, and fillImage stores one pixel through setPixel, then
 * copies its bytes.
 */
#include "PixelValues.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace msv::cli {

float channelMax(host::Depth depth) {
    switch (depth) {
    case host::Depth::k8: return 255.0f;
    case host::Depth::k16: return 32768.0f;
    case host::Depth::k32: break;
    }
    return 1.0f;
}

float quantise(float value, host::Depth depth) {
    if (depth == host::Depth::k32) return value;
    const float max = channelMax(depth);
    // Anything not above zero, NaN included, gives 0, and 1 or more gives 1, before any rounding.
    if (!(value > 0.0f)) return 0.0f;  // also catches not-a-number
    if (value >= 1.0f) return 1.0f;
    // Worked at 8 bits: 0.5·255 = 127.5, which nearbyint rounds to 128 under the default
    // ties-to-even mode, giving 128/255.
    return std::nearbyint(value * max) / max;
}

namespace {

template <class Pixel>
Argb load(const host::Image &image, int x, int y, float max) {
    const Pixel &p = image.at<Pixel>(x, y);
    return {static_cast<float>(p.alpha) / max, static_cast<float>(p.red) / max, static_cast<float>(p.green) / max,
            static_cast<float>(p.blue) / max};
}

template <class Channel>
Channel store(float value, float max) {
    // The same clamp as quantise; a NaN fails value > 0 and stores 0.
    const float v = value > 0.0f ? std::min(value, 1.0f) : 0.0f;
    return static_cast<Channel>(std::nearbyint(v * max));
}

template <class Pixel, class Channel>
void storePixel(host::Image &image, int x, int y, const Argb &c, float max) {
    image.at<Pixel>(x, y) = {store<Channel>(c.a, max), store<Channel>(c.r, max), store<Channel>(c.g, max),
                             store<Channel>(c.b, max)};
}

}  // namespace

Argb pixelAt(const host::Image &image, int x, int y) {
    switch (image.depth()) {
    case host::Depth::k8: return load<PF_Pixel8>(image, x, y, 255.0f);
    case host::Depth::k16: return load<PF_Pixel16>(image, x, y, 32768.0f);
    case host::Depth::k32: break;
    }
    return load<PF_PixelFloat>(image, x, y, 1.0f);
}

void setPixel(host::Image &image, int x, int y, const Argb &pixel) {
    switch (image.depth()) {
    case host::Depth::k8: storePixel<PF_Pixel8, A_u_char>(image, x, y, pixel, 255.0f); return;
    case host::Depth::k16: storePixel<PF_Pixel16, A_u_short>(image, x, y, pixel, 32768.0f); return;
    case host::Depth::k32: break;
    }
    // Float images store the channels unchanged, with no clamp.
    image.at<PF_PixelFloat>(x, y) = {pixel.a, pixel.r, pixel.g, pixel.b};
}

void fillImage(host::Image &image, const Argb &pixel) {
    if (image.empty()) return;
    // One pixel stored, then copied along the first row and the first row down the others.
    setPixel(image, 0, 0, pixel);
    const std::size_t px = host::pixelSize(image.depth());
    std::byte *first = image.row<std::byte>(0);
    // Copying bytes is valid because every pixel equals the first, and it avoids converting the
    // value again for each pixel.
    for (int x = 1; x < image.width(); ++x) std::memcpy(first + px * static_cast<std::size_t>(x), first, px);
    for (int y = 1; y < image.height(); ++y)
        std::memcpy(image.row<std::byte>(y), first, px * static_cast<std::size_t>(image.width()));
}

host::Image convertImage(const host::Image &source, host::Depth depth) {
    // The same depth returns a copy of source, with no rounding.
    if (source.depth() == depth) return source;
    host::Image out = host::Image::make(source.width(), source.height(), depth);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x) setPixel(out, x, y, pixelAt(source, x, y));
    return out;
}

bool parseBitDepth(int bits, host::Depth &depth) {
    switch (bits) {
    case 8: depth = host::Depth::k8; return true;
    case 16: depth = host::Depth::k16; return true;
    case 32: depth = host::Depth::k32; return true;
    default: return false;
    }
}

}  // namespace msv::cli
