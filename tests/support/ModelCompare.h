// What the tests that compare whole renders with an independent model share: a layer transform
// written out in one line and input images of deterministic channel noise (SamePixels.h compares the
// renders).
#pragma once

#include "msv_host/msv_host.h"

#include <cstdint>

namespace msv::test {

// A transform of anchor, position, scale (percent) and x, y, z rotation (degrees).
inline msv::host::Transform transformOf(A_FloatPoint3 anchor, A_FloatPoint3 position, A_FloatPoint3 scale,
                                        A_FloatPoint3 rotation) {
    msv::host::Transform t;
    t.anchor = anchor;
    t.position = position;
    t.scale = scale;
    t.rotation = rotation;
    return t;
}

// A well-mixed 32-bit value for each input value: channel noise that stays the same from run to run.
inline std::uint32_t noise(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// An image of channel noise: channel k of pixel (x, y) is channelOf(noise((y · width + x) · 4 + k)),
// alpha first.
template <typename Pixel, typename ChannelOf>
msv::host::Image noiseImage(A_long width, A_long height, msv::host::Depth depth, ChannelOf channelOf) {
    msv::host::Image image = msv::host::Image::make(width, height, depth);
    for (A_long y = 0; y < height; ++y) {
        for (A_long x = 0; x < width; ++x) {
            Pixel &p = image.at<Pixel>(x, y);
            decltype(p.red) *channels[4] = {&p.alpha, &p.red, &p.green, &p.blue};
            for (std::uint32_t k = 0; k < 4; ++k) {
                *channels[k] = channelOf(noise(static_cast<std::uint32_t>(y * width + x) * 4u + k));
            }
        }
    }
    return image;
}

}  // namespace msv::test
