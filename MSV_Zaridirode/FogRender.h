// The fog render: parameters and host queries into a FogInfo, the two gamma tables, the
// pixel-format decision, the kernel choice and the iterate call.
#pragma once

#include "FogInfo.h"

namespace zaridirode {

// Used by the smart render (with its checked-out records and the bit depth the host asked for)
// and the plain render command (no bit depth: 0).
PF_Err Render(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_LayerDef *output,
              A_short smartBitDepth = 0);

}  // namespace zaridirode
