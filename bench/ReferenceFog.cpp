/*
 * Computes the fog for each pixel in double precision. referenceDistance carries an output pixel
 * through the downsample and the layer matrix into the world and measures its distance to the
 * camera. referenceVisibility turns that distance into the share of the pixel's own colour that is
 * kept, under the chosen law. fogRow then blends with the fog colour in linear light. The three
 * referenceFogRow overloads only forward to that one template, and Channel gives each pixel type
 * its range and whether results are rounded.
 */
#include "ReferenceFog.h"

#include <algorithm>
#include <cmath>

namespace msv::bench {

namespace {

// Channel range of each pixel type; float channels are taken as they are.
template <typename Pixel>
struct Channel;
template <>
struct Channel<PF_Pixel> {
    using Type = A_u_char;
    static constexpr double kMax = PF_MAX_CHAN8;
    static constexpr bool kRound = true;
};
template <>
struct Channel<PF_Pixel16> {
    using Type = A_u_short;
    static constexpr double kMax = PF_MAX_CHAN16;
    static constexpr bool kRound = true;
};
template <>
struct Channel<PF_PixelFloat> {
    using Type = PF_FpShort;
    static constexpr double kMax = 1.0;
    static constexpr bool kRound = false;
};

// For 8 and 16 bits the value is scaled, offset by 0.5, clamped and truncated, which rounds it to
// the nearest step. For example, 0.5 at 8 bits gives 0.5*255+0.5 = 128. Float results are stored
// without a clamp.
template <typename Pixel>
typename Channel<Pixel>::Type toChannel(double value) {
    using C = Channel<Pixel>;
    if constexpr (C::kRound) {
        const double scaled = std::clamp(value * C::kMax + 0.5, 0.0, C::kMax);
        return static_cast<typename C::Type>(scaled);
    } else {
        return static_cast<typename C::Type>(value);
    }
}

template <typename Pixel>
void fogRow(const ReferenceFog &fog, int y, int width, const Pixel *in, Pixel *out) {
    using C = Channel<Pixel>;
    // The fog colour is always 8-bit, whatever the pixel depth, so it is divided by 255 and taken
    // to linear light once per row.
    const double fogLinear[3] = {std::pow(fog.color.red / 255.0, fog.gamma),
                                 std::pow(fog.color.green / 255.0, fog.gamma),
                                 std::pow(fog.color.blue / 255.0, fog.gamma)};
    for (int i = 0; i < width; ++i) {
        const double v = referenceVisibility(fog, referenceDistance(fog, i, y));
        const double own[3] = {in[i].red / C::kMax, in[i].green / C::kMax, in[i].blue / C::kMax};
        double result[3];
        for (int c = 0; c < 3; ++c) {
            // At v = 1 the pixel's own colour is kept; at v = 0 the pixel becomes the fog colour.
            const double blended = fogLinear[c] * (1.0 - v) + std::pow(own[c], fog.gamma) * v;
            result[c] = std::pow(blended, 1.0 / fog.gamma);
        }
        // Alpha is copied through and takes no part in the blend.
        out[i].alpha = in[i].alpha;
        out[i].red = toChannel<Pixel>(result[0]);
        out[i].green = toChannel<Pixel>(result[1]);
        out[i].blue = toChannel<Pixel>(result[2]);
    }
}

}  // namespace

double referenceDistance(const ReferenceFog &fog, int i, int y) {
    // Output offsets from the origin are scaled by den/num back to full resolution. For example, a
    // downsample of 1/2 with i - originX = 10 gives x = 20.
    const double x = double(i - fog.originX) * fog.downsampleX.den / fog.downsampleX.num;
    const double yy = double(y - fog.originY) * fog.downsampleY.den / fog.downsampleY.num;
    const auto &m = fog.layerMatrix.mat;
    // With row vectors, the point is multiplied by the matrix on the right, so the translation
    // comes from row 3.
    const double px = x * m[0][0] + yy * m[1][0] + m[3][0];
    const double py = x * m[0][1] + yy * m[1][1] + m[3][1];
    const double pz = x * m[0][2] + yy * m[1][2] + m[3][2];
    // x is measured stretched by the pixel aspect ratio, for the camera and the pixel alike.
    const double dx = fog.pixelAspect * (fog.camera[0] - px);
    const double dy = fog.camera[1] - py;
    const double dz = fog.camera[2] - pz;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double referenceVisibility(const ReferenceFog &fog, double d) {
    double v = 1.0;
    switch (fog.law) {
    // With start 0 and end 1000, d = 250 gives 0.75. Distances outside start..end give values
    // outside [0, 1], which the final clamp removes.
    case FogLaw::Linear: v = (fog.end - d) / (fog.end - fog.start); break;
    case FogLaw::Exponential:
        // Before start, visibility stays 1. Past end, the distance is capped, so visibility stops
        // falling. With start 0 and density 0.0025, d = 400 gives exp(-1) ≈ 0.37.
        if (d >= fog.start) v = std::exp(-(std::min(fog.end, d) - fog.start) * fog.density);
        break;
    case FogLaw::ExponentialSquared:
        if (d >= fog.start) {
            // Uses the same capped distance, squared after scaling. With start 0 and density
            // 0.0025, d = 200 gives t = 0.5 and exp(-0.25) ≈ 0.78.
            const double t = (std::min(fog.end, d) - fog.start) * fog.density;
            v = std::exp(-t * t);
        }
        break;
    }
    return std::clamp(v, 0.0, 1.0);
}

void referenceFogRow(const ReferenceFog &fog, int y, int width, const PF_Pixel *in, PF_Pixel *out) {
    fogRow(fog, y, width, in, out);
}
void referenceFogRow(const ReferenceFog &fog, int y, int width, const PF_Pixel16 *in, PF_Pixel16 *out) {
    fogRow(fog, y, width, in, out);
}
void referenceFogRow(const ReferenceFog &fog, int y, int width, const PF_PixelFloat *in, PF_PixelFloat *out) {
    fogRow(fog, y, width, in, out);
}

}  // namespace msv::bench
