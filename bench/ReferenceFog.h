// The fog written the plain way, one pixel at a time in double precision with the C library's
// pow, exp and sqrt: the yardstick the effect's kernels are measured against.
#pragma once

#include "host_api.h"

#include <cstdint>

namespace msv::bench {

enum class FogLaw { Linear = 1, Exponential = 2, ExponentialSquared = 3 };

// Everything a fog render depends on, in the units the effect's parameters use.
struct ReferenceFog {
    FogLaw law = FogLaw::Linear;
    double start = 0.0;
    double end = 1000.0;
    double density = 0.0025;  // per unit of distance: the "Density" parameter divided by 1000
    double gamma = 2.2;
    PF_Pixel color{255, 255, 255, 255};
    A_Matrix4 layerMatrix{};  // layer-to-world, row-vector convention
    double camera[3] = {};    // camera position in the world
    double pixelAspect = 1.0;
    PF_RationalScale downsampleX{1, 1};
    PF_RationalScale downsampleY{1, 1};
    A_long originX = 0;  // pre-effect source origin
    A_long originY = 0;
};

// Visibility (share of the pixel's own colour that stays) at camera distance d.
double referenceVisibility(const ReferenceFog &fog, double d);

// Camera distance of pixel (i, y) of the output.
double referenceDistance(const ReferenceFog &fog, int i, int y);

// Fogs one row of `width` pixels. Colour channels go to linear light through pow(c, gamma),
// are blended with the fog colour and come back through pow(b, 1 / gamma); alpha is kept.
void referenceFogRow(const ReferenceFog &fog, int y, int width, const PF_Pixel *in, PF_Pixel *out);
void referenceFogRow(const ReferenceFog &fog, int y, int width, const PF_Pixel16 *in, PF_Pixel16 *out);
void referenceFogRow(const ReferenceFog &fog, int y, int width, const PF_PixelFloat *in, PF_PixelFloat *out);

}  // namespace msv::bench
