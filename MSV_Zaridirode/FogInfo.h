// The fog kernels' read-only refcon.
#pragma once

#include "CameraDistance.h"
#include "ZaridirodeParams.h"
#include "host_api.h"

namespace zaridirode {

// Built on the stack of Render for one render; the kernels only read it.
struct FogInfo {
    PF_Pixel color;
    camera_distance::CameraPlacement camera;
    A_long width;  // output width: pixels per kernel call
    float start;
    float end;
    float density;  // "Density" / 1000
    A_Matrix4 layerMatrix;
    float gamma;
    const float *toLinear;
    const void *fromLinear;  // A_u_short entries (8.8) for 8-bit output, A_u_long (16.16) for 16-bit
    PF_InData *inData;
    // The input image's size: a kernel reads at most inputWidth pixels of an input row, and
    // none at all of a row at or below inputHeight.
    A_long inputWidth;
    A_long inputHeight;
};

}  // namespace zaridirode
