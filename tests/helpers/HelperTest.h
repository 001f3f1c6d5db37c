// The helpers loaded as the host loads them: both effects first, then one general plug-in, with
// small fixture projects to run their commands on.
#pragma once

#include "HostTest.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace msv::test {

struct HelperKind {
    const char *file;
    const char *applyText;
    const char *removeText;
    const char *masterName;
    const char *effectFile;   // the effect the helper works with
    const char *effectMatch;  // its match name
    const char *startFailedText;
    bool depth;
};

inline const HelperKind kDepthHelper{"MSV_Depth_Helper",
                                     "Apply Vedev To All Layers",
                                     "Remove Vedev From All Layers",
                                     "Master Vedev Control",
                                     "MSV_Depth",
                                     "MiVa Vedev",
                                     "Error adding the Vedev helper commands. Please check to see if the Vedev plugin "
                                     "is installed.",
                                     true};
inline const HelperKind kFogHelper{"MSV_Zaridirode_Helper",
                                   "Apply Zaridirode To All Layers",
                                   "Remove Zaridirode From All Layers",
                                   "Master Zaridirode Control",
                                   "MSV_Zaridirode",
                                   "MiVa Fog Orlimat",
                                   "Error adding the Fog helper command. Please check to see if the Fog plugin is "
                                   "installed.",
                                   false};

inline void PrintTo(const HelperKind &kind, std::ostream *os) { *os << kind.file; }

class HelperTest : public HostTest {
protected:
    // Loads both effects (or only those named) and then the helper.
    msv::host::GeneralPlugin &start(const HelperKind &kind,
                                    std::vector<std::string> effects = {"MSV_Depth", "MSV_Zaridirode"}) {
        for (const auto &e : effects) host.loadEffect(pluginPath(e));
        return host.loadGeneralPlugin(pluginPath(kind.file));
    }

    msv::host::InstalledEffect *installed(const std::string &matchName) {
        for (auto *e : host.installedEffects()) {
            if (e->matchName() == matchName) return e;
        }
        return nullptr;
    }

    msv::host::Composition &comp(const std::string &name = "Comp 1") {
        msv::host::CompSpec spec;
        spec.name = name;
        spec.width = 320;
        spec.height = 240;
        msv::host::Composition &c = host.project().addComposition(spec);
        host.project().setActiveItem(&c.item());
        return c;
    }

    msv::host::CommandOutcome choose(const std::string &text) { return host.chooseMenuCommand(text); }

    // Layers of a composition that carry an effect with that match name.
    static int instances(msv::host::Layer &layer, const std::string &matchName) {
        int n = 0;
        for (const auto &e : layer.effects()) n += e->installed().matchName() == matchName;
        return n;
    }
};

}  // namespace msv::test
