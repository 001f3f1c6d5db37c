// The twelve projection kernels: nearest or bilinear sampling, "Normal" or "Source" alpha,
// on 8-bit, 16-bit and float pixels. Each call fills one output row: the host iterates over
// the output's first column and the kernel walks the whole row.
//
// One family implementation, ProjectRowT<Pixel, Bilinear, SourceAlpha>, does the walk. The map
// is evaluated a chunk of pixels at a time into plain arrays (so that the divisions run as
// vector instructions where the compiler can), then each pixel is sampled and written. Every
// step keeps the arithmetic of the one-pixel-at-a-time form: the same operations in the same
// order and precision, so the bits are the same. Where the processor has AVX2 the row runs in a form
// compiled for it (the map four pixels per instruction, and at 8 and 16 bits the bilinear blend four
// pixels at a time in double vectors: the same conversions, products, sums and truncations).
//
// Included only by the projection effect's render (and by its tests and benchmark).
#pragma once

#include "CpuFeatures.h"
#include "PixelTraits.h"
#include "ProjectionInfo.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace throwcast {
namespace kernels {

// What the kernels add to a pixel type: the "Normal" alpha of a sample over the effect layer's own.
template <typename Pixel>
struct ProjectionPixel;

template <>
struct ProjectionPixel<PF_Pixel> : PixelTraits<PF_Pixel> {
    // max - (S + A)(max - A) / max, in single precision.
    static Channel normalAlpha(Channel s, Channel a) {
        const float sum = static_cast<float>(static_cast<int>(s) + static_cast<int>(a));
        return static_cast<Channel>(255.0f - sum * static_cast<float>(255 - static_cast<int>(a)) / 255.0f);
    }
};

template <>
struct ProjectionPixel<PF_Pixel16> : PixelTraits<PF_Pixel16> {
    static Channel normalAlpha(Channel s, Channel a) {
        const float sum = static_cast<float>(static_cast<int>(s) + static_cast<int>(a));
        return static_cast<Channel>(sum * static_cast<float>(32768 - static_cast<int>(a)) * (-1.0f / 32768.0f) +
                                    32768.0f);
    }
};

template <>
struct ProjectionPixel<PF_PixelFloat> {
    using Channel = PF_FpShort;
    static Channel normalAlpha(Channel s, Channel a) { return 1.0f - (a + s) * (1.0f - a); }
};

// One channel of the bilinear blend: the difference in the channel's integers, the rest in
// doubles, truncated back to the channel.
inline A_u_char lerpChannel(A_u_char p, A_u_char q, double f) {
    return static_cast<A_u_char>(static_cast<double>(p) +
                                 static_cast<double>(static_cast<int>(q) - static_cast<int>(p)) * f);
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

#if defined(MSV_HAVE_AVX2_FORMS)
// The bilinear blend of four pixels at once, for integer channels. Each pixel's four neighbours come
// as arrays (top left, top right, bottom left, bottom right); per channel, as in lerpChannel: the
// difference of the integers, converted to double, times the fraction, plus the first value,
// truncated. The channels of four pixels sit in four 32-bit lanes.
struct Lanes {
    // Channel c (0 alpha .. 3 blue) of four pixels.
    MSV_TARGET_AVX2 static __m128i channel(const PF_Pixel *p, int c) {
        __m128i words;
        std::memcpy(&words, p, sizeof words);
        return _mm_and_si128(_mm_srli_epi32(words, 8 * c), _mm_set1_epi32(0xFF));
    }
    MSV_TARGET_AVX2 static __m128i channel(const PF_Pixel16 *p, int c) {
        __m256i words;
        std::memcpy(&words, p, sizeof words);
        const __m256i shifted = _mm256_and_si256(_mm256_srli_epi64(words, 16 * c), _mm256_set1_epi64x(0xFFFF));
        return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(shifted, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7)));
    }
    MSV_TARGET_AVX2 static void store(PF_Pixel *out, const __m128i c[4]) {
        const __m128i words = _mm_or_si128(_mm_or_si128(c[0], _mm_slli_epi32(c[1], 8)),
                                           _mm_or_si128(_mm_slli_epi32(c[2], 16), _mm_slli_epi32(c[3], 24)));
        std::memcpy(out, &words, sizeof words);
    }
    MSV_TARGET_AVX2 static void store(PF_Pixel16 *out, const __m128i c[4]) {
        const __m128i first = _mm_or_si128(c[0], _mm_slli_epi32(c[1], 16));   // alpha | red << 16
        const __m128i second = _mm_or_si128(c[2], _mm_slli_epi32(c[3], 16));  // green | blue << 16
        const __m128i low = _mm_unpacklo_epi32(first, second), high = _mm_unpackhi_epi32(first, second);
        std::memcpy(out, &low, sizeof low);
        std::memcpy(out + 2, &high, sizeof high);
    }
};

MSV_TARGET_AVX2 inline __m128i lerpLanes(__m128i p, __m128i q, __m256d f) {
    const __m256d d = _mm256_cvtepi32_pd(_mm_sub_epi32(q, p));
    return _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_cvtepi32_pd(p), _mm256_mul_pd(d, f)));
}

// n pixels (a multiple of four) of samples from their neighbours and fractions.
template <typename Pixel>
MSV_TARGET_AVX2 void bilinearLanes(const Pixel *topLeft, const Pixel *topRight, const Pixel *bottomLeft,
                                   const Pixel *bottomRight, const double *fx, const double *fy, Pixel *out, A_long n) {
    for (A_long k = 0; k < n; k += 4) {
        const __m256d x = _mm256_loadu_pd(fx + k), y = _mm256_loadu_pd(fy + k);
        __m128i c[4];
        for (int ch = 0; ch < 4; ++ch) {
            const __m128i top = lerpLanes(Lanes::channel(topLeft + k, ch), Lanes::channel(topRight + k, ch), x);
            const __m128i bottom =
                lerpLanes(Lanes::channel(bottomLeft + k, ch), Lanes::channel(bottomRight + k, ch), x);
            c[ch] = lerpLanes(top, bottom, y);
        }
        Lanes::store(out + k, c);
    }
}
#endif

// Wide: the AVX2 form (only instantiated inside ProjectRowAvx2).
template <typename Pixel, bool Bilinear, bool SourceAlpha, bool Wide = false>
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
#if defined(MSV_HAVE_AVX2_FORMS)
        if constexpr (Wide && Bilinear && !std::is_same_v<Pixel, PF_PixelFloat>) {
            // Neighbours and fractions of every pixel inside the source (zeros elsewhere, whose result
            // is not used), then the blend four at a time, then alpha and the pixels outside.
            Pixel tl[kChunk], tr[kChunk], bl[kChunk], br[kChunk], sample[kChunk];
            double fx[kChunk], fy[kChunk];
            bool inside[kChunk];
            const A_long padded = (m + 3) & ~A_long{3};
            for (A_long k = 0; k < padded; ++k) {
                inside[k] = k < m && sx[k] >= 0.0 && sx[k] < limitX && sy[k] >= 0.0 && sy[k] < limitY;
                if (!inside[k]) {
                    tl[k] = tr[k] = bl[k] = br[k] = Pixel{};
                    fx[k] = fy[k] = 0.0;
                    continue;
                }
                const auto ix = static_cast<A_long>(sx[k]);
                const auto iy = static_cast<A_long>(sy[k]);
                const Pixel *row = sourceRow<Pixel>(info, iy);
                const Pixel *below = sourceRow<Pixel>(info, iy + 1);
                tl[k] = row[ix];
                tr[k] = row[ix + 1];
                bl[k] = below[ix];
                br[k] = below[ix + 1];
                fx[k] = sx[k] - static_cast<double>(ix);
                fy[k] = sy[k] - static_cast<double>(iy);
            }
            bilinearLanes(tl, tr, bl, br, fx, fy, sample, padded);
            for (A_long k = 0; k < m; ++k) {
                Pixel &dst = out[base + k];
                if (!inside[k]) {
                    dst = Pixel{};
                    continue;
                }
                Pixel s = sample[k];
                if constexpr (!SourceAlpha) {
                    using Channel = typename ProjectionPixel<Pixel>::Channel;
                    const Channel own = base + k < readable ? in[base + k].alpha : Channel{};
                    s.alpha = ProjectionPixel<Pixel>::normalAlpha(s.alpha, own);
                }
                dst = s;
            }
            continue;
        }
#endif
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
                using Channel = typename ProjectionPixel<Pixel>::Channel;
                const Channel own = base + k < readable ? in[base + k].alpha : Channel{};
                sample.alpha = ProjectionPixel<Pixel>::normalAlpha(sample.alpha, own);
            }
            dst = sample;
        }
    }
    return PF_Err_NONE;
}

#if defined(MSV_HAVE_AVX2_FORMS)
template <typename Pixel, bool Bilinear, bool SourceAlpha>
MSV_TARGET_AVX2_FLAT PF_Err ProjectRowAvx2(void *refcon, A_long x, A_long y, Pixel *in, Pixel *out) {
    return ProjectRowT<Pixel, Bilinear, SourceAlpha, true>(refcon, x, y, in, out);
}
#endif

// The row in the widest form this processor runs (Wide false: the baseline form everywhere).
template <typename Pixel, bool Bilinear, bool SourceAlpha, bool Wide>
PF_Err ProjectRowIn(void *refcon, A_long x, A_long y, Pixel *in, Pixel *out) {
#if defined(MSV_HAVE_AVX2_FORMS)
    if constexpr (Wide) return ProjectRowAvx2<Pixel, Bilinear, SourceAlpha>(refcon, x, y, in, out);
#endif
    return ProjectRowT<Pixel, Bilinear, SourceAlpha>(refcon, x, y, in, out);
}

template <typename Pixel, bool Bilinear, bool SourceAlpha>
PF_Err ProjectRowBest(void *refcon, A_long x, A_long y, Pixel *in, Pixel *out) {
    if (msv_cpu::hasAvx2()) return ProjectRowIn<Pixel, Bilinear, SourceAlpha, true>(refcon, x, y, in, out);
    return ProjectRowIn<Pixel, Bilinear, SourceAlpha, false>(refcon, x, y, in, out);
}

}  // namespace kernels

// ---- The twelve named kernels ----------------------------------------------------------

template <typename Pixel>
PF_Err ProjectRowHQ(void *refcon, A_long x, A_long y, Pixel *in, Pixel *out) {
    return kernels::ProjectRowBest<Pixel, true, false>(refcon, x, y, in, out);
}
template <typename Pixel>
PF_Err ProjectRowSourceAlphaHQ(void *refcon, A_long x, A_long y, Pixel *in, Pixel *out) {
    return kernels::ProjectRowBest<Pixel, true, true>(refcon, x, y, in, out);
}
template <typename Pixel>
PF_Err ProjectRow(void *refcon, A_long x, A_long y, Pixel *in, Pixel *out) {
    return kernels::ProjectRowBest<Pixel, false, false>(refcon, x, y, in, out);
}
template <typename Pixel>
PF_Err ProjectRowSourceAlpha(void *refcon, A_long x, A_long y, Pixel *in, Pixel *out) {
    return kernels::ProjectRowBest<Pixel, false, true>(refcon, x, y, in, out);
}

}  // namespace throwcast
