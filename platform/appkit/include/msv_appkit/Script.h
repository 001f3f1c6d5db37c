// The test side of the AppKit stand-in (plain C++): what the user does with the next pop-up menu,
// the screen and the system encoding, and what the plug-in made, showed and released.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#define MSV_APPKIT_SCRIPT_API __attribute__((visibility("default")))

namespace msv::appkit {

struct ShownItem {
    std::string title;  // UTF-8
    bool separator = false;
    bool targeted = false;  // has a target
    std::string action;     // selector name
};

struct ShownMenu {
    std::string title;
    std::vector<ShownItem> items;
    long preselected = -1;  // selected index when the click began
    bool enabled = false;
    double frame[4] = {};  // performClickWithFrame: x, y, width, height
    bool inWindowContentView = false;
    double windowRect[4] = {};  // the anchoring window's content rectangle
    unsigned long windowStyle = 0, windowBacking = 0;
    bool windowDeferred = false;
    long answered = -1;  // indexOfSelectedItem once the menu closed
};

MSV_APPKIT_SCRIPT_API void reset();
// The user picks menu index `index` of the next menu; dismissal leaves the selection as it was.
MSV_APPKIT_SCRIPT_API void scriptPick(long index);
MSV_APPKIT_SCRIPT_API void scriptDismiss();
// No main screen when empty.
MSV_APPKIT_SCRIPT_API void setMainScreenHeight(std::optional<double> height);
MSV_APPKIT_SCRIPT_API void setSystemEncoding(std::uint32_t encoding);

MSV_APPKIT_SCRIPT_API std::vector<ShownMenu> shownMenus();
MSV_APPKIT_SCRIPT_API int applicationLoads();
// Objects of the stand-in classes and strings from CFStringCreateWithCString not yet deallocated.
MSV_APPKIT_SCRIPT_API int liveObjects(const std::string &className);
MSV_APPKIT_SCRIPT_API int createdObjects(const std::string &className);
// menuSelect: messages the chosen item sent to its target.
MSV_APPKIT_SCRIPT_API int actionsSent();

}  // namespace msv::appkit
