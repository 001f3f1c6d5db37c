/*
 * Sets the host's drawing scale, then sends one draw event to each parameter flagged
 * PF_PUI_CONTROL on every effect of every built layer, collecting each answer and picture in
 * layer, effect and parameter order. A scope guard restores the host's previous scale on every
 * exit.
 */
#include "ControlDrawings.h"

#include <algorithm>
#include <utility>

namespace msv::cli {

std::vector<DrawnControl> drawControls(host::Host &host, const BuiltScene &built, int scale) {
    std::vector<DrawnControl> drawn;
    // The host's own scale comes back however this ends.
    struct ScaleScope {
        host::InterfaceLook &look;
        int old;
        ~ScaleScope() { look.drawScale = old; }
    } scope{host.interfaceLook(), host.interfaceLook().drawScale};
    scope.look.drawScale = scale;
    for (size_t n = 0; n < built.layers.size(); ++n) {
        host::Layer &layer = *built.layers[n];
        for (size_t e = 0; e < layer.effects().size(); ++e) {
            host::EffectInstance &fx = layer.effect(e);
            // Parameter 0 is never sent an event.
            for (PF_ParamIndex i = 1; i < fx.paramCount(); ++i) {
                const PF_ParamDef &def = fx.stream(i).def();
                if (!(def.ui_flags & PF_PUI_CONTROL)) continue;
                host::ControlEvent event;
                event.index = i;
                // A control without a size of its own gets the host's usual frame.
                if (def.ui_width > 0) event.frame.right = def.ui_width;
                if (def.ui_height > 0) event.frame.bottom = def.ui_height;
                // The error is kept even when nothing was drawn; the picture then stays an empty
                // image.
                host::EventResult r = host.sendEvent(fx, event);
                DrawnControl d;
                d.layer = int(n);
                d.layerName = layer.name;
                d.effect = int(e);
                d.effectName = fx.installed().name();
                d.param = i;
                d.err = r.err;
                // The drawing is moved out of the result rather than copied.
                if (r.drawing) d.picture = std::move(r.drawing->picture);
                drawn.push_back(std::move(d));
            }
        }
    }
    return drawn;
}

}  // namespace msv::cli
