// What every kernel needs to know of a pixel type: its channel type and full scale.
#pragma once

#include "host_api.h"

template <typename Pixel>
struct PixelTraits;

template <>
struct PixelTraits<PF_Pixel> {
    using Channel = A_u_char;
    static constexpr A_long kMax = PF_MAX_CHAN8;
};

template <>
struct PixelTraits<PF_Pixel16> {
    using Channel = A_u_short;
    static constexpr A_long kMax = PF_MAX_CHAN16;
};

// A double rounded to single precision, as an opaque value: the compiler must take the single that
// comes out, never carry the wider value on in its place (an optimiser that widens the result again
// may otherwise reuse the unrounded double). Costs one register constraint, no instruction.
inline float roundedToSingle(double v) {
    float r = static_cast<float>(v);
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __asm__("" : "+x"(r));
#elif defined(__GNUC__) && defined(__aarch64__)
    __asm__("" : "+w"(r));
#else
    volatile float kept = r;
    r = kept;
#endif
    return r;
}
