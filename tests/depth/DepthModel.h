// An independent model of a whole depth render: the render set-up (camera, pixel aspect, output range
// in channel units) and the kernel, one pixel at a time, each step written out as the formulas give
// it. Compiled unoptimised (msv_model_sources), so that every operation rounds as written; the
// plug-in's renders must give exactly these bits.
#pragma once

#include "host_api.h"

namespace depth_model {

// What the host hands the effect for one render: its project's matrices and pixel aspect, the input
// record's downsampling and source origin, and the parameter values of the render's parameter array.
struct Setup {
    A_Matrix4 layerToWorld;     // the layer's layer-to-world matrix, as the layer suite gives it
    A_Ratio pixelAspect{1, 1};  // the composition's
    A_Matrix4 camera;           // the effect camera's matrix (its translation row is the position)
    PF_RationalScale downsampleX{1, 1}, downsampleY{1, 1};
    A_long originX = 0, originY = 0;  // pre-effect source origin
    // Parameters 2 to 7.
    double minInput = 0, maxInput = 10000;
    PF_Fixed minOutput = 0, maxOutput = 0x00010000;
    A_long curve = 1, channels = 3;
};

// The output of a render of `width` × `height` pixels from an input of the same size, into `out` as
// the host supplies it; rows are `inRowBytes` and `outRowBytes` apart.
template <typename Pixel>
void render(const Setup &setup, const Pixel *in, A_long inRowBytes, Pixel *out, A_long outRowBytes, A_long width,
            A_long height);

}  // namespace depth_model
