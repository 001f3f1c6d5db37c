// Project edits the host records for undo, and the project as text.
#include "HostImpl.h"

#include <algorithm>
#include <memory>
#include <sstream>

namespace msv::host {

// ---- Undoable structure edits -------------------------------------------------------------------

void HostImpl::recordRemoval(EffectInstance &applied) {
    // The edit holds only the instance's address, so it removes the effect only while the project
    // still counts that address as live; an instance that was deleted in the meantime is skipped
    // rather than touched.
    project.recordEdit([this, e = &applied] {
        if (project.isLive(e)) remove(*e);
    });
}

// Finds the instance in its layer's list by address and does nothing if it is not there, so
// deleting twice is harmless.
void HostImpl::deleteUndoably(EffectInstance &instance) {
    Layer &layer = instance.layer();
    auto &list = layer.effectList();
    auto it = std::find_if(list.begin(), list.end(), [&](const auto &p) { return p.get() == &instance; });
    if (it == list.end()) return;
    // The position is kept so that undo can put the effect back where it was in the layer's order.
    const auto index = static_cast<std::size_t>(it - list.begin());
    // Setdown runs first, while the instance is still in its layer's list and still live.
    run(instance.installed(), PF_Cmd_SEQUENCE_SETDOWN, &instance, nullptr, {});
    // Forgetting the instance and each of its streams makes any recorded edit that holds these
    // addresses see them as not live and skip them.
    project.forget(&instance);
    for (auto &s : instance.streams()) project.forget(s.get());
    // Ownership moves out of the list into a shared holder, so the instance outlives the erase;
    // the recorded edit then owns it.
    auto held = std::make_shared<std::unique_ptr<EffectInstance>>(std::move(list[index]));
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    // With no undo depth nothing is recorded, so the holder dies on return and the instance is
    // destroyed with it.
    if (project.undoDepth() == 0) return;
    project.recordEdit([this, held, l = &layer, index] {
        // An emptied holder (the edit already ran) or a layer that is no longer live leaves the
        // edit without effect.
        if (!*held || !project.isLive(l)) return;
        // The reference is taken before the move, because afterwards the holder is null.
        EffectInstance &e = **held;
        auto &effects = l->effectList();
        // The index is clamped to the current list length: an effect deleted at index 3 from a
        // layer that now has 2 effects goes back at index 2, the end.
        effects.insert(effects.begin() + static_cast<std::ptrdiff_t>(std::min(index, effects.size())),
                       std::move(*held));
        // The instance and its streams are marked live again so edits recorded against them apply
        // once more; setup runs only after it is back in the list.
        project.markLive(&e);
        for (auto &s : e.streams()) project.markLive(s.get());
        run(e.installed(), PF_Cmd_SEQUENCE_SETUP, &e, nullptr, {});
    });
}

// The layer is detached whole into a taken-layer value; undo puts it back only if its composition
// is still live, and with no undo depth the taken layer is dropped on return.
void HostImpl::deleteUndoably(Layer &layer) {
    Composition &comp = layer.comp();
    auto held = std::make_shared<Composition::TakenLayer>(comp.takeLayer(layer));
    if (project.undoDepth() == 0) return;
    project.recordEdit([this, held, c = &comp] {
        if (project.isLive(c)) c->putBack(std::move(*held));
    });
}

// Undoing an added layer detaches it again and discards what takeLayer returns.
void HostImpl::recordRemoval(Layer &added) {
    project.recordEdit([this, l = &added] {
        if (project.isLive(l)) l->comp().takeLayer(*l);
    });
}

// Undoing an added composition takes it out of the project, but only if it is still live.
void HostImpl::recordRemoval(Composition &added) {
    project.recordEdit([this, c = &added] {
        if (project.isLive(c)) project.takeComposition(*c);
    });
}

// ---- Description ------------------------------------------------------------------------------

std::string describeProject(const Project &project) {
    std::ostringstream out;
    // Seventeen significant digits let every double be read back exactly from the text.
    out.precision(17);
    // Gives a layer's 1-based position in the composition, or 0 for a null pointer or a layer the
    // composition lacks, so the output names layers by position rather than by address.
    const auto indexOf = [](const Composition &c, const Layer *l) {
        for (int i = 1; i <= c.layerCount(); ++i) {
            if (&const_cast<Composition &>(c).layer(i) == l) return i;
        }
        return 0;
    };
    // One line per item; the active item is marked with a trailing word.
    for (const Item *item : project.items()) {
        out << "item " << item->id() << " type " << item->type << " \"" << item->name << "\" " << item->width << "x"
            << item->height << (project.activeItem() == item ? " active" : "") << "\n";
    }
    for (Composition *c : project.compositions()) {
        out << "comp \"" << c->name << "\" item " << c->item().id() << " " << c->width << "x" << c->height << " par "
            << c->pixelAspect.num << "/" << c->pixelAspect.den << " rate " << c->frameRate.num << "/"
            << c->frameRate.den << " duration " << c->duration.value << "/" << c->duration.scale << " now "
            << c->currentTime.value << "/" << c->currentTime.scale << " bg " << c->bgColor.alpha << ","
            << c->bgColor.red << "," << c->bgColor.green << "," << c->bgColor.blue << " selection";
        // The selection is written as layer positions, so a layer that is selected but no longer
        // in the composition shows as 0.
        for (const Layer *l : c->selection) out << " " << indexOf(*c, l);
        out << "\n";
        for (int i = 1; i <= c->layerCount(); ++i) {
            Layer &l = c->layer(i);
            const Transform &t = l.transform;
            // A layer without a source item prints item 0; its parent, too, is written as a
            // position, with 0 meaning none.
            out << "  layer " << i << " id " << l.id() << " \"" << l.name << "\" source \"" << l.sourceName
                << "\" item " << (l.sourceItem() ? l.sourceItem()->id() : 0) << " kind "
                << static_cast<int>(LayerKind(l.kind)) << " 3d " << l.is3D << " video " << l.videoActive << " effects "
                << l.effectsActive << " adjustment " << l.adjustment << " quality " << static_cast<int>(l.quality)
                << " offset " << l.offset.value << "/" << l.offset.scale << " parent " << indexOf(*c, l.parent)
                << " size " << l.width << "x" << l.height << " position " << t.position.x << "," << t.position.y << ","
                << t.position.z << " anchor " << t.anchor.x << "," << t.anchor.y << "," << t.anchor.z << " scale "
                << t.scale.x << "," << t.scale.y << "," << t.scale.z << " orientation " << t.orientation.x << ","
                << t.orientation.y << "," << t.orientation.z << " rotation " << t.rotation.x << "," << t.rotation.y
                << "," << t.rotation.z << " opacity " << t.opacity << "\n";
            for (const auto &e : l.effects()) {
                out << "    effect \"" << e->installed().matchName() << "\"\n";
                // Parameters are listed from 1 up to one less than paramCount(); index 0 is never
                // described.
                for (PF_ParamIndex p = 1; p < e->paramCount(); ++p) {
                    const Stream &s = e->stream(p);
                    out << "      " << p << " \"" << s.name() << "\"";
                    // Only streams that hold a value print one, always as the four four_d
                    // components whatever the stream's type.
                    if (s.hasValue()) {
                        const AEGP_StreamVal v = s.value();
                        out << " value " << v.four_d[0] << "," << v.four_d[1] << "," << v.four_d[2] << ","
                            << v.four_d[3];
                    }
                    out << " expression " << s.expressionEnabled() << " \"" << s.expression() << "\" flags "
                        << s.dynamicFlags() << " ui " << s.uiFlags() << "\n";
                }
            }
        }
    }
    return out.str();
}

}  // namespace msv::host
