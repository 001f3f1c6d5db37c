#include "ThrowcastRender.h"

#include "AEGP_SuiteHandler.h"
#include "CameraArb.h"
#include "EffectCommon.h"
#include "ErrorIdiom.h"
#include "ProjectionGeometry.h"
#include "ProjectionKernels.h"
#include "ThrowcastParams.h"

namespace throwcast {

namespace {

// What old hosts are told a deep world is: the four characters "ae16" as they lie in memory.
constexpr PF_PixelFormat kPixelFormat16 = 0x36316561;

A_Time effectTime(const PF_InData *in_data) { return A_Time{in_data->current_time, in_data->time_scale}; }

enum class PixelFormatAnswer { kNoSuite, kQueryFailed, kTold };

// The world's pixel format through "PF World Suite" 2, into *format (left as it was when the query
// fails), and how the host answered.
PixelFormatAnswer askPixelFormat(PF_InData *in_data, PF_LayerDef *world, PF_PixelFormat *format) {
    const void *suite = nullptr;
    AEFX_AcquireSuite(in_data, kPFWorldSuite, 2, &suite);
    if (!suite) return PixelFormatAnswer::kNoSuite;
    PF_PixelFormat answer = *format;
    const PF_Err err = static_cast<const PF_WorldSuite2 *>(suite)->PF_GetPixelFormat(world, &answer);
    AEFX_ReleaseSuite(in_data, kPFWorldSuite, 2);
    if (err != PF_Err_NONE) return PixelFormatAnswer::kQueryFailed;
    *format = answer;
    return PixelFormatAnswer::kTold;
}

// Nothing to project (no layer, no camera, no record): the input goes through unchanged.
PF_Err copyInput(PF_InData *in_data, PF_ParamDef *params[], PF_LayerDef *output) {
    return in_data->utils->copy(in_data->effect_ref, &params[kParamInput]->u.ld, output, nullptr, nullptr);
}

// The camera layer whose ordinal among the comp's cameras (from the top) is `cameraIndex`, and its
// camera-to-world matrix. *found stays false when there is no such camera.
PF_Err cameraMatrix(PF_InData *in_data, A_long cameraIndex, A_Matrix4 *matrix, bool *found) {
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    const AEGP_PFInterfaceSuite1 *pfi = suites.PFInterfaceSuite1();
    const AEGP_LayerSuite10 *layers10 = suites.LayerSuite10();
    const AEGP_LayerSuite8 *layers8 = suites.LayerSuite8();
    PF_Err err = PF_Err_NONE;
    A_Time compTime{};
    AEGP_LayerH effectLayer = nullptr;
    AEGP_CompH comp = nullptr;
    A_long count = 0;
    MSV_ERR(
        pfi->AEGP_ConvertEffectToCompTime(in_data->effect_ref, in_data->current_time, in_data->time_scale, &compTime));
    MSV_ERR(pfi->AEGP_GetEffectLayer(in_data->effect_ref, &effectLayer));
    MSV_ERR(layers10->AEGP_GetLayerParentComp(effectLayer, &comp));
    MSV_ERR(layers10->AEGP_GetCompNumLayers(comp, &count));
    A_long ordinal = 0;
    for (A_long i = 0; i < count && !err; ++i) {
        AEGP_LayerH layer = nullptr;
        MSV_ERR(layers8->AEGP_GetCompLayerByIndex(comp, i, &layer));
        if (err) break;
        AEGP_ObjectType type = AEGP_ObjectType_NONE;
        if (layers8->AEGP_GetLayerObjectType(layer, &type) != A_Err_NONE || type != AEGP_ObjectType_CAMERA) continue;
        if (ordinal++ == cameraIndex) {
            MSV_ERR(layers8->AEGP_GetLayerToWorldXform(layer, &compTime, matrix));
            *found = !err;
            break;
        }
    }
    return err;
}

PF_Err effectLayerMatrix(PF_InData *in_data, A_Matrix4 *matrix) {
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    const AEGP_PFInterfaceSuite1 *pfi = suites.PFInterfaceSuite1();
    const AEGP_LayerSuite10 *layers = suites.LayerSuite10();
    PF_Err err = PF_Err_NONE;
    AEGP_LayerH layer = nullptr;
    A_Time compTime{};
    MSV_ERR(pfi->AEGP_GetEffectLayer(in_data->effect_ref, &layer));
    MSV_ERR(
        pfi->AEGP_ConvertEffectToCompTime(in_data->effect_ref, in_data->current_time, in_data->time_scale, &compTime));
    MSV_ERR(layers->AEGP_GetLayerToWorldXform(layer, &compTime, matrix));
    return err;
}

// The layer chosen in "Projection Layer", found by the layer id its stream holds.
PF_Err findProjectionLayer(PF_InData *in_data, AEGP_LayerH *found) {
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    // Every suite before anything is obtained, so nothing can throw while a reference is held.
    const AEGP_PFInterfaceSuite1 *pfi = suites.PFInterfaceSuite1();
    const AEGP_StreamSuite7 *streams = suites.StreamSuite7();
    const AEGP_LayerSuite10 *layers = suites.LayerSuite10();
    const AEGP_EffectSuite2 *effects = suites.EffectSuite2();

    AEGP_PluginID pluginId = 0;
    PF_Handle idHandle = nullptr;
    PF_Err err = LockPluginId(in_data, &pluginId, &idHandle);
    if (err) return err;

    AEGP_EffectRefH effect = nullptr;
    AEGP_StreamRefH stream = nullptr;
    AEGP_StreamValue value{};
    A_long chosenId = 0;
    const A_Time time = effectTime(in_data);
    MSV_ERR(pfi->AEGP_GetNewEffectForEffect(pluginId, in_data->effect_ref, &effect));
    MSV_ERR(streams->AEGP_GetNewEffectStreamByIndex(pluginId, effect, kParamLayer, &stream));
    MSV_ERR(streams->AEGP_GetNewStreamValue(pluginId, stream, AEGP_LTimeMode_LayerTime, &time, false, &value));
    if (!err) {
        chosenId = value.val.layer_id;
        err = streams->AEGP_DisposeStreamValue(&value);
    }

    AEGP_LayerH effectLayer = nullptr;
    AEGP_CompH comp = nullptr;
    A_long count = 0;
    MSV_ERR(pfi->AEGP_GetEffectLayer(in_data->effect_ref, &effectLayer));
    MSV_ERR(layers->AEGP_GetLayerParentComp(effectLayer, &comp));
    MSV_ERR(layers->AEGP_GetCompNumLayers(comp, &count));
    for (A_long i = 0; i < count && !err; ++i) {
        AEGP_LayerH layer = nullptr;
        MSV_ERR(layers->AEGP_GetCompLayerByIndex(comp, i, &layer));
        A_long id = 0;
        if (!err && layers->AEGP_GetLayerID(layer, &id) != A_Err_NONE) id = 0;
        if (!err && id == chosenId) {
            *found = layer;
            break;
        }
    }

    if (effect) MSV_CLEANUP(effects->AEGP_DisposeEffect(effect));
    if (stream) MSV_CLEANUP(streams->AEGP_DisposeStream(stream));
    UnlockPluginId(in_data, idHandle);
    return err;
}

PF_Err projectionLayerMatrix(PF_InData *in_data, AEGP_LayerH layer, A_Matrix4 *matrix) {
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    const AEGP_PFInterfaceSuite1 *pfi = suites.PFInterfaceSuite1();
    const AEGP_LayerSuite10 *layers = suites.LayerSuite10();
    PF_Err err = PF_Err_NONE;
    A_Time compTime{};
    MSV_ERR(
        pfi->AEGP_ConvertEffectToCompTime(in_data->effect_ref, in_data->current_time, in_data->time_scale, &compTime));
    MSV_ERR(layers->AEGP_GetLayerToWorldXform(layer, &compTime, matrix));
    return err;
}

template <typename Pixel>
auto chooseKernel(bool highQuality, bool sourceAlpha) {
    if (highQuality) return sourceAlpha ? ProjectRowSourceAlphaHQ<Pixel> : ProjectRowHQ<Pixel>;
    return sourceAlpha ? ProjectRowSourceAlpha<Pixel> : ProjectRow<Pixel>;
}

// Whether a world with the deep flag holds float pixels. Hosts of effect API 11 and older are not asked
// (their deep worlds are 16-bit); a newer host is asked without a message, and where it cannot tell
// (no suite, or the query fails) the smart render's bit depth answers.
bool deepWorldIsFloat(PF_InData *in_data, PF_LayerDef *world, A_short smartBitDepth) {
    if (in_data->version.major <= 11) return false;
    PF_PixelFormat format = PF_PixelFormat_ARGB32;
    if (askPixelFormat(in_data, world, &format) == PixelFormatAnswer::kTold) return format == PF_PixelFormat_ARGB128;
    return smartBitDepth == PF_SmartBitDepth_FLOAT;
}

PF_Err iterate(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_LayerDef *output,
               ProjectionInfo *info, A_short smartBitDepth) {
    const bool highQuality = in_data->quality == PF_Quality_HI;
    const bool sourceAlpha = params[kParamAlpha]->u.pd.value == kAlphaSource;
    PF_EffectWorld *input = &params[kParamInput]->u.ld;
    // One column: the host calls the kernel once per row, and the kernel fills the row.
    const PF_Rect area{0, 0, 1, output->height};
    // The deep flag decides first; only a world without it is asked for its format (GetPixelFormat).
    // Float worlds carry the flag too, so a deep world on a host that can tell is asked quietly
    // whether it is float; where the host cannot tell, the smart render's own bit depth decides, so
    // that 16-bit kernels never run over float pixels.
    const bool deep = (output->world_flags & PF_WorldFlag_DEEP) != 0;
    const bool isFloat = deep ? deepWorldIsFloat(in_data, output, smartBitDepth)
                              : GetPixelFormat(in_data, out_data, output) == PF_PixelFormat_ARGB128;
    if (deep && !isFloat) {
        return in_data->utils->iterate16(in_data, 0, output->height, input, &area, info,
                                         chooseKernel<PF_Pixel16>(highQuality, sourceAlpha), output);
    }
    if (isFloat) {
        AEGP_SuiteHandler suites(in_data->pica_basicP);
        return suites.IterateFloatSuite1()->iterate(in_data, 0, output->height, input, &area, info,
                                                    chooseKernel<PF_PixelFloat>(highQuality, sourceAlpha), output);
    }
    return in_data->utils->iterate(in_data, 0, output->height, input, &area, info,
                                   chooseKernel<PF_Pixel>(highQuality, sourceAlpha), output);
}

}  // namespace

PF_PixelFormat GetPixelFormat(PF_InData *in_data, PF_OutData *out_data, PF_LayerDef *world) {
    if (in_data->version.major <= 11) {
        return (world->world_flags & PF_WorldFlag_DEEP) ? kPixelFormat16 : PF_PixelFormat_ARGB32;
    }
    // The query's error is not looked at: the answer stays 8 bits.
    PF_PixelFormat format = PF_PixelFormat_ARGB32;
    if (askPixelFormat(in_data, world, &format) == PixelFormatAnswer::kNoSuite) {
        out_data->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
        in_data->utils->ansi.sprintf(out_data->return_msg, "%s", "Couldn't load kPFWorldSuite.");
        return PF_PixelFormat_ARGB32;
    }
    return format;
}

PF_Err Render(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_LayerDef *output,
              A_short smartBitDepth) {
    if (!params[kParamLayer]->u.ld.data) return copyInput(in_data, params, output);

    bool recordRead = false;
    const CameraArb record = ReadCameraArb(in_data, params[kParamCamera]->u.arb_d.value, &recordRead);
    if (!recordRead) return copyInput(in_data, params, output);

    A_Matrix4 camera{}, layer{}, projection{};
    bool cameraFound = false;
    PF_Err err = cameraMatrix(in_data, record.cameraIndex, &camera, &cameraFound);
    if (err) return err;
    if (!cameraFound) return copyInput(in_data, params, output);
    err = effectLayerMatrix(in_data, &layer);
    if (err) return err;
    AEGP_LayerH projectionLayer = nullptr;
    err = findProjectionLayer(in_data, &projectionLayer);
    if (err) return err;
    if (!projectionLayer) return copyInput(in_data, params, output);
    err = projectionLayerMatrix(in_data, projectionLayer, &projection);
    if (err) return err;

    // The corners are those of the layer at full size: the output size scaled back up.
    const PF_RationalScale &dx = in_data->downsample_x, &dy = in_data->downsample_y;
    const double W = static_cast<double>(output->width) * (static_cast<double>(dx.den) / static_cast<double>(dx.num));
    const double H = static_cast<double>(output->height) * (static_cast<double>(dy.den) / static_cast<double>(dy.num));
    ProjectionInfo info{};
    err = ComputeWarp(camera, layer, projection, W, H, in_data->utils->ansi.sqrt, in_data->utils->ansi.fabs, info.warp);
    if (err) return err;

    PF_ParamDef source{};
    err = in_data->inter.checkout_param(in_data->effect_ref, kParamLayer, in_data->current_time, in_data->time_step,
                                        in_data->time_scale, &source);
    if (err) return err;

    const PF_EffectWorld &src = source.u.ld;
    if (!src.data) {
        // The layer went away between the two check-outs: nothing to project.
        err = copyInput(in_data, params, output);
    } else {
        info.srcData = src.data;
        info.srcStride = src.rowbytes;
        info.srcWidth = static_cast<double>(src.width);
        info.srcHeight = static_cast<double>(src.height);
        info.downsampleX = static_cast<double>(dx.num) / static_cast<double>(dx.den);
        info.downsampleY = static_cast<double>(dy.num) / static_cast<double>(dy.den);
        info.outHeight = static_cast<double>(output->height);
        info.outWidth = output->width;
        info.inWidth = params[kParamInput]->u.ld.width;
        info.inHeight = params[kParamInput]->u.ld.height;
        try {
            err = iterate(in_data, out_data, params, output, &info, smartBitDepth);
        } catch (...) {
            in_data->inter.checkin_param(in_data->effect_ref, &source);
            throw;
        }
    }
    in_data->inter.checkin_param(in_data->effect_ref, &source);
    return err;
}

PF_Err SmartRender(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef * /*params*/[], PF_LayerDef * /*output*/,
                   PF_SmartRenderExtra *extra) {
    const auto render = [](PF_InData *in, PF_OutData *out, PF_ParamDef *params[], PF_LayerDef *output,
                           PF_SmartRenderExtra *smart) {
        return Render(in, out, params, output, smart->input->bitdepth);
    };
    return effect_common::SmartRenderShell<kParamCount>(in_data, out_data, extra, render,
                                                        effect_common::SmartRenderFailures::kPrint);
}

}  // namespace throwcast
