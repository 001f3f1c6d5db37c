// Pixel buffers laid out like the host's worlds (rows of `rowBytes`), filled with a fixed
// pseudo-random picture so that no run profits from flat input.
#pragma once

#include "host_api.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace msv::bench {

enum class Depth { Bits8 = 8, Bits16 = 16, Bits32 = 32 };

inline constexpr int kFrameWidth = 3840;
inline constexpr int kFrameHeight = 2160;
inline constexpr double kFrameMegapixels = kFrameWidth * double(kFrameHeight) / 1e6;

std::size_t pixelBytes(Depth depth);
std::string depthName(Depth depth);  // "8bit", "16bit", "32bit"

class Frame {
public:
    Frame(Depth depth, int width, int height, std::size_t rowBytes = 0);

    Depth depth() const { return depth_; }
    int width() const { return width_; }
    int height() const { return height_; }
    std::size_t rowBytes() const { return rowBytes_; }
    std::size_t bytes() const { return rowBytes_ * std::size_t(height_); }
    std::byte *data() { return data_.get(); }
    const std::byte *data() const { return data_.get(); }

    template <typename Pixel>
    Pixel *row(int y) {
        return reinterpret_cast<Pixel *>(data_.get() + rowBytes_ * std::size_t(y));
    }
    template <typename Pixel>
    const Pixel *row(int y) const {
        return reinterpret_cast<const Pixel *>(data_.get() + rowBytes_ * std::size_t(y));
    }

    // Fills every pixel with the same repeatable noise: any channel value can occur, alpha too.
    void fillPattern(std::uint32_t seed = 1);

private:
    struct Free {
        void operator()(std::byte *p) const;
    };
    Depth depth_;
    int width_;
    int height_;
    std::size_t rowBytes_;
    std::unique_ptr<std::byte, Free> data_;
};

}  // namespace msv::bench
