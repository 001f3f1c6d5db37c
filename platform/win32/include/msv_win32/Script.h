// The test side of the Win32 menu stand-in: what the user will do with the next menu, and what
// the plug-in created, showed and released.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace msv::win32 {

struct MenuItem {
    UINT flags = 0;
    UINT_PTR id = 0;
    std::string text;  // as the bytes were handed over
};

struct MenuRecord {
    HMENU handle = nullptr;
    std::vector<MenuItem> items;
    bool destroyed = false;
    int tracked = 0;  // TrackPopupMenuEx calls
    UINT trackFlags = 0;
    int x = 0, y = 0;
    HWND owner = nullptr;
    bool hadParams = false;
};

// Back to a clean state: no menus, the user dismisses, every call succeeds.
MSV_WIN32_API void reset();
// The next tracked menu answers this command id (as the user's pick); 0 is a dismissal.
MSV_WIN32_API void scriptChoice(UINT_PTR id);
MSV_WIN32_API void scriptDismiss();
// CreatePopupMenu answers null from now on.
MSV_WIN32_API void failCreate(bool fail);
// AppendMenuA fails for the item whose text is this (empty: none fails).
MSV_WIN32_API void failAppendOf(const std::string &text);

MSV_WIN32_API std::vector<MenuRecord> menus();
MSV_WIN32_API int liveMenus();
// The window WindowFromPoint answers, and the point it was asked about.
MSV_WIN32_API HWND windowUnderPoint();
MSV_WIN32_API POINT lastWindowPoint();
MSV_WIN32_API HWND foregroundWindow();
MSV_WIN32_API int endMenuCalls();
// Every call in order, by name.
MSV_WIN32_API std::vector<std::string> calls();

}  // namespace msv::win32
