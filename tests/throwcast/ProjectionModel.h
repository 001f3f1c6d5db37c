// An independent model of the projection's arithmetic: the render's set-up (rays, plane, inverse,
// square-to-quadrilateral map) from the matrices and sizes the host hands the effect, and the row
// kernels one pixel at a time, each step written out as the formulas give it, compiled unoptimised
// (msv_model_sources) so that every operation rounds as written. The row kernels, which evaluate the
// map a chunk at a time and in wider forms, and the plug-in's renders must give exactly these bits.
#pragma once

#include "ProjectionInfo.h"

namespace projection_model {

// What the render's set-up starts from: the chosen camera's camera-to-world matrix, the effect
// layer's and the projection layer's layer-to-world matrices, the output's size, the downsample
// factors, and the host's square-root and absolute-value callbacks.
struct SetupInput {
    A_Matrix4 camera;
    A_Matrix4 layer;
    A_Matrix4 projection;
    A_long outWidth = 0;
    A_long outHeight = 0;
    PF_RationalScale downsampleX{1, 1};
    PF_RationalScale downsampleY{1, 1};
    A_FpLong (*sqrt)(A_FpLong) = nullptr;
    A_FpLong (*fabs)(A_FpLong) = nullptr;
};

struct Setup {
    PF_Err err = PF_Err_NONE;   // 512 when a corner ray runs parallel to the projection plane
    bool pivoted = true;        // false when a column of the projection matrix had no pivot (NaN entries)
    double corners[4][2] = {};  // the hits in the projection layer's own coordinates, around the square
    double warp[9] = {};        // a, d, g, b, e, h, c, f, i
};

// Rays through the frame's corners onto the projection layer's plane, those hits in the layer's own
// coordinates through the inverse of its matrix, and the map from the unit square onto them.
Setup setUp(const SetupInput &in);

// Output row y of the kernel with the given sampling and alpha handling, from the refcon's
// projection layer and the effect layer's own row `in`.
template <typename Pixel, bool Bilinear, bool SourceAlpha>
void row(const throwcast::ProjectionInfo &info, A_long y, const Pixel *in, Pixel *out);

}  // namespace projection_model
