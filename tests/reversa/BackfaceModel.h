// An independent model of the back-face effect's own arithmetic: the facing test from the layer's and
// the camera's matrices, the output frame sized after the Backside layer's source, and the mirrored
// source-to-output matrix the render hands the host's world transform. Written out step by step and
// compiled unoptimised (msv_model_sources), so that every operation rounds as written.
#pragma once

#include "host_api.h"

namespace backface_model {

// True when the camera sees the layer's back: the two normals' dot product strictly below 0.
bool backShows(const A_Matrix4 &layer, const A_Matrix4 &camera, A_FpLong (*sqrtFn)(A_FpLong));

struct Frame {
    A_long width, height;
    A_long originX, originY;
};

// The output frame for a Backside source of width x height with pixel aspect `sourceAspect`, at the
// render's downsample, on an effect layer of pixel aspect `layerAspect` whose input image is
// inputWidth x inputHeight.
Frame outputFrame(A_long width, A_long height, A_Ratio sourceAspect, PF_RationalScale downsampleX,
                  PF_RationalScale downsampleY, PF_RationalScale layerAspect, A_long inputWidth, A_long inputHeight);

// The matrix that carries the checked-out Backside image (sourceWidth x sourceHeight) onto the output
// (outWidth x outHeight), mirrored about the output's centre on each flipped axis.
PF_FloatMatrix mirror(A_long sourceWidth, A_long sourceHeight, A_long outWidth, A_long outHeight, bool flipH,
                      bool flipV);

}  // namespace backface_model
