// The projection effect's parameter indices and the fixed values of its controls; the tests
// include it too.
#pragma once

#include "host_api.h"

namespace throwcast {

enum ParamIndex : A_long {
    kParamInput = 0,
    kParamCamera = 1,          // "Projection Camera": arbitrary data, a CameraArb
    kParamLayer = 2,           // "Projection Layer"
    kParamAlpha = 3,           // "Alpha Handling"
    kParamLayerTransform = 4,  // "Projection Layer Transform" group
    kParamLayerPositionX = 5,
    kParamLayerPositionY = 6,
    kParamLayerPositionZ = 7,
    kParamLayerTransformEnd = 8,
    kParamTransform = 9,  // the effect layer's own position
    kParamPositionX = 10,
    kParamPositionY = 11,
    kParamPositionZ = 12,
    kParamTransformEnd = 13,
    kParamCount = 14
};

// "Alpha Handling" values count from 1.
enum : A_long { kAlphaNormal = 1, kAlphaSource = 2 };

// The camera control's size in the effect controls, and its refcon: "TwCs", first character
// in the most significant byte.
inline constexpr A_short kCameraControlWidth = 200;
inline constexpr A_short kCameraControlHeight = 13;
inline constexpr A_u_long kCameraRefcon =
    (A_u_long('T') << 24) | (A_u_long('w') << 16) | (A_u_long('C') << 8) | A_u_long('s');

}  // namespace throwcast
