// The two gamma tables of a fog render, built through the host's power callback:
//   ToLinearTable: channel value -> linear light, 256 floats (8-bit output) or 32769 (16-bit);
//   FromLinearTable: linear light -> channel value, indexed by the upper 16 bits of the linear
//   value's float pattern; 65536 four-byte cells, holding 8.8 fixed-point 16-bit entries in the
//   first half (8-bit output) or 16.16 fixed-point 32-bit entries (16-bit output).
#pragma once

#include "host_api.h"

#include <cfloat>
#include <cstdint>
#include <cstring>

namespace zaridirode {

inline constexpr A_long kToLinearEntries8 = 256;
inline constexpr A_long kToLinearEntries16 = PF_MAX_CHAN16 + 1;
inline constexpr A_long kFromLinearEntries = 65536;
inline constexpr A_long kFromLinearCellBytes = 4;

namespace tables {

inline float floatFromBits(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The key of entry k: the middle of the floats whose upper 16 bits are k; zero for the zeros
// and the tiniest values of either sign, the largest finite float of that sign for the
// infinity and NaN patterns.
inline float fromLinearKey(std::uint32_t k) {
    if (k < 0x80u || (k >= 0x8000u && k <= 0x807Fu)) return 0.0f;
    if (k >= 0x7F80u && k <= 0x7FFFu) return FLT_MAX;
    if (k >= 0xFF80u) return -FLT_MAX;
    return floatFromBits((k << 16) | 0x8000u);
}

inline A_u_short fromLinearEntry8(float y) {
    const float v = y * 255.0f;
    if (v <= 0.0f) return 0;
    if (!(v < 255.0f)) return 0xFF00;  // also NaN
    return static_cast<A_u_short>(static_cast<double>(v * 256.0f) + 0.5);
}

inline A_u_long fromLinearEntry16(float y) {
    const float v = y * 32768.0f;
    if (v <= 0.0f) return 0;
    if (!(v < 32768.0f)) return 0x80000000u;  // also NaN
    return static_cast<A_u_long>(static_cast<double>(v * 65536.0f) + 0.5);
}

}  // namespace tables

// i / 255 (or i * 2^-15) in single precision, raised to gamma in double, narrowed.
inline void BuildToLinearTable(A_FpLong (*pow)(A_FpLong, A_FpLong), bool deep, float gamma, float *table) {
    const double g = static_cast<double>(gamma);
    if (deep) {
        for (A_long i = 0; i < kToLinearEntries16; ++i) {
            const float x = static_cast<float>(i) * 3.0517578125e-05f;  // i * 2^-15
            table[i] = static_cast<float>(pow(static_cast<double>(x), g));
        }
    } else {
        for (A_long i = 0; i < kToLinearEntries8; ++i) {
            const float x = static_cast<float>(i) / 255.0f;
            table[i] = static_cast<float>(pow(static_cast<double>(x), g));
        }
    }
}

// 1 / gamma from the parameter's double value, in double precision.
inline void BuildFromLinearTable(A_FpLong (*pow)(A_FpLong, A_FpLong), bool deep, double gammaParam, void *table) {
    const double inverse = 1.0 / gammaParam;
    if (deep) {
        auto *entries = static_cast<A_u_long *>(table);
        for (std::uint32_t k = 0; k < static_cast<std::uint32_t>(kFromLinearEntries); ++k) {
            const float y = static_cast<float>(pow(static_cast<double>(tables::fromLinearKey(k)), inverse));
            entries[k] = tables::fromLinearEntry16(y);
        }
    } else {
        auto *entries = static_cast<A_u_short *>(table);
        for (std::uint32_t k = 0; k < static_cast<std::uint32_t>(kFromLinearEntries); ++k) {
            const float y = static_cast<float>(pow(static_cast<double>(tables::fromLinearKey(k)), inverse));
            entries[k] = tables::fromLinearEntry8(y);
        }
    }
}

}  // namespace zaridirode
