// The AEGP suites and the effect-side suites, as plug-ins acquire them by name and version.
#include "SuiteLookups.h"
#include "SuiteTables.h"
#include "Thunk.h"

#include <cmath>
#include <cstring>

namespace msv::host {

namespace impl {

// ---- Utility -------------------------------------------------------------------------------------

A_Err AEGP_ReportInfo(HostImpl &h, AEGP_PluginID, const A_char *info) {
    h.project.addReport(info ? info : "");
    return A_Err_NONE;
}

A_Err AEGP_StartQuietErrors(HostImpl &h, AEGP_ErrReportState *state) {
    if (missing(h, state, "AEGP_StartQuietErrors")) return A_Err_PARAMETER;
    // The new nesting depth is written into the caller's state. Two nested starts leave a = 1,
    // then a = 2. The depth itself lives in h.quietDepth and is shared by every caller, and b is
    // always cleared.
    state->a = ++h.quietDepth;
    state->b = 0;
    return A_Err_NONE;
}

A_Err AEGP_EndQuietErrors(HostImpl &h, A_Boolean, AEGP_ErrReportState *state) {
    if (missing(h, state, "AEGP_EndQuietErrors")) return A_Err_PARAMETER;
    // An end with no open start is reported rather than taking the shared depth below zero. The
    // depth in the caller's state is never compared here, so ends need not come in the reverse
    // order of their starts.
    if (h.quietDepth == 0) {
        h.problem("AEGP_EndQuietErrors without AEGP_StartQuietErrors");
        return A_Err_PARAMETER;
    }
    --h.quietDepth;
    return A_Err_NONE;
}

A_Err AEGP_StartUndoGroup(HostImpl &h, const A_char *name) {
    // The name goes through unchecked, null included; nesting and pairing are left to the
    // project's undo groups.
    h.project.beginUndoGroup(name);
    return A_Err_NONE;
}

A_Err AEGP_EndUndoGroup(HostImpl &h) {
    // endUndoGroup answers false when no group is open, and only that case is reported as a
    // problem.
    if (!h.project.endUndoGroup()) {
        h.problem("AEGP_EndUndoGroup without an open undo group");
        return A_Err_PARAMETER;
    }
    return A_Err_NONE;
}

A_Err AEGP_RegisterWithAEGP(HostImpl &h, AEGP_GlobalRefcon, const A_char *, AEGP_PluginID *id) {
    // Ids come from incrementing h.lastPluginId before it is read, so each call, even a repeat
    // from the same plug-in, gets a fresh id one above the last. The refcon and name are not
    // looked at.
    if (missing(h, id, "AEGP_RegisterWithAEGP")) return A_Err_PARAMETER;
    *id = ++h.lastPluginId;
    return A_Err_NONE;
}

// ---- Layer -------------------------------------------------------------------------------------

A_Err AEGP_GetCompNumLayers(HostImpl &h, AEGP_CompH comp, A_long *n) {
    Composition *c = compOf(h, comp, "AEGP_GetCompNumLayers");
    // The || stops at the first failed check, so a bad comp with a null output makes one report,
    // not two.
    if (!c || missing(h, n, "AEGP_GetCompNumLayers")) return A_Err_PARAMETER;
    *n = c->layerCount();
    return A_Err_NONE;
}

A_Err AEGP_GetCompLayerByIndex(HostImpl &h, AEGP_CompH comp, A_long index, AEGP_LayerH *layer) {
    Composition *c = compOf(h, comp, "AEGP_GetCompLayerByIndex");
    if (!c || missing(h, layer, "AEGP_GetCompLayerByIndex")) return A_Err_PARAMETER;
    *layer = nullptr;
    // The suite counts from 0 and the composition from 1. With three layers, index 0 gives
    // layer(1), index 2 gives layer(3), and index 3 is refused. An out-of-range index leaves
    // *layer null and makes no report.
    if (index < 0 || index >= c->layerCount()) return A_Err_PARAMETER;  // indexes count from 0 here
    *layer = reinterpret_cast<AEGP_LayerH>(&c->layer(index + 1));
    return A_Err_NONE;
}

A_Err AEGP_GetLayerIndex(HostImpl &h, AEGP_LayerH layer, A_long *index) {
    Layer *l = layerOf(h, layer, "AEGP_GetLayerIndex");
    if (!l || missing(h, index, "AEGP_GetLayerIndex")) return A_Err_PARAMETER;
    *index = l->index() - 1;
    return A_Err_NONE;
}

A_Err AEGP_GetLayerSourceItem(HostImpl &h, AEGP_LayerH layer, AEGP_ItemH *item) {
    Layer *l = layerOf(h, layer, "AEGP_GetLayerSourceItem");
    if (!l || missing(h, item, "AEGP_GetLayerSourceItem")) return A_Err_PARAMETER;
    *item = reinterpret_cast<AEGP_ItemH>(l->sourceItem());
    return A_Err_NONE;
}

A_Err AEGP_GetLayerParentComp(HostImpl &h, AEGP_LayerH layer, AEGP_CompH *comp) {
    Layer *l = layerOf(h, layer, "AEGP_GetLayerParentComp");
    if (!l || missing(h, comp, "AEGP_GetLayerParentComp")) return A_Err_PARAMETER;
    *comp = reinterpret_cast<AEGP_CompH>(&l->comp());
    return A_Err_NONE;
}

// Each layer boolean maps to one bit. NULL_LAYER is derived from the layer's kind rather than a
// stored field, which is why AEGP_SetLayerFlag offers no way to change it.
AEGP_LayerFlags flagsOf(const Layer &l) {
    AEGP_LayerFlags f = 0;
    if (l.videoActive) f |= AEGP_LayerFlag_VIDEO_ACTIVE;
    if (l.effectsActive) f |= AEGP_LayerFlag_EFFECTS_ACTIVE;
    if (l.adjustment) f |= AEGP_LayerFlag_ADJUSTMENT_LAYER;
    if (l.is3D) f |= AEGP_LayerFlag_LAYER_IS_3D;
    if (l.kind == LayerKind::Null) f |= AEGP_LayerFlag_NULL_LAYER;
    return f;
}

A_Err AEGP_GetLayerFlags(HostImpl &h, AEGP_LayerH layer, AEGP_LayerFlags *flags) {
    Layer *l = layerOf(h, layer, "AEGP_GetLayerFlags");
    if (!l || missing(h, flags, "AEGP_GetLayerFlags")) return A_Err_PARAMETER;
    *flags = flagsOf(*l);
    return A_Err_NONE;
}

A_Err AEGP_SetLayerFlag(HostImpl &h, AEGP_LayerH layer, AEGP_LayerFlags flag, A_Boolean value) {
    Layer *l = layerOf(h, layer, "AEGP_SetLayerFlag");
    if (!l) return A_Err_PARAMETER;
    bool *field = nullptr;
    // The switch compares the whole value, so a mask of two flags such as VIDEO_ACTIVE |
    // EFFECTS_ACTIVE falls to default and is refused.
    switch (flag) {
    case AEGP_LayerFlag_VIDEO_ACTIVE: field = &l->videoActive; break;
    case AEGP_LayerFlag_EFFECTS_ACTIVE: field = &l->effectsActive; break;
    case AEGP_LayerFlag_ADJUSTMENT_LAYER: field = &l->adjustment; break;
    case AEGP_LayerFlag_LAYER_IS_3D: field = &l->is3D; break;
    default: return A_Err_PARAMETER;  // one flag at a time, and only the ones a layer can change
    }
    // The old value is captured before the write so the undo entry can put it back. The entry
    // holds raw pointers to the layer and its field, so it checks isLive first and does nothing if
    // the layer has gone by the time undo runs.
    const bool before = *field;
    h.project.recordEdit([&project = h.project, l, field, before] {
        if (project.isLive(l)) *field = before;
    });
    *field = value != 0;
    return A_Err_NONE;
}

A_Err AEGP_IsLayer3D(HostImpl &h, AEGP_LayerH layer, A_Boolean *is3D) {
    Layer *l = layerOf(h, layer, "AEGP_IsLayer3D");
    if (!l || missing(h, is3D, "AEGP_IsLayer3D")) return A_Err_PARAMETER;
    *is3D = l->is3D;
    return A_Err_NONE;
}

A_Err AEGP_GetLayerObjectType(HostImpl &h, AEGP_LayerH layer, AEGP_ObjectType *type) {
    Layer *l = layerOf(h, layer, "AEGP_GetLayerObjectType");
    if (!l || missing(h, type, "AEGP_GetLayerObjectType")) return A_Err_PARAMETER;
    // Layer kinds with no case of their own, Null included, are reported as AV.
    switch (l->kind) {
    case LayerKind::Camera: *type = AEGP_ObjectType_CAMERA; break;
    case LayerKind::Light: *type = AEGP_ObjectType_LIGHT; break;
    case LayerKind::Text: *type = AEGP_ObjectType_TEXT; break;
    case LayerKind::Shape: *type = AEGP_ObjectType_VECTOR; break;
    default: *type = AEGP_ObjectType_AV; break;
    }
    return A_Err_NONE;
}

A_Err AEGP_GetLayerToWorldXform(HostImpl &h, AEGP_LayerH layer, const A_Time *, A_Matrix4 *xform) {
    Layer *l = layerOf(h, layer, "AEGP_GetLayerToWorldXform");
    if (!l || missing(h, xform, "AEGP_GetLayerToWorldXform")) return A_Err_PARAMETER;
    *xform = l->kind == LayerKind::Camera ? l->cameraToWorld() : l->toWorld();
    return A_Err_NONE;
}

A_Err AEGP_GetLayerID(HostImpl &h, AEGP_LayerH layer, A_long *id) {
    Layer *l = layerOf(h, layer, "AEGP_GetLayerID");
    if (!l || missing(h, id, "AEGP_GetLayerID")) return A_Err_PARAMETER;
    *id = l->id();
    return A_Err_NONE;
}

// ---- Comp --------------------------------------------------------------------------------------

A_Err AEGP_GetCompFromItem(HostImpl &h, AEGP_ItemH item, AEGP_CompH *comp) {
    Item *i = itemOf(h, item, "AEGP_GetCompFromItem");
    if (!i || missing(h, comp, "AEGP_GetCompFromItem")) return A_Err_PARAMETER;
    *comp = reinterpret_cast<AEGP_CompH>(i->comp());
    return i->comp() ? A_Err_NONE : A_Err_PARAMETER;
}

A_Err AEGP_GetItemFromComp(HostImpl &h, AEGP_CompH comp, AEGP_ItemH *item) {
    Composition *c = compOf(h, comp, "AEGP_GetItemFromComp");
    if (!c || missing(h, item, "AEGP_GetItemFromComp")) return A_Err_PARAMETER;
    *item = reinterpret_cast<AEGP_ItemH>(&c->item());
    return A_Err_NONE;
}

A_Err AEGP_GetCompBGColor(HostImpl &h, AEGP_CompH comp, AEGP_ColorVal *color) {
    Composition *c = compOf(h, comp, "AEGP_GetCompBGColor");
    if (!c || missing(h, color, "AEGP_GetCompBGColor")) return A_Err_PARAMETER;
    *color = c->bgColor;
    return A_Err_NONE;
}

// ---- Item --------------------------------------------------------------------------------------

A_Err AEGP_GetActiveItem(HostImpl &h, AEGP_ItemH *item) {
    if (missing(h, item, "AEGP_GetActiveItem")) return A_Err_PARAMETER;
    Item *active = h.project.activeItem();
    *item = reinterpret_cast<AEGP_ItemH>(active && h.project.isLive(active) ? active : nullptr);
    return A_Err_NONE;
}

A_Err AEGP_GetItemType(HostImpl &h, AEGP_ItemH item, AEGP_ItemType *type) {
    Item *i = itemOf(h, item, "AEGP_GetItemType");
    if (!i || missing(h, type, "AEGP_GetItemType")) return A_Err_PARAMETER;
    *type = i->type;
    return A_Err_NONE;
}

A_Err AEGP_GetItemDimensions(HostImpl &h, AEGP_ItemH item, A_long *width, A_long *height) {
    Item *i = itemOf(h, item, "AEGP_GetItemDimensions");
    if (!i || missing(h, width, "AEGP_GetItemDimensions") || missing(h, height, "AEGP_GetItemDimensions")) {
        return A_Err_PARAMETER;
    }
    // A composition item takes its size from the composition; other items use their own fields.
    const Composition *c = i->comp();
    *width = c ? c->width : i->width;
    *height = c ? c->height : i->height;
    return A_Err_NONE;
}

A_Err AEGP_GetItemPixelAspectRatio(HostImpl &h, AEGP_ItemH item, A_Ratio *ratio) {
    Item *i = itemOf(h, item, "AEGP_GetItemPixelAspectRatio");
    if (!i || missing(h, ratio, "AEGP_GetItemPixelAspectRatio")) return A_Err_PARAMETER;
    // The same split as the dimensions call: compositions answer with their own pixel aspect.
    const Composition *c = i->comp();
    *ratio = c ? c->pixelAspect : i->pixelAspect;
    return A_Err_NONE;
}

// ---- PF Interface ------------------------------------------------------------------------------

A_Err AEGP_GetEffectLayer(HostImpl &h, PF_ProgPtr ref, AEGP_LayerH *layer) {
    CommandContext *ctx = h.context(ref, "AEGP_GetEffectLayer");
    // A ref that does not name a running command is reported by context under this function's
    // name.
    if (!ctx || missing(h, layer, "AEGP_GetEffectLayer")) return A_Err_PARAMETER;
    if (!ctx->instance) return A_Err_PARAMETER;  // a command without an applied effect, such as global set-up
    *layer = reinterpret_cast<AEGP_LayerH>(&ctx->instance->layer());
    return A_Err_NONE;
}

A_Err AEGP_GetNewEffectForEffect(HostImpl &h, AEGP_PluginID, PF_ProgPtr ref, AEGP_EffectRefH *effect) {
    CommandContext *ctx = h.context(ref, "AEGP_GetNewEffectForEffect");
    if (!ctx || missing(h, effect, "AEGP_GetNewEffectForEffect")) return A_Err_PARAMETER;
    *effect = nullptr;
    // The output is cleared before the instance check, so a failure always leaves the caller
    // holding null.
    if (!ctx->instance) return A_Err_PARAMETER;
    *effect = h.newEffectRef(*ctx->instance);
    return A_Err_NONE;
}

A_Err AEGP_ConvertEffectToCompTime(HostImpl &h, PF_ProgPtr ref, A_long what_time, A_u_long time_scale,
                                   A_Time *comp_time) {
    CommandContext *ctx = h.context(ref, "AEGP_ConvertEffectToCompTime");
    // what_time and time_scale are returned unchanged as the composition time.
    if (!ctx || missing(h, comp_time, "AEGP_ConvertEffectToCompTime")) return A_Err_PARAMETER;
    // Layers start at composition time 0 and are not stretched: layer time is composition time.
    *comp_time = {what_time, time_scale};
    return A_Err_NONE;
}

A_Err AEGP_GetEffectCamera(HostImpl &h, PF_ProgPtr ref, const A_Time *, AEGP_LayerH *camera) {
    CommandContext *ctx = h.context(ref, "AEGP_GetEffectCamera");
    if (!ctx || missing(h, camera, "AEGP_GetEffectCamera")) return A_Err_PARAMETER;
    if (!ctx->instance) return A_Err_PARAMETER;
    *camera = reinterpret_cast<AEGP_LayerH>(ctx->instance->layer().comp().activeCamera());
    return A_Err_NONE;
}

A_Err AEGP_GetEffectCameraMatrix(HostImpl &h, PF_ProgPtr ref, const A_Time *, A_Matrix4 *matrix, A_FpLong *dist,
                                 A_short *plane_width, A_short *plane_height) {
    CommandContext *ctx = h.context(ref, "AEGP_GetEffectCameraMatrix");
    if (!ctx || missing(h, matrix, "AEGP_GetEffectCameraMatrix")) return A_Err_PARAMETER;
    if (!ctx->instance) return A_Err_PARAMETER;
    const Composition &comp = ctx->instance->layer().comp();
    *matrix = comp.cameraMatrix();
    if (dist) *dist = comp.cameraZoom();
    // A_short cannot hold a large size, so the width is clamped. A 40000-pixel-wide composition
    // reports 32767 rather than a wrapped value.
    if (plane_width) *plane_width = static_cast<A_short>(std::min<A_long>(comp.width, INT16_MAX));
    if (plane_height) *plane_height = static_cast<A_short>(std::min<A_long>(comp.height, INT16_MAX));
    return A_Err_NONE;
}

// ---- Effect ------------------------------------------------------------------------------------

A_Err AEGP_GetLayerNumEffects(HostImpl &h, AEGP_LayerH layer, A_long *n) {
    Layer *l = layerOf(h, layer, "AEGP_GetLayerNumEffects");
    if (!l || missing(h, n, "AEGP_GetLayerNumEffects")) return A_Err_PARAMETER;
    *n = static_cast<A_long>(l->effects().size());
    return A_Err_NONE;
}

A_Err AEGP_GetLayerEffectByIndex(HostImpl &h, AEGP_PluginID, AEGP_LayerH layer, A_long index,
                                 AEGP_EffectRefH *effect) {
    Layer *l = layerOf(h, layer, "AEGP_GetLayerEffectByIndex");
    if (!l || missing(h, effect, "AEGP_GetLayerEffectByIndex")) return A_Err_PARAMETER;
    *effect = nullptr;
    // The index counts from 0 over l->effects(). An index at or past the count fails with a null
    // output and no report.
    if (index < 0 || index >= static_cast<A_long>(l->effects().size())) return A_Err_PARAMETER;
    *effect = h.newEffectRef(l->effect(static_cast<std::size_t>(index)));
    return A_Err_NONE;
}

A_Err AEGP_GetInstalledKeyFromLayerEffect(HostImpl &h, AEGP_EffectRefH effect, AEGP_InstalledEffectKey *key) {
    EffectInstance *e = instanceOf(h, effect, "AEGP_GetInstalledKeyFromLayerEffect");
    if (!e || missing(h, key, "AEGP_GetInstalledKeyFromLayerEffect")) return A_Err_PARAMETER;
    *key = e->installed().key();
    return A_Err_NONE;
}

A_Err AEGP_DisposeEffect(HostImpl &h, AEGP_EffectRefH effect) {
    // findEffectRef reports an unknown, null or already disposed reference, so a second dispose is
    // caught there. The record is only marked, never removed, so later use of the reference is
    // still told apart from an unknown one.
    EffectRefRecord *r = h.findEffectRef(effect, "AEGP_DisposeEffect");
    if (!r) return A_Err_PARAMETER;
    r->disposed = true;
    return A_Err_NONE;
}

A_Err AEGP_ApplyEffect(HostImpl &h, AEGP_PluginID, AEGP_LayerH layer, AEGP_InstalledEffectKey key,
                       AEGP_EffectRefH *effect) {
    Layer *l = layerOf(h, layer, "AEGP_ApplyEffect");
    if (!l || missing(h, effect, "AEGP_ApplyEffect")) return A_Err_PARAMETER;
    *effect = nullptr;
    InstalledEffect *installed = h.findEffect(key);
    // An unknown key fails quietly with a null output; findEffect makes no report of its own here.
    if (!installed) return A_Err_PARAMETER;
    EffectInstance &applied = h.apply(*l, *installed);
    // The undo entry is recorded after apply, because it must name the instance that apply
    // created. Undoing removes that instance again.
    h.recordRemoval(applied);
    *effect = h.newEffectRef(applied);
    return A_Err_NONE;
}

A_Err AEGP_DeleteLayerEffect(HostImpl &h, AEGP_EffectRefH effect) {
    EffectInstance *e = instanceOf(h, effect, "AEGP_DeleteLayerEffect");
    if (!e) return A_Err_PARAMETER;
    // The deletion goes through deleteUndoably, so an undo group can bring the effect back.
    h.deleteUndoably(*e);
    return A_Err_NONE;
}

A_Err AEGP_GetNumInstalledEffects(HostImpl &h, A_long *n) {
    if (missing(h, n, "AEGP_GetNumInstalledEffects")) return A_Err_PARAMETER;
    *n = static_cast<A_long>(h.effects.size());
    return A_Err_NONE;
}

A_Err AEGP_GetNextInstalledEffect(HostImpl &h, AEGP_InstalledEffectKey key, AEGP_InstalledEffectKey *next) {
    if (missing(h, next, "AEGP_GetNextInstalledEffect")) return A_Err_PARAMETER;
    *next = AEGP_InstalledEffectKey_NONE;
    // The NONE key starts at the front, so the first installed effect is returned. Otherwise found
    // turns true when the loop meets the key, and the next pass returns the effect after it. With
    // keys A, B, C: A gives B; C ends the loop with *next NONE and success; an unknown key gives
    // A_Err_PARAMETER; an empty list with NONE gives NONE and success.
    bool found = key == AEGP_InstalledEffectKey_NONE;
    for (const auto &e : h.effects) {
        if (found) {
            *next = e->key();
            return A_Err_NONE;
        }
        found = e->key() == key;
    }
    return found ? A_Err_NONE : A_Err_PARAMETER;
}

A_Err AEGP_GetEffectName(HostImpl &h, AEGP_InstalledEffectKey key, A_char *name) {
    InstalledEffect *e = h.findEffect(key);
    // The key is looked up before the buffer is checked, so an unknown key fails with no report,
    // while a null buffer is reported.
    if (!e || missing(h, name, "AEGP_GetEffectName")) return A_Err_PARAMETER;
    // copyName is given the suite's buffer size for names; the match-name call below uses the
    // match-name size instead.
    copyName(name, AEGP_MAX_EFFECT_NAME_SIZE, e->name());
    return A_Err_NONE;
}

A_Err AEGP_GetEffectMatchName(HostImpl &h, AEGP_InstalledEffectKey key, A_char *name) {
    InstalledEffect *e = h.findEffect(key);
    if (!e || missing(h, name, "AEGP_GetEffectMatchName")) return A_Err_PARAMETER;
    copyName(name, AEGP_MAX_EFFECT_MATCH_NAME_SIZE, e->matchName());
    return A_Err_NONE;
}

// ---- Stream ------------------------------------------------------------------------------------

A_Err AEGP_GetNewLayerStream(HostImpl &h, AEGP_PluginID, AEGP_LayerH layer, AEGP_LayerStream which,
                             AEGP_StreamRefH *stream) {
    Layer *l = layerOf(h, layer, "AEGP_GetNewLayerStream");
    if (!l || missing(h, stream, "AEGP_GetNewLayerStream")) return A_Err_PARAMETER;
    *stream = nullptr;
    // Only these transform streams are served. Any other value of which fails with a null output
    // and no report.
    switch (which) {
    case AEGP_LayerStream_ANCHORPOINT:
    case AEGP_LayerStream_POSITION:
    case AEGP_LayerStream_SCALE:
    case AEGP_LayerStream_ROTATION:
    case AEGP_LayerStream_OPACITY:
    case AEGP_LayerStream_ORIENTATION:
    case AEGP_LayerStream_ROTATE_X:
    case AEGP_LayerStream_ROTATE_Y: break;
    default: return A_Err_PARAMETER;
    }
    *stream = h.newStreamRef(l->transformStream(which));
    return A_Err_NONE;
}

A_Err AEGP_GetNewEffectStreamByIndex(HostImpl &h, AEGP_PluginID, AEGP_EffectRefH effect, PF_ParamIndex index,
                                     AEGP_StreamRefH *stream) {
    EffectInstance *e = instanceOf(h, effect, "AEGP_GetNewEffectStreamByIndex");
    if (!e || missing(h, stream, "AEGP_GetNewEffectStreamByIndex")) return A_Err_PARAMETER;
    *stream = nullptr;
    // Index 0 is refused, as is any index at or past paramCount. With paramCount 4, streams 1 to 3
    // are valid.
    if (index < 1 || index >= e->paramCount()) return A_Err_PARAMETER;
    *stream = h.newStreamRef(e->stream(index));
    return A_Err_NONE;
}

A_Err AEGP_DisposeStream(HostImpl &h, AEGP_StreamRefH stream) {
    StreamRefRecord *r = h.findStreamRef(stream, "AEGP_DisposeStream");
    if (!r) return A_Err_PARAMETER;
    // As with effects, the record stays and is only marked disposed. Its count of outstanding
    // values is not checked here.
    r->disposed = true;
    return A_Err_NONE;
}

A_Err AEGP_CanVaryOverTime(HostImpl &h, AEGP_StreamRefH stream, A_Boolean *can) {
    Stream *s = streamOf(h, stream, "AEGP_CanVaryOverTime");
    if (!s || missing(h, can, "AEGP_CanVaryOverTime")) return A_Err_PARAMETER;
    *can = s->canVaryOverTime();
    return A_Err_NONE;
}

A_Err AEGP_GetNewStreamValue(HostImpl &h, AEGP_PluginID, AEGP_StreamRefH stream, AEGP_LTimeMode, const A_Time *,
                             A_Boolean, AEGP_StreamValue *value) {
    Stream *s = streamOf(h, stream, "AEGP_GetNewStreamValue");
    if (!s || missing(h, value, "AEGP_GetNewStreamValue")) return A_Err_PARAMETER;
    // A stream with no value, such as a group, fails before anything is handed out or counted.
    if (!s->hasValue()) return A_Err_PARAMETER;
    // The reference is stored in the value itself, so AEGP_DisposeStreamValue can find the record
    // that counts it. The time mode and time are not read, so every time gives the current value.
    value->streamH = stream;
    value->val = s->value();
    // streamOf has already succeeded, so this second lookup finds a live record. Each value handed
    // out raises the count by one.
    ++h.findStreamRef(stream, "AEGP_GetNewStreamValue")->values;
    return A_Err_NONE;
}

A_Err AEGP_DisposeStreamValue(HostImpl &h, AEGP_StreamValue *value) {
    if (missing(h, value, "AEGP_DisposeStreamValue")) return A_Err_PARAMETER;
    // The set holds record addresses, as the cast below shows, so a stream handle is the address
    // of its record. The lookup ignores the disposed flag, which lets a value be disposed after
    // its stream reference.
    auto it = h.streamRefSet.find(value->streamH);
    if (it == h.streamRefSet.end()) {
        h.problem("AEGP_DisposeStreamValue: the value was not handed out by the host");
        return A_Err_PARAMETER;
    }
    auto *r = static_cast<StreamRefRecord *>(const_cast<void *>(*it));
    // The count makes disposals balance the values handed out. Two calls to AEGP_GetNewStreamValue
    // followed by three disposals report the third disposal.
    if (r->values == 0) {
        h.problem("AEGP_DisposeStreamValue: stream value disposed twice");
        return A_Err_PARAMETER;
    }
    --r->values;
    return A_Err_NONE;
}

// Value, expression text, expression switch and dynamic flags are all copied by value before any
// change. An undo therefore restores the whole stream state, whichever part was edited, unless the
// stream is no longer live.
void recordStreamEdit(HostImpl &h, Stream *s) {
    h.project.recordEdit([&project = h.project, s, value = s->value(), text = s->expression(),
                          on = s->expressionEnabled(), flags = s->dynamicFlags()] {
        if (!project.isLive(s)) return;
        s->setValue(value);
        s->setExpression(text);
        s->setExpressionEnabled(on);
        s->setDynamicFlags(flags);
    });
}

A_Err AEGP_SetStreamValue(HostImpl &h, AEGP_PluginID, AEGP_StreamRefH stream, AEGP_StreamValue *value) {
    Stream *s = streamOf(h, stream, "AEGP_SetStreamValue");
    if (!s || missing(h, value, "AEGP_SetStreamValue")) return A_Err_PARAMETER;
    if (!s->hasValue()) return A_Err_PARAMETER;
    // The snapshot has to be taken before setValue, or undo would restore the new value.
    recordStreamEdit(h, s);
    s->setValue(value->val);
    return A_Err_NONE;
}

A_Err AEGP_GetExpressionState(HostImpl &h, AEGP_PluginID, AEGP_StreamRefH stream, A_Boolean *enabled) {
    Stream *s = streamOf(h, stream, "AEGP_GetExpressionState");
    if (!s || missing(h, enabled, "AEGP_GetExpressionState")) return A_Err_PARAMETER;
    *enabled = s->expressionEnabled();
    return A_Err_NONE;
}

A_Err AEGP_SetExpressionState(HostImpl &h, AEGP_PluginID, AEGP_StreamRefH stream, A_Boolean enabled) {
    Stream *s = streamOf(h, stream, "AEGP_SetExpressionState");
    if (!s) return A_Err_PARAMETER;
    if (!s->hasValue()) return A_Err_PARAMETER;  // groups and buttons carry no expression
    recordStreamEdit(h, s);
    s->setExpressionEnabled(enabled != 0);
    return A_Err_NONE;
}

A_Err AEGP_GetExpression(HostImpl &h, AEGP_PluginID, AEGP_StreamRefH stream, AEGP_MemHandle *expression) {
    Stream *s = streamOf(h, stream, "AEGP_GetExpression");
    if (!s || missing(h, expression, "AEGP_GetExpression")) return A_Err_PARAMETER;
    *expression = nullptr;
    const std::string &text = s->expression();
    // One extra byte holds the terminating nul: a six-character expression needs a seven-byte
    // handle. The handle comes from the same newHandle as AEGP_NewMemHandle, so the memory-suite
    // calls work on it.
    void *mem = h.newHandle(text.size() + 1, true, true, "expression", "AEGP_GetExpression");
    if (!mem) return A_Err_ALLOC;
    // The copy goes through the cell's data pointer and includes the terminator, so the plug-in
    // reads a C string after locking the handle.
    std::memcpy(static_cast<HandleCell *>(mem)->data, text.c_str(), text.size() + 1);
    *expression = static_cast<AEGP_MemHandle>(mem);
    return A_Err_NONE;
}

A_Err AEGP_SetExpression(HostImpl &h, AEGP_PluginID, AEGP_StreamRefH stream, const A_char *expression) {
    Stream *s = streamOf(h, stream, "AEGP_SetExpression");
    if (!s || missing(h, expression, "AEGP_SetExpression")) return A_Err_PARAMETER;
    if (!s->hasValue()) return A_Err_PARAMETER;
    recordStreamEdit(h, s);
    s->setExpression(expression);
    return A_Err_NONE;
}

// ---- Dynamic stream ------------------------------------------------------------------------------

A_Err AEGP_GetNewStreamRefForLayer(HostImpl &h, AEGP_PluginID, AEGP_LayerH layer, AEGP_StreamRefH *stream) {
    Layer *l = layerOf(h, layer, "AEGP_GetNewStreamRefForLayer");
    if (!l || missing(h, stream, "AEGP_GetNewStreamRefForLayer")) return A_Err_PARAMETER;
    *stream = h.newStreamRef(l->ownStream());
    return A_Err_NONE;
}

A_Err AEGP_GetDynamicStreamFlags(HostImpl &h, AEGP_StreamRefH stream, AEGP_DynStreamFlags *flags) {
    Stream *s = streamOf(h, stream, "AEGP_GetDynamicStreamFlags");
    if (!s || missing(h, flags, "AEGP_GetDynamicStreamFlags")) return A_Err_PARAMETER;
    *flags = s->dynamicFlags();
    return A_Err_NONE;
}

A_Err AEGP_SetDynamicStreamFlag(HostImpl &h, AEGP_StreamRefH stream, AEGP_DynStreamFlags flag, A_Boolean undoable,
                                A_Boolean set) {
    Stream *s = streamOf(h, stream, "AEGP_SetDynamicStreamFlag");
    if (!s) return A_Err_PARAMETER;
    // flag & (flag - 1) clears the lowest set bit, so the result is zero only when a single bit
    // was set. 4 & 3 is 0 and is accepted; 6 & 5 is 4 and is refused; 0 is refused on its own.
    if (flag == 0 || (flag & (flag - 1)) != 0) return A_Err_PARAMETER;  // exactly one flag
    // Only an undoable change is snapshotted, so a non-undoable one is not rolled back when its
    // undo group is undone.
    if (undoable) recordStreamEdit(h, s);
    s->setDynamicFlags(set ? (s->dynamicFlags() | flag) : (s->dynamicFlags() & ~flag));
    return A_Err_NONE;
}

// ---- Memory --------------------------------------------------------------------------------------

A_Err AEGP_NewMemHandle(HostImpl &h, AEGP_PluginID, const A_char *what, A_u_longlong size, AEGP_MemFlag flags,
                        AEGP_MemHandle *mem) {
    if (missing(h, mem, "AEGP_NewMemHandle")) return A_Err_PARAMETER;
    *mem = static_cast<AEGP_MemHandle>(
        h.newHandle(static_cast<std::size_t>(size), true, flags & AEGP_MemFlag_CLEAR, what, "AEGP_NewMemHandle"));
    return *mem ? A_Err_NONE : A_Err_ALLOC;
}

A_Err AEGP_FreeMemHandle(HostImpl &h, AEGP_MemHandle mem) {
    // Free, lock, unlock, size and resize each hold handleMutex for their whole run, so a record
    // never changes under a concurrent call.
    std::lock_guard lock(h.handleMutex);
    HandleRecord *r = h.findHandle(mem, "AEGP_FreeMemHandle");
    if (!r) return A_Err_PARAMETER;
    // The record stays in the table, marked disposed, so a later call with this handle is caught
    // as use after disposal. Only the memory itself is released.
    r->disposed = true;
    r->block.reset();
    // Clearing the cell's data means a plug-in reading through the handle finds null instead of
    // the freed block.
    static_cast<HandleCell *>(static_cast<void *>(mem))->data = nullptr;
    return A_Err_NONE;
}

A_Err AEGP_LockMemHandle(HostImpl &h, AEGP_MemHandle mem, void **ptr) {
    std::lock_guard lock(h.handleMutex);
    if (missing(h, ptr, "AEGP_LockMemHandle")) return A_Err_PARAMETER;
    *ptr = nullptr;
    HandleRecord *r = h.findHandle(mem, "AEGP_LockMemHandle");
    if (!r) return A_Err_PARAMETER;
    // Each lock raises the count, and AEGP_ResizeMemHandle refuses while it is above zero. That
    // keeps the pointer returned here valid until the matching unlock.
    ++r->locks;
    *ptr = r->block.get();
    return A_Err_NONE;
}

A_Err AEGP_UnlockMemHandle(HostImpl &h, AEGP_MemHandle mem) {
    std::lock_guard lock(h.handleMutex);
    HandleRecord *r = h.findHandle(mem, "AEGP_UnlockMemHandle");
    if (!r) return A_Err_PARAMETER;
    // More unlocks than locks are reported rather than letting the count wrap.
    if (r->locks == 0) {
        h.problem("AEGP_UnlockMemHandle: the handle is not locked");
        return A_Err_PARAMETER;
    }
    --r->locks;
    return A_Err_NONE;
}

A_Err AEGP_GetMemHandleSize(HostImpl &h, AEGP_MemHandle mem, A_u_longlong *size) {
    std::lock_guard lock(h.handleMutex);
    if (missing(h, size, "AEGP_GetMemHandleSize")) return A_Err_PARAMETER;
    HandleRecord *r = h.findHandle(mem, "AEGP_GetMemHandleSize");
    if (!r) return A_Err_PARAMETER;
    *size = r->size;
    return A_Err_NONE;
}

A_Err AEGP_ResizeMemHandle(HostImpl &h, const A_char *, A_u_longlong size, AEGP_MemHandle mem) {
    std::lock_guard lock(h.handleMutex);
    HandleRecord *r = h.findHandle(mem, "AEGP_ResizeMemHandle");
    if (!r) return A_Err_PARAMETER;
    if (r->locks > 0) {
        h.problem("AEGP_ResizeMemHandle: the handle is locked");
        return A_Err_PARAMETER;
    }
    // A resize to 0 still allocates one byte, so the block is never null while the record lives.
    // make_unique value-initialises the array, so a grown tail is zeroed. Going from 10 to 20
    // bytes copies 10 and leaves 10 zeros; going from 20 to 8 copies 8.
    auto block = std::make_unique<std::byte[]>(std::max<std::size_t>(static_cast<std::size_t>(size), 1));
    std::memcpy(block.get(), r->block.get(), std::min<std::size_t>(r->size, static_cast<std::size_t>(size)));
    r->block = std::move(block);
    // The record keeps the size that was asked for, 0 included, even though at least one byte was
    // allocated.
    r->size = static_cast<std::size_t>(size);
    // The cell is pointed at the new block, since the old one is freed once the record's
    // unique_ptr is replaced.
    static_cast<HandleCell *>(static_cast<void *>(mem))->data = r->block.get();
    return A_Err_NONE;
}

// ---- Effect-side suites --------------------------------------------------------------------------

PF_Err PF_NewWorld(HostImpl &h, PF_ProgPtr ref, A_long width, A_long height, PF_Boolean clear,
                   PF_PixelFormat format, PF_EffectWorld *world) {
    // A ref that names no running command, or a null world, is refused before any allocation.
    if (!h.context(ref, "PF_NewWorld") || missing(h, world, "PF_NewWorld")) return PF_Err_BAD_CALLBACK_PARAM;
    Depth depth;
    // Only the three ARGB formats map to a depth; any other format fails with nothing allocated.
    switch (format) {
    case PF_PixelFormat_ARGB32: depth = Depth::k8; break;
    case PF_PixelFormat_ARGB64: depth = Depth::k16; break;
    case PF_PixelFormat_ARGB128: depth = Depth::k32; break;
    default: return PF_Err_BAD_CALLBACK_PARAM;
    }
    // Negative sizes are refused; a zero-sized world is allowed through to allocate.
    if (width < 0 || height < 0) return PF_Err_BAD_CALLBACK_PARAM;
    auto owned = std::make_unique<GuardedWorld>();
    owned->allocate(width, height, depth, 0, clear != 0);
    owned->role = "new world";
    *world = owned->world;
    // Ownership leaves the unique_ptr here and passes to the h.worlds entry, which PF_DisposeWorld
    // deletes. registerWorld runs before this function takes worldMutex.
    GuardedWorld *raw = owned.release();
    h.registerWorld(*raw);
    std::lock_guard lock(h.worldMutex);
    // Setting owned marks the world as one made by PF_NewWorld; only such entries can be disposed.
    h.worlds[raw->world.data].owned = raw;
    return PF_Err_NONE;
}

PF_Err PF_DisposeWorld(HostImpl &h, PF_ProgPtr ref, PF_EffectWorld *world) {
    if (!h.context(ref, "PF_DisposeWorld") || missing(h, world, "PF_DisposeWorld")) return PF_Err_BAD_CALLBACK_PARAM;
    GuardedWorld *owned = nullptr;
    {
        std::lock_guard lock(h.worldMutex);
        auto it = h.worlds.find(world->data);
        // Worlds this host did not allocate are refused along with unknown ones. The entry is
        // erased under the lock, so a second dispose of the same data pointer finds nothing.
        if (it == h.worlds.end() || !it->second.owned) {
            h.problem("PF_DisposeWorld: the world was not made by PF_NewWorld, or was disposed already");
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        owned = it->second.owned;
        h.worlds.erase(it);
    }
    // The check runs after the entry is removed but before delete, while the guarded pixels still
    // exist. A row of 0 or more means a write went past a row end.
    if (owned->damagedRow() >= 0) h.problem("PF_DisposeWorld: pixels were written past the end of a row");
    delete owned;
    // Nulling data means a repeat dispose through the same struct looks up null and is refused.
    world->data = nullptr;
    return PF_Err_NONE;
}

PF_Err PF_GetPixelFormat(HostImpl &h, const PF_EffectWorld *world, PF_PixelFormat *format) {
    if (missing(h, world, "PF_GetPixelFormat") || missing(h, format, "PF_GetPixelFormat")) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    std::lock_guard lock(h.worldMutex);
    auto it = h.worlds.find(world->data);
    if (it == h.worlds.end()) {
        *format = PF_PixelFormat_INVALID;
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    *format = pixelFormatOf(it->second.depth);
    return PF_Err_NONE;
}

PF_Err iterate(HostImpl &h, PF_InData *in, A_long, A_long, PF_EffectWorld *src, const PF_Rect *area, void *refcon,
               PF_IteratePixelFloatFunc fn, PF_EffectWorld *dst) {
    // The float suite always iterates at 32-bit depth. The two A_long arguments are not passed on,
    // and the callback travels as an untyped pointer.
    return h.iterate(in, src, area, refcon, reinterpret_cast<void *>(fn), dst, Depth::k32);
}

PF_Err PF_UpdateParamUI(HostImpl &h, PF_ProgPtr ref, PF_ParamIndex index, const PF_ParamDef *def) {
    CommandContext *ctx = h.context(ref, "PF_UpdateParamUI");
    if (!ctx || missing(h, def, "PF_UpdateParamUI")) return PF_Err_BAD_CALLBACK_PARAM;
    if (!ctx->instance) return PF_Err_BAD_CALLBACK_PARAM;
    // Index 0 and indexes at or past paramCount are refused with PF_Err_INVALID_INDEX rather than
    // the generic error.
    if (index < 1 || index >= ctx->instance->paramCount()) return PF_Err_INVALID_INDEX;
    // The full request is recorded as given, before the stream's definition is changed below.
    ctx->instance->addUiUpdate(index, *def);
    // The host takes the interface part of the definition: flags and name, not the value.
    Stream &s = ctx->instance->stream(index);
    // Starting from the stream's current definition keeps its value and everything other than the
    // UI fields untouched.
    PF_ParamDef updated = s.def();
    updated.ui_flags = def->ui_flags;
    updated.ui_width = def->ui_width;
    updated.ui_height = def->ui_height;
    std::memcpy(updated.name, def->name, sizeof updated.name);
    // The name buffer is copied whole, then its last byte is forced to nul, so a name without a
    // terminator cannot run past the buffer.
    updated.name[sizeof updated.name - 1] = '\0';
    s.updateDef(updated);
    return PF_Err_NONE;
}

}  // namespace impl

// Each macro lists one suite's functions once. Every version filled from it in fillSuiteTables
// therefore gets the same functions; t is the table to fill and v its version.
#define MSV_UTILITY_SLOTS(t, v)                                \
    MSV_SLOT(t, kAEGPUtilitySuite, v, AEGP_ReportInfo);        \
    MSV_SLOT(t, kAEGPUtilitySuite, v, AEGP_StartQuietErrors);  \
    MSV_SLOT(t, kAEGPUtilitySuite, v, AEGP_EndQuietErrors);    \
    MSV_SLOT(t, kAEGPUtilitySuite, v, AEGP_StartUndoGroup);    \
    MSV_SLOT(t, kAEGPUtilitySuite, v, AEGP_EndUndoGroup);      \
    MSV_SLOT(t, kAEGPUtilitySuite, v, AEGP_RegisterWithAEGP)

#define MSV_LAYER_SLOTS(t, v)                                   \
    MSV_SLOT(t, kAEGPLayerSuite, v, AEGP_GetCompNumLayers);     \
    MSV_SLOT(t, kAEGPLayerSuite, v, AEGP_GetCompLayerByIndex);  \
    MSV_SLOT(t, kAEGPLayerSuite, v, AEGP_GetLayerIndex);        \
    MSV_SLOT(t, kAEGPLayerSuite, v, AEGP_GetLayerSourceItem);   \
    MSV_SLOT(t, kAEGPLayerSuite, v, AEGP_GetLayerParentComp);   \
    MSV_SLOT(t, kAEGPLayerSuite, v, AEGP_GetLayerFlags);        \
    MSV_SLOT(t, kAEGPLayerSuite, v, AEGP_SetLayerFlag);         \
    MSV_SLOT(t, kAEGPLayerSuite, v, AEGP_IsLayer3D);            \
    MSV_SLOT(t, kAEGPLayerSuite, v, AEGP_GetLayerObjectType);   \
    MSV_SLOT(t, kAEGPLayerSuite, v, AEGP_GetLayerToWorldXform); \
    MSV_SLOT(t, kAEGPLayerSuite, v, AEGP_GetLayerID)

#define MSV_COMP_SLOTS(t, v)                                \
    MSV_SLOT(t, kAEGPCompSuite, v, AEGP_GetCompFromItem);   \
    MSV_SLOT(t, kAEGPCompSuite, v, AEGP_GetItemFromComp);   \
    MSV_SLOT(t, kAEGPCompSuite, v, AEGP_GetCompBGColor)

#define MSV_ITEM_SLOTS(t, v)                                   \
    MSV_SLOT(t, kAEGPItemSuite, v, AEGP_GetActiveItem);        \
    MSV_SLOT(t, kAEGPItemSuite, v, AEGP_GetItemType);          \
    MSV_SLOT(t, kAEGPItemSuite, v, AEGP_GetItemDimensions);    \
    MSV_SLOT(t, kAEGPItemSuite, v, AEGP_GetItemPixelAspectRatio)

#define MSV_EFFECT_SLOTS(t, v)                                              \
    MSV_SLOT(t, kAEGPEffectSuite, v, AEGP_GetLayerNumEffects);              \
    MSV_SLOT(t, kAEGPEffectSuite, v, AEGP_GetLayerEffectByIndex);           \
    MSV_SLOT(t, kAEGPEffectSuite, v, AEGP_GetInstalledKeyFromLayerEffect);  \
    MSV_SLOT(t, kAEGPEffectSuite, v, AEGP_DisposeEffect);                   \
    MSV_SLOT(t, kAEGPEffectSuite, v, AEGP_ApplyEffect);                     \
    MSV_SLOT(t, kAEGPEffectSuite, v, AEGP_DeleteLayerEffect);               \
    MSV_SLOT(t, kAEGPEffectSuite, v, AEGP_GetNumInstalledEffects);          \
    MSV_SLOT(t, kAEGPEffectSuite, v, AEGP_GetNextInstalledEffect);          \
    MSV_SLOT(t, kAEGPEffectSuite, v, AEGP_GetEffectName);                   \
    MSV_SLOT(t, kAEGPEffectSuite, v, AEGP_GetEffectMatchName)

#define MSV_STREAM_SLOTS(t, v)                                          \
    MSV_SLOT(t, kAEGPStreamSuite, v, AEGP_GetNewLayerStream);           \
    MSV_SLOT(t, kAEGPStreamSuite, v, AEGP_GetNewEffectStreamByIndex);   \
    MSV_SLOT(t, kAEGPStreamSuite, v, AEGP_DisposeStream);               \
    MSV_SLOT(t, kAEGPStreamSuite, v, AEGP_CanVaryOverTime);             \
    MSV_SLOT(t, kAEGPStreamSuite, v, AEGP_GetNewStreamValue);           \
    MSV_SLOT(t, kAEGPStreamSuite, v, AEGP_DisposeStreamValue);          \
    MSV_SLOT(t, kAEGPStreamSuite, v, AEGP_SetStreamValue);              \
    MSV_SLOT(t, kAEGPStreamSuite, v, AEGP_GetExpressionState);          \
    MSV_SLOT(t, kAEGPStreamSuite, v, AEGP_SetExpressionState);          \
    MSV_SLOT(t, kAEGPStreamSuite, v, AEGP_GetExpression);               \
    MSV_SLOT(t, kAEGPStreamSuite, v, AEGP_SetExpression)

#define MSV_DYNAMIC_STREAM_SLOTS(t, v)                                         \
    MSV_SLOT(t, kAEGPDynamicStreamSuite, v, AEGP_GetNewStreamRefForLayer);     \
    MSV_SLOT(t, kAEGPDynamicStreamSuite, v, AEGP_GetDynamicStreamFlags);       \
    MSV_SLOT(t, kAEGPDynamicStreamSuite, v, AEGP_SetDynamicStreamFlag)

// Several versions of a suite share one implementation list, filled table by table. Suites with a
// single version are listed slot by slot, and the project suites are added last by
// fillProjectSuiteTables.
void fillSuiteTables(SuiteTables &t) {
    MSV_UTILITY_SLOTS(t.utility3, 3);
    MSV_UTILITY_SLOTS(t.utility11, 11);
    MSV_LAYER_SLOTS(t.layer5, 5);
    MSV_LAYER_SLOTS(t.layer8, 8);
    MSV_LAYER_SLOTS(t.layer10, 10);
    MSV_COMP_SLOTS(t.comp4, 4);
    MSV_COMP_SLOTS(t.comp7, 7);
    MSV_COMP_SLOTS(t.comp9, 9);
    MSV_ITEM_SLOTS(t.item3, 3);
    MSV_ITEM_SLOTS(t.item6, 6);
    MSV_ITEM_SLOTS(t.item11, 11);
    // The PF interface suite has only version 1, so its five functions are listed directly.
    MSV_SLOT(t.pfInterface1, kAEGPPFInterfaceSuite, 1, AEGP_GetEffectLayer);
    MSV_SLOT(t.pfInterface1, kAEGPPFInterfaceSuite, 1, AEGP_GetNewEffectForEffect);
    MSV_SLOT(t.pfInterface1, kAEGPPFInterfaceSuite, 1, AEGP_ConvertEffectToCompTime);
    MSV_SLOT(t.pfInterface1, kAEGPPFInterfaceSuite, 1, AEGP_GetEffectCamera);
    MSV_SLOT(t.pfInterface1, kAEGPPFInterfaceSuite, 1, AEGP_GetEffectCameraMatrix);
    MSV_EFFECT_SLOTS(t.effect1, 1);
    MSV_EFFECT_SLOTS(t.effect2, 2);
    MSV_EFFECT_SLOTS(t.effect3, 3);
    MSV_STREAM_SLOTS(t.stream4, 4);
    MSV_STREAM_SLOTS(t.stream7, 7);
    MSV_STREAM_SLOTS(t.stream8, 8);
    MSV_STREAM_SLOTS(t.stream9, 9);
    MSV_DYNAMIC_STREAM_SLOTS(t.dynamicStream1, 1);
    MSV_DYNAMIC_STREAM_SLOTS(t.dynamicStream2, 2);
    MSV_DYNAMIC_STREAM_SLOTS(t.dynamicStream3, 3);
    // Memory handles have a single suite version, covering creation, freeing, locking, sizing and
    // resizing.
    MSV_SLOT(t.memory1, kAEGPMemorySuite, 1, AEGP_NewMemHandle);
    MSV_SLOT(t.memory1, kAEGPMemorySuite, 1, AEGP_FreeMemHandle);
    MSV_SLOT(t.memory1, kAEGPMemorySuite, 1, AEGP_LockMemHandle);
    MSV_SLOT(t.memory1, kAEGPMemorySuite, 1, AEGP_UnlockMemHandle);
    MSV_SLOT(t.memory1, kAEGPMemorySuite, 1, AEGP_GetMemHandleSize);
    MSV_SLOT(t.memory1, kAEGPMemorySuite, 1, AEGP_ResizeMemHandle);
    // Worlds, float iteration and parameter UI updates are the effect-side suites, each filled at
    // one version.
    MSV_SLOT(t.world2, kPFWorldSuite, 2, PF_NewWorld);
    MSV_SLOT(t.world2, kPFWorldSuite, 2, PF_DisposeWorld);
    MSV_SLOT(t.world2, kPFWorldSuite, 2, PF_GetPixelFormat);
    MSV_SLOT(t.iterateFloat1, kPFIterateFloatSuite, 1, iterate);
    MSV_SLOT(t.paramUtils3, kPFParamUtilsSuite, 3, PF_UpdateParamUI);
    fillProjectSuiteTables(t);
}

}  // namespace msv::host
