// What the tests that compare whole renders with an independent model share: a layer transform
// written out in one line, input images of deterministic channel noise, and a comparison of every
// pixel, bit for bit, that names the first differing pixels and channels.
#pragma once

#include "msv_host/msv_host.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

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

namespace detail {
inline std::uint32_t channelBits(A_u_char c) { return c; }
inline std::uint32_t channelBits(A_u_short c) { return c; }
inline std::uint32_t channelBits(PF_FpShort c) {
    std::uint32_t bits;
    std::memcpy(&bits, &c, sizeof bits);
    return bits;
}
}  // namespace detail

// Every channel of `actual` against `expected`, bit for bit (floats by their patterns). A failure says
// `what` (kernel and case), how many channels differ, and the first few with their pixel, the model's
// value, the plug-in's and, when given, the input's.
template <typename Pixel>
void expectSamePixels(const msv::host::Image &expected, const msv::host::Image &actual, const std::string &what,
                      const msv::host::Image *input = nullptr) {
    ASSERT_EQ(actual.width(), expected.width()) << what;
    ASSERT_EQ(actual.height(), expected.height()) << what;
    static const char *const kChannels[4] = {"alpha", "red", "green", "blue"};
    long mismatches = 0;
    std::ostringstream first;
    first.precision(9);
    for (A_long y = 0; y < expected.height(); ++y) {
        for (A_long x = 0; x < expected.width(); ++x) {
            const Pixel &e = expected.at<Pixel>(x, y), &a = actual.at<Pixel>(x, y);
            const decltype(e.red) ev[4] = {e.alpha, e.red, e.green, e.blue}, av[4] = {a.alpha, a.red, a.green, a.blue};
            for (int k = 0; k < 4; ++k) {
                if (detail::channelBits(ev[k]) == detail::channelBits(av[k])) continue;
                if (++mismatches > 8) continue;
                first << "\n  pixel (" << x << ", " << y << ") " << kChannels[k] << ": model " << +ev[k] << ", plug-in "
                      << +av[k];
                if (input) {
                    const Pixel &in = input->at<Pixel>(x, y);
                    const decltype(e.red) iv[4] = {in.alpha, in.red, in.green, in.blue};
                    first << " (input " << +iv[k] << ")";
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0) << what << ": " << mismatches
                             << " channels differ from the model; the first:" << first.str();
}

}  // namespace msv::test
