// Any text as a scene file, against an effect list with a slider, a popup and a colour.
#include "Scene.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::vector<msv::cli::EffectInfo> effects = [] {
        msv::cli::EffectInfo fog;
        fog.name = "Zaridirode";
        fog.params.push_back({"Start", 3, PF_Param_FLOAT_SLIDER, -1e6, 1e6, {}});
        fog.params.push_back({"Rolloff", 5, PF_Param_POPUP, 0, 0, {"Linear", "Exponential"}});
        fog.params.push_back({"Color", 2, PF_Param_COLOR, 0, 0, {}});
        return std::vector<msv::cli::EffectInfo>{fog};
    }();
    try {
        (void)msv::cli::parseScene(std::string(reinterpret_cast<const char *>(data), size), "fuzz.json", "/nonexistent",
                                   effects);
    } catch (const msv::cli::SceneError &) {
    }
    return 0;
}
