// The back-face effect "Reversa": while the camera sees the back of its 3D layer, the layer shows
// another layer of the composition, scaled to the output and mirrored as chosen. This file holds the
// shell: entry point, parameters, the checks and expressions when the Backside layer changes, the
// hidden Transform group and the sequence record.
#include "ReversaInfo.h"
#include "ReversaParams.h"

#include "AEGP_SuiteHandler.h"
#include "BackfaceRender.h"
#include "EffectCommon.h"
#include "EffectEntry.h"
#include "ErrorIdiom.h"
#include "HandlerScope.h"

#include <array>
#include <cfloat>
#include <cstddef>
#include <cstring>

namespace {

using namespace reversa;

// Appends a parameter at the end of the list.
constexpr PF_ParamIndex kAppendParam = -1;

// Read by no command: their expressions make parameters 5 to 19 follow the effect layer's transform.
constexpr const char *kTransformExpressions[kParamCount] = {
    "",
    "",
    "",
    "",
    "",
    "toWorld(anchorPoint)[0]",
    "toWorld(anchorPoint)[1]",
    "toWorld(anchorPoint)[2]",
    "toWorld(position)[0]",
    "toWorld(position)[1]",
    "toWorld(position)[2]",
    "toWorld(scale)[0]",
    "toWorld(scale)[1]",
    "toWorld(scale)[2]",
    "toWorld(orientation)[0]",
    "toWorld(orientation)[1]",
    "toWorld(orientation)[2]",
    "rotationX",
    "rotationY",
    "rotation",
    "",
};

constexpr char kNot3DMessage[] =
    "You have chosen to apply Reversa to a layer which is not a 3D layer. Please either apply the effect to "
    "another layer which is 3D, or switch this layer to 3D.";
constexpr char kTextLayerMessage[] =
    "You have chosen to apply Reversa to a text layer. Text layers must be precomposed in order to work "
    "correctly with the Reversa plugin.";

// ---- Parameters ---------------------------------------------------------------------------------

struct ParamEntry {
    const char *name;
    PF_ParamDef def;
};

ParamEntry entry(const char *name, PF_ParamIndex index, PF_ParamType type) {
    ParamEntry e{name, {}};
    e.def.param_type = type;
    e.def.uu.id = index;
    return e;
}

ParamEntry checkbox(PF_ParamIndex index, const char *text) {
    ParamEntry e = entry("", index, PF_Param_CHECKBOX);
    e.def.u.bd.value = 1;
    e.def.u.bd.dephault = 1;
    e.def.u.bd.nameptr = text;
    return e;
}

ParamEntry floatSlider(const char *name, PF_ParamIndex index, float sliderMin, float sliderMax, float dephault) {
    ParamEntry e = entry(name, index, PF_Param_FLOAT_SLIDER);
    auto &fs = e.def.u.fs_d;
    fs.valid_min = -FLT_MAX;
    fs.valid_max = FLT_MAX;
    fs.slider_min = sliderMin;
    fs.slider_max = sliderMax;
    fs.value = dephault;
    fs.dephault = dephault;
    fs.precision = 1;
    fs.display_flags = PF_ValueDisplayFlag_NONE;
    fs.fs_flags = 0;
    fs.curve_tolerance = 0.05f;
    return e;
}

ParamEntry angle(const char *name, PF_ParamIndex index) { return entry(name, index, PF_Param_ANGLE); }

// Parameters 1 to 20 in index order; each id equals its index.
std::array<ParamEntry, kParamCount - 1> backfaceParams() {
    ParamEntry layer = entry("Backside layer", kParamBacksideLayer, PF_Param_LAYER);
    layer.def.flags = PF_ParamFlag_SUPERVISE;
    layer.def.u.ld.dephault = 0;  // no layer
    return {{
        layer,
        checkbox(kParamFlipHorizontally, "Flip Horizontally"),
        checkbox(kParamFlipVertically, "Flip Vertically"),
        entry("Transform", kParamTransformStart, PF_Param_GROUP_START),
        floatSlider("Anchor Point X", kParamAnchorPointX, -4096, 4096, 0),
        floatSlider("Anchor Point Y", kParamAnchorPointY, -4096, 4096, 0),
        floatSlider("Anchor Point Z", kParamAnchorPointZ, -4096, 4096, 0),
        floatSlider("Position X", kParamPositionX, -4096, 4096, 0),
        floatSlider("Position Y", kParamPositionY, -4096, 4096, 0),
        floatSlider("Position Z", kParamPositionZ, -4096, 4096, 0),
        floatSlider("Scale X", kParamScaleX, -1000, 1000, 100),
        floatSlider("Scale Y", kParamScaleY, -1000, 1000, 100),
        floatSlider("Scale Z", kParamScaleZ, -1000, 1000, 100),
        angle("Orientation X", kParamOrientationX),
        angle("Orientation Y", kParamOrientationY),
        angle("Orientation Z", kParamOrientationZ),
        angle("Rotation X", kParamRotationX),
        angle("Rotation Y", kParamRotationY),
        angle("Rotation Z", kParamRotationZ),
        entry("", kParamTransformEnd, PF_Param_GROUP_END),
    }};
}

PF_Err ParamsSetup(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef * /*params*/[], PF_LayerDef * /*output*/) {
    for (const ParamEntry &e : backfaceParams()) {
        PF_ParamDef def = e.def;
        in_data->utils->ansi.strcpy(def.name, e.name);
        if (const PF_Err err = in_data->inter.add_param(in_data->effect_ref, kAppendParam, &def)) return err;
    }
    out_data->num_params = kParamCount;
    return PF_Err_NONE;
}

// ---- Parameter changes --------------------------------------------------------------------------

// The unnamed undo group around every edit a handler makes to the project has a null name.
constexpr const A_char *kNullUndoName = nullptr;

// Checks the layer that carries the effect and ties parameters 5 to 19 to its transform. The changed
// parameter is always "Backside layer", the only supervised one.
PF_Err UserChangedParam(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef * /*params*/[], PF_LayerDef * /*output*/,
                        const PF_UserChangedParamExtra * /*extra*/) {
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    effect_common::HandlerScope scope(in_data, suites);
    // The effect reference's disposal suite before anything is opened.
    suites.EffectSuite3();
    scope.openUndoGroup(kNullUndoName);
    scope.lockPluginId();
    const AEGP_PFInterfaceSuite1 *pf = suites.PFInterfaceSuite1();
    const AEGP_LayerSuite10 *layers = suites.LayerSuite10();
    scope.getEffect(3);
    PF_Err &err = scope.err();
    const AEGP_PluginID pluginId = scope.pluginId();
    const AEGP_EffectRefH effect = scope.effect();

    AEGP_LayerH layer = nullptr;
    MSV_ERR(pf->AEGP_GetEffectLayer(in_data->effect_ref, &layer));
    A_long layerId = 0;
    MSV_ERR(layers->AEGP_GetLayerID(layer, &layerId));

    if (!err && layerId != 0) {
        A_Boolean is3D = false;
        const A_Err is3DErr = layers->AEGP_IsLayer3D(layer, &is3D);
        AEGP_ObjectType type = AEGP_ObjectType_NONE;
        const A_Err typeErr = is3DErr ? A_Err_NONE : layers->AEGP_GetLayerObjectType(layer, &type);
        if (is3DErr || !is3D) {
            in_data->utils->ansi.strcpy(out_data->return_msg, kNot3DMessage);
            err = PF_Err_INVALID_INDEX;  // 513: a layer the effect cannot use
        } else if (typeErr) {
            err = typeErr;
        } else if (type == AEGP_ObjectType_TEXT) {
            in_data->utils->ansi.strcpy(out_data->return_msg, kTextLayerMessage);
            err = PF_Err_INVALID_INDEX;  // 513: a layer the effect cannot use
        }

        const AEGP_StreamSuite8 *streams = suites.StreamSuite8();
        for (PF_ParamIndex i = kParamAnchorPointX; i <= kParamRotationZ && !err; ++i) {
            A_char text[1024];
            in_data->utils->ansi.sprintf(text, "%s", kTransformExpressions[i]);
            AEGP_StreamRefH stream = nullptr;
            MSV_ERR(streams->AEGP_GetNewEffectStreamByIndex(pluginId, effect, i, &stream));
            if (stream && !err) {
                MSV_ERR(streams->AEGP_SetExpressionState(pluginId, stream, true));
                MSV_ERR(streams->AEGP_SetExpression(pluginId, stream, text));
            }
            if (stream) MSV_CLEANUP(streams->AEGP_DisposeStream(stream));
        }
    }
    return scope.close();
}

// Hides the Transform group (and with it parameters 5 to 19) once, as one undoable step.
PF_Err UpdateParamsUI(PF_InData *in_data, PF_OutData * /*out_data*/, PF_ParamDef * /*params*/[],
                      PF_LayerDef * /*output*/) {
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    effect_common::HandlerScope scope(in_data, suites);
    // The clean-up's suites before anything is opened.
    suites.EffectSuite3();
    const AEGP_StreamSuite8 *streams = suites.StreamSuite8();
    scope.openUndoGroup(kNullUndoName);
    scope.lockPluginId();
    // Both before the stream exists, so nothing can throw while it is held.
    const AEGP_DynamicStreamSuite3 *dynamic = suites.DynamicStreamSuite3();
    suites.PFInterfaceSuite1();
    scope.getEffect(3);
    PF_Err &err = scope.err();

    AEGP_StreamRefH stream = nullptr;
    MSV_ERR(streams->AEGP_GetNewEffectStreamByIndex(scope.pluginId(), scope.effect(), kParamTransformStart, &stream));
    AEGP_DynStreamFlags flags = 0;
    MSV_ERR(dynamic->AEGP_GetDynamicStreamFlags(stream, &flags));
    if (!err && !(flags & AEGP_DynStreamFlag_HIDDEN)) {
        MSV_ERR(dynamic->AEGP_SetDynamicStreamFlag(stream, AEGP_DynStreamFlag_HIDDEN, true, true));
    }
    if (stream) MSV_CLEANUP(streams->AEGP_DisposeStream(stream));
    return scope.close();
}

// ---- Sequence record ----------------------------------------------------------------------------

// A fresh record (front, aspect 1:1) in a new 12-byte handle stored into *slot, null included.
PF_Err AllocateSequenceData(PF_InData *in_data, PF_OutData * /*out_data*/, PF_ParamDef * /*params*/[],
                            PF_LayerDef * /*output*/, PF_Handle &slot) {
    PF_UtilCallbacks *utils = in_data->utils;
    slot = utils->host_new_handle(sizeof(BackfaceSequenceData));
    if (!slot) return PF_Err_OUT_OF_MEMORY;
    auto *record = static_cast<BackfaceSequenceData *>(utils->host_lock_handle(slot));
    if (!record) {
        // A failed set-up hands the host no record, so the handle is ours to give back.
        utils->host_dispose_handle(slot);
        slot = nullptr;
        return PF_Err_OUT_OF_MEMORY;
    }
    *record = BackfaceSequenceData{1, {0, 0, 0}, 1, 1};
    utils->host_unlock_handle(slot);
    return PF_Err_NONE;
}

PF_Err SequenceSetup(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_LayerDef *output) {
    return AllocateSequenceData(in_data, out_data, params, output, out_data->sequence_data);
}

// A fresh record that carries over only the old record's facing byte, from any old record that holds
// that byte (a shorter one from an old or damaged project included); nothing past it is read. The old
// record stays the host's to dispose.
PF_Err SequenceResetup(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_LayerDef *output) {
    const PF_Handle old = in_data->sequence_data;
    const PF_Err err = AllocateSequenceData(in_data, out_data, params, output, out_data->sequence_data);
    if (err || !old) return err;
    PF_UtilCallbacks *utils = in_data->utils;
    constexpr std::size_t kFacingBytes = offsetof(BackfaceSequenceData, front_facing) + 1;
    if (utils->host_get_handle_size(old) < kFacingBytes) return PF_Err_NONE;
    const auto *from = static_cast<const std::uint8_t *>(utils->host_lock_handle(old));
    if (!from) return PF_Err_NONE;
    const std::uint8_t frontFacing = from[offsetof(BackfaceSequenceData, front_facing)];
    utils->host_unlock_handle(old);
    if (auto *to = static_cast<BackfaceSequenceData *>(utils->host_lock_handle(out_data->sequence_data))) {
        to->front_facing = frontFacing;
        utils->host_unlock_handle(out_data->sequence_data);
    }
    return PF_Err_NONE;
}

void SequenceSetdown(PF_InData *in_data, PF_OutData *out_data) {
    if (!in_data->sequence_data) return;
    in_data->utils->host_dispose_handle(in_data->sequence_data);
    in_data->sequence_data = nullptr;
    out_data->sequence_data = nullptr;
}

constexpr EffectIdentity kIdentity = {kDisplayName, kMajorVersion, kMinorVersion, kPatchVersion,
                                      kDescription, kVersion,      kOutFlags,     kOutFlags2};

// The suite handler comes first and serves the whole set-up: without the host's basic suite the
// command ends (the missing-suite exception) before version, flags or any handle.
PF_Err GlobalSetup(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_LayerDef *output) {
    const AEGP_SuiteHandler suites(in_data->pica_basicP);
    if (!suites.Pica()) throw static_cast<A_Err>(PF_Err_BAD_CALLBACK_PARAM);
    return ::GlobalSetup(in_data, out_data, params, output, kIdentity, &suites);
}

PF_Err Dispatch(PF_Cmd cmd, PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_LayerDef *output,
                void *extra) {
    switch (cmd) {
    case PF_Cmd_GLOBAL_SETUP: return GlobalSetup(in_data, out_data, params, output);
    case PF_Cmd_PARAMS_SETUP: return ParamsSetup(in_data, out_data, params, output);
    case PF_Cmd_SEQUENCE_SETUP: return SequenceSetup(in_data, out_data, params, output);
    case PF_Cmd_SEQUENCE_RESETUP: return SequenceResetup(in_data, out_data, params, output);
    case PF_Cmd_SEQUENCE_SETDOWN: SequenceSetdown(in_data, out_data); return PF_Err_NONE;
    case PF_Cmd_FRAME_SETUP: return reversa::FrameSetup(in_data, out_data, params, output);
    case PF_Cmd_RENDER: return reversa::Render(in_data, out_data, params, output);
    case PF_Cmd_USER_CHANGED_PARAM:
        return UserChangedParam(in_data, out_data, params, output,
                                static_cast<const PF_UserChangedParamExtra *>(extra));
    case PF_Cmd_UPDATE_PARAMS_UI: return UpdateParamsUI(in_data, out_data, params, output);
    default: return effect_common::CommonCommands(cmd, in_data, out_data, params, output, kIdentity);
    }
}

}  // namespace

MSV_PLUGIN_EXPORT PF_Err EntryPointFunc(PF_Cmd cmd, PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[],
                                        PF_LayerDef *output, void *extra) {
    return effect_common::EffectEntry<Dispatch>(cmd, in_data, out_data, params, output, extra);
}
