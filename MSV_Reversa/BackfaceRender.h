// Frame set-up and render of the back-face effect: the facing test, the search for the Backside
// layer, the output's size and origin, and the pass-through, empty or mirrored render.
#pragma once

#include "host_api.h"

namespace reversa {

// Decides front or back for the frame, records it in the sequence record and, while the back shows,
// sizes and places the output after the Backside layer's source.
PF_Err FrameSetup(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_LayerDef *output);

// Copies the input (front), fills transparent black (back, no layer chosen or no pixels), or draws the
// Backside layer scaled to the output and mirrored as the checkboxes say.
PF_Err Render(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_LayerDef *output);

}  // namespace reversa
