// The projection kernels' read-only refcon, filled by the render for one frame.
#pragma once

#include "host_api.h"

namespace throwcast {

struct ProjectionInfo {
    const void *srcData;  // first pixel of the projection layer's world
    A_long srcStride;     // bytes from one of its rows to the next
    double srcWidth;
    double srcHeight;
    double warp[9];      // square-to-quadrilateral map: a, d, g, b, e, h, c, f, i
    double downsampleX;  // numerator / denominator
    double downsampleY;
    double outHeight;
    A_long outWidth;  // pixels each kernel call writes
    // The effect's input size: the Normal forms read its alpha only inside it, and treat the rest
    // of a larger output as transparent.
    A_long inWidth;
    A_long inHeight;
};

}  // namespace throwcast
