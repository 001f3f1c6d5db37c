// Two images compared pixel by pixel and channel by channel, bit for bit (float channels by their
// bits), for tests that hold a render to an independent model. The first few differences are told
// with their pixel, channel and both values (and the input's, when given).
#pragma once

#include "msv_host/Image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <type_traits>

namespace msv::test {

namespace same_pixels {

template <typename Channel>
std::uint32_t bitsOf(Channel c) {
    if constexpr (std::is_floating_point_v<Channel>) {
        std::uint32_t bits;
        static_assert(sizeof bits == sizeof c);
        std::memcpy(&bits, &c, sizeof bits);
        return bits;
    } else {
        return c;
    }
}

template <typename Channel>
std::string shown(Channel c) {
    std::ostringstream text;
    if constexpr (std::is_floating_point_v<Channel>) {
        text.precision(9);
        text << c << " (0x" << std::hex << bitsOf(c) << ")";
    } else {
        text << static_cast<long>(c);
    }
    return text.str();
}

template <typename Pixel>
void expectSame(const msv::host::Image &got, const msv::host::Image &want, const std::string &what,
                const msv::host::Image *input) {
    long differences = 0;
    std::ostringstream told;
    for (A_long y = 0; y < want.height(); ++y) {
        for (A_long x = 0; x < want.width(); ++x) {
            const Pixel &g = got.at<Pixel>(x, y), &w = want.at<Pixel>(x, y);
            using Channel = decltype(g.alpha);
            const Pixel in = input ? input->at<Pixel>(x, y) : Pixel{};
            const struct {
                const char *name;
                Channel got, want, input;
            } channels[] = {{"alpha", g.alpha, w.alpha, in.alpha},
                            {"red", g.red, w.red, in.red},
                            {"green", g.green, w.green, in.green},
                            {"blue", g.blue, w.blue, in.blue}};
            for (const auto &c : channels) {
                if (bitsOf(c.got) == bitsOf(c.want)) continue;
                if (++differences <= 8) {
                    told << "\n  pixel (" << x << ", " << y << ") " << c.name << ": plug-in " << shown(c.got)
                         << ", model " << shown(c.want);
                    if (input) told << " (input " << shown(c.input) << ")";
                }
            }
        }
    }
    EXPECT_EQ(differences, 0) << what << ": " << differences << " channels differ of "
                              << 4L * want.width() * want.height() << told.str();
}

}  // namespace same_pixels

// `got` (the plug-in's) and `want` (the model's): the same size and depth, and every channel the same.
// `what` names the kernel and case; `input`, when given, is shown beside each difference.
inline void expectSamePixels(const msv::host::Image &got, const msv::host::Image &want, const std::string &what,
                             const msv::host::Image *input = nullptr) {
    ASSERT_EQ(got.depth(), want.depth()) << what;
    ASSERT_EQ(got.width(), want.width()) << what;
    ASSERT_EQ(got.height(), want.height()) << what;
    switch (want.depth()) {
    case msv::host::Depth::k8: same_pixels::expectSame<PF_Pixel8>(got, want, what, input); break;
    case msv::host::Depth::k16: same_pixels::expectSame<PF_Pixel16>(got, want, what, input); break;
    case msv::host::Depth::k32: same_pixels::expectSame<PF_PixelFloat>(got, want, what, input); break;
    }
}

}  // namespace msv::test
