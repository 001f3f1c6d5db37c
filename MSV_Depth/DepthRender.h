// The depth render: parameters and host queries into a DepthInfo, the output levels at the
// output's depth, the kernel choice and the iterate call.
#pragma once

#include "host_api.h"

namespace vedev {

PF_Err Render(PF_InData *in_data, PF_ParamDef *params[], PF_LayerDef *output);

}  // namespace vedev
