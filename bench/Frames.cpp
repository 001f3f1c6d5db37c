/*
 * Byte sizes and names of the three pixel depths, and Frame, a row-addressed pixel buffer. The
 * constructor makes a 64-byte-aligned allocation and zeroes all of it. fillPattern then overwrites
 * every pixel with repeatable xorshift noise, in the layout of the frame's depth.
 */
#include "Frames.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace msv::bench {

std::size_t pixelBytes(Depth depth) {
    switch (depth) {
    case Depth::Bits8: return sizeof(PF_Pixel);
    case Depth::Bits16: return sizeof(PF_Pixel16);
    case Depth::Bits32: return sizeof(PF_PixelFloat);
    }
    // Reached only by a value outside the three enumerators.
    return 0;
}

// Built from the enumerator's number: Bits16 gives "16bit".
std::string depthName(Depth depth) { return std::to_string(int(depth)) + "bit"; }

// Releases with free, the counterpart of aligned_alloc.
void Frame::Free::operator()(std::byte *p) const { std::free(p); }

Frame::Frame(Depth depth, int width, int height, std::size_t rowBytes)
    : depth_(depth),
      width_(width),
      height_(height),
      rowBytes_(rowBytes ? rowBytes : pixelBytes(depth) * std::size_t(width)) {
    // aligned_alloc needs a size that is a multiple of the alignment, so 100 bytes becomes 128,
    // and an empty frame still gets 64.
    const std::size_t size = (bytes() + 63) / 64 * 64;
    data_.reset(static_cast<std::byte *>(std::aligned_alloc(64, size ? size : 64)));
    if (!data_) throw std::bad_alloc();
    // Touch every page now, so that no timed run pays for first-touch page faults.
    std::memset(data_.get(), 0, size);
}

void Frame::fillPattern(std::uint32_t seed) {
    // A zero state would make xorshift return zero forever, so seed 0 is replaced by 1.
    std::uint32_t state = seed ? seed : 1;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            switch (depth_) {
            case Depth::Bits8: {
                PF_Pixel &p = row<PF_Pixel>(y)[x];
                const std::uint32_t r = next();
                // One draw fills all four 8-bit channels, one byte each.
                p = {A_u_char(r), A_u_char(r >> 8), A_u_char(r >> 16), A_u_char(r >> 24)};
                break;
            }
            case Depth::Bits16: {
                PF_Pixel16 &p = row<PF_Pixel16>(y)[x];
                // Keeps channels within 0 to PF_MAX_CHAN16.
                auto c = [&] { return A_u_short(next() % (PF_MAX_CHAN16 + 1)); };
                p.alpha = c();
                p.red = c();
                p.green = c();
                p.blue = c();
                break;
            }
            case Depth::Bits32: {
                PF_PixelFloat &p = row<PF_PixelFloat>(y)[x];
                // The draw's top 24 bits are scaled so 0 maps to 0.0 and 0xFFFFFF maps to 1.0.
                auto c = [&] { return PF_FpShort((next() >> 8) * (1.0 / 16777215.0)); };
                p.alpha = c();
                p.red = c();
                p.green = c();
                p.blue = c();
                break;
            }
            }
        }
    }
}

}  // namespace msv::bench
