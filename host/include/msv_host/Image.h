// Images the host owns: 8-bit, 16-bit or float ARGB pixels in rows that may be padded on purpose
// (rowbytes larger than width × pixel size), the way the host hands images to plug-ins.
#pragma once

#include "host_api.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace msv::host {

enum class Depth { k8 = 8, k16 = 16, k32 = 32 };

// Bytes of one pixel at a depth: 4, 8 or 16.
std::size_t pixelSize(Depth depth);
// The host's pixel format code for a depth ("argb", "ae64", "ae32").
PF_PixelFormat pixelFormatOf(Depth depth);

class Image {
public:
    Image() = default;

    // A cleared image. padBytes extra bytes end every row; they are rounded up to a whole number of
    // channels so that every row stays aligned for its pixel type.
    static Image make(A_long width, A_long height, Depth depth, A_long padBytes = 0);

    A_long width() const { return width_; }
    A_long height() const { return height_; }
    Depth depth() const { return depth_; }
    A_long rowbytes() const { return rowbytes_; }
    bool empty() const { return width_ <= 0 || height_ <= 0; }

    std::byte *bytes() { return bytes_.data(); }
    const std::byte *bytes() const { return bytes_.data(); }
    std::size_t byteCount() const { return bytes_.size(); }

    template <class P>
    P *row(A_long y) {
        return reinterpret_cast<P *>(bytes_.data() + static_cast<std::size_t>(y) * rowbytes_);
    }
    template <class P>
    const P *row(A_long y) const {
        return reinterpret_cast<const P *>(bytes_.data() + static_cast<std::size_t>(y) * rowbytes_);
    }
    template <class P>
    P &at(A_long x, A_long y) {
        return row<P>(y)[x];
    }
    template <class P>
    const P &at(A_long x, A_long y) const {
        return row<P>(y)[x];
    }

    // Every pixel set to one colour given as 0..1 channels; 8 and 16 bits round to the channel range.
    void fill(const A_Color &color);

    // A world that views this image's pixels (writeable). The deep flag is set for 16 and 32 bits.
    PF_EffectWorld world();

    // Copies the pixels of a world of this depth into a new image with the same padding.
    static Image fromWorld(const PF_EffectWorld &world, Depth depth);

    // Pixel bytes equal row by row; padding is not compared.
    bool samePixels(const Image &other) const;

private:
    A_long width_ = 0;
    A_long height_ = 0;
    Depth depth_ = Depth::k8;
    A_long rowbytes_ = 0;
    std::vector<std::byte> bytes_;
};

// A 0..1 channel value in a depth's channel range: 8 bits 0..255, 16 bits 0..32768 (rounded).
A_u_char toChannel8(double value);
A_u_short toChannel16(double value);

}  // namespace msv::host
