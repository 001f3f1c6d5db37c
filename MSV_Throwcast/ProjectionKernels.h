// The twelve projection kernels: nearest or bilinear sampling, "Normal" or "Source" alpha,
// on 8-bit, 16-bit and float pixels. Each call fills one output row: the host iterates over
// the output's first column and the kernel walks the whole row.
//
// One family implementation, ProjectRowT<Pixel, Bilinear, SourceAlpha>, does the walk. The map
// is evaluated a chunk of pixels at a time into plain arrays (so that the divisions run as
// vector instructions where the compiler can), then each pixel is sampled and written. Every
// step keeps the arithmetic of the one-pixel-at-a-time form: the same operations in the same
// order and precision, so the bits are the same. Where the processor has AVX2 the row runs in a form
// compiled for it: the map four pixels per instruction, and at 8 and 16 bits the samples four pixels
// at a time through masked gathers, the bilinear blend in double vectors (the same conversions,
// products, sums and truncations). Each chunk also fetches the source lines that the rows below will
// read, since the map crosses source rows every few pixels.
//
// Included only by the projection effect's render (and by its tests and benchmark).
#pragma once

#include "CpuFeatures.h"
#include "PixelTraits.h"
#include "ProjectionInfo.h"

#include <algorithm>
#include <climits>
#include <cmath>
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
// Float: the difference in single precision, product and sum in double, rounded to single. The
// rounding is made opaque: the second blend must widen the rounded top and bottom again, and GCC 12's
// vectoriser (at -O3, in the AVX2 form) added the double from before the rounding instead.
inline PF_FpShort lerpChannel(PF_FpShort p, PF_FpShort q, double f) {
    return roundedToSingle(static_cast<double>(p) + static_cast<double>(q - p) * f);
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
// Four 8- or 16-bit pixels in one register, fetched by a masked gather at 32-bit byte offsets: lanes
// outside the mask come back all zero.
template <typename Pixel>
struct Lanes;

template <>
struct Lanes<PF_Pixel> {
    using Words = __m128i;
    MSV_TARGET_AVX2 static Words gather(const char *src, __m128i offset, __m256d mask) {
        const __m128i lanes = _mm256_castsi256_si128(
            _mm256_permutevar8x32_epi32(_mm256_castpd_si256(mask), _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7)));
        return _mm_mask_i32gather_epi32(_mm_setzero_si128(), reinterpret_cast<const int *>(src), offset, lanes, 1);
    }
    // Channel c (0 alpha .. 3 blue) of the four pixels, one per 32-bit lane.
    MSV_TARGET_AVX2 static __m128i channel(Words words, int c) {
        return _mm_and_si128(_mm_srli_epi32(words, 8 * c), _mm_set1_epi32(0xFF));
    }
    MSV_TARGET_AVX2 static void store(PF_Pixel *out, Words words) { std::memcpy(out, &words, sizeof words); }
    MSV_TARGET_AVX2 static void store(PF_Pixel *out, const __m128i c[4]) {
        store(out, _mm_or_si128(_mm_or_si128(c[0], _mm_slli_epi32(c[1], 8)),
                                _mm_or_si128(_mm_slli_epi32(c[2], 16), _mm_slli_epi32(c[3], 24))));
    }
};

template <>
struct Lanes<PF_Pixel16> {
    using Words = __m256i;
    MSV_TARGET_AVX2 static Words gather(const char *src, __m128i offset, __m256d mask) {
        return _mm256_mask_i32gather_epi64(_mm256_setzero_si256(), reinterpret_cast<const long long *>(src), offset,
                                           _mm256_castpd_si256(mask), 1);
    }
    MSV_TARGET_AVX2 static __m128i channel(Words words, int c) {
        const __m256i shifted = _mm256_and_si256(_mm256_srli_epi64(words, 16 * c), _mm256_set1_epi64x(0xFFFF));
        return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(shifted, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7)));
    }
    MSV_TARGET_AVX2 static void store(PF_Pixel16 *out, Words words) { std::memcpy(out, &words, sizeof words); }
    MSV_TARGET_AVX2 static void store(PF_Pixel16 *out, const __m128i c[4]) {
        const __m128i first = _mm_or_si128(c[0], _mm_slli_epi32(c[1], 16));   // alpha | red << 16
        const __m128i second = _mm_or_si128(c[2], _mm_slli_epi32(c[3], 16));  // green | blue << 16
        const __m128i low = _mm_unpacklo_epi32(first, second), high = _mm_unpackhi_epi32(first, second);
        std::memcpy(out, &low, sizeof low);
        std::memcpy(out + 2, &high, sizeof high);
    }
};

// One channel of the blend for four pixels, as in lerpChannel: the difference of the integers,
// converted to double, times the fraction, plus the first value, truncated.
MSV_TARGET_AVX2 inline __m128i lerpLanes(__m128i p, __m128i q, __m256d f) {
    const __m256d d = _mm256_cvtepi32_pd(_mm_sub_epi32(q, p));
    return _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_cvtepi32_pd(p), _mm256_mul_pd(d, f)));
}

// The samples of n pixels (a multiple of four) at 8 and 16 bits, four at a time: the scalar inside
// test on four doubles (ordered comparisons, so a NaN is outside), the truncated coordinates as byte
// offsets, masked gathers of the pixel (and for the bilinear form its three neighbours) and the
// blend. Outside lanes get coordinates 0 and gather nothing, so they come out all zero. inside[k]
// tells which pixels were inside. The caller makes sure every offset fits in 32 bits.
// `ahead` (bytes): where the same pixels read a little further down, fetched into the cache now.
template <typename Pixel, bool Bilinear>
MSV_TARGET_AVX2 void sampleLanes(const char *src, A_long stride, const double *sx, const double *sy, double limitX,
                                 double limitY, Pixel *out, bool *inside, A_long n, std::int64_t ahead) {
    using L = Lanes<Pixel>;
    const __m256d zero = _mm256_setzero_pd(), lx = _mm256_set1_pd(limitX), ly = _mm256_set1_pd(limitY);
    const __m128i rowBytes = _mm_set1_epi32(stride);
    const __m128i pixelBytes = _mm_set1_epi32(static_cast<int>(sizeof(Pixel)));
    for (A_long k = 0; k < n; k += 4) {
        const __m256d x = _mm256_loadu_pd(sx + k), y = _mm256_loadu_pd(sy + k);
        const __m256d in =
            _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(x, zero, _CMP_GE_OQ), _mm256_cmp_pd(x, lx, _CMP_LT_OQ)),
                          _mm256_and_pd(_mm256_cmp_pd(y, zero, _CMP_GE_OQ), _mm256_cmp_pd(y, ly, _CMP_LT_OQ)));
        const __m256d xs = _mm256_and_pd(x, in), ys = _mm256_and_pd(y, in);
        const __m128i ix = _mm256_cvttpd_epi32(xs), iy = _mm256_cvttpd_epi32(ys);
        const __m128i offset = _mm_add_epi32(_mm_mullo_epi32(iy, rowBytes), _mm_mullo_epi32(ix, pixelBytes));
        if (ahead != 0 && (_mm256_movemask_pd(in) & 1)) {
            // A hint only: an address outside the source is never read.
            const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(src) +
                                      static_cast<std::uintptr_t>(_mm_cvtsi128_si32(offset) + ahead);
            __builtin_prefetch(reinterpret_cast<const void *>(at));
            if constexpr (Bilinear) __builtin_prefetch(reinterpret_cast<const void *>(at + stride));
        }
        if constexpr (Bilinear) {
            const __m256d fx = _mm256_sub_pd(xs, _mm256_cvtepi32_pd(ix));
            const __m256d fy = _mm256_sub_pd(ys, _mm256_cvtepi32_pd(iy));
            const __m128i below = _mm_add_epi32(offset, rowBytes);
            const typename L::Words tl = L::gather(src, offset, in);
            const typename L::Words tr = L::gather(src, _mm_add_epi32(offset, pixelBytes), in);
            const typename L::Words bl = L::gather(src, below, in);
            const typename L::Words br = L::gather(src, _mm_add_epi32(below, pixelBytes), in);
            __m128i c[4];
            for (int ch = 0; ch < 4; ++ch) {
                const __m128i top = lerpLanes(L::channel(tl, ch), L::channel(tr, ch), fx);
                const __m128i bottom = lerpLanes(L::channel(bl, ch), L::channel(br, ch), fx);
                c[ch] = lerpLanes(top, bottom, fy);
            }
            L::store(out + k, c);
        } else {
            L::store(out + k, L::gather(src, offset, in));
        }
        const int bits = _mm256_movemask_pd(in);
        for (int j = 0; j < 4; ++j) inside[k + j] = (bits >> j) & 1;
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

#if defined(MSV_HAVE_AVX2_FORMS)
    // The gathers take byte offsets in 32 bits: every pixel's offset from the first must fit.
    const std::int64_t lastRow = static_cast<std::int64_t>(info.srcHeight) - 1;
    const std::int64_t reach = (lastRow > 0 ? lastRow : 0) * (info.srcStride < 0 ? -std::int64_t{info.srcStride}
                                                                                  : std::int64_t{info.srcStride}) +
                               static_cast<std::int64_t>(info.srcWidth) * std::int64_t{sizeof(Pixel)};
    [[maybe_unused]] const bool gatherable = reach <= std::int64_t{INT32_MAX};
#endif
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
        // Along a row the map walks the source on a slant, a new source row every few pixels, which no
        // hardware prefetcher follows; the next rows read much the same lines again. So where this
        // chunk's first pixel reads two rows further down (relative to here, in bytes) is fetched into
        // the cache now, for those rows; a hint only, outside the kernel's arithmetic.
        std::int64_t ahead = 0;
        {
            const double u = static_cast<double>(base) / width;
            const double v2 = static_cast<double>(y + 2) / info.outHeight;
            const double W2 = (g * u + w[5] * v2) + i;
            const double dx = ((a * u + w[3] * v2) + c) / W2 * dsx - sx[0];
            const double dy = ((d * u + w[4] * v2) + f) / W2 * dsy - sy[0];
            if (std::fabs(dx) < 64.0 && std::fabs(dy) < 64.0) {
                ahead = static_cast<std::int64_t>(dy) * info.srcStride +
                        static_cast<std::int64_t>(dx) * std::int64_t{sizeof(Pixel)};
            }
        }
        A_long first = 0;
#if defined(MSV_HAVE_AVX2_FORMS)
        if constexpr (Wide && !std::is_same_v<Pixel, PF_PixelFloat>) {
            if (gatherable) {
                bool inside[kChunk];
                first = m & ~A_long{3};
                sampleLanes<Pixel, Bilinear>(static_cast<const char *>(info.srcData), info.srcStride, sx, sy, limitX,
                                             limitY, out + base, inside, first, ahead);
                if constexpr (!SourceAlpha) {
                    using Channel = typename ProjectionPixel<Pixel>::Channel;
                    for (A_long k = 0; k < first; ++k) {
                        if (!inside[k]) continue;
                        const Channel own = base + k < readable ? in[base + k].alpha : Channel{};
                        out[base + k].alpha = ProjectionPixel<Pixel>::normalAlpha(out[base + k].alpha, own);
                    }
                }
            }
        }
#endif
        for (A_long k = first; k < m; ++k) {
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
            if (ahead != 0 && k % 4 == 0) {
                const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(row + ix) + static_cast<std::uintptr_t>(ahead);
                __builtin_prefetch(reinterpret_cast<const void *>(at));
                if constexpr (Bilinear) __builtin_prefetch(reinterpret_cast<const void *>(at + info.srcStride));
            }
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
