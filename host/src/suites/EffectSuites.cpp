// The suites about effects: "AEGP PF Interface Suite" (from an effect to its layer and camera) and
// "AEGP Effect Suite" (the effects on a layer and those installed).
#include "suites/Lookup.h"
#include "suites/SuiteTables.h"
#include "suites/Thunk.h"

#include <cmath>
#include <cstring>

namespace msv::host {

namespace impl {

// ---- PF Interface ------------------------------------------------------------------------------

A_Err AEGP_GetEffectLayer(HostImpl &h, PF_ProgPtr ref, AEGP_LayerH *layer) {
    CommandContext *ctx = h.context(ref, "AEGP_GetEffectLayer");
    if (!ctx || missing(h, layer, "AEGP_GetEffectLayer")) return A_Err_PARAMETER;
    // The layer handle is the address of the instance's Layer.
    if (!ctx->instance) return A_Err_PARAMETER;  // a command without an applied effect, such as global set-up
    *layer = reinterpret_cast<AEGP_LayerH>(&ctx->instance->layer());
    return A_Err_NONE;
}

A_Err AEGP_GetNewEffectForEffect(HostImpl &h, AEGP_PluginID, PF_ProgPtr ref, AEGP_EffectRefH *effect) {
    CommandContext *ctx = h.context(ref, "AEGP_GetNewEffectForEffect");
    if (!ctx || missing(h, effect, "AEGP_GetNewEffectForEffect")) return A_Err_PARAMETER;
    *effect = nullptr;
    if (!ctx->instance) return A_Err_PARAMETER;
    *effect = h.newEffectRef(*ctx->instance);
    return A_Err_NONE;
}

A_Err AEGP_ConvertEffectToCompTime(HostImpl &h, PF_ProgPtr ref, A_long what_time, A_u_long time_scale,
                                   A_Time *comp_time) {
    CommandContext *ctx = h.context(ref, "AEGP_ConvertEffectToCompTime");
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
    // dist and both plane sizes are optional outputs, written only when given.
    if (dist) *dist = comp.cameraZoom();
    // The sizes are clamped to fit A_short. For example, a width of 40000 comes back as 32767.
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

A_Err AEGP_GetLayerEffectByIndex(HostImpl &h, AEGP_PluginID, AEGP_LayerH layer, A_long index, AEGP_EffectRefH *effect) {
    Layer *l = layerOf(h, layer, "AEGP_GetLayerEffectByIndex");
    if (!l || missing(h, effect, "AEGP_GetLayerEffectByIndex")) return A_Err_PARAMETER;
    *effect = nullptr;
    // Indexes are zero-based. A layer with three effects accepts 0 to 2; any other index fails
    // with the output left null.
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
    // find takes the caller's name for its problem text when the ref is unknown.
    EffectRefRecord *r = h.effectRefs.find(effect, "AEGP_DisposeEffect");
    if (!r) return A_Err_PARAMETER;
    // Disposing only marks the ref's record; the effect itself stays on its layer.
    r->disposed = true;
    return A_Err_NONE;
}

A_Err AEGP_ApplyEffect(HostImpl &h, AEGP_PluginID, AEGP_LayerH layer, AEGP_InstalledEffectKey key,
                       AEGP_EffectRefH *effect) {
    Layer *l = layerOf(h, layer, "AEGP_ApplyEffect");
    if (!l || missing(h, effect, "AEGP_ApplyEffect")) return A_Err_PARAMETER;
    *effect = nullptr;
    // An unknown key fails without a problem report.
    InstalledEffect *installed = h.findEffect(key);
    if (!installed) return A_Err_PARAMETER;
    EffectInstance &applied = h.apply(*l, *installed);
    // The new instance is recorded for removal, so that undo takes it off the layer again.
    h.recordRemoval(applied);
    // Instances applied while a command context is running are also listed in appliedDuringCall.
    if (!h.contexts.empty()) h.appliedDuringCall.push_back(&applied);
    *effect = h.newEffectRef(applied);
    return A_Err_NONE;
}

A_Err AEGP_DeleteLayerEffect(HostImpl &h, AEGP_EffectRefH effect) {
    EffectInstance *e = instanceOf(h, effect, "AEGP_DeleteLayerEffect");
    if (!e) return A_Err_PARAMETER;
    // Deletion goes through deleteUndoably, so undo can bring the effect back.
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
    // A NONE key starts the walk at the first installed effect. Otherwise found turns true on the
    // matching key, and the next entry is returned. With keys A, B and C: NONE gives A; B gives C;
    // C gives NONE with success; an unknown key gives NONE with an error. An empty list with NONE
    // gives NONE with success.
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
    if (!e || missing(h, name, "AEGP_GetEffectName")) return A_Err_PARAMETER;
    // copyName is given the buffer size for effect names; match names below use their own size.
    copyName(name, AEGP_MAX_EFFECT_NAME_SIZE, e->name());
    return A_Err_NONE;
}

A_Err AEGP_GetEffectMatchName(HostImpl &h, AEGP_InstalledEffectKey key, A_char *name) {
    InstalledEffect *e = h.findEffect(key);
    if (!e || missing(h, name, "AEGP_GetEffectMatchName")) return A_Err_PARAMETER;
    copyName(name, AEGP_MAX_EFFECT_MATCH_NAME_SIZE, e->matchName());
    return A_Err_NONE;
}

}  // namespace impl

// One list of the ten Effect Suite functions, so that versions 1, 2 and 3 fill their tables with
// the same functions.
#define MSV_EFFECT_SLOTS(t, v)                                             \
    MSV_SLOT(t, kAEGPEffectSuite, v, AEGP_GetLayerNumEffects);             \
    MSV_SLOT(t, kAEGPEffectSuite, v, AEGP_GetLayerEffectByIndex);          \
    MSV_SLOT(t, kAEGPEffectSuite, v, AEGP_GetInstalledKeyFromLayerEffect); \
    MSV_SLOT(t, kAEGPEffectSuite, v, AEGP_DisposeEffect);                  \
    MSV_SLOT(t, kAEGPEffectSuite, v, AEGP_ApplyEffect);                    \
    MSV_SLOT(t, kAEGPEffectSuite, v, AEGP_DeleteLayerEffect);              \
    MSV_SLOT(t, kAEGPEffectSuite, v, AEGP_GetNumInstalledEffects);         \
    MSV_SLOT(t, kAEGPEffectSuite, v, AEGP_GetNextInstalledEffect);         \
    MSV_SLOT(t, kAEGPEffectSuite, v, AEGP_GetEffectName);                  \
    MSV_SLOT(t, kAEGPEffectSuite, v, AEGP_GetEffectMatchName)

void fillEffectSuites(SuiteTables &t) {
    MSV_SLOT(t.PFInterfaceSuite1, kAEGPPFInterfaceSuite, 1, AEGP_GetEffectLayer);
    MSV_SLOT(t.PFInterfaceSuite1, kAEGPPFInterfaceSuite, 1, AEGP_GetNewEffectForEffect);
    MSV_SLOT(t.PFInterfaceSuite1, kAEGPPFInterfaceSuite, 1, AEGP_ConvertEffectToCompTime);
    MSV_SLOT(t.PFInterfaceSuite1, kAEGPPFInterfaceSuite, 1, AEGP_GetEffectCamera);
    MSV_SLOT(t.PFInterfaceSuite1, kAEGPPFInterfaceSuite, 1, AEGP_GetEffectCameraMatrix);
    MSV_EFFECT_SLOTS(t.EffectSuite1, 1);
    MSV_EFFECT_SLOTS(t.EffectSuite2, 2);
    MSV_EFFECT_SLOTS(t.EffectSuite3, 3);
}

}  // namespace msv::host
