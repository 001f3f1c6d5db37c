// The back-face effect's parameters and its sequence record: indexes (equal to the ids stored in
// projects) and the 12-byte record the host saves with each instance. Tests include this header.
#pragma once

#include "host_api.h"

#include <cstddef>
#include <cstdint>

namespace reversa {

enum ParamIndex : PF_ParamIndex {
    kParamInput = 0,
    kParamBacksideLayer,
    kParamFlipHorizontally,
    kParamFlipVertically,
    kParamTransformStart,
    kParamAnchorPointX,
    kParamAnchorPointY,
    kParamAnchorPointZ,
    kParamPositionX,
    kParamPositionY,
    kParamPositionZ,
    kParamScaleX,
    kParamScaleY,
    kParamScaleZ,
    kParamOrientationX,
    kParamOrientationY,
    kParamOrientationZ,
    kParamRotationX,
    kParamRotationY,
    kParamRotationZ,
    kParamTransformEnd,
    kParamCount
};
static_assert(kParamCount == 21, "the input and twenty parameters");

// Kept by the host with each instance and saved in projects byte for byte (little-endian on every
// platform this builds for), so it holds no pointers and needs no flattening.
struct BackfaceSequenceData {
    std::uint8_t front_facing;  // 1: the camera saw the front at the frame last set up
    std::uint8_t padding[3];    // written as zeros, so saved projects hold no stray memory
    std::int32_t backside_par_num;
    std::uint32_t backside_par_den;
};
static_assert(sizeof(BackfaceSequenceData) == 12, "the saved record is 12 bytes");
static_assert(offsetof(BackfaceSequenceData, backside_par_num) == 4, "layout");
static_assert(offsetof(BackfaceSequenceData, backside_par_den) == 8, "layout");

}  // namespace reversa
