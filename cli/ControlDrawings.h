// The controls that effects draw themselves in the effect controls window (parameters with a
// custom control), drawn by the host as it would draw them there, so a user can see them.
#pragma once

#include "SceneRenderer.h"

#include "msv_host/Host.h"

#include <string>
#include <vector>

namespace msv::cli {

struct DrawnControl {
    int layer = 0;  // position in the scene's layer list, 0 = top
    std::string layerName;
    int effect = 0;  // position in the layer's effect list
    std::string effectName;
    PF_ParamIndex param = 0;
    PF_Err err = PF_Err_NONE;  // what the effect answered the draw event
    host::Image picture;       // 8 bits; `scale` pixels per unit of the control's frame
};

// Sends a draw event to every custom control of every effect of the built scene, with the
// control's own size as its frame, and keeps what was drawn.
std::vector<DrawnControl> drawControls(host::Host &host, const BuiltScene &built, int scale);

}  // namespace msv::cli
