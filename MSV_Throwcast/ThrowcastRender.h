// The projection render: the camera, effect-layer and projection-layer matrices from the host,
// the map, the pixel-format decision, the kernel choice and the iterate call.
#pragma once

#include "host_api.h"

namespace throwcast {

// The host's pixel-format code of a world. Hosts of effect API 11 and older cannot be asked:
// there the deep flag decides between 16 and 8 bits. Without "PF World Suite" (the load message is
// written), or when its query fails, the answer is 8 bits.
PF_PixelFormat GetPixelFormat(PF_InData *in_data, PF_OutData *out_data, PF_LayerDef *world);

// Used by the smart render (with its checked-out records and the bit depth it asks for) and the plain
// render command (no bit depth: 0).
PF_Err Render(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_LayerDef *output,
              A_short smartBitDepth = 0);

PF_Err SmartRender(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_LayerDef *output,
                   PF_SmartRenderExtra *extra);

}  // namespace throwcast
