// The depth kernels' read-only refcon.
#pragma once

#include "CameraDistance.h"
#include "host_api.h"

namespace vedev {

// Filled by the render for one iterate call; the kernels only read it.
struct DepthInfo {
    camera_distance::CameraPlacement camera;
    A_long width;  // output pixels per row
    float minInput;
    float maxInput;
    float minOutput;  // channel units
    float maxOutput;
    A_Matrix4 layerMatrix;
    PF_InData *inData;
    A_long inputWidth;  // pixels in an input row; the kernel never reads past them
};

}  // namespace vedev
