#include "BackfaceRender.h"

#include "AEGP_SuiteHandler.h"
#include "BackfaceGeometry.h"
#include "EffectCommon.h"
#include "ErrorIdiom.h"
#include "ReversaParams.h"

namespace reversa {

namespace {

// The colour of every fill: transparent black.
constexpr PF_Pixel kEmpty = {0, 0, 0, 0};

// The composite mode of the mirrored draw: a plain copy at full opacity.
constexpr PF_CompositeMode kCopyMode = {PF_Xfer_COPY, 0, 255, false, PF_MAX_CHAN16};

// The instance's record, locked; null when the host holds none (nothing then to record or read).
BackfaceSequenceData *lockRecord(const PF_InData *in_data) {
    if (!in_data->sequence_data) return nullptr;
    return static_cast<BackfaceSequenceData *>(in_data->utils->host_lock_handle(in_data->sequence_data));
}
void unlockRecord(const PF_InData *in_data) { in_data->utils->host_unlock_handle(in_data->sequence_data); }

// The layer that parameter 1 names, found by id among the composition's layers; null when no layer
// carries the id, when the composition holds only the effect's own layer, or when a query failed
// (the error is returned).
PF_Err FindBacksideLayer(PF_InData *in_data, const AEGP_SuiteHandler &suites, AEGP_LayerH *found) {
    *found = nullptr;
    const AEGP_PFInterfaceSuite1 *pf = suites.PFInterfaceSuite1();
    const AEGP_LayerSuite10 *layers = suites.LayerSuite10();
    const AEGP_StreamSuite8 *streams8 = suites.StreamSuite8();
    const AEGP_StreamSuite7 *streams7 = suites.StreamSuite7();
    const AEGP_EffectSuite3 *effects = suites.EffectSuite3();

    PF_Err err = PF_Err_NONE;
    AEGP_PluginID pluginId = 0;
    PF_Handle idHandle = nullptr;
    MSV_ERR(LockPluginId(in_data, &pluginId, &idHandle));
    AEGP_EffectRefH effect = nullptr;
    AEGP_StreamRefH stream = nullptr;
    MSV_ERR(pf->AEGP_GetNewEffectForEffect(pluginId, in_data->effect_ref, &effect));
    MSV_ERR(streams8->AEGP_GetNewEffectStreamByIndex(pluginId, effect, kParamBacksideLayer, &stream));

    A_long soughtId = 0;
    if (!err) {
        const A_Time now{in_data->current_time, in_data->time_scale};
        AEGP_StreamValue value{};
        MSV_ERR(streams7->AEGP_GetNewStreamValue(pluginId, stream, AEGP_LTimeMode_LayerTime, &now, false, &value));
        if (!err) {
            soughtId = value.val.layer_id;
            MSV_ERR(streams7->AEGP_DisposeStreamValue(&value));
        }
    }

    AEGP_LayerH own = nullptr;
    AEGP_CompH comp = nullptr;
    A_long count = 0;
    MSV_ERR(pf->AEGP_GetEffectLayer(in_data->effect_ref, &own));
    MSV_ERR(layers->AEGP_GetLayerParentComp(own, &comp));
    MSV_ERR(layers->AEGP_GetCompNumLayers(comp, &count));
    if (count >= 2) {
        for (A_long i = 0; i < count && !err && !*found; ++i) {
            AEGP_LayerH layer = nullptr;
            A_long id = 0;
            MSV_ERR(layers->AEGP_GetCompLayerByIndex(comp, i, &layer));
            MSV_ERR(layers->AEGP_GetLayerID(layer, &id));
            if (!err && id == soughtId) *found = layer;
        }
    }

    if (stream) MSV_CLEANUP(streams8->AEGP_DisposeStream(stream));
    if (effect) MSV_CLEANUP(effects->AEGP_DisposeEffect(effect));
    UnlockPluginId(in_data, idHandle);
    if (err) *found = nullptr;
    return err;
}

// The Backside layer's source: size and pixel aspect ratio. A layer without a source item (text,
// shape, camera, light) fails here with the host's error.
PF_Err QueryBacksideSource(const AEGP_SuiteHandler &suites, AEGP_LayerH layer, BacksideSource &source) {
    PF_Err err = PF_Err_NONE;
    const AEGP_ItemSuite3 *items = suites.ItemSuite3();
    AEGP_ItemH item = nullptr;
    MSV_ERR(suites.LayerSuite10()->AEGP_GetLayerSourceItem(layer, &item));
    MSV_ERR(items->AEGP_GetItemDimensions(item, &source.width, &source.height));
    MSV_ERR(items->AEGP_GetItemPixelAspectRatio(item, &source.pixelAspect));
    return err;
}

// Steps 1 to 3 of the facing test: both normals at the effect's current time in composition time.
PF_Err FacingNormals(PF_InData *in_data, const AEGP_SuiteHandler &suites, FloatPoint3D &camera, FloatPoint3D &layer) {
    PF_Err err = PF_Err_NONE;
    const AEGP_PFInterfaceSuite1 *pf = suites.PFInterfaceSuite1();
    A_Time compTime{0, 1};
    AEGP_LayerH own = nullptr;
    A_Matrix4 layerMatrix{};
    A_Matrix4 cameraMatrix{};
    A_FpLong distance = 0;
    A_short planeWidth = 0, planeHeight = 0;
    MSV_ERR(
        pf->AEGP_ConvertEffectToCompTime(in_data->effect_ref, in_data->current_time, in_data->time_scale, &compTime));
    MSV_ERR(pf->AEGP_GetEffectLayer(in_data->effect_ref, &own));
    MSV_ERR(suites.LayerSuite10()->AEGP_GetLayerToWorldXform(own, &compTime, &layerMatrix));
    MSV_ERR(pf->AEGP_GetEffectCameraMatrix(in_data->effect_ref, &compTime, &cameraMatrix, &distance, &planeWidth,
                                           &planeHeight));
    if (!err) {
        layer = surfaceNormal(layerMatrix, in_data->utils->ansi.sqrt);
        camera = surfaceNormal(cameraMatrix, in_data->utils->ansi.sqrt);
    }
    return err;
}

}  // namespace

PF_Err FrameSetup(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_LayerDef * /*output*/) {
    BackfaceSequenceData *record = lockRecord(in_data);
    if (!record) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    PF_Err err = PF_Err_NONE;
    try {
        AEGP_SuiteHandler suites(in_data->pica_basicP);
        FloatPoint3D camera{}, layer{};
        err = FacingNormals(in_data, suites, camera, layer);
        const bool back = !err && backFacing(camera, layer);
        record->front_facing = back ? 0 : 1;

        if (back) {
            AEGP_LayerH backside = nullptr;
            BacksideSource source{};
            OutputFrame frame{};
            err = FindBacksideLayer(in_data, suites, &backside);
            if (!err && backside) err = QueryBacksideSource(suites, backside, source);
            if (!err && backside) {
                record->backside_par_num = source.pixelAspect.num;
                record->backside_par_den = source.pixelAspect.den;
                const PF_LayerDef &input = params[kParamInput]->u.ld;
                if (!backsideFrame(source, in_data->downsample_x, in_data->downsample_y, in_data->pixel_aspect_ratio,
                                   input.width, input.height, frame)) {
                    err = PF_Err_INTERNAL_STRUCT_DAMAGED;  // a zero ratio, or a size no buffer can have
                }
            }
            if (!err && backside) {
                out_data->width = frame.width;
                out_data->height = frame.height;
                out_data->origin.h = frame.originX;
                out_data->origin.v = frame.originY;
            } else {
                // Nothing to show: an empty output, the origin as the host set it.
                out_data->width = 0;
                out_data->height = 0;
            }
        }
    } catch (...) {
        unlockRecord(in_data);
        throw;
    }
    unlockRecord(in_data);
    return err;
}

PF_Err Render(PF_InData *in_data, PF_OutData * /*out_data*/, PF_ParamDef *params[], PF_LayerDef *output) {
    const BackfaceSequenceData *record = lockRecord(in_data);
    if (!record) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    const bool front = record->front_facing != 0;
    unlockRecord(in_data);

    PF_UtilCallbacks *utils = in_data->utils;
    if (front) return utils->copy(in_data->effect_ref, &params[kParamInput]->u.ld, output, nullptr, nullptr);
    // No layer chosen: the host leaves the layer record's first pointer null.
    if (!params[kParamBacksideLayer]->u.ld.reserved0) return utils->fill(in_data->effect_ref, &kEmpty, nullptr, output);

    const bool flipH = params[kParamFlipHorizontally]->u.bd.value != 0;
    const bool flipV = params[kParamFlipVertically]->u.bd.value != 0;
    PF_Err err = PF_Err_NONE;
    PF_ParamDef backside{};
    MSV_ERR(in_data->inter.checkout_param(in_data->effect_ref, kParamBacksideLayer, in_data->current_time,
                                          in_data->time_step, in_data->time_scale, &backside));
    if (!err) {
        const PF_LayerDef &source = backside.u.ld;
        if (!source.data) {
            MSV_ERR(utils->fill(in_data->effect_ref, &kEmpty, nullptr, output));
        } else {
            const PF_FloatMatrix m =
                mirrorMatrix(source.width, source.height, output->width, output->height, flipH, flipV);
            const PF_Rect destination{0, 0, output->width, output->height};
            MSV_ERR(utils->transform_world(in_data->effect_ref, in_data->quality, PF_MF_Alpha_STRAIGHT, in_data->field,
                                           &source, &kCopyMode, nullptr, &m, 1, true, &destination, output));
        }
    }
    // Checked in on every way out, also after a failed check-out.
    MSV_CLEANUP(in_data->inter.checkin_param(in_data->effect_ref, &backside));
    return err;
}

}  // namespace reversa
