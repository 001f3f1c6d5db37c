// The camera walk that the drawn name and both menu forms share.
#pragma once

#include "AEGP_SuiteHandler.h"
#include "EffectCommon.h"
#include "ErrorIdiom.h"

namespace throwcast {

// The plug-in id, its handle locked for as long as this lives: released on every way out of the walk,
// an exception from the visitor (memory running out while gathering) included.
class LockedPluginId {
public:
    explicit LockedPluginId(const PF_InData *in_data) : in_data_(in_data) {
        err_ = LockPluginId(in_data, &id_, &handle_);
    }
    ~LockedPluginId() { UnlockPluginId(in_data_, handle_); }
    LockedPluginId(const LockedPluginId &) = delete;
    LockedPluginId &operator=(const LockedPluginId &) = delete;

    PF_Err err() const { return err_; }
    AEGP_PluginID id() const { return id_; }

private:
    const PF_InData *in_data_;
    PF_Handle handle_ = nullptr;
    AEGP_PluginID id_ = 0;
    PF_Err err_ = PF_Err_NONE;
};

// Walks the camera layers of the effect's composition from the top (when it has at least two
// layers), calling visit(layers, pluginId, layer, ordinal, &stop) for each with its ordinal among
// the cameras. The first host error, or one from `visit`, ends the walk and is returned; so does
// `stop`. A missing suite throws, as the suite handler does, before the plug-in id is locked.
template <class Visit>
PF_Err WalkCameras(PF_InData *in_data, Visit &&visit) {
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    const AEGP_PFInterfaceSuite1 *pfi = suites.PFInterfaceSuite1();
    const AEGP_LayerSuite8 *layers = suites.LayerSuite8();
    const LockedPluginId pluginId(in_data);
    PF_Err err = pluginId.err();
    AEGP_LayerH effectLayer = nullptr;
    AEGP_CompH comp = nullptr;
    A_long count = 0;
    MSV_ERR(pfi->AEGP_GetEffectLayer(in_data->effect_ref, &effectLayer));
    MSV_ERR(layers->AEGP_GetLayerParentComp(effectLayer, &comp));
    MSV_ERR(layers->AEGP_GetCompNumLayers(comp, &count));
    A_long ordinal = 0;
    bool stop = false;
    for (A_long i = 0; count >= 2 && i < count && !err && !stop; ++i) {
        AEGP_LayerH layer = nullptr;
        AEGP_ObjectType type = AEGP_ObjectType_NONE;
        MSV_ERR(layers->AEGP_GetCompLayerByIndex(comp, i, &layer));
        MSV_ERR(layers->AEGP_GetLayerObjectType(layer, &type));
        if (err || type != AEGP_ObjectType_CAMERA) continue;
        MSV_ERR(visit(layers, pluginId.id(), layer, ordinal++, &stop));
    }
    return err;
}

template <class Add>
PF_Err GatherCameras(PF_InData *in_data, Add &&add) {
    return WalkCameras(
        in_data,
        [&](const AEGP_LayerSuite8 *layers, AEGP_PluginID pluginId, AEGP_LayerH layer, A_long, bool *) -> PF_Err {
            A_long layerId = 0;
            if (layers->AEGP_GetLayerID(layer, &layerId) != A_Err_NONE) layerId = 0;
            A_char layerName[AEGP_MAX_LAYER_NAME_SIZE] = {};
            A_char sourceName[AEGP_MAX_LAYER_NAME_SIZE] = {};
            PF_Err err = layers->AEGP_GetLayerName(pluginId, layer, layerName, sourceName);
            layerName[AEGP_MAX_LAYER_NAME_SIZE - 1] = '\0';
            MSV_ERR(add(layerId, static_cast<const char *>(layerName)));
            return err;
        });
}

}  // namespace throwcast
