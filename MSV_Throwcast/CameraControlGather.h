// GatherCameras: the camera walk that both menu forms share.
#pragma once

#include "AEGP_SuiteHandler.h"
#include "EffectCommon.h"
#include "ErrorIdiom.h"

namespace throwcast {

template <class Add>
PF_Err GatherCameras(PF_InData *in_data, Add &&add) {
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
    if (count >= 2) {
        for (A_long i = 0; i < count && !err; ++i) {
            AEGP_LayerH layer = nullptr;
            AEGP_ObjectType type = AEGP_ObjectType_NONE;
            MSV_ERR(layers->AEGP_GetCompLayerByIndex(comp, i, &layer));
            MSV_ERR(layers->AEGP_GetLayerObjectType(layer, &type));
            if (err || type != AEGP_ObjectType_CAMERA) continue;
            A_long layerId = 0;
            if (layers->AEGP_GetLayerID(layer, &layerId) != A_Err_NONE) layerId = 0;
            A_char layerName[AEGP_MAX_LAYER_NAME_SIZE] = {};
            A_char sourceName[AEGP_MAX_LAYER_NAME_SIZE] = {};
            MSV_ERR(layers->AEGP_GetLayerName(pluginId, layer, layerName, sourceName));
            layerName[AEGP_MAX_LAYER_NAME_SIZE - 1] = '\0';
            MSV_ERR(add(layerId, static_cast<const char *>(layerName)));
        }
    }
    if (idHandle) UnlockPluginId(in_data, idHandle);
    return err;
}

}  // namespace throwcast
