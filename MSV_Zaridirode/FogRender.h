// The fog render: parameters and host queries into a FogInfo, the two gamma tables, the
// pixel-format decision, the kernel choice and the iterate call.
#pragma once

#include "FogInfo.h"

namespace zaridirode {

// Used by the smart render (with its checked-out records) and the plain render command.
PF_Err Render(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_LayerDef *output);

// Table sizes: the ToLinearTable has 256 or 32769 floats; the FromLinearTable always has
// 65536 four-byte cells (an 8-bit render fills the first half with 16-bit entries).
inline constexpr A_long kToLinearEntries8 = 256;
inline constexpr A_long kToLinearEntries16 = PF_MAX_CHAN16 + 1;
inline constexpr A_long kFromLinearEntries = 65536;

// Fill the tables through the host's power callback.
void BuildToLinearTable(const PF_InData *in_data, bool deep, float gamma, float *table);
void BuildFromLinearTable(const PF_InData *in_data, bool deep, double gammaParam, void *table);

}  // namespace zaridirode
