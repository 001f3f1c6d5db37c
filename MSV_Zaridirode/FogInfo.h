// The fog effect's parameter indices and the kernels' read-only refcon.
#pragma once

#include "host_api.h"

namespace zaridirode {

enum ParamIndex : A_long {
    kParamInput = 0,
    kParamMode = 1,
    kParamColor = 2,
    kParamStart = 3,
    kParamEnd = 4,
    kParamRolloff = 5,
    kParamDensity = 6,
    kParamGamma = 7,
    kParamTransform = 8,
    kParamPositionX = 9,
    kParamPositionY = 10,
    kParamPositionZ = 11,
    kParamTransformEnd = 12,
    kParamCount = 13
};

// Popup values count from 1.
enum : A_long { kModeRegular = 1, kModeHidden = 2 };
enum : A_long { kRolloffLinear = 1, kRolloffExponential = 2, kRolloffExponentialSquared = 3 };

// Built on the stack of Render for one render; the kernels only read it.
struct FogInfo {
    PF_Pixel color;
    float cameraX;  // already multiplied by pixelAspect
    float cameraY;
    float cameraZ;
    A_long width;   // output width: pixels per kernel call
    float start;
    float end;
    float density;  // "Density" / 1000
    A_Matrix4 layerMatrix;
    float gamma;
    const float *toLinear;
    const void *fromLinear;  // A_u_short entries (8.8) for 8-bit output, A_u_long (16.16) for 16-bit
    PF_InData *inData;
    float pixelAspect;
    // The input image's size: a kernel reads at most inputWidth pixels of an input row, and
    // none at all of a row at or below inputHeight.
    A_long inputWidth;
    A_long inputHeight;
};

}  // namespace zaridirode
