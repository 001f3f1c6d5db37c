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

// The pop-up menu of one click: once created, it is destroyed and any menu mode ended on every way
// out, an exception from the camera walk (a suite missing, memory running out) included.
class PopupMenu {
public:
    PopupMenu() : menu_(CreatePopupMenu()) {}
    ~PopupMenu() {
        if (!menu_) return;
        DestroyMenu(menu_);
        EndMenu();
    }
    PopupMenu(const PopupMenu &) = delete;
    PopupMenu &operator=(const PopupMenu &) = delete;

    HMENU get() const { return menu_; }

private:
    HMENU menu_;
};
}  // namespace

// Windows shows a name in its ANSI code page (1252 here): from 0x80 to 0x9F the code page's own
// characters, its other bytes their own code points.
std::size_t MenuTextToUtf16(const char *name, DRAWBOT_UTF16Char *out, std::size_t units) {
    static const DRAWBOT_UTF16Char k80[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                              0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                              0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                              0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    std::size_t n = 0;
    for (const auto *p = reinterpret_cast<const unsigned char *>(name); *p && n < units; ++p) {
        out[n++] = (*p >= 0x80 && *p < 0xA0) ? k80[*p - 0x80] : static_cast<DRAWBOT_UTF16Char>(*p);
    }
    return n;
}

PF_Err DoClick(PF_InData *in_data, PF_OutData *, PF_ParamDef *params[], PF_EventExtra *extra) {
    const PopupMenu popup;
    HMENU menu = popup.get();
    if (!menu) return PF_Err_OUT_OF_MEMORY;

    std::vector<A_long> ids = {0, 0};
    AppendMenuA(menu, MF_STRING, kNoneCommand, "None");
    AppendMenuA(menu, MF_SEPARATOR, kSeparatorCommand, "-");
    UINT_PTR command = kSeparatorCommand + 1;
    PF_Err err = GatherCameras(in_data, [&](A_long layerId, const char *name) {
        // The command id moves on even when an item cannot be added, so ids stay aligned.
        ids.push_back(layerId);
        AppendMenuA(menu, MF_STRING, command++, name);
        return PF_Err_NONE;
    });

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
    return err;
}

}  // namespace throwcast
