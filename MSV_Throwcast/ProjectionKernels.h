// The twelve projection kernels: nearest or bilinear sampling, "Normal" or "Source" alpha,
// on 8-bit, 16-bit and float pixels. Each call fills one output row: the host iterates over
// the output's first column and the kernel walks the whole row.
//
// One family implementation, ProjectRowT<Pixel, Bilinear, SourceAlpha>, does the walk. The map
// is evaluated a chunk of pixels at a time into plain arrays (so that the divisions run as
// vector instructions where the compiler can), then each pixel is sampled and written. Every
// step keeps the arithmetic of the one-pixel-at-a-time form: the same operations in the same
// order and precision, so the bits are the same.
//
// Included only by the projection effect's render (and by its tests and benchmark).
#pragma once

#include "ProjectionInfo.h"

#include <algorithm>
#include <cstdint>

namespace throwcast {
namespace kernels {

template <typename Pixel>
struct PixelTraits;

template <>
struct PixelTraits<PF_Pixel> {
    using Channel = A_u_char;
    // max - (S + A)(max - A) / max, in single precision.
    static Channel normalAlpha(Channel s, Channel a) {
        const float sum = static_cast<float>(static_cast<int>(s) + static_cast<int>(a));
        return static_cast<Channel>(255.0f - sum * static_cast<float>(255 - static_cast<int>(a)) / 255.0f);
    }
};

template <>
struct PixelTraits<PF_Pixel16> {
    using Channel = A_u_short;
    static Channel normalAlpha(Channel s, Channel a) {
        const float sum = static_cast<float>(static_cast<int>(s) + static_cast<int>(a));
        return static_cast<Channel>(sum * static_cast<float>(32768 - static_cast<int>(a)) * (-1.0f / 32768.0f) +
                                    32768.0f);
    }
};

template <>
struct PixelTraits<PF_PixelFloat> {
    using Channel = PF_FpShort;
    static Channel normalAlpha(Channel s, Channel a) { return 1.0f - (a + s) * (1.0f - a); }
};

// One channel of the bilinear blend: the difference in the channel's integers, the rest in
// doubles, truncated back to the channel.
inline A_u_char lerpChannel(A_u_char p, A_u_char q, double f) {
    return static_cast<A_u_char>(static_cast<double>(p) + static_cast<double>(static_cast<int>(q) - static_cast<int>(p)) * f);
}
inline A_u_short lerpChannel(A_u_short p, A_u_short q, double f) {
    return static_cast<A_u_short>(static_cast<double>(p) +
                                  static_cast<double>(static_cast<int>(q) - static_cast<int>(p)) * f);
}
// Float: the difference in single precision, product and sum in double, rounded to single.
inline PF_FpShort lerpChannel(PF_FpShort p, PF_FpShort q, double f) {
    return static_cast<PF_FpShort>(static_cast<double>(p) + static_cast<double>(q - p) * f);
}

template <typename Pixel>
inline Pixel lerpPixel(const Pixel &p, const Pixel &q, double f) {
    return Pixel{lerpChannel(p.alpha, q.alpha, f), lerpChannel(p.red, q.red, f), lerpChannel(p.green, q.green, f),
                 lerpChannel(p.blue, q.blue, f)};
}

template <typename Pixel>
inline const Pixel *sourceRow(const ProjectionInfo &info, A_long row) {
    return reinterpret_cast<const Pixel *>(static_cast<const char *>(info.srcData) +
                                           static_cast<std::int64_t>(row) * info.srcStride);
}

inline constexpr A_long kChunk = 64;

template <typename Pixel, bool Bilinear, bool SourceAlpha>
PF_Err ProjectRowT(void *refcon, A_long /*x*/, A_long y, Pixel *in, Pixel *out) {
    const ProjectionInfo &info = *static_cast<const ProjectionInfo *>(refcon);
    const A_long n = info.outWidth;
    if (n <= 0) return PF_Err_NONE;

    const double *w = info.warp;
    const double a = w[0], d = w[1], g = w[2], c = w[6], f = w[7], i = w[8];
    const double v = static_cast<double>(y) / info.outHeight;
    const double bv = w[3] * v, ev = w[4] * v, hv = w[5] * v;
    const double width = static_cast<double>(n);
    const double dsx = info.downsampleX, dsy = info.downsampleY;
    // The bilinear forms need the right and lower neighbours.
    const double limitX = Bilinear ? info.srcWidth - 1.0 : info.srcWidth;
    const double limitY = Bilinear ? info.srcHeight - 1.0 : info.srcHeight;
    // The effect's own alpha exists only inside its input; beyond it reads as transparent.
    const A_long readable = (SourceAlpha || y >= info.inHeight) ? 0 : std::min(n, info.inWidth);

    double sx[kChunk], sy[kChunk];
    for (A_long base = 0; base < n; base += kChunk) {
        const A_long m = std::min(kChunk, n - base);
        for (A_long k = 0; k < m; ++k) {
            const double u = static_cast<double>(base + k) / width;
            const double X = (a * u + bv) + c;
            const double Y = (d * u + ev) + f;
            const double W = (g * u + hv) + i;
            sx[k] = X / W * dsx;
            sy[k] = Y / W * dsy;
        }
        for (A_long k = 0; k < m; ++k) {
            Pixel &dst = out[base + k];
            // Written so that a NaN fails the test.
            if (!(sx[k] >= 0.0 && sx[k] < limitX && sy[k] >= 0.0 && sy[k] < limitY)) {
                dst = Pixel{};
                continue;
            }
            const auto ix = static_cast<A_long>(sx[k]);
            const auto iy = static_cast<A_long>(sy[k]);
            Pixel sample;
            const Pixel *row = sourceRow<Pixel>(info, iy);
            if constexpr (Bilinear) {
                const Pixel *below = sourceRow<Pixel>(info, iy + 1);
                const double fx = sx[k] - static_cast<double>(ix);
                const double fy = sy[k] - static_cast<double>(iy);
                const Pixel top = lerpPixel(row[ix], row[ix + 1], fx);
                const Pixel bottom = lerpPixel(below[ix], below[ix + 1], fx);
                sample = lerpPixel(top, bottom, fy);
            } else {
                sample = row[ix];
            }
            if constexpr (!SourceAlpha) {
                using Channel = typename PixelTraits<Pixel>::Channel;
                const Channel own = base + k < readable ? in[base + k].alpha : Channel{};
                sample.alpha = PixelTraits<Pixel>::normalAlpha(sample.alpha, own);
            }
            dst = sample;
        }
    }
    return PF_Err_NONE;
}

}  // namespace kernels

// ---- The twelve named kernels ----------------------------------------------------------

template <typename Pixel>
PF_Err ProjectRowHQ(void *refcon, A_long x, A_long y, Pixel *in, Pixel *out) {
    return kernels::ProjectRowT<Pixel, true, false>(refcon, x, y, in, out);
}
template <typename Pixel>
PF_Err ProjectRowSourceAlphaHQ(void *refcon, A_long x, A_long y, Pixel *in, Pixel *out) {
    return kernels::ProjectRowT<Pixel, true, true>(refcon, x, y, in, out);
}
template <typename Pixel>
PF_Err ProjectRow(void *refcon, A_long x, A_long y, Pixel *in, Pixel *out) {
    return kernels::ProjectRowT<Pixel, false, false>(refcon, x, y, in, out);
}
template <typename Pixel>
PF_Err ProjectRowSourceAlpha(void *refcon, A_long x, A_long y, Pixel *in, Pixel *out) {
    return kernels::ProjectRowT<Pixel, false, true>(refcon, x, y, in, out);
}

}  // namespace throwcast
