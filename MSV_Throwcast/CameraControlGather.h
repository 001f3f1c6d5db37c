// The camera walk that the drawn name and both menu forms share.
#pragma once

#include "AEGP_SuiteHandler.h"
#include "EffectCommon.h"
#include "ErrorIdiom.h"

namespace throwcast {

// Walks the camera layers of the effect's composition from the top (when it has at least two
// layers), calling visit(layers, pluginId, layer, ordinal, &stop) for each with its ordinal among
// the cameras. The first host error, or one from `visit`, ends the walk and is returned; so does
// `stop`. A missing suite throws, as the suite handler does.
template <class Visit>
PF_Err WalkCameras(PF_InData *in_data, Visit &&visit) {
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    const AEGP_PFInterfaceSuite1 *pfi = suites.PFInterfaceSuite1();
    const AEGP_LayerSuite8 *layers = suites.LayerSuite8();
    PF_Err err = PF_Err_NONE;
    AEGP_PluginID pluginId = 0;
    PF_Handle idHandle = nullptr;
    MSV_ERR(LockPluginId(in_data, &pluginId, &idHandle));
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
        MSV_ERR(visit(layers, pluginId, layer, ordinal++, &stop));
    }
    if (idHandle) UnlockPluginId(in_data, idHandle);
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
