// The camera control of "Projection Camera": drawn like a pop-up button, and a click that opens
// the camera menu of the platform's own menu service and stores the choice in the record.
#pragma once

#include "host_api.h"

#include <cstddef>
#include <string>
#include <vector>

namespace throwcast {

PF_Err HandleEvent(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_LayerDef *output,
                   PF_EventExtra *extra);

PF_Err getDrawColors(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_EventExtra *extra,
                     DRAWBOT_ColorRGBA *frame, DRAWBOT_ColorRGBA *fill, DRAWBOT_ColorRGBA *highlight,
                     DRAWBOT_ColorRGBA *shadow, DRAWBOT_ColorRGBA *text);
PF_Err getBgColor(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_EventExtra *extra,
                  DRAWBOT_ColorRGBA *color);

// The click's item list: "None", the separator, then every camera layer's name; ids alongside.
struct CameraItems {
    std::vector<std::string> texts;
    std::vector<A_long> ids;
};

// Appends the composition's camera layers in layer order; `add` is called once per camera with its
// id (0 when the id cannot be read) and layer name, and may end the walk with an error of its own.
// The first host error ends the walk and is returned.
template <class Add>
PF_Err GatherCameras(PF_InData *in_data, Add &&add);

// Writes item k's values into parameter 1's record and sets the handled and value-changed flags;
// nothing when the record cannot be locked.
void ApplyChoice(PF_InData *in_data, PF_ParamDef *params[], PF_EventExtra *extra, A_long layerId, A_long index);

// The record's ordinal when it can be read.
bool ReadCameraIndex(PF_InData *in_data, PF_ParamDef *params[], A_long *index);

// The platform's click (CameraMenuWin.cpp or CameraMenuMac.mm).
PF_Err DoClick(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_EventExtra *extra);

// A layer name as the platform's menu shows it, in UTF-16, so that the control draws the text the
// menu shows: at most `units` code units (a surrogate pair is never cut), their number returned.
std::size_t MenuTextToUtf16(const char *name, DRAWBOT_UTF16Char *out, std::size_t units);

// The click point in screen coordinates, through "PF AE App Suite" 6.
PF_Err ClickToScreen(PF_InData *in_data, const PF_EventExtra *extra, PF_Point *global);

}  // namespace throwcast

#include "CameraControlGather.h"
