// An independent model of a whole fog render: the render set-up (camera, pixel aspect, text shift,
// gamma tables, kernel choice) and the fifteen kernels, one pixel at a time, each step written out as
// the formulas give it. Compiled unoptimised (msv_model_sources), so that every operation rounds as
// written; the plug-in's renders must give exactly these bits.
#pragma once

#include "host_api.h"

namespace fog_model {

// What the host hands the effect for one render: its project's matrices and pixel aspect, the input
// record's downsampling, source origin and quality, and the parameter values as checked out.
struct Setup {
    A_Matrix4 layerToWorld;  // the layer's layer-to-world matrix, as the layer suite gives it
    bool textLayer = false;
    A_long compWidth = 0, compHeight = 0;
    A_Ratio pixelAspect{1, 1};  // the composition's
    A_Matrix4 camera;           // the effect camera's matrix (its translation row is the position)
    PF_RationalScale downsampleX{1, 1}, downsampleY{1, 1};
    A_long originX = 0, originY = 0;  // pre-effect source origin
    PF_Quality quality = PF_Quality_HI;
    // Parameters 2 to 7.
    PF_Pixel color{255, 255, 255, 255};
    double start = 0, end = 1000;
    A_long rolloff = 1;
    double density = 2.5, gamma = 2.2;
};

// The name of the kernel the set-up picks for a pixel type, e.g. "ExpFogHQ<PF_Pixel16>".
template <typename Pixel>
const char *kernelName(const Setup &setup);

// The output of a render of `width` × `height` pixels from an input of the same size; rows are
// `inRowBytes` and `outRowBytes` apart.
template <typename Pixel>
void render(const Setup &setup, const Pixel *in, A_long inRowBytes, Pixel *out, A_long outRowBytes, A_long width,
            A_long height);

}  // namespace fog_model
