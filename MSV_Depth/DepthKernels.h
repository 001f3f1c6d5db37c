// The depth kernels: four curves (laws) × four ways of writing the level (forms: alpha only,
// alpha and colour, colour only, nothing for a "Channels" value that names none) × two pixel
// types. One row implementation, DepthRow<Law, Form, Pixel>, walks the row: camera distance per
// pixel through the host's square root, clamped to the input range, turned into nearness, shaped
// by the law and written by the form. The law and the form are chosen once per render instead of
// per pixel; every pixel's arithmetic is the same as it ever was.
//
// Included only by the depth effect's render (and by its tests); the instances stay inside the
// plug-in.
#pragma once

#include "CameraDistance.h"
#include "DepthInfo.h"
#include "PixelTraits.h"
#include "VedevParams.h"

#include <cstdint>

namespace vedev {
namespace kernels {

// Truncates toward zero as the processor's conversion does: a value with no 32-bit integer (NaN
// from equal input bounds, or out of range) gives INT32_MIN, whose low 8 and 16 bits are 0.
inline A_long convertToLong(float value) {
    if (!(value >= -2147483648.0f && value < 2147483648.0f)) return INT32_MIN;
    return static_cast<A_long>(value);
}

// Nearest single-precision values to e - 1 and ln 2 (bit patterns 0x3FDBF0A9 and 0x3F317218).
inline constexpr float kEMinusOne = 1.71828187f;
inline constexpr float kLn2 = 0.693147182f;

// ---- Laws: nearness u in [0, 1] to the shaped value --------------------------------------------

struct LinearCurve {
    explicit LinearCurve(const PF_ANSICallbacks &) {}
    float operator()(float u) const { return u; }
};

struct SquaredCurve {
    explicit SquaredCurve(const PF_ANSICallbacks &) {}
    float operator()(float u) const { return u * u; }
};

// ln(u (e - 1) + 1) through the host's logarithm.
struct LogarithmicCurve {
    A_FpLong (*log)(A_FpLong);
    explicit LogarithmicCurve(const PF_ANSICallbacks &ansi) : log(ansi.log) {}
    float operator()(float u) const { return static_cast<float>(log(static_cast<double>(u * kEMinusOne + 1.0f))); }
};

// e^(u ln 2) - 1 through the host's exponential.
struct ExponentialCurve {
    A_FpLong (*exp)(A_FpLong);
    explicit ExponentialCurve(const PF_ANSICallbacks &ansi) : exp(ansi.exp) {}
    float operator()(float u) const { return static_cast<float>(exp(static_cast<double>(u * kLn2)) - 1.0); }
};

// ---- Forms: where the level goes ----------------------------------------------------------------

struct AlphaOnly {
    template <typename Pixel, typename Channel>
    static void write(const Pixel &src, Pixel &dst, Channel g) {
        dst.alpha = g;
        dst.red = src.red;
        dst.green = src.green;
        dst.blue = src.blue;
    }
};

struct AlphaRgb {
    template <typename Pixel, typename Channel>
    static void write(const Pixel &, Pixel &dst, Channel g) {
        dst.alpha = g;
        dst.red = g;
        dst.green = g;
        dst.blue = g;
    }
};

struct RgbOnly {
    template <typename Pixel, typename Channel>
    static void write(const Pixel &src, Pixel &dst, Channel g) {
        dst.alpha = src.alpha;
        dst.red = g;
        dst.green = g;
        dst.blue = g;
    }
};

// A "Channels" value that names no choice leaves the output pixel as the host handed it.
struct NoChannels {
    template <typename Pixel, typename Channel>
    static void write(const Pixel &, Pixel &, Channel) {}
};

// ---- The row ------------------------------------------------------------------------------------

template <typename Law, typename Form, typename Pixel>
PF_Err DepthRow(void *refcon, A_long /*x*/, A_long y, Pixel *in, Pixel *out) {
    using Channel = typename PixelTraits<Pixel>::Channel;
    const DepthInfo &info = *static_cast<const DepthInfo *>(refcon);
    const PF_InData &inData = *info.inData;
    const Law law(inData.utils->ansi);

    const camera_distance::MatrixF m = camera_distance::narrow(info.layerMatrix);
    const float r = 1.0f / (info.maxInput - info.minInput);
    const float outputSpan = info.maxOutput - info.minOutput;

    // Downsample scales in floating point, each formed once per call.
    const float sx = static_cast<float>(inData.downsample_x.den) / static_cast<float>(inData.downsample_x.num);
    const float sy = static_cast<float>(inData.downsample_y.den) / static_cast<float>(inData.downsample_y.num);
    const float ox = static_cast<float>(inData.pre_effect_source_origin_x);
    const float Y = (static_cast<float>(y) - static_cast<float>(inData.pre_effect_source_origin_y)) * sy;
    const camera_distance::PointF yTerms = camera_distance::rowTerms(m, Y);

    // Pixels past the end of a narrower input row read as transparent black: the depth level is
    // still written, and "Alpha Only" / "RGB" keep zero colour or zero alpha there.
    const A_long readable = in ? info.inputWidth : 0;
    const Pixel none{};

    // The counter is an integer so that the loop ends for any width; its float copy is exact for
    // every width a layer can have (below 2^24).
    for (A_long index = 0; index < info.width; ++index) {
        const float i = static_cast<float>(index);
        const float X = (i - ox) * sx;
        const camera_distance::PointF p = camera_distance::worldPoint(m, yTerms, X);
        const float d = camera_distance::hostDistance(&inData, camera_distance::squaredDistance(info.camera, p));

        float c = d;
        if (info.minInput > d) {
            c = info.minInput;
        } else if (d > info.maxInput) {
            c = info.maxInput;
        }
        const float t = (c - info.minInput) * r;
        const float v = law(1.0f - t);

        const Channel g = static_cast<Channel>(convertToLong(v * outputSpan + info.minOutput));
        Form::write(index < readable ? in[index] : none, out[index], g);
    }
    return PF_Err_NONE;
}

}  // namespace kernels

// ---- The kernel choice --------------------------------------------------------------------------

// The kernel for a curve and a channel choice; a curve value that is not one of the four is
// linear, a channel value that is not one of the three writes nothing.
template <typename Pixel>
using DepthKernel = PF_Err (*)(void *, A_long, A_long, Pixel *, Pixel *);

template <typename Law, typename Pixel>
DepthKernel<Pixel> byChannels(A_long channels) {
    switch (channels) {
    case kChannelsAlphaOnly: return kernels::DepthRow<Law, kernels::AlphaOnly, Pixel>;
    case kChannelsAlphaRgb: return kernels::DepthRow<Law, kernels::AlphaRgb, Pixel>;
    case kChannelsRgb: return kernels::DepthRow<Law, kernels::RgbOnly, Pixel>;
    default: return kernels::DepthRow<Law, kernels::NoChannels, Pixel>;
    }
}

template <typename Pixel>
DepthKernel<Pixel> chooseKernel(A_long curve, A_long channels) {
    switch (curve) {
    case kCurveSquared: return byChannels<kernels::SquaredCurve, Pixel>(channels);
    case kCurveLogarithmic: return byChannels<kernels::LogarithmicCurve, Pixel>(channels);
    case kCurveExponential: return byChannels<kernels::ExponentialCurve, Pixel>(channels);
    default: return byChannels<kernels::LinearCurve, Pixel>(channels);
    }
}

}  // namespace vedev
