// The camera click, Windows form: a Win32 pop-up menu at the click, answering a command id.
#include "CameraControl.h"

#include <windows.h>

#include <climits>
#include <vector>

namespace throwcast {

namespace {
// Command id k + 1 for item index k: "None" 1, the separator 2, camera n has n + 3.
constexpr UINT_PTR kNoneCommand = 1;
constexpr UINT_PTR kSeparatorCommand = 2;
}  // namespace

PF_Err DoClick(PF_InData *in_data, PF_OutData *, PF_ParamDef *params[], PF_EventExtra *extra) {
    HMENU menu = CreatePopupMenu();
    if (!menu) return PF_Err_OUT_OF_MEMORY;

    PF_Err err = PF_Err_NONE;
    std::vector<A_long> ids = {0, 0};
    AppendMenuA(menu, MF_STRING, kNoneCommand, "None");
    AppendMenuA(menu, MF_SEPARATOR, kSeparatorCommand, "-");
    try {
        UINT_PTR command = kSeparatorCommand + 1;
        err = GatherCameras(in_data, [&](A_long layerId, const char *name) {
            // The command id moves on even when an item cannot be added, so ids stay aligned.
            ids.push_back(layerId);
            AppendMenuA(menu, MF_STRING, command++, name);
            return PF_Err_NONE;
        });
    } catch (A_Err thrown) {
        err = thrown;
    }

    PF_Point global{};
    MSV_ERR(ClickToScreen(in_data, extra, &global));
    if (!err) {
        const POINT at = {global.h, global.v};
        HWND window = WindowFromPoint(at);
        SetForegroundWindow(window);
        const auto answer = static_cast<UINT_PTR>(TrackPopupMenuEx(
            menu, TPM_RETURNCMD | TPM_NONOTIFY, static_cast<int>(at.x), static_cast<int>(at.y), window, nullptr));
        if (answer >= 1 && answer <= ids.size()) {
            ApplyChoice(in_data, params, extra, ids[answer - 1], static_cast<A_long>(answer) - 3);
        }
    }
    DestroyMenu(menu);
    EndMenu();
    return err;
}

}  // namespace throwcast
