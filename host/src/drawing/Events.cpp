// Custom-UI events: the host sends a control its draw and click events (command 15) and, after a
// click that changed the value, keeps it, draws the control again and renders.
#include "HostImpl.h"
#include "drawing/Drawing.h"

namespace msv::host {

// followChange lets a click that changed the value draw the control again and render once. The
// inner call passes false, so it cannot chain.
EventResult HostImpl::event(EffectInstance &instance, const ControlEvent &ev, bool followChange) {
    InstalledEffect &e = instance.installed();
    PF_EventExtra extra{};
    // The window an event belongs to; only its identity matters to the suites.
    static char windowToken;
    extra.contextH = reinterpret_cast<PF_ContextH>(&windowToken);
    extra.e_type = ev.type;
    extra.effect_win.index = ev.index;
    extra.effect_win.area = ev.area;
    extra.effect_win.current_frame = ev.frame;
    if (ev.type == PF_Event_DO_CLICK) {
        extra.u.do_click.screen_point = ev.click;
        extra.u.do_click.num_clicks = 1;
    } else if (ev.type == PF_Event_DRAW) {
        extra.u.draw.update_rect = ev.frame;
    }

    std::unique_ptr<DrawingSession> drawing;
    // Only a draw event gets a session; for a click, setup.drawing stays null.
    if (ev.type == PF_Event_DRAW) drawing = std::make_unique<DrawingSession>(ev.frame, look);

    CommandSetup setup;
    setup.eventContext = extra.contextH;
    setup.drawing = drawing.get();
    const CommandResult r = run(e, PF_Cmd_EVENT, &instance, &extra, setup);

    EventResult result;
    result.err = r.err;
    result.outFlags = extra.evt_out_flags;
    if (drawing) {
        // Objects still live are reported, and they are freed anyway when the session goes out of
        // scope.
        if (!drawing->live.empty()) {
            problem(e.name() + ": EVENT: " + std::to_string(drawing->live.size()) +
                    " drawing object(s) (pens, brushes, fonts, paths) not released");
        }
        drawing->result.picture = drawing->raster.take();
        result.drawing = std::move(drawing->result);
    }
    const auto &params = instance.lastParams();
    // The index is checked against the parameters last used. A negative index casts to a huge size
    // and fails the same check, which leaves valueChanged false.
    if (static_cast<std::size_t>(ev.index) < params.size()) {
        result.valueChanged =
            (params[static_cast<std::size_t>(ev.index)].uu.change_flags & PF_ChangeFlag_CHANGED_VALUE) != 0;
    }
    // The redraw reuses the event as a draw event, and the render after it uses default settings.
    if (followChange && ev.type == PF_Event_DO_CLICK && result.valueChanged) {
        ControlEvent redraw = ev;
        redraw.type = PF_Event_DRAW;
        EventResult drawn = event(instance, redraw, false);
        result.redrawErr = drawn.err;
        result.redraw = std::move(drawn.drawing);
        result.renderErr = render(instance, RenderSettings{}, false).err;
    }
    return result;
}

EventResult Host::sendEvent(EffectInstance &instance, const ControlEvent &event) {
    return impl_->event(instance, event, true);
}

InterfaceLook &Host::interfaceLook() { return impl_->look; }

}  // namespace msv::host
