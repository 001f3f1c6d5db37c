/*
 * Holds pixel bytes with a width, height, depth and row stride, and converts them to and from the
 * PF_EffectWorld record that plug-ins read. Single pixels are read or written as colours in 0..1.
 * An image may hold bytes lent by a recycler through adopt. On destruction, move-assignment or
 * copy-assignment, giveBack hands those bytes to the recycler if it still exists. Copies get their
 * own bytes and no recycler.
 */
#include "msv_host/Image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace msv::host {

std::size_t pixelSize(Depth depth) {
    switch (depth) {
    case Depth::k8: return sizeof(PF_Pixel8);
    case Depth::k16: return sizeof(PF_Pixel16);
    case Depth::k32: return sizeof(PF_PixelFloat);
    }
    return sizeof(PF_Pixel8);
}

PF_PixelFormat pixelFormatOf(Depth depth) {
    switch (depth) {
    case Depth::k8: return PF_PixelFormat_ARGB32;
    case Depth::k16: return PF_PixelFormat_ARGB64;
    case Depth::k32: return PF_PixelFormat_ARGB128;
    }
    return PF_PixelFormat_INVALID;
}

namespace {

// Every depth has four channels, so a channel is a quarter of a pixel: 8 bytes per k16 pixel gives
// 2.
std::size_t channelSize(Depth depth) { return pixelSize(depth) / 4; }

}  // namespace

Image::Image(const Image &other)
    : width_(other.width_),
      height_(other.height_),
      depth_(other.depth_),
      rowbytes_(other.rowbytes_),
      bytes_(other.bytes_) {}

// The source is left empty and without a recycler, so its destructor gives nothing back twice.
Image::Image(Image &&other) noexcept
    : width_(other.width_),
      height_(other.height_),
      depth_(other.depth_),
      rowbytes_(other.rowbytes_),
      bytes_(std::move(other.bytes_)),
      recycler_(std::move(other.recycler_)) {
    other.bytes_.clear();
    other.recycler_.reset();
}

// The copy is made first and then moved in, so the old bytes reach the recycler through the move
// assignment.
Image &Image::operator=(const Image &other) {
    if (this != &other) *this = Image(other);
    return *this;
}

Image &Image::operator=(Image &&other) noexcept {
    if (this == &other) return *this;
    giveBack();
    width_ = other.width_;
    height_ = other.height_;
    depth_ = other.depth_;
    rowbytes_ = other.rowbytes_;
    bytes_ = std::move(other.bytes_);
    recycler_ = std::move(other.recycler_);
    other.bytes_.clear();
    other.recycler_.reset();
    return *this;
}

Image::~Image() { giveBack(); }

// When the recycler is gone the bytes are simply freed. Resetting bytes_ afterwards leaves a known
// empty state whether or not recycle took them.
void Image::giveBack() noexcept {
    if (auto recycler = recycler_.lock()) recycler->recycle(std::move(bytes_));
    recycler_.reset();
    bytes_ = {};
}

Image Image::adopt(A_long width, A_long height, Depth depth, A_long rowbytes, std::vector<std::byte> bytes,
                   std::weak_ptr<ImageRecycler> recycler) {
    const auto px = static_cast<A_long>(pixelSize(depth));
    const auto channel = static_cast<A_long>(channelSize(depth));
    width = std::max<A_long>(width, 0);
    height = std::max<A_long>(height, 0);
    // Needed bytes are rowbytes times height. With k8, width 10 needs rowbytes of at least 40.
    // With k32, rowbytes 42 fails the check because it is not a multiple of 4.
    const std::size_t needed = static_cast<std::size_t>(std::max<A_long>(rowbytes, 0)) * height;
    if (rowbytes < width * px || rowbytes % channel != 0 || bytes.size() < needed) {
        throw std::invalid_argument("Image::adopt: the bytes do not hold rows of that shape");
    }
    Image image;
    image.width_ = width;
    image.height_ = height;
    image.depth_ = depth;
    image.rowbytes_ = rowbytes;
    // A larger buffer is trimmed to exactly the rows, so bytes_.size() always equals rowbytes_ *
    // height_.
    bytes.resize(needed);  // shrinking keeps the allocation
    image.bytes_ = std::move(bytes);
    image.recycler_ = std::move(recycler);
    return image;
}

Image Image::make(A_long width, A_long height, Depth depth, A_long padBytes) {
    Image image;
    image.width_ = std::max<A_long>(width, 0);
    image.height_ = std::max<A_long>(height, 0);
    image.depth_ = depth;
    const auto channel = static_cast<A_long>(channelSize(depth));
    // Padding is rounded up to whole channels: with k16 a pad of 3 becomes 4, giving rowbytes =
    // width * 8 + 4.
    const A_long pad = (std::max<A_long>(padBytes, 0) + channel - 1) / channel * channel;
    image.rowbytes_ = image.width_ * static_cast<A_long>(pixelSize(depth)) + pad;
    image.bytes_.assign(static_cast<std::size_t>(image.rowbytes_) * image.height_, std::byte{0});
    return image;
}

// Out-of-range values clamp before rounding: 0.5 gives 127.5, which lround makes 128.
A_u_char toChannel8(double value) {
    return static_cast<A_u_char>(std::lround(std::clamp(value, 0.0, 1.0) * PF_MAX_CHAN8));
}

A_u_short toChannel16(double value) {
    return static_cast<A_u_short>(std::lround(std::clamp(value, 0.0, 1.0) * PF_MAX_CHAN16));
}

A_Color readPixel(const Image &image, A_long x, A_long y) {
    switch (image.depth()) {
    case Depth::k8: {
        const auto &p = image.at<PF_Pixel8>(x, y);
        return {p.alpha / 255.0, p.red / 255.0, p.green / 255.0, p.blue / 255.0};
    }
    case Depth::k16: {
        const auto &p = image.at<PF_Pixel16>(x, y);
        const double m = PF_MAX_CHAN16;
        return {p.alpha / m, p.red / m, p.green / m, p.blue / m};
    }
    // Float pixels come back as stored, without clamping.
    case Depth::k32: {
        const auto &p = image.at<PF_PixelFloat>(x, y);
        return {p.alpha, p.red, p.green, p.blue};
    }
    }
    return {};
}

void writePixel(Image &image, A_long x, A_long y, const A_Color &c) {
    switch (image.depth()) {
    case Depth::k8:
        image.at<PF_Pixel8>(x, y) = {toChannel8(c.alpha), toChannel8(c.red), toChannel8(c.green), toChannel8(c.blue)};
        break;
    case Depth::k16:
        image.at<PF_Pixel16>(x, y) = {toChannel16(c.alpha), toChannel16(c.red), toChannel16(c.green),
                                      toChannel16(c.blue)};
        break;
    case Depth::k32:
        image.at<PF_PixelFloat>(x, y) = {float(c.alpha), float(c.red), float(c.green), float(c.blue)};
        break;
    }
}

void Image::fill(const A_Color &c) {
    for (A_long y = 0; y < height_; ++y)
        for (A_long x = 0; x < width_; ++x) writePixel(*this, x, y, c);
}

// The world points into bytes_, so it is valid only while this image keeps the same buffer. Deep
// covers both 16 and 32 bits.
PF_EffectWorld Image::world() {
    PF_EffectWorld w{};
    w.world_flags = PF_WorldFlag_WRITEABLE | (depth_ == Depth::k8 ? 0 : PF_WorldFlag_DEEP);
    w.data = bytes_.empty() ? nullptr : bytes_.data();
    w.rowbytes = rowbytes_;
    w.width = width_;
    w.height = height_;
    w.extent_hint = {0, 0, width_, height_};
    w.pix_aspect_ratio = {1, 1};
    return w;
}

Image Image::fromWorld(const PF_EffectWorld &world, Depth depth) {
    const auto px = static_cast<A_long>(pixelSize(depth));
    // The source's row padding is kept, rounded up by make. Only width * px bytes per row are
    // copied, so padding stays zero. A world with no data yields an all-zero image.
    const A_long pad = std::max<A_long>(world.rowbytes - world.width * px, 0);
    Image image = make(world.width, world.height, depth, pad);
    if (!world.data) return image;
    for (A_long y = 0; y < image.height_; ++y) {
        std::memcpy(image.bytes_.data() + static_cast<std::size_t>(y) * image.rowbytes_,
                    static_cast<const std::byte *>(world.data) + static_cast<std::ptrdiff_t>(y) * world.rowbytes,
                    static_cast<std::size_t>(image.width_) * px);
    }
    return image;
}

// Only visible pixel bytes are compared, so images with different padding can still match.
bool Image::samePixels(const Image &other) const {
    if (width_ != other.width_ || height_ != other.height_ || depth_ != other.depth_) return false;
    const std::size_t n = static_cast<std::size_t>(width_) * pixelSize(depth_);
    for (A_long y = 0; y < height_; ++y) {
        if (std::memcmp(bytes_.data() + static_cast<std::size_t>(y) * rowbytes_,
                        other.bytes_.data() + static_cast<std::size_t>(y) * other.rowbytes_, n) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace msv::host
