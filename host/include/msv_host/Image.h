// Images the host owns: 8-bit, 16-bit or float ARGB pixels in rows that may be padded on purpose
// (rowbytes larger than width × pixel size), the way the host hands images to plug-ins.
#pragma once

#include "host_api.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace msv::host {

enum class Depth { k8 = 8, k16 = 16, k32 = 32 };

// Bytes of one pixel at a depth: 4, 8 or 16.
std::size_t pixelSize(Depth depth);
// The host's pixel format code for a depth ("argb", "ae64", "ae32").
PF_PixelFormat pixelFormatOf(Depth depth);

// Takes back the bytes of images it handed out once they are done with them, so that frame-sized
// buffers serve the next render instead of going back to the system (see the host's frame cache).
class ImageRecycler {
public:
    // Must not throw; may keep the bytes or let them go.
    virtual void recycle(std::vector<std::byte> &&bytes) noexcept = 0;

protected:
    ~ImageRecycler() = default;
};

class Image {
public:
    Image() = default;
    // A copy has bytes of its own (never the recycler's); a move takes the bytes along.
    Image(const Image &other);
    Image(Image &&other) noexcept;
    Image &operator=(const Image &other);
    Image &operator=(Image &&other) noexcept;
    ~Image();

    // A cleared image. padBytes extra bytes end every row; they are rounded up to a whole number of
    // channels so that every row stays aligned for its pixel type.
    static Image make(A_long width, A_long height, Depth depth, A_long padBytes = 0);
    // An image over bytes filled elsewhere, without a copy: rows of `rowbytes` (at least width × pixel
    // size, a whole number of channels); bytes past rowbytes × height are dropped. When the image is done
    // with them the bytes go to the recycler, if it still exists. Throws std::invalid_argument on a bad shape.
    static Image adopt(A_long width, A_long height, Depth depth, A_long rowbytes, std::vector<std::byte> bytes,
                       std::weak_ptr<ImageRecycler> recycler = {});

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
    void giveBack() noexcept;

    A_long width_ = 0;
    A_long height_ = 0;
    Depth depth_ = Depth::k8;
    A_long rowbytes_ = 0;
    std::vector<std::byte> bytes_;
    std::weak_ptr<ImageRecycler> recycler_;  // empty for bytes of the image's own
};

// A 0..1 channel value in a depth's channel range: 8 bits 0..255, 16 bits 0..32768 (rounded).
A_u_char toChannel8(double value);
A_u_short toChannel16(double value);

// One pixel as 0..1 channels, and back: 8 and 16 bits round to the channel range, floats are kept.
A_Color readPixel(const Image &image, A_long x, A_long y);
void writePixel(Image &image, A_long x, A_long y, const A_Color &color);

}  // namespace msv::host
