// Little-endian reads and the bounds test the file readers share; callers check the bounds first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace msv::pipl::bytes {

inline uint16_t le16(std::span<const uint8_t> b, std::size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

inline uint32_t le32(std::span<const uint8_t> b, std::size_t at) {
    return uint32_t(le16(b, at)) | uint32_t(le16(b, at + 2)) << 16;
}

inline uint64_t le64(std::span<const uint8_t> b, std::size_t at) {
    return uint64_t(le32(b, at)) | uint64_t(le32(b, at + 4)) << 32;
}

// True when [offset, offset + length) lies inside an image of `size` bytes, without overflow.
inline bool within(uint64_t offset, uint64_t length, std::size_t size) {
    return offset <= size && length <= size - offset;
}

}  // namespace msv::pipl::bytes
