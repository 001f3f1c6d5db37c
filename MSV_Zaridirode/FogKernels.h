// The fifteen fog kernels: three laws (linear, exponential, exponential squared) in three
// forms (32-bit float; high quality and draft at 8 and 16 bits). Each kernel is one row:
// the host iterates over the output's first column and the kernel walks the whole row.
//
// One family implementation, FogRow<Law, Form, Pixel>, does the walk; the law policy gives
// the visibility and the precision of the world position, the form policy the distance, the
// exponential and the blend. Every member keeps its own arithmetic exactly: which steps are
// single or double precision, which go through the host's math callbacks and in what order.
// Per-row work (Y terms, 1/(End - Start), 1/gamma, the fog colour in linear light, the
// downsample quotients) is done once per call; draft kernels make no host call per pixel
// except the exponential outside +-700.
//
// Included only by the fog effect's render (and by its tests); the instances stay inside
// the plug-in.
#pragma once

#include "CameraDistance.h"
#include "FogInfo.h"
#include "PixelTraits.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "CpuFeatures.h"

namespace zaridirode {
namespace kernels {

// ---- Pixel types ----------------------------------------------------------------------

// What the fog's tables add to a pixel type.
template <typename Pixel>
struct FogPixel;

template <>
struct FogPixel<PF_Pixel> : PixelTraits<PF_Pixel> {
    using FromEntry = A_u_short;  // 8.8 fixed point
    static constexpr double kScale = 255.0;
    static constexpr int kFromShift = 8;  // upper byte
    static A_long fogIndex(A_u_char c) { return c; }
    static A_long tableIndex(A_u_char c) { return c; }
};

template <>
struct FogPixel<PF_Pixel16> : PixelTraits<PF_Pixel16> {
    using FromEntry = A_u_long;  // 16.16 fixed point
    static constexpr double kScale = 32768.0;
    static constexpr int kFromShift = 16;  // upper 16 bits
    static A_long fogIndex(A_u_char c) { return (static_cast<A_long>(c) * 32768 + 128) / 255; }
    // The table ends at 32768, the 16-bit maximum; a larger value never reads past it.
    static A_long tableIndex(A_u_short c) { return std::min<A_long>(c, PF_MAX_CHAN16); }
};

// Pixels are worked in chunks: distances first, then visibilities, then the blend, so that
// the first two passes run as plain loops over arrays (which the compiler vectorises where
// the arithmetic allows; the results are the same bits either way).
inline constexpr A_long kChunk = 128;

// v above 1 becomes 1, below 0 becomes 0. A NaN (linear law, End equal to Start, pixel
// exactly at End) also becomes 0: the fog is complete at End, as it is whenever End > Start.
inline float clampVisibility(float v) { return v > 1.0f ? 1.0f : (v >= 0.0f ? v : 0.0f); }

// ---- Exponentials ---------------------------------------------------------------------
// Each takes an exponential law (start and exponent(d)) and turns the chunk's distances into
// clamped visibilities: 1 nearer than Start, e^(-t) from Start on.

// e^(-t) through the host's exponential callback, narrowed to float; not called nearer than Start.
struct HostExp {
    A_FpLong (*exp)(A_FpLong);
    explicit HostExp(const FogInfo &info) : exp(info.inData->utils->ansi.exp) {}
    template <typename Law>
    void visibilities(const Law &law, const float *d, float *v, A_long n) const {
        for (A_long k = 0; k < n; ++k) {
            if (law.start > d[k]) {
                v[k] = 1.0f;
            } else {
                v[k] = clampVisibility(static_cast<float>(exp(static_cast<double>(-law.exponent(d[k])))));
            }
        }
    }
};

// Schraudolph's approximation: the scaled argument lands in the upper word of a double.
inline constexpr double kFastExpScale = 1512775.3951952846;
inline constexpr std::int32_t kFastExpBias = 1072632447;
inline double fastExp(double x) {
    const std::int32_t n = static_cast<std::int32_t>(x * kFastExpScale) + kFastExpBias;
    const std::uint64_t bits = static_cast<std::uint64_t>(static_cast<std::uint32_t>(n)) << 32;
    double result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

#if defined(__SSE2__)
// (float)fastExp(-(double)t) for four floats: the same negation, widening, product, truncation,
// sum and narrowing, two doubles per instruction.
inline __m128 fastExpOfNegated4(__m128 t) {
    const __m128 negated = _mm_xor_ps(t, _mm_set1_ps(-0.0f));
    const __m128d scale = _mm_set1_pd(kFastExpScale);
    const __m128i bias = _mm_set1_epi32(kFastExpBias), zero = _mm_setzero_si128();
    auto half = [&](__m128d x) {
        const __m128i n = _mm_add_epi32(_mm_cvttpd_epi32(_mm_mul_pd(x, scale)), bias);
        return _mm_cvtpd_ps(_mm_castsi128_pd(_mm_unpacklo_epi32(zero, n)));  // n in each upper word
    };
    const __m128 low = half(_mm_cvtps_pd(negated)), high = half(_mm_cvtps_pd(_mm_movehl_ps(negated, negated)));
    return _mm_movelh_ps(low, high);
}
#endif

// e^(-t): fast within -700 <= t <= 700 (where the sum fits 32 bits), the host's otherwise
// (and only from Start on).
struct DraftExp {
    A_FpLong (*exp)(A_FpLong);
    explicit DraftExp(const FogInfo &info) : exp(info.inData->utils->ansi.exp) {}
    float operator()(float t) const {
        const double x = static_cast<double>(-t);
        if (t >= -700.0f && t <= 700.0f) return static_cast<float>(fastExp(x));
        return static_cast<float>(exp(x));
    }
    template <typename Law>
    void visibilities(const Law &law, const float *d, float *v, A_long n) const {
        float t[kChunk];
        for (A_long k = 0; k < n; ++k) t[k] = law.exponent(d[k]);
        // The fast form for every pixel (the argument pinned to its range), then the rare
        // pixels outside it through the host.
        float pinned[kChunk];
        for (A_long k = 0; k < n; ++k) pinned[k] = t[k] < -700.0f ? -700.0f : (t[k] > 700.0f ? 700.0f : t[k]);
        A_long k = 0;
#if defined(__SSE2__)
        for (; k + 4 <= n; k += 4) _mm_storeu_ps(v + k, fastExpOfNegated4(_mm_loadu_ps(pinned + k)));
#endif
        for (; k < n; ++k) v[k] = static_cast<float>(fastExp(static_cast<double>(-pinned[k])));
        for (A_long k = 0; k < n; ++k) {
            if (!(t[k] >= -700.0f && t[k] <= 700.0f) && !(law.start > d[k])) v[k] = (*this)(t[k]);
        }
        for (A_long k = 0; k < n; ++k) v[k] = clampVisibility(law.start > d[k] ? 1.0f : v[k]);
    }
};

// ---- Laws -----------------------------------------------------------------------------

// v = (E - d) / (E - S), world position in single precision. When E - S is beyond the float range
// (Start and End near opposite limits) both differences are taken at half scale, which gives the
// same ratio without the overflow; otherwise the arithmetic is the plain one.
struct LinearLaw {
    static constexpr bool kExponential = false;
    float end, inverseSpan;
    bool halved;
    explicit LinearLaw(const FogInfo &info)
        : end(info.end), inverseSpan(1.0f / (info.end - info.start)), halved(std::isinf(info.end - info.start)) {
        if (halved) inverseSpan = 1.0f / (info.end * 0.5f - info.start * 0.5f);
    }
    template <typename Exp>
    void visibilities(const float *d, float *v, A_long n, const Exp &) const {
        if (halved) {
            for (A_long k = 0; k < n; ++k) v[k] = clampVisibility((end * 0.5f - d[k] * 0.5f) * inverseSpan);
            return;
        }
        for (A_long k = 0; k < n; ++k) v[k] = clampVisibility((end - d[k]) * inverseSpan);
    }
};

// Exponential laws: v = e^(-t) from Start on, with u = (min(E, d) - S) k and t = u (exponential)
// or u^2 (exponential squared); world position in double precision.
template <bool Squared>
struct ExponentialLaw {
    static constexpr bool kExponential = true;
    float start, end, density;
    explicit ExponentialLaw(const FogInfo &info) : start(info.start), end(info.end), density(info.density) {}
    float exponent(float d) const {
        const float u = ((end < d ? end : d) - start) * density;
        return Squared ? u * u : u;
    }
    template <typename Exp>
    void visibilities(const float *d, float *v, A_long n, const Exp &exp) const {
        exp.visibilities(*this, d, v, n);
    }
};
using ExpLaw = ExponentialLaw<false>;
using ExpSquareLaw = ExponentialLaw<true>;

// ---- Pixel -> world position ----------------------------------------------------------

// Linear members: layer coordinates from the integer downsample quotient, the matrix
// narrowed to single precision, everything in single precision.
struct FloatPosition {
    camera_distance::MatrixF m;
    camera_distance::PointF yTerms;
    float sx;
    A_long ox;
    FloatPosition(const FogInfo &info, A_long y) : m(camera_distance::narrow(info.layerMatrix)) {
        const PF_InData &in = *info.inData;
        sx = static_cast<float>(camera_distance::integerScale(in.downsample_x));
        const float sy = static_cast<float>(camera_distance::integerScale(in.downsample_y));
        ox = in.pre_effect_source_origin_x;
        const float layerY = static_cast<float>(y - in.pre_effect_source_origin_y) * sy;
        yTerms = camera_distance::rowTerms(m, layerY);
    }
    camera_distance::PointF at(A_long i) const {
        return camera_distance::worldPoint(m, yTerms, static_cast<float>(i - ox) * sx);
    }
};

// Exponential members: the sums in double precision with the full matrix, each coordinate
// narrowed to float. FloatScale: the layer coordinate as den * (i - ox) / num in floating
// point per pixel (high quality); otherwise (i - ox) times the integer quotient.
template <bool FloatScale>
struct DoublePosition {
    const A_Matrix4 *m;
    double yx, yy, yz;  // Y * M[1]
    PF_RationalScale scaleX;
    float sx;
    A_long ox;

    static float layerCoordinate(A_long offset, const PF_RationalScale &scale, float integerScale) {
        if (FloatScale) {
            return static_cast<float>(static_cast<double>(scale.den) * static_cast<double>(offset) /
                                      static_cast<double>(scale.num));
        }
        return static_cast<float>(offset) * integerScale;
    }

    DoublePosition(const FogInfo &info, A_long y) : m(&info.layerMatrix) {
        const PF_InData &in = *info.inData;
        scaleX = in.downsample_x;
        sx = static_cast<float>(camera_distance::integerScale(in.downsample_x));
        const float sy = static_cast<float>(camera_distance::integerScale(in.downsample_y));
        ox = in.pre_effect_source_origin_x;
        const double layerY = layerCoordinate(y - in.pre_effect_source_origin_y, in.downsample_y, sy);
        yx = layerY * m->mat[1][0];
        yy = layerY * m->mat[1][1];
        yz = layerY * m->mat[1][2];
    }
    camera_distance::PointF at(A_long i) const {
        const double x = layerCoordinate(i - ox, scaleX, sx);
        return camera_distance::PointF{static_cast<float>((x * m->mat[0][0] + yx) + m->mat[3][0]),
                                       static_cast<float>((x * m->mat[0][1] + yy) + m->mat[3][1]),
                                       static_cast<float>((x * m->mat[0][2] + yz) + m->mat[3][2])};
    }
};

// ---- Blends ---------------------------------------------------------------------------

// C^gamma for a float channel; a negative channel, which has no real power, is mirrored
// (-(-C)^gamma) so that it never turns into NaN.
inline float signedPowf(float c, float gamma) { return c < 0.0f ? -std::pow(-c, gamma) : std::pow(c, gamma); }

// Float: powf into linear light, host pow back; nothing is clamped.
struct FloatBlend {
    float fog[3];
    float gamma;
    double inverseGamma;  // 1/gamma formed in single precision
    A_FpLong (*pow)(A_FpLong, A_FpLong);
    explicit FloatBlend(const FogInfo &info) : gamma(info.gamma), pow(info.inData->utils->ansi.pow) {
        const A_u_char c[3] = {info.color.red, info.color.green, info.color.blue};
        for (int k = 0; k < 3; ++k) fog[k] = std::pow(static_cast<float>(c[k]) / 255.0f, gamma);
        inverseGamma = static_cast<double>(1.0f / gamma);
    }
    float channel(float in, float fogLinear, float v, float oneMinusV) const {
        const float b = fogLinear * oneMinusV + signedPowf(in, gamma) * v;
        if (b < 0.0f) return -static_cast<float>(pow(static_cast<double>(-b), inverseGamma));
        return static_cast<float>(pow(static_cast<double>(b), inverseGamma));
    }
    void operator()(const PF_PixelFloat &in, PF_PixelFloat &out, float v) {
        const float oneMinusV = 1.0f - v;
        out.alpha = in.alpha;
        out.red = channel(in.red, fog[0], v, oneMinusV);
        out.green = channel(in.green, fog[1], v, oneMinusV);
        out.blue = channel(in.blue, fog[2], v, oneMinusV);
    }
};

// High quality: table into linear light, host pow back, rounded with one-dimensional error
// diffusion (a carry per channel, 0 at the start of every row).
template <typename Pixel>
struct HighQualityBlend {
    using Traits = FogPixel<Pixel>;
    using Channel = typename Traits::Channel;
    const float *toLinear;
    float fog[3];
    float carry[3] = {0.0f, 0.0f, 0.0f};
    double inverseGamma;  // 1/gamma formed in single precision
    A_FpLong (*pow)(A_FpLong, A_FpLong);
    A_FpLong (*floor)(A_FpLong);
    A_FpLong (*ceil)(A_FpLong);
    explicit HighQualityBlend(const FogInfo &info) : toLinear(info.toLinear) {
        const PF_ANSICallbacks &ansi = info.inData->utils->ansi;
        pow = ansi.pow;
        floor = ansi.floor;
        ceil = ansi.ceil;
        fog[0] = toLinear[Traits::fogIndex(info.color.red)];
        fog[1] = toLinear[Traits::fogIndex(info.color.green)];
        fog[2] = toLinear[Traits::fogIndex(info.color.blue)];
        inverseGamma = static_cast<double>(1.0f / info.gamma);
    }
    Channel channel(Channel in, int k, float v, float oneMinusV) {
        const float b = fog[k] * oneMinusV + toLinear[Traits::tableIndex(in)] * v;
        const double scaled = pow(static_cast<double>(b), inverseGamma) * Traits::kScale;
        const float val = static_cast<float>(scaled + static_cast<double>(carry[k]));
        const float f = val - static_cast<float>(floor(static_cast<double>(val)));
        A_long stored;
        if (f > 0.5f) {
            stored = static_cast<A_long>(val + 1.0f);
            carry[k] = val - static_cast<float>(ceil(static_cast<double>(val)));
        } else {
            stored = static_cast<A_long>(val);
            carry[k] = f;
        }
        // Floating-point excess over full scale plus a carry near one half: clamp.
        return static_cast<Channel>(std::min<A_long>(stored, Traits::kMax));
    }
    void operator()(const Pixel &in, Pixel &out, float v) {
        const float oneMinusV = 1.0f - v;
        out.alpha = in.alpha;
        out.red = channel(in.red, 0, v, oneMinusV);
        out.green = channel(in.green, 1, v, oneMinusV);
        out.blue = channel(in.blue, 2, v, oneMinusV);
    }
};

// Which instructions the draft blend uses: one pixel at a time (the reference the others must
// match), SSE2 (every x86-64 processor), or AVX2 (only where the processor has it).
enum class Simd { None, Sse2, Avx2 };

inline bool cpuHasAvx2() { return msv_cpu::hasAvx2(); }

// Draft: both ways through the tables; the upper 16 bits of the linear value's float
// pattern index the FromLinearTable. span() blends four pixels at a time with SSE2 (the same
// single-precision subtract, multiply and add in the same order, so the same bits), then the last
// ones one at a time. The six table loads per pixel bound it: AVX2 gathers for them were measured
// slower than these plain loads, so the AVX2 form of the row uses this same blend.
template <typename Pixel, Simd Isa = Simd::Sse2>
struct DraftBlend {
    using Traits = FogPixel<Pixel>;
    using Channel = typename Traits::Channel;
    using FromEntry = typename Traits::FromEntry;
    const float *toLinear;
    const FromEntry *fromLinear;
    float fog[3];
    explicit DraftBlend(const FogInfo &info)
        : toLinear(info.toLinear), fromLinear(static_cast<const FromEntry *>(info.fromLinear)) {
        fog[0] = toLinear[Traits::fogIndex(info.color.red)];
        fog[1] = toLinear[Traits::fogIndex(info.color.green)];
        fog[2] = toLinear[Traits::fogIndex(info.color.blue)];
    }
    Channel channel(Channel in, float fogLinear, float v) const {
        const float b = fogLinear + (toLinear[Traits::tableIndex(in)] - fogLinear) * v;
        std::uint32_t bits;
        std::memcpy(&bits, &b, sizeof bits);
        return static_cast<Channel>(fromLinear[bits >> 16] >> Traits::kFromShift);
    }
    void operator()(const Pixel &in, Pixel &out, float v) const {
        out.alpha = in.alpha;
        out.red = channel(in.red, fog[0], v);
        out.green = channel(in.green, fog[1], v);
        out.blue = channel(in.blue, fog[2], v);
    }
    void span(const Pixel *in, Pixel *out, const float *v, A_long n) const {
        A_long k = 0;
#if defined(__SSE2__)
        if constexpr (Isa != Simd::None) {
            const __m128 fogR = _mm_set1_ps(fog[0]), fogG = _mm_set1_ps(fog[1]), fogB = _mm_set1_ps(fog[2]);
            for (; k + 4 <= n; k += 4) {
                const Pixel *p = in + k;
                const __m128 vis = _mm_loadu_ps(v + k);
                alignas(16) std::uint32_t r[4], g[4], b[4];
                _mm_store_si128(reinterpret_cast<__m128i *>(r), linearKey(p, &Pixel::red, fogR, vis));
                _mm_store_si128(reinterpret_cast<__m128i *>(g), linearKey(p, &Pixel::green, fogG, vis));
                _mm_store_si128(reinterpret_cast<__m128i *>(b), linearKey(p, &Pixel::blue, fogB, vis));
                for (int j = 0; j < 4; ++j) {
                    Pixel &o = out[k + j];
                    o.alpha = p[j].alpha;
                    o.red = static_cast<Channel>(fromLinear[r[j]] >> Traits::kFromShift);
                    o.green = static_cast<Channel>(fromLinear[g[j]] >> Traits::kFromShift);
                    o.blue = static_cast<Channel>(fromLinear[b[j]] >> Traits::kFromShift);
                }
            }
        }
#endif
        for (; k < n; ++k) (*this)(in[k], out[k], v[k]);
    }

private:
#if defined(__SSE2__)
    // The four pixels' FromLinearTable indices for one channel: fog + (linear - fog) * v.
    __m128i linearKey(const Pixel *p, Channel Pixel::*c, __m128 fogLinear, __m128 v) const {
        const __m128 linear = _mm_setr_ps(toLinear[Traits::tableIndex(p[0].*c)], toLinear[Traits::tableIndex(p[1].*c)],
                                          toLinear[Traits::tableIndex(p[2].*c)], toLinear[Traits::tableIndex(p[3].*c)]);
        const __m128 b = _mm_add_ps(fogLinear, _mm_mul_ps(_mm_sub_ps(linear, fogLinear), v));
        return _mm_srli_epi32(_mm_castps_si128(b), 16);
    }
#endif
};

// ---- Forms ----------------------------------------------------------------------------

struct FastDistance {
    explicit FastDistance(const FogInfo &) {}
    float operator()(float q) const { return camera_distance::fastDistance(q); }
};

// The host's square root on q as a double, narrowed to float.
struct HostDistance {
    A_FpLong (*sqrt)(A_FpLong);
    explicit HostDistance(const FogInfo &info) : sqrt(info.inData->utils->ansi.sqrt) {}
    float operator()(float q) const { return static_cast<float>(sqrt(static_cast<double>(q))); }
};

struct FloatForm {
    using Distance = FastDistance;
    using Exp = HostExp;
    using Blend = FloatBlend;
    static constexpr bool kFloatScale = false;
    static constexpr bool kSpanBlend = false;
};

template <typename Pixel>
struct HighQualityForm {
    using Distance = HostDistance;
    using Exp = HostExp;
    using Blend = HighQualityBlend<Pixel>;
    static constexpr bool kFloatScale = true;  // used by the exponential laws only
    static constexpr bool kSpanBlend = false;
};

// Simd::None keeps the blend one pixel at a time (the reference the other forms must match).
template <typename Pixel, Simd Isa = Simd::Sse2>
struct DraftForm {
    using Distance = FastDistance;
    using Exp = DraftExp;
    using Blend = DraftBlend<Pixel, Isa>;
    static constexpr bool kFloatScale = false;
    static constexpr bool kSpanBlend = true;
};

// ---- The row --------------------------------------------------------------------------

template <typename Law, typename Form, typename Pixel>
PF_Err FogRow(void *refcon, A_long /*x*/, A_long y, Pixel *in, Pixel *out) {
    const FogInfo &info = *static_cast<const FogInfo *>(refcon);
    const A_long width = info.width;
    if (width <= 0) return PF_Err_NONE;

    // Pixels past the input's own row (or every pixel of a row below it) are read as
    // transparent black and blended like any other pixel.
    A_long readable = 0;
    if (in && y >= 0 && y < info.inputHeight) readable = std::max<A_long>(0, std::min(width, info.inputWidth));

    using Position =
        typename std::conditional<Law::kExponential, DoublePosition<Form::kFloatScale>, FloatPosition>::type;
    const Position position(info, y);
    const Law law(info);
    const typename Form::Distance distance(info);
    const typename Form::Exp exp(info);
    typename Form::Blend blend(info);
    const camera_distance::CameraPlacement camera = info.camera;

    float distances[kChunk], visibilities[kChunk];
    const Pixel clear{};
    for (A_long base = 0; base < width; base += kChunk) {
        const A_long n = std::min(kChunk, width - base);
        for (A_long k = 0; k < n; ++k) {
            const camera_distance::PointF p = position.at(base + k);
            distances[k] = distance(camera_distance::squaredDistance(camera, p));
        }
        law.visibilities(distances, visibilities, n, exp);
        const A_long inside = std::min(n, std::max<A_long>(0, readable - base));
        if constexpr (Form::kSpanBlend) {
            // in is null for a row below the input, where inside is 0.
            if (inside > 0) blend.span(in + base, out + base, visibilities, inside);
        } else {
            for (A_long k = 0; k < inside; ++k) blend(in[base + k], out[base + k], visibilities[k]);
        }
        for (A_long k = inside; k < n; ++k) blend(clear, out[base + k], visibilities[k]);
    }
    return PF_Err_NONE;
}

#if defined(MSV_HAVE_AVX2_FORMS)
// The whole row compiled for AVX2 (flatten: every step is inlined here, so the distance and
// visibility passes are vectorised eight wide too). Still no fused multiply-add: the same bits.
template <typename Law, typename Pixel>
MSV_TARGET_AVX2_FLAT PF_Err DraftRowAvx2(void *refcon, A_long x, A_long y, Pixel *in, Pixel *out) {
    return FogRow<Law, DraftForm<Pixel, Simd::Avx2>>(refcon, x, y, in, out);
}
#endif

// A draft row in a given form; the AVX2 form only where cpuHasAvx2().
template <typename Law, Simd Isa, typename Pixel>
PF_Err DraftRowIn(void *refcon, A_long x, A_long y, Pixel *in, Pixel *out) {
#if defined(MSV_HAVE_AVX2_FORMS)
    if constexpr (Isa == Simd::Avx2) return DraftRowAvx2<Law>(refcon, x, y, in, out);
#endif
    return FogRow<Law, DraftForm<Pixel, Isa>>(refcon, x, y, in, out);
}

// A draft row in the widest form this processor runs; every form gives the same bits.
template <typename Law, typename Pixel>
PF_Err DraftRow(void *refcon, A_long x, A_long y, Pixel *in, Pixel *out) {
    if (cpuHasAvx2()) return DraftRowIn<Law, Simd::Avx2>(refcon, x, y, in, out);
    return DraftRowIn<Law, Simd::Sse2>(refcon, x, y, in, out);
}

}  // namespace kernels

// ---- The fifteen named kernels --------------------------------------------------------

template <typename Pixel>
PF_Err LinearFogHQ(void *refcon, A_long x, A_long y, Pixel *in, Pixel *out) {
    return kernels::FogRow<kernels::LinearLaw, kernels::HighQualityForm<Pixel>>(refcon, x, y, in, out);
}
template <typename Pixel>
PF_Err LinearFog(void *refcon, A_long x, A_long y, Pixel *in, Pixel *out) {
    return kernels::DraftRow<kernels::LinearLaw>(refcon, x, y, in, out);
}
template <typename Pixel>
PF_Err ExpFogHQ(void *refcon, A_long x, A_long y, Pixel *in, Pixel *out) {
    return kernels::FogRow<kernels::ExpLaw, kernels::HighQualityForm<Pixel>>(refcon, x, y, in, out);
}
template <typename Pixel>
PF_Err ExpFog(void *refcon, A_long x, A_long y, Pixel *in, Pixel *out) {
    return kernels::DraftRow<kernels::ExpLaw>(refcon, x, y, in, out);
}
template <typename Pixel>
PF_Err ExpSquareFogHQ(void *refcon, A_long x, A_long y, Pixel *in, Pixel *out) {
    return kernels::FogRow<kernels::ExpSquareLaw, kernels::HighQualityForm<Pixel>>(refcon, x, y, in, out);
}
template <typename Pixel>
PF_Err ExpSquareFog(void *refcon, A_long x, A_long y, Pixel *in, Pixel *out) {
    return kernels::DraftRow<kernels::ExpSquareLaw>(refcon, x, y, in, out);
}

inline PF_Err LinearFog32(void *refcon, A_long x, A_long y, PF_PixelFloat *in, PF_PixelFloat *out) {
    return kernels::FogRow<kernels::LinearLaw, kernels::FloatForm>(refcon, x, y, in, out);
}
inline PF_Err ExpFog32(void *refcon, A_long x, A_long y, PF_PixelFloat *in, PF_PixelFloat *out) {
    return kernels::FogRow<kernels::ExpLaw, kernels::FloatForm>(refcon, x, y, in, out);
}
inline PF_Err ExpSquareFog32(void *refcon, A_long x, A_long y, PF_PixelFloat *in, PF_PixelFloat *out) {
    return kernels::FogRow<kernels::ExpSquareLaw, kernels::FloatForm>(refcon, x, y, in, out);
}

}  // namespace zaridirode
