// Layer parameters of effects: the chosen layer, its record in a parameter array, and its pixels at
// check-out during a render.
#pragma once

#include "HostImpl.h"

namespace msv::host {

// The check-out's form: during a render, the chosen layer's pixels at the render's depth and downsample
// (the first check-out renders them, later ones in the same render share them); otherwise no pixels.
PF_Err checkoutLayerParam(HostImpl &h, CommandContext &ctx, PF_ParamIndex index, PF_ParamDef &param);
// Gives back the worlds the render's check-outs made.
void releaseLayerParams(HostImpl &h, RenderSession &session);

}  // namespace msv::host
