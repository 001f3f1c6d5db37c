// The raw dump of an effect's output: a fixed 24-byte header, then the pixels exactly as the
// render produced them, rows top to bottom without padding, little-endian. See docs/raw-format.md.
#pragma once

#include "PixelValues.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace msv::cli {

inline constexpr std::array<char, 4> kRawMagic = {'M', 'S', 'V', 'R'};
inline constexpr uint32_t kRawVersion = 1;
inline constexpr std::array<char, 4> kRawChannelOrder = {'A', 'R', 'G', 'B'};
inline constexpr size_t kRawHeaderBytes = 24;

struct RawError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The file's bytes for an image: header then pixels.
std::vector<unsigned char> encodeRaw(const host::Image &image);
// The image back from a raw file's bytes; throws RawError on a bad header or a wrong length.
host::Image decodeRaw(const std::vector<unsigned char> &bytes);

void writeRaw(const std::string &path, const host::Image &image);
host::Image readRaw(const std::string &path);

}  // namespace msv::cli
