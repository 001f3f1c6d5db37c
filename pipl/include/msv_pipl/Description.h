// What a deliverable's property list says about it. Each deliverable defines one of these
// once, next to its code; the plug-in's own version and flags come from the same values.
#pragma once

#include <cstdint>

namespace msv::pipl {

struct EffectDescription {
    const char *name;         // display name shown in the Effect menu
    const char *category;     // menu category
    const char *matchName;    // stable name projects use to find the effect
    const char *entryPoint;   // exported entry point, under the "8664" key
    uint16_t interfaceMajor;  // "ePVR": the host's plug-in interface version
    uint16_t interfaceMinor;
    uint16_t specMajor;  // "eSVR": effect API version built against
    uint16_t specMinor;
    uint32_t version;    // "eVER": packed version
    uint32_t outFlags;   // "eGLO"
    uint32_t outFlags2;  // "eGL2"
    uint32_t aeFlags;    // "aeFL"
};

// A general plug-in's list is shorter: kind "AEgx", name, category, "vers" and the entry point.
struct GeneralPluginDescription {
    const char *name;        // "name"
    const char *category;    // "catg"
    uint32_t version;        // "vers"
    const char *entryPoint;  // exported entry point, under the "8664" key
};

}  // namespace msv::pipl
