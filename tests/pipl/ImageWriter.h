// Little-endian writes into a file image that a test lays out by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pipl_test {

struct ImageWriter {
    std::vector<uint8_t> bytes;

    void put16(std::size_t at, uint16_t v) {
        bytes[at] = uint8_t(v);
        bytes[at + 1] = uint8_t(v >> 8);
    }
    void put32(std::size_t at, uint32_t v) {
        put16(at, uint16_t(v));
        put16(at + 2, uint16_t(v >> 16));
    }
    void put64(std::size_t at, uint64_t v) {
        put32(at, uint32_t(v));
        put32(at + 4, uint32_t(v >> 32));
    }
};

}  // namespace pipl_test
