/*
 * Computes a depth render independently of the plug-in. infoOf turns the Setup into float camera
 * position, input bounds and output bounds in channel units. render walks the rows by their byte
 * strides and hands each to row. row maps every pixel through the layer-to-world matrix, measures
 * its distance to the camera and clamps it to the input range. It then shapes the nearness with
 * the curve and writes the level into the channels the mode picks. Each step is a separate float
 * operation with explicit casts, so rounding happens where the formula is written, and only the
 * PF_Pixel and PF_Pixel16 instantiations exist.
 */
#include "DepthModel.h"

#include <cmath>
#include <cstdint>
#include <type_traits>

namespace depth_model {

namespace {

// Picks the 16-bit scaling, where full scale is 32768, over the 8-bit one, where it is 255.
template <typename Pixel>
constexpr bool kSixteen = std::is_same_v<Pixel, PF_Pixel16>;

struct Info {
    float cameraX, cameraY, cameraZ;
    float minInput, maxInput;
    float minOutput, maxOutput;  // in channel units
    float pixelAspect;
};

// An output fraction (16.16 fixed point) in channel units: truncated, reduced to the channel's bits.
template <typename Pixel>
float channelUnits(PF_Fixed value) {
    // 0x1p-16 turns 16.16 fixed point into a fraction: 0x00010000 gives 1.0, so 255 at 8 bits or
    // 32768 at 16. 13107 gives 0.19999695, which truncates to 50 at 8 bits (50.999) and to 6553 at
    // 16 bits (6553.5).
    const float fraction = static_cast<float>(value) * 0x1p-16f;
    if (kSixteen<Pixel>) {
        const float scaled = fraction * 32768.0f;
        const A_long whole = static_cast<A_long>(scaled);
        // Converting to the unsigned channel type wraps the whole value to the channel's width
        // before it becomes a float again.
        return static_cast<float>(static_cast<A_u_short>(whole));
    }
    const float scaled = fraction * 255.0f;
    const A_long whole = static_cast<A_long>(scaled);
    return static_cast<float>(static_cast<A_u_char>(whole));
}

template <typename Pixel>
Info infoOf(const Setup &s) {
    Info info;
    info.minInput = static_cast<float>(s.minInput);
    info.maxInput = static_cast<float>(s.maxInput);
    // The composition's ratio as a float, such as 10/11 or 2/1.
    info.pixelAspect = static_cast<float>(s.pixelAspect.num) / static_cast<float>(s.pixelAspect.den);
    const double aspect = info.pixelAspect;
    // Only X is widened by the aspect, matching row, where the layer point's x is scaled by the
    // same factor before the difference; the position comes from the matrix's translation row.
    info.cameraX = static_cast<float>(aspect * s.camera.mat[3][0]);
    info.cameraY = static_cast<float>(s.camera.mat[3][1]);
    info.cameraZ = static_cast<float>(s.camera.mat[3][2]);
    info.minOutput = channelUnits<Pixel>(s.minOutput);
    info.maxOutput = channelUnits<Pixel>(s.maxOutput);
    return info;
}

// The curve's shaping of the nearness u.
float curved(A_long curve, float u) {
    // Curves 3 and 4 map u = 0 to 0 and u = 1 to about 1, bending in opposite directions; every
    // other value, 1 included, leaves u linear.
    if (curve == 2) return u * u;
    if (curve == 3) {
        const float x = u * 1.71828187f + 1.0f;
        // The logarithm runs in double and is narrowed back to float.
        return static_cast<float>(std::log(static_cast<double>(x)));
    }
    if (curve == 4) {
        const float x = u * 0.693147182f;
        const double e = std::exp(static_cast<double>(x));
        return static_cast<float>(e - 1.0);
    }
    return u;
}

template <typename Pixel>
void row(const Setup &s, const Info &info, A_long y, const Pixel *in, Pixel *out, A_long width) {
    using Channel = decltype(Pixel{}.red);
    const auto &m = s.layerToWorld.mat;
    const float m00 = static_cast<float>(m[0][0]), m01 = static_cast<float>(m[0][1]), m02 = static_cast<float>(m[0][2]);
    const float m10 = static_cast<float>(m[1][0]), m11 = static_cast<float>(m[1][1]), m12 = static_cast<float>(m[1][2]);
    const float m30 = static_cast<float>(m[3][0]), m31 = static_cast<float>(m[3][1]), m32 = static_cast<float>(m[3][2]);
    // Equal input bounds make r infinite, giving the NaN handled below. Inverted bounds make it
    // negative.
    const float r = 1.0f / (info.maxInput - info.minInput);
    const float span = info.maxOutput - info.minOutput;
    // den/num is layer pixels per output pixel: a downsample of 1/2 gives sx = 2.
    const float sx = static_cast<float>(s.downsampleX.den) / static_cast<float>(s.downsampleX.num);
    const float sy = static_cast<float>(s.downsampleY.den) / static_cast<float>(s.downsampleY.num);
    // Rows are measured from the source origin and then scaled, as X is below.
    const float Y = static_cast<float>(y - s.originY) * sy;

    A_long index = 0;
    // i is a float counter, so X is computed from a float, while index addresses the pixel.
    for (float i = 0.0f; i < static_cast<float>(width); i += 1.0f, ++index) {
        const float X = (i - static_cast<float>(s.originX)) * sx;
        // The layer point is (X, Y, 0, 1) times the matrix as rows, so the matrix's z row never
        // contributes.
        const float px = X * m00 + Y * m10 + m30;
        const float py = X * m01 + Y * m11 + m31;
        const float pz = X * m02 + Y * m12 + m32;
        const float dx = info.cameraX - info.pixelAspect * px;
        const float dy = info.cameraY - py;
        const float dz = info.cameraZ - pz;
        const float q = dx * dx + dy * dy + dz * dz;
        const float d = static_cast<float>(std::sqrt(static_cast<double>(q)));

        float c;
        // The minimum test comes first, so with inverted bounds such as 5000 and 2000, d = 3000
        // clamps to 5000 (t = 0, near level), while d = 6000 clamps to 2000 (t = 1, far level).
        if (info.minInput > d) {
            c = info.minInput;
        } else if (d > info.maxInput) {
            c = info.maxInput;
        } else {
            c = d;
        }
        const float t = (c - info.minInput) * r;
        const float u = 1.0f - t;
        const float v = curved(s.curve, u);
        // For example, defaults at 8 bits, linear, d = 2500: t = 0.25, u = 0.75, level 191.25,
        // written as 191.
        const float level = v * span + info.minOutput;
        // Equal input bounds leave the level undefined (0 · ∞): every written channel is 0.
        const A_long g = std::isnan(level) ? 0 : static_cast<A_long>(level);
        const Channel value = static_cast<Channel>(g);

        const Pixel &p = in[index];
        Pixel &o = out[index];
        // Pixel fields are alpha, red, green, blue. Mode 1 puts the level in alpha and keeps the
        // colour, 2 fills all four, and 3 keeps alpha and fills the colour.
        switch (s.channels) {
        case 1: o = Pixel{value, p.red, p.green, p.blue}; break;
        case 2: o = Pixel{value, value, value, value}; break;
        case 3: o = Pixel{p.alpha, value, value, value}; break;
        default: break;  // not written
        }
    }
}

}  // namespace

template <typename Pixel>
void render(const Setup &setup, const Pixel *in, A_long inRowBytes, Pixel *out, A_long outRowBytes, A_long width,
            A_long height) {
    const Info info = infoOf<Pixel>(setup);
    for (A_long y = 0; y < height; ++y) {
        // Rows are addressed by their byte strides, so padding after a row's pixels is skipped.
        const auto *inRow = reinterpret_cast<const Pixel *>(reinterpret_cast<const char *>(in) + y * inRowBytes);
        auto *outRow = reinterpret_cast<Pixel *>(reinterpret_cast<char *>(out) + y * outRowBytes);
        row(setup, info, y, inRow, outRow, width);
    }
}

// Only these two pixel types are built, so they are the only renders that can be linked.
template void render<PF_Pixel>(const Setup &, const PF_Pixel *, A_long, PF_Pixel *, A_long, A_long, A_long);
template void render<PF_Pixel16>(const Setup &, const PF_Pixel16 *, A_long, PF_Pixel16 *, A_long, A_long, A_long);

}  // namespace depth_model
