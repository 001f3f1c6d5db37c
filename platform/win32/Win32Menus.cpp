// The Win32 menu stand-in: menus are records, tracking a menu answers what the test scripted.
#include <windows.h>

#include "msv_win32/Script.h"

#include <deque>
#include <mutex>

namespace msv::win32 {
namespace {

struct State {
    std::mutex mutex;
    std::deque<MenuRecord> menus;
    UINT_PTR choice = 0;
    bool failCreate = false;
    std::string failAppend;
    int endMenuCalls = 0;
    POINT lastPoint{0, 0};
    HWND foreground = nullptr;
    std::vector<std::string> calls;
};

// Created on first use and kept for the process; reset() restores its defaults instead of
// replacing it.
State &state() {
    static State s;
    return s;
}

// One window lies under every point; its handle is only compared, never used.
HWND theWindow() {
    // The static's address gives a stable, non-null handle that is the same on every call.
    static int window;
    return reinterpret_cast<HWND>(&window);
}

// A linear scan that skips destroyed records, so a destroyed or unknown handle makes the caller
// return FALSE.
MenuRecord *find(State &s, HMENU menu) {
    for (auto &m : s.menus) {
        if (m.handle == menu && !m.destroyed) return &m;
    }
    return nullptr;
}

}  // namespace

void reset() {
    State &s = state();
    std::lock_guard lock(s.mutex);
    // Dropping the records also makes every handle given out earlier unknown to find().
    s.menus.clear();
    s.choice = 0;
    s.failCreate = false;
    s.failAppend.clear();
    s.endMenuCalls = 0;
    s.lastPoint = {0, 0};
    s.foreground = nullptr;
    s.calls.clear();
}

void scriptChoice(UINT_PTR id) {
    std::lock_guard lock(state().mutex);
    state().choice = id;
}
// No item is ever matched with an answer of 0, so 0 always reads as a dismissal.
void scriptDismiss() { scriptChoice(0); }
void failCreate(bool fail) {
    std::lock_guard lock(state().mutex);
    state().failCreate = fail;
}
void failAppendOf(const std::string &text) {
    std::lock_guard lock(state().mutex);
    state().failAppend = text;
}

std::vector<MenuRecord> menus() {
    std::lock_guard lock(state().mutex);
    // The test gets a copy, unaffected by later calls.
    return {state().menus.begin(), state().menus.end()};
}
int liveMenus() {
    std::lock_guard lock(state().mutex);
    int n = 0;
    for (const auto &m : state().menus) n += m.destroyed ? 0 : 1;
    return n;
}
HWND windowUnderPoint() { return theWindow(); }
POINT lastWindowPoint() {
    std::lock_guard lock(state().mutex);
    return state().lastPoint;
}
HWND foregroundWindow() {
    std::lock_guard lock(state().mutex);
    return state().foreground;
}
int endMenuCalls() {
    std::lock_guard lock(state().mutex);
    return state().endMenuCalls;
}
std::vector<std::string> calls() {
    std::lock_guard lock(state().mutex);
    return state().calls;
}

}  // namespace msv::win32

using msv::win32::state;

extern "C" {

HMENU CreatePopupMenu(void) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    s.calls.push_back("CreatePopupMenu");
    if (s.failCreate) return nullptr;
    // Each menu its own handle: the address of its record, which the deque keeps in place.
    s.menus.emplace_back();
    s.menus.back().handle = reinterpret_cast<HMENU>(&s.menus.back());
    return s.menus.back().handle;
}

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    s.calls.push_back("AppendMenuA");
    auto *m = msv::win32::find(s, menu);
    if (!m) return FALSE;
    // Separators and null text are stored as an empty string, so a non-empty failAppend never
    // matches them.
    const std::string t = (flags & MF_SEPARATOR) || !text ? std::string() : std::string(text);
    // An empty failAppend means no append fails; a match fails that one call and stores nothing.
    if (!s.failAppend.empty() && t == s.failAppend) return FALSE;
    m->items.push_back({flags, id, t});
    return TRUE;
}

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS params) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    s.calls.push_back("TrackPopupMenuEx");
    auto *m = msv::win32::find(s, menu);
    if (!m) return FALSE;
    // The count grows with each call, while the other fields keep only the latest call.
    ++m->tracked;
    m->trackFlags = flags;
    m->x = x;
    m->y = y;
    m->owner = owner;
    m->hadParams = params != nullptr;
    // Only an id that one of the menu's string items carries can be picked.
    UINT_PTR answer = 0;
    // For example, with string items 5 and 7: a choice of 7 answers 7, while a choice of 9, or 0,
    // answers 0.
    for (const auto &item : m->items) {
        if (!(item.flags & MF_SEPARATOR) && item.id == s.choice) answer = s.choice;
    }
    // Without TPM_RETURNCMD the result only says whether something was picked; with it, the picked
    // id itself is returned, 0 on dismissal.
    if (!(flags & TPM_RETURNCMD)) return answer != 0;
    return static_cast<BOOL>(answer);
}

HWND WindowFromPoint(POINT point) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    s.calls.push_back("WindowFromPoint");
    // Kept for lastWindowPoint(); every point gets the same window.
    s.lastPoint = point;
    return msv::win32::theWindow();
}

BOOL SetForegroundWindow(HWND window) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    s.calls.push_back("SetForegroundWindow");
    s.foreground = window;
    // A null window is still stored as the foreground, though the call reports failure.
    return window != nullptr;
}

BOOL DestroyMenu(HMENU menu) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    s.calls.push_back("DestroyMenu");
    auto *m = msv::win32::find(s, menu);
    if (!m) return FALSE;
    // The record stays in the deque, so menus() still lists it; a second DestroyMenu on it fails.
    m->destroyed = true;
    return TRUE;
}

BOOL EndMenu(void) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    s.calls.push_back("EndMenu");
    ++s.endMenuCalls;
    return TRUE;
}

}  // extern "C"
