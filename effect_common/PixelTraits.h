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
