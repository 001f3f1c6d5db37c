// An independent model of the projection's row arithmetic: one pixel at a time, each step written out
// as the formulas give it, compiled unoptimised (msv_model_sources) so that every operation rounds as
// written. The row kernels, which evaluate the map a chunk at a time and in wider forms, and the
// plug-in's renders must give exactly these bits.
#pragma once

#include "ProjectionInfo.h"

namespace projection_model {

// Output row y of the kernel with the given sampling and alpha handling, from the refcon's
// projection layer and the effect layer's own row `in`.
template <typename Pixel, bool Bilinear, bool SourceAlpha>
void row(const throwcast::ProjectionInfo &info, A_long y, const Pixel *in, Pixel *out);

}  // namespace projection_model
