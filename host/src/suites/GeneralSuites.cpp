// The suites through which general plug-ins edit the project: layers, compositions, selection
// collections, menu commands and hook registration. Every edit made inside an undo group is
// recorded (project/ProjectEdits.cpp) so that undo restores the project exactly.
#include "general/GeneralPlugins.h"
#include "suites/Lookup.h"
#include "suites/SuiteTables.h"
#include "suites/Thunk.h"

#include <cmath>

namespace msv::host {

namespace impl {

// ---- Layer ---------------------------------------------------------------------------------------

A_Err AEGP_GetLayerCurrentTime(HostImpl &h, AEGP_LayerH layer, AEGP_LTimeMode mode, A_Time *time) {
    Layer *l = layerOf(h, layer, "AEGP_GetLayerCurrentTime");
    if (!l || missing(h, time, "AEGP_GetLayerCurrentTime")) return A_Err_PARAMETER;
    // Both modes start from the composition's current time.
    const A_Time now = l->comp().currentTime;
    if (mode == AEGP_LTimeMode_CompTime) {
        *time = now;
        return A_Err_NONE;
    }
    // Only the composition and layer modes are accepted. In layer mode the layer's offset is
    // turned into seconds (zero when its scale is 0), then subtracted in the current time's scale
    // and rounded with lround. For example, now {48, 24} with offset {1, 1} gives 48 - 24 = 24, so
    // the result is {24, 24}.
    if (mode != AEGP_LTimeMode_LayerTime) return A_Err_PARAMETER;
    // Layer time counts from the layer's start; both are expressed in the composition time's scale.
    const double offset = l->offset.scale ? double(l->offset.value) / l->offset.scale : 0.0;
    *time = {static_cast<A_long>(std::lround(now.value - offset * now.scale)), now.scale};
    return A_Err_NONE;
}

A_Err AEGP_SetLayerOffset(HostImpl &h, AEGP_LayerH layer, const A_Time *offset) {
    Layer *l = layerOf(h, layer, "AEGP_SetLayerOffset");
    if (!l || missing(h, offset, "AEGP_SetLayerOffset")) return A_Err_PARAMETER;
    // A zero scale is refused, so a stored offset always has a non-zero scale when it is set here.
    if (offset->scale == 0) return A_Err_PARAMETER;
    // The undo step is recorded before the change and holds the old offset. It restores that
    // offset only if the layer is still live, since the layer may be deleted after this edit.
    h.project.recordEdit([&project = h.project, l, before = l->offset] {
        if (project.isLive(l)) l->offset = before;
    });
    l->offset = *offset;
    return A_Err_NONE;
}

A_Err AEGP_GetLayerQuality(HostImpl &h, AEGP_LayerH layer, AEGP_LayerQuality *quality) {
    Layer *l = layerOf(h, layer, "AEGP_GetLayerQuality");
    if (!l || missing(h, quality, "AEGP_GetLayerQuality")) return A_Err_PARAMETER;
    *quality = static_cast<AEGP_LayerQuality>(l->quality);
    return A_Err_NONE;
}

A_Err AEGP_SetLayerQuality(HostImpl &h, AEGP_LayerH layer, AEGP_LayerQuality quality) {
    Layer *l = layerOf(h, layer, "AEGP_SetLayerQuality");
    if (!l) return A_Err_PARAMETER;
    // The quality must lie within the API's range from wireframe to best.
    if (quality < AEGP_LayerQual_WIREFRAME || quality > AEGP_LayerQual_BEST) return A_Err_PARAMETER;
    // Same pattern: keep the old quality, and restore it on undo only while the layer is live.
    h.project.recordEdit([&project = h.project, l, before = l->quality] {
        if (project.isLive(l)) l->quality = before;
    });
    l->quality = static_cast<LayerQuality>(quality);
    return A_Err_NONE;
}

A_Err AEGP_DeleteLayer(HostImpl &h, AEGP_LayerH layer) {
    Layer *l = layerOf(h, layer, "AEGP_DeleteLayer");
    if (!l) return A_Err_PARAMETER;
    // Deletion goes through deleteUndoably, so undo can restore the layer.
    h.deleteUndoably(*l);
    return A_Err_NONE;
}

A_Err AEGP_IsAddLayerValid(HostImpl &h, AEGP_ItemH item, AEGP_CompH comp, A_Boolean *valid) {
    Item *i = itemOf(h, item, "AEGP_IsAddLayerValid");
    Composition *c = compOf(h, comp, "AEGP_IsAddLayerValid");
    // Both handles are resolved before the test, so each bad handle reports its own problem.
    if (!i || !c || missing(h, valid, "AEGP_IsAddLayerValid")) return A_Err_PARAMETER;
    *valid = h.project.canAddItem(*i, *c);
    return A_Err_NONE;
}

A_Err AEGP_AddLayer(HostImpl &h, AEGP_ItemH item, AEGP_CompH comp, AEGP_LayerH *added) {
    Item *i = itemOf(h, item, "AEGP_AddLayer");
    Composition *c = compOf(h, comp, "AEGP_AddLayer");
    if (!i || !c || missing(h, added, "AEGP_AddLayer")) return A_Err_PARAMETER;
    *added = nullptr;
    // This is the same canAddItem test that AEGP_IsAddLayerValid answers with, so the two calls
    // agree. On failure the output stays null.
    if (!h.project.canAddItem(*i, *c)) return A_Err_PARAMETER;
    Layer &l = c->addItemLayer(*i);
    // The new layer is recorded for removal, so undo takes it out again.
    h.recordRemoval(l);
    *added = reinterpret_cast<AEGP_LayerH>(&l);
    return A_Err_NONE;
}

// ---- Comp ----------------------------------------------------------------------------------------

A_Err AEGP_CreateNullInComp(HostImpl &h, const A_char *name, AEGP_CompH comp, const A_Time *duration,
                            AEGP_LayerH *made) {
    Composition *c = compOf(h, comp, "AEGP_CreateNullInComp");
    if (!c || missing(h, made, "AEGP_CreateNullInComp") || missing(h, name, "AEGP_CreateNullInComp") ||
        missing(h, duration, "AEGP_CreateNullInComp")) {
        return A_Err_PARAMETER;
    }
    *made = nullptr;
    // The null's source carries the name; the layer has none of its own and shows its source's.
    LayerSpec spec;
    spec.kind = LayerKind::Null;
    spec.sourceName = name;
    // The new null layer is made from the spec.
    Layer &l = c->addLayer(spec);
    // Undo takes the null out and its source with it.
    h.project.recordEdit([&project = h.project, layer = &l, item = l.sourceItem()] {
        // Undo pulls the layer from its composition only while it is still live. It then removes
        // the source item whenever there is one.
        if (project.isLive(layer)) layer->comp().takeLayer(*layer);
        if (item) project.removeItem(*item);
    });
    *made = reinterpret_cast<AEGP_LayerH>(&l);
    return A_Err_NONE;
}

A_Err AEGP_SetSelection(HostImpl &h, AEGP_CompH comp, AEGP_Collection2H collection) {
    Composition *c = compOf(h, comp, "AEGP_SetSelection");
    CollectionRecord *r = h.general->collections.find(collection, "AEGP_SetSelection");
    if (!c || !r) return A_Err_PARAMETER;
    // The whole selection is checked before anything changes. Any item that is not a layer, is not
    // live, or belongs to another composition fails the call and leaves the old selection as it
    // was.
    std::vector<Layer *> chosen;
    for (const auto &item : r->items) {
        auto *l = reinterpret_cast<Layer *>(item.u.layer.layerH);
        if (item.type != AEGP_CollectionItemType_LAYER || !h.project.isLive(l) || &l->comp() != c) {
            return A_Err_PARAMETER;
        }
        chosen.push_back(l);
    }
    // Undo restores the earlier selection, leaving out layers that are no longer live. It does
    // nothing if the composition itself is gone.
    h.project.recordEdit([&project = h.project, c, before = c->selection] {
        if (!project.isLive(c)) return;
        c->selection.clear();
        for (Layer *l : before) {
            if (project.isLive(l)) c->selection.push_back(l);
        }
    });
    // The new selection replaces the old one only after the undo step has been recorded.
    c->selection = std::move(chosen);
    return A_Err_NONE;
}

A_Err AEGP_DuplicateComp(HostImpl &h, AEGP_CompH comp, AEGP_CompH *made) {
    Composition *c = compOf(h, comp, "AEGP_DuplicateComp");
    if (!c || missing(h, made, "AEGP_DuplicateComp")) return A_Err_PARAMETER;
    Composition &copy = h.duplicate(*c);
    // The copy is recorded for removal, so undo deletes it again.
    h.recordRemoval(copy);
    *made = reinterpret_cast<AEGP_CompH>(&copy);
    return A_Err_NONE;
}

A_Err AEGP_GetCompFramerate(HostImpl &h, AEGP_CompH comp, A_FpLong *fps) {
    Composition *c = compOf(h, comp, "AEGP_GetCompFramerate");
    if (!c || missing(h, fps, "AEGP_GetCompFramerate")) return A_Err_PARAMETER;
    *fps = c->framesPerSecond();
    return A_Err_NONE;
}

A_Err AEGP_CreateComp(HostImpl &h, AEGP_ItemH parent, const A_char *name, A_long width, A_long height,
                      const A_Ratio *pixelAspect, const A_Time *duration, const A_Ratio *frameRate, AEGP_CompH *made) {
    if (missing(h, made, "AEGP_CreateComp") || missing(h, name, "AEGP_CreateComp") ||
        missing(h, pixelAspect, "AEGP_CreateComp") || missing(h, duration, "AEGP_CreateComp") ||
        missing(h, frameRate, "AEGP_CreateComp")) {
        return A_Err_PARAMETER;
    }
    *made = nullptr;
    if (parent) return A_Err_PARAMETER;  // the project has no folders: only its root
    // Each side must lie between 1 and 30000 inclusive.
    constexpr A_long kMaxSide = 30000;
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return A_Err_PARAMETER;
    // Both numerators must be positive and both denominators non-zero.
    if (pixelAspect->num <= 0 || pixelAspect->den == 0 || frameRate->num <= 0 || frameRate->den == 0) {
        return A_Err_PARAMETER;
    }
    // A zero-length duration is allowed; only a zero scale or a negative value is refused.
    if (duration->scale == 0 || duration->value < 0) return A_Err_PARAMETER;
    CompSpec spec;
    spec.name = name;
    spec.width = width;
    spec.height = height;
    spec.pixelAspect = *pixelAspect;
    spec.frameRate = *frameRate;
    spec.duration = *duration;
    Composition &c = h.project.addComposition(spec);
    // The new composition is recorded for removal, so undo deletes it again.
    h.recordRemoval(c);
    *made = reinterpret_cast<AEGP_CompH>(&c);
    return A_Err_NONE;
}

// ---- Item ----------------------------------------------------------------------------------------

A_Err AEGP_GetItemDuration(HostImpl &h, AEGP_ItemH item, A_Time *duration) {
    Item *i = itemOf(h, item, "AEGP_GetItemDuration");
    // An item that is not a composition reports a duration of zero, as {0, 1}.
    if (!i || missing(h, duration, "AEGP_GetItemDuration")) return A_Err_PARAMETER;
    *duration = i->comp() ? i->comp()->duration : A_Time{0, 1};
    return A_Err_NONE;
}

// ---- Stream -------------------------------------------------------------------------------------

A_Err AEGP_GetEffectNumParamStreams(HostImpl &h, AEGP_EffectRefH effect, A_long *count) {
    EffectInstance *e = instanceOf(h, effect, "AEGP_GetEffectNumParamStreams");
    if (!e || missing(h, count, "AEGP_GetEffectNumParamStreams")) return A_Err_PARAMETER;
    *count = e->paramCount();
    return A_Err_NONE;
}

// ---- Collection ----------------------------------------------------------------------------------

A_Err AEGP_NewCollection(HostImpl &h, AEGP_PluginID, AEGP_Collection2H *collection) {
    if (missing(h, collection, "AEGP_NewCollection")) return A_Err_PARAMETER;
    // The collection records the serial of the running command, or 0 when no command is running.
    CollectionRecord &r = h.general->collections.add(h.current() ? h.current()->serial : 0);
    *collection = reinterpret_cast<AEGP_Collection2H>(&r);
    return A_Err_NONE;
}

A_Err AEGP_DisposeCollection(HostImpl &h, AEGP_Collection2H collection) {
    CollectionRecord *r = h.general->collections.find(collection, "AEGP_DisposeCollection");
    if (!r) return A_Err_PARAMETER;
    // The record is marked disposed and emptied.
    r->disposed = true;
    r->items.clear();
    return A_Err_NONE;
}

A_Err AEGP_GetCollectionNumItems(HostImpl &h, AEGP_Collection2H collection, A_u_long *count) {
    CollectionRecord *r = h.general->collections.find(collection, "AEGP_GetCollectionNumItems");
    if (!r || missing(h, count, "AEGP_GetCollectionNumItems")) return A_Err_PARAMETER;
    *count = static_cast<A_u_long>(r->items.size());
    return A_Err_NONE;
}

A_Err AEGP_GetCollectionItemByIndex(HostImpl &h, AEGP_Collection2H collection, A_u_long index,
                                    AEGP_CollectionItemV2 *item) {
    CollectionRecord *r = h.general->collections.find(collection, "AEGP_GetCollectionItemByIndex");
    if (!r || missing(h, item, "AEGP_GetCollectionItemByIndex")) return A_Err_PARAMETER;
    // Indexes are zero-based, and the index is compared unsigned, so anything at or past the size
    // fails.
    if (index >= r->items.size()) return A_Err_PARAMETER;
    *item = r->items[index];
    return A_Err_NONE;
}

A_Err AEGP_CollectionPushBack(HostImpl &h, AEGP_Collection2H collection, const AEGP_CollectionItemV2 *item) {
    CollectionRecord *r = h.general->collections.find(collection, "AEGP_CollectionPushBack");
    if (!r || missing(h, item, "AEGP_CollectionPushBack")) return A_Err_PARAMETER;
    // Only layer items are accepted, and only when layerOf resolves their handle. The same layer
    // may be pushed more than once.
    if (item->type != AEGP_CollectionItemType_LAYER) return A_Err_PARAMETER;
    if (!layerOf(h, item->u.layer.layerH, "AEGP_CollectionPushBack")) return A_Err_PARAMETER;
    r->items.push_back(*item);
    return A_Err_NONE;
}

// ---- Command -------------------------------------------------------------------------------------

A_Err AEGP_GetUniqueCommand(HostImpl &h, AEGP_Command *command) {
    if (missing(h, command, "AEGP_GetUniqueCommand")) return A_Err_PARAMETER;
    GeneralState &g = *h.general;
    // While zeroIdsLeft is positive, each call hands out 0 and counts it down. After that, ids
    // rise from lastCommand. For example, with zeroIdsLeft 2 and lastCommand 10000, three calls
    // give 0, 0 and 10001.
    if (g.zeroIdsLeft > 0) {
        --g.zeroIdsLeft;
        *command = 0;
        return A_Err_NONE;
    }
    *command = ++g.lastCommand;
    return A_Err_NONE;
}

A_Err AEGP_InsertMenuCommand(HostImpl &h, AEGP_Command command, const A_char *name, AEGP_MenuID menu, A_long after) {
    if (missing(h, name, "AEGP_InsertMenuCommand")) return A_Err_PARAMETER;
    GeneralState &g = *h.general;
    // Only ids the host handed out, each in one place.
    if (command <= 9999 || command > g.lastCommand || g.command(command)) return A_Err_PARAMETER;
    // The menu must lie within the API's range of menu ids.
    if (menu < AEGP_Menu_APPLE || menu > AEGP_Menu_WINDOW) return A_Err_PARAMETER;
    MenuCommand made{command, name, menu, true, g.callingPlugin()};
    // Position within the menu: -1 the bottom, -2 sorted by text, n after the menu's n-th item.
    std::vector<std::size_t> inMenu;
    for (std::size_t i = 0; i < g.commands.size(); ++i) {
        if (g.commands[i].menu == menu) inMenu.push_back(i);
    }
    // The default position is the end of the list, which is the bottom of the menu.
    std::size_t at = g.commands.size();
    // With sorting, the new command goes before the first entry in its menu whose text compares
    // greater, by std::string ordering. For example, with "Alpha" and "Delta" in the menu, "Beta"
    // lands before "Delta". If no entry is greater, it goes to the end.
    if (after == AEGP_MENU_INSERT_SORTED) {
        for (std::size_t i : inMenu) {
            if (g.commands[i].text > made.text) {
                at = i;
                break;
            }
        }
    } else if (after >= 0 && static_cast<std::size_t>(after) < inMenu.size()) {
        // For 0 <= after < count, the command is inserted at the index of the menu's entry number
        // after (zero-based), so it comes just before that entry. For example, with X, Y and Z, an
        // after of 1 places it between X and Y.
        at = inMenu[static_cast<std::size_t>(after)];
    } else if (after != AEGP_MENU_INSERT_AT_BOTTOM && after < 0) {
        // Negative values other than bottom or sorted are refused. A non-negative value at or past
        // the menu's count falls through to the end.
        return A_Err_PARAMETER;
    }
    g.commands.insert(g.commands.begin() + static_cast<std::ptrdiff_t>(at), std::move(made));
    return A_Err_NONE;
}

A_Err AEGP_RemoveMenuCommand(HostImpl &h, AEGP_Command command) {
    GeneralState &g = *h.general;
    auto it = std::find_if(g.commands.begin(), g.commands.end(),
                           [&](const MenuCommand &c) { return c.id == command && c.owner; });
    if (it == g.commands.end()) return A_Err_PARAMETER;
    g.commands.erase(it);
    return A_Err_NONE;
}

A_Err AEGP_SetMenuCommandName(HostImpl &h, AEGP_Command command, const A_char *name) {
    if (missing(h, name, "AEGP_SetMenuCommandName")) return A_Err_PARAMETER;
    MenuCommand *c = h.general->command(command);
    // Renaming also needs the entry to have an owner.
    if (!c || !c->owner) return A_Err_PARAMETER;
    c->text = name;
    return A_Err_NONE;
}

A_Err setEnabled(HostImpl &h, AEGP_Command command, bool on) {
    // Command 0 is never looked up. There is no owner check here, so any placed command can be
    // turned on or off.
    MenuCommand *c = command ? h.general->command(command) : nullptr;
    if (!c) return A_Err_PARAMETER;
    c->enabled = on;
    return A_Err_NONE;
}

A_Err AEGP_EnableCommand(HostImpl &h, AEGP_Command command) { return setEnabled(h, command, true); }
A_Err AEGP_DisableCommand(HostImpl &h, AEGP_Command command) { return setEnabled(h, command, false); }

A_Err AEGP_DoCommand(HostImpl &h, AEGP_Command command) {
    const CommandOutcome out = h.general->run(command);
    // An unknown command is an error. Otherwise the error returned by the run comes back
    // unchanged.
    if (!out.found) return A_Err_PARAMETER;
    return out.err;
}

// ---- Register ------------------------------------------------------------------------------------

GeneralPlugin *registrant(HostImpl &h, AEGP_PluginID id, const void *hook, const char *caller) {
    // Checks the plug-in id first and then the hook, and reports a problem for whichever check
    // fails first.
    GeneralPlugin *p = h.general->byId(id);
    if (!p) {
        h.problem(std::string(caller) + ": unknown plug-in id " + std::to_string(id));
        return nullptr;
    }
    if (!hook) {
        h.problem(std::string(caller) + ": null hook");
        return nullptr;
    }
    return p;
}

A_Err AEGP_RegisterCommandHook(HostImpl &h, AEGP_PluginID id, AEGP_HookPriority priority, AEGP_Command command,
                               AEGP_CommandHook hook, AEGP_CommandRefcon refcon) {
    GeneralPlugin *p = registrant(h, id, reinterpret_cast<const void *>(hook), "AEGP_RegisterCommandHook");
    if (!p) return A_Err_PARAMETER;
    // Only the before and after priorities are accepted.
    if (priority != AEGP_HP_BeforeAE && priority != AEGP_HP_AfterAE) return A_Err_PARAMETER;
    h.general->addCommandHook(*p, priority, command, hook, refcon);
    return A_Err_NONE;
}

A_Err AEGP_RegisterUpdateMenuHook(HostImpl &h, AEGP_PluginID id, AEGP_UpdateMenuHook hook,
                                  AEGP_UpdateMenuRefcon refcon) {
    GeneralPlugin *p = registrant(h, id, reinterpret_cast<const void *>(hook), "AEGP_RegisterUpdateMenuHook");
    if (!p) return A_Err_PARAMETER;
    h.general->addMenuHook(*p, hook, refcon);
    return A_Err_NONE;
}

A_Err AEGP_RegisterDeathHook(HostImpl &h, AEGP_PluginID id, AEGP_DeathHook hook, AEGP_DeathRefcon refcon) {
    GeneralPlugin *p = registrant(h, id, reinterpret_cast<const void *>(hook), "AEGP_RegisterDeathHook");
    if (!p) return A_Err_PARAMETER;
    h.general->addDeathHook(*p, hook, refcon);
    return A_Err_NONE;
}

A_Err AEGP_RegisterIdleHook(HostImpl &h, AEGP_PluginID id, AEGP_IdleHook hook, AEGP_IdleRefcon refcon) {
    GeneralPlugin *p = registrant(h, id, reinterpret_cast<const void *>(hook), "AEGP_RegisterIdleHook");
    if (!p) return A_Err_PARAMETER;
    h.general->addIdleHook(*p, hook, refcon);
    return A_Err_NONE;
}

}  // namespace impl

// The same seven Layer Suite functions fill each version's table.
#define MSV_PROJECT_LAYER_SLOTS(t, v)                          \
    MSV_SLOT(t, kAEGPLayerSuite, v, AEGP_GetLayerCurrentTime); \
    MSV_SLOT(t, kAEGPLayerSuite, v, AEGP_SetLayerOffset);      \
    MSV_SLOT(t, kAEGPLayerSuite, v, AEGP_GetLayerQuality);     \
    MSV_SLOT(t, kAEGPLayerSuite, v, AEGP_SetLayerQuality);     \
    MSV_SLOT(t, kAEGPLayerSuite, v, AEGP_DeleteLayer);         \
    MSV_SLOT(t, kAEGPLayerSuite, v, AEGP_IsAddLayerValid);     \
    MSV_SLOT(t, kAEGPLayerSuite, v, AEGP_AddLayer)

// The same five Comp Suite functions fill each version's table.
#define MSV_PROJECT_COMP_SLOTS(t, v)                       \
    MSV_SLOT(t, kAEGPCompSuite, v, AEGP_CreateNullInComp); \
    MSV_SLOT(t, kAEGPCompSuite, v, AEGP_SetSelection);     \
    MSV_SLOT(t, kAEGPCompSuite, v, AEGP_DuplicateComp);    \
    MSV_SLOT(t, kAEGPCompSuite, v, AEGP_GetCompFramerate); \
    MSV_SLOT(t, kAEGPCompSuite, v, AEGP_CreateComp)

// Several versions of the Layer, Comp, Stream and Item suites share the functions above, each
// version filling its own table.
void fillGeneralSuites(SuiteTables &t) {
    MSV_PROJECT_LAYER_SLOTS(t.LayerSuite5, 5);
    MSV_PROJECT_LAYER_SLOTS(t.LayerSuite8, 8);
    MSV_PROJECT_LAYER_SLOTS(t.LayerSuite10, 10);
    MSV_PROJECT_COMP_SLOTS(t.CompSuite4, 4);
    MSV_PROJECT_COMP_SLOTS(t.CompSuite7, 7);
    MSV_PROJECT_COMP_SLOTS(t.CompSuite9, 9);
    MSV_SLOT(t.StreamSuite4, kAEGPStreamSuite, 4, AEGP_GetEffectNumParamStreams);
    MSV_SLOT(t.StreamSuite7, kAEGPStreamSuite, 7, AEGP_GetEffectNumParamStreams);
    MSV_SLOT(t.StreamSuite8, kAEGPStreamSuite, 8, AEGP_GetEffectNumParamStreams);
    MSV_SLOT(t.StreamSuite9, kAEGPStreamSuite, 9, AEGP_GetEffectNumParamStreams);
    MSV_SLOT(t.ItemSuite3, kAEGPItemSuite, 3, AEGP_GetItemDuration);
    MSV_SLOT(t.ItemSuite6, kAEGPItemSuite, 6, AEGP_GetItemDuration);
    MSV_SLOT(t.ItemSuite11, kAEGPItemSuite, 11, AEGP_GetItemDuration);
    MSV_SLOT(t.CollectionSuite1, kAEGPCollectionSuite, 1, AEGP_NewCollection);
    MSV_SLOT(t.CollectionSuite1, kAEGPCollectionSuite, 1, AEGP_DisposeCollection);
    MSV_SLOT(t.CollectionSuite1, kAEGPCollectionSuite, 1, AEGP_GetCollectionNumItems);
    MSV_SLOT(t.CollectionSuite1, kAEGPCollectionSuite, 1, AEGP_GetCollectionItemByIndex);
    MSV_SLOT(t.CollectionSuite1, kAEGPCollectionSuite, 1, AEGP_CollectionPushBack);
    MSV_SLOT(t.CommandSuite1, kAEGPCommandSuite, 1, AEGP_GetUniqueCommand);
    MSV_SLOT(t.CommandSuite1, kAEGPCommandSuite, 1, AEGP_InsertMenuCommand);
    MSV_SLOT(t.CommandSuite1, kAEGPCommandSuite, 1, AEGP_RemoveMenuCommand);
    MSV_SLOT(t.CommandSuite1, kAEGPCommandSuite, 1, AEGP_SetMenuCommandName);
    MSV_SLOT(t.CommandSuite1, kAEGPCommandSuite, 1, AEGP_EnableCommand);
    MSV_SLOT(t.CommandSuite1, kAEGPCommandSuite, 1, AEGP_DisableCommand);
    MSV_SLOT(t.CommandSuite1, kAEGPCommandSuite, 1, AEGP_DoCommand);
    MSV_SLOT(t.RegisterSuite6, kAEGPRegisterSuite, 6, AEGP_RegisterCommandHook);
    MSV_SLOT(t.RegisterSuite6, kAEGPRegisterSuite, 6, AEGP_RegisterUpdateMenuHook);
    MSV_SLOT(t.RegisterSuite6, kAEGPRegisterSuite, 6, AEGP_RegisterDeathHook);
    MSV_SLOT(t.RegisterSuite6, kAEGPRegisterSuite, 6, AEGP_RegisterIdleHook);
}

}  // namespace msv::host
