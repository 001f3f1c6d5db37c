// The projection effect "Throwcast": entry point, parameters, the checks on the chosen layers
// with the position expressions they write, and the hiding of the position groups.
#include "CameraArb.h"
#include "CameraControl.h"
#include "EffectCommon.h"
#include "EffectEntry.h"
#include "HandlerScope.h"
#include "ThrowcastInfo.h"
#include "ThrowcastParams.h"
#include "ThrowcastRender.h"

#include <cfloat>
#include <cstdint>
#include <cstring>

namespace throwcast {
namespace {

// The identity reaches the host only through CommonCommands, in the default branch of Dispatch,
// for every command that this file does not handle itself.
constexpr EffectIdentity kIdentity = {kDisplayName, kMajorVersion, kMinorVersion, kPatchVersion,
                                      kDescription, kVersion,      kOutFlags,     kOutFlags2};

// Shown in return_msg through setMessage, together with PF_Err_INVALID_INDEX, when the chosen
// projection layer is a text layer.
constexpr char kTextProjectionLayer[] =
    "You have chosen to use a text layer as the projection layer. Text layers must be precomposed in order to "
    "work correctly with the Throwcast plugin.";
// Checked before the text test on the effect layer, so a layer that is both 2D and text gets this
// message.
constexpr char kNot3DEffectLayer[] =
    "You have chosen to apply Throwcast to a layer which is not a 3D layer. Please either apply the effect to "
    "another layer which is 3D, or switch this layer to 3D.";
constexpr char kTextEffectLayer[] =
    "You have chosen to apply Throwcast to a text layer. Text layers must be precomposed in order to work "
    "correctly with the Throwcast plugin.";

// %s takes the escaped layer name and %i the axis 0, 1 or 2. For a layer Foo and j = 1 it reads
// the Y of Foo's origin in world space. If that layer cannot be found, the catch falls back to the
// parameter's own value.
constexpr char kLayerPositionFormat[] = "try {thisComp.layer(\"%s\").toWorld([0,0,0])[%i]} catch(err) {value;}";
// The effect layer's own form: the same world position with no layer lookup, so no name is needed.
constexpr char kOwnPositionFormat[] = "try { toWorld([0,0,0])[ %i ] } catch(err) {value;}";

// ---- Parameter definitions ------------------------------------------------------------

struct NamedParam {
    // Copied into def.name by addParam, so it must fit that field.
    const char *name;
    PF_ParamDef def;
};

// Starts from a zeroed definition, so every field not set here, such as defaults and UI size, is
// zero.
PF_ParamDef baseDef(PF_ParamType type, A_long id, PF_ParamUIFlags uiFlags = PF_PUI_NONE, PF_ParamFlags flags = 0) {
    PF_ParamDef def = {};
    def.param_type = type;
    def.uu.id = id;
    def.ui_flags = uiFlags;
    def.flags = flags;
    return def;
}

// An invisible slider whose valid range is the whole float range. The expressions that checkLayers
// writes may yield any world coordinate; the ±4096 range bounds only the slider's drag.
PF_ParamDef positionDef(A_long id) {
    PF_ParamDef def = baseDef(PF_Param_FLOAT_SLIDER, id, PF_PUI_INVISIBLE);
    PF_FloatSliderDef &fs = def.u.fs_d;
    fs.valid_min = -FLT_MAX;
    fs.valid_max = FLT_MAX;
    fs.slider_min = -4096.0f;
    fs.slider_max = 4096.0f;
    fs.precision = 1;
    fs.curve_tolerance = 0.05f;
    return def;
}

// Index -1 appends the parameter after those already added, so the order of addParam calls fixes
// the parameter indices.
PF_Err addParam(PF_InData *in_data, const char *name, PF_ParamDef def) {
    in_data->utils->ansi.strcpy(def.name, name);
    return in_data->inter.add_param(in_data->effect_ref, -1, &def);
}

// The camera is added first, then the rest in table order. The kParam constants used elsewhere in
// this file depend on that order.
PF_Err ParamsSetup(PF_InData *in_data, PF_OutData *out_data) {
    PF_Handle camera = nullptr;
    PF_Err err = CreateDefaultArb(in_data, out_data, &camera);
    if (err) return err;

    PF_ParamDef cameraDef = baseDef(PF_Param_ARBITRARY_DATA, 0, PF_PUI_CONTROL | PF_PUI_DONT_ERASE_CONTROL);
    cameraDef.ui_width = kCameraControlWidth;
    cameraDef.ui_height = kCameraControlHeight;
    cameraDef.u.arb_d.dephault = camera;
    // The integer refcon travels in the pointer field and is not an address.
    cameraDef.u.arb_d.refconPV = reinterpret_cast<void *>(static_cast<std::uintptr_t>(kCameraRefcon));
    err = addParam(in_data, "Projection Camera", cameraDef);
    if (err) {
        // The host did not take the record over.
        in_data->utils->host_dispose_handle(camera);
        return err;
    }

    // Effect-window events are registered so that PF_Cmd_EVENT reaches Dispatch, which passes on
    // only those for the camera parameter.
    PF_CustomUIInfo ui = {};
    ui.events = PF_CustomEFlag_EFFECT;
    err = in_data->inter.register_ui(in_data->effect_ref, &ui);
    if (err) return err;

    // A two-choice popup whose default and current value are both Normal, the first name in
    // "Normal|Source".
    PF_ParamDef alpha = baseDef(PF_Param_POPUP, 36);
    alpha.u.pd.num_choices = 2;
    alpha.u.pd.dephault = kAlphaNormal;
    alpha.u.pd.value = kAlphaNormal;
    alpha.u.pd.u.namesptr = "Normal|Source";

    // Each group start is closed by a group end. The first end is invisible, matching the hidden
    // groups in UpdateParamsUI. Only the projection layer is supervised, so only its changes raise
    // PF_Cmd_USER_CHANGED_PARAM.
    const NamedParam kRest[] = {
        {"Projection Layer", baseDef(PF_Param_LAYER, 1, PF_PUI_NONE, PF_ParamFlag_SUPERVISE)},
        {"Alpha Handling", alpha},
        {"Projection Layer Transform", baseDef(PF_Param_GROUP_START, 2)},
        {"Position X", positionDef(6)},
        {"Position Y", positionDef(7)},
        {"Position Z", positionDef(8)},
        {"", baseDef(PF_Param_GROUP_END, 18, PF_PUI_INVISIBLE)},
        {"Transform", baseDef(PF_Param_GROUP_START, 19)},
        {"Position X", positionDef(23)},
        {"Position Y", positionDef(24)},
        {"Position Z", positionDef(25)},
        {"", baseDef(PF_Param_GROUP_END, 35)},
    };
    // kParamCount is two more than this table's twelve entries. It counts the camera added above
    // and the effect's input layer, which the host places at index 0.
    static_assert(sizeof(kRest) / sizeof(kRest[0]) == kParamCount - 2, "thirteen parameters with the camera");
    for (const NamedParam &param : kRest) {
        err = addParam(in_data, param.name, param.def);
        if (err) return err;
    }
    out_data->num_params = kParamCount;
    return PF_Err_NONE;
}

// ---- Position expressions -------------------------------------------------------------

// A layer name as a JavaScript string body: backslash, double quote and control characters
// escaped, so that any name addresses that layer and nothing else.
void escapeName(const char *name, char *out, std::size_t size) {
    static const char kHex[] = "0123456789abcdef";
    std::size_t n = 0;
    for (const char *p = name; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        char piece[7] = {};
        if (c == '\\' || c == '"') {
            piece[0] = '\\';
            piece[1] = static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            const char form[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xf], '\0'};
            std::memcpy(piece, form, sizeof form);
        } else {
            piece[0] = static_cast<char>(c);
        }
        const std::size_t len = std::strlen(piece);
        // A piece is written whole or not at all, so an escape is never cut in half and one byte
        // is always left for the terminator. With size 4 and the name ab", the output is "ab",
        // because \" would need bytes 2 and 3 and leave none.
        if (n + len >= size) break;
        std::memcpy(out + n, piece, len);
        n += len;
    }
    out[n] = '\0';
}

// The 1024-byte buffer must take the longer format together with the escaped name and the axis
// digit, as the assertion below checks.
constexpr std::size_t kExpressionBytes = 1024;
constexpr std::size_t kEscapedNameBytes = AEGP_MAX_LAYER_NAME_SIZE * 6;
static_assert(sizeof kLayerPositionFormat + kEscapedNameBytes + 16 < kExpressionBytes,
              "every expression fits its buffer");

// Writes one expression per parameter first..first+2, j = 0, 1, 2; `name` is the escaped layer
// name for the projection layer's format, null for the effect layer's own. Each stream is
// disposed whatever happened; the first error ends the passes.
PF_Err writePositions(PF_InData *in_data, const AEGP_StreamSuite7 *streams, AEGP_PluginID pluginId,
                      AEGP_EffectRefH effect, PF_ParamIndex first, const char *name) {
    PF_Err err = PF_Err_NONE;
    // For example, with first = kParamLayerPositionX, the passes give X, Y and Z their axis
    // indices 0, 1 and 2. The !err condition ends the loop after the pass that failed.
    for (int j = 0; j < 3 && !err; ++j) {
        char expression[kExpressionBytes] = {};
        if (name) {
            in_data->utils->ansi.sprintf(expression, kLayerPositionFormat, name, j);
        } else {
            in_data->utils->ansi.sprintf(expression, kOwnPositionFormat, j);
        }
        AEGP_StreamRefH stream = nullptr;
        MSV_ERR(streams->AEGP_GetNewEffectStreamByIndex(pluginId, effect, first + j, &stream));
        // Expressions are switched on before the text is set, so the stream evaluates the new
        // expression at once.
        MSV_ERR(streams->AEGP_SetExpressionState(pluginId, stream, true));
        MSV_ERR(streams->AEGP_SetExpression(pluginId, stream, expression));
        if (stream) MSV_CLEANUP(streams->AEGP_DisposeStream(stream));
    }
    return err;
}

// The message as text: never read as a format.
void setMessage(PF_InData *in_data, PF_OutData *out_data, const char *message) {
    // The assertions prove that each message fits return_msg whole, so the copy is never cut
    // short.
    static_assert(sizeof kTextProjectionLayer <= sizeof out_data->return_msg, "messages fit the buffer");
    static_assert(sizeof kNot3DEffectLayer <= sizeof out_data->return_msg, "messages fit the buffer");
    static_assert(sizeof kTextEffectLayer <= sizeof out_data->return_msg, "messages fit the buffer");
    in_data->utils->ansi.sprintf(out_data->return_msg, "%s", message);
}

// The changed parameter's stream and its value, held until the handler's clean-up.
struct ChangedValue {
    // haveValue records that the value was filled, so UserChangedParam disposes it only in that
    // case.
    AEGP_StreamRefH stream = nullptr;
    AEGP_StreamValue value{};
    bool haveValue = false;
};

// Checks the chosen projection layer and the effect layer, and writes the position expressions
// that follow each. Every step runs only while the scope holds no error; the first one stays there.
void checkLayers(PF_InData *in_data, PF_OutData *out_data, const PF_UserChangedParamExtra *extra,
                 effect_common::HandlerScope &scope, const AEGP_PFInterfaceSuite1 *pfi,
                 const AEGP_StreamSuite7 *streams, const AEGP_LayerSuite10 *layers, ChangedValue &changed) {
    // A reference to the scope's error, so every MSV_ERR step here and every err assignment below
    // is seen by the scope's close.
    PF_Err &err = scope.err();
    const AEGP_PluginID pluginId = scope.pluginId();
    // The changed value is read at the current time in layer time.
    const A_Time time{in_data->current_time, in_data->time_scale};
    MSV_ERR(streams->AEGP_GetNewEffectStreamByIndex(pluginId, scope.effect(), extra->param_index, &changed.stream));
    MSV_ERR(streams->AEGP_GetNewStreamValue(pluginId, changed.stream, AEGP_LTimeMode_LayerTime, &time, false,
                                            &changed.value));
    changed.haveValue = !err;
    // The layer ID that the projection layer parameter holds. It is used only while no error is
    // set.
    const A_long chosenId = changed.haveValue ? changed.value.val.layer_id : 0;

    AEGP_LayerH effectLayer = nullptr;
    AEGP_CompH comp = nullptr;
    A_long count = 0;
    MSV_ERR(pfi->AEGP_GetEffectLayer(in_data->effect_ref, &effectLayer));
    MSV_ERR(layers->AEGP_GetLayerParentComp(effectLayer, &comp));
    MSV_ERR(layers->AEGP_GetCompNumLayers(comp, &count));

    // The projection layer: its position expressions follow it by name.
    if (count >= 2) {
        AEGP_LayerH chosen = nullptr;
        // A linear search by layer ID. It stops at the first match or at the first error.
        for (A_long i = 0; i < count && !err && !chosen; ++i) {
            AEGP_LayerH layer = nullptr;
            A_long id = 0;
            MSV_ERR(layers->AEGP_GetCompLayerByIndex(comp, i, &layer));
            MSV_ERR(layers->AEGP_GetLayerID(layer, &id));
            if (!err && id == chosenId) chosen = layer;
        }
        if (chosen && !err) {
            A_Boolean is3D = false;
            AEGP_ObjectType type = AEGP_ObjectType_NONE;
            MSV_ERR(layers->AEGP_IsLayer3D(chosen, &is3D));  // a 2D picture may be projected too
            MSV_ERR(layers->AEGP_GetLayerObjectType(chosen, &type));
            // A text projection layer stops here. The error set below also skips the name lookup,
            // the expressions and every effect layer step.
            if (!err && type == AEGP_ObjectType_TEXT) {
                setMessage(in_data, out_data, kTextProjectionLayer);
                err = PF_Err_INVALID_INDEX;
            }
            char layerName[AEGP_MAX_LAYER_NAME_SIZE] = {};
            char sourceName[AEGP_MAX_LAYER_NAME_SIZE] = {};
            MSV_ERR(layers->AEGP_GetLayerName(pluginId, chosen, layerName, sourceName));
            if (!err) {
                // One byte more than kEscapedNameBytes, for the terminator after the longest
                // escaped name.
                char escaped[kEscapedNameBytes + 1] = {};
                escapeName(layerName[0] ? layerName : sourceName, escaped, sizeof escaped);
                err = writePositions(in_data, streams, pluginId, scope.effect(), kParamLayerPositionX, escaped);
            }
        }
    }

    // The effect layer: it must be a 3D layer, and not text.
    A_long effectLayerId = 0;
    // The effect layer checks run only when no error is set and its ID is not zero.
    MSV_ERR(layers->AEGP_GetLayerID(effectLayer, &effectLayerId));
    if (!err && effectLayerId != 0) {
        A_Boolean is3D = false;
        AEGP_ObjectType type = AEGP_ObjectType_NONE;
        // A failed query counts as not 3D.
        if (layers->AEGP_IsLayer3D(effectLayer, &is3D) == A_Err_NONE) {
            // An error from the type query becomes the handler's error and skips both messages and
            // the expressions.
            err = layers->AEGP_GetLayerObjectType(effectLayer, &type);
        } else {
            is3D = false;
        }
        if (!err && !is3D) {
            setMessage(in_data, out_data, kNot3DEffectLayer);
            err = PF_Err_INVALID_INDEX;
        } else if (!err && type == AEGP_ObjectType_TEXT) {
            setMessage(in_data, out_data, kTextEffectLayer);
            err = PF_Err_INVALID_INDEX;
        }
        // The effect layer's own position parameters follow its world position, through
        // expressions written with no layer name.
        if (!err) err = writePositions(in_data, streams, pluginId, scope.effect(), kParamPositionX, nullptr);
    }
}

// The only supervised parameter, the projection layer, brings the host here. Setup, the checks and
// the clean-up all share one scope error.
PF_Err UserChangedParam(PF_InData *in_data, PF_OutData *out_data, const PF_UserChangedParamExtra *extra) {
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    // Every suite first: a missing one throws before anything is opened.
    const AEGP_PFInterfaceSuite1 *pfi = suites.PFInterfaceSuite1();
    const AEGP_StreamSuite7 *streams = suites.StreamSuite7();
    const AEGP_LayerSuite10 *layers = suites.LayerSuite10();
    effect_common::HandlerScope scope(in_data, suites);
    scope.openUndoGroup();
    scope.lockPluginId();
    scope.getEffect(2);
    ChangedValue changed;
    // The checks run only when the undo group, the plug-in id and the effect reference were all
    // obtained without error.
    if (!scope.err()) checkLayers(in_data, out_data, extra, scope, pfi, streams, layers, changed);
    // The clean-up in its order: the effect reference, the stream value, the stream, then the plug-in
    // id and the undo group. It decides which clean-up error wins when two fail.
    scope.disposeEffect();
    PF_Err &err = scope.err();
    // The stream value is disposed before its stream, and each only if it was obtained.
    if (changed.haveValue) MSV_CLEANUP(streams->AEGP_DisposeStreamValue(&changed.value));
    if (changed.stream) MSV_CLEANUP(streams->AEGP_DisposeStream(changed.stream));
    // close ends the scope's clean-up and returns the first error it holds, whether from the
    // checks or from the clean-up.
    return scope.close();
}

// ---- Parameter UI ---------------------------------------------------------------------

PF_Err UpdateParamsUI(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_LayerDef *output) {
    // Runs on each UI update and hides the same eight parameters every time.
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    // HideParameter's own suites, so that nothing throws while the group and reference are open.
    suites.StreamSuite7();
    suites.DynamicStreamSuite2();
    effect_common::HandlerScope scope(in_data, suites);
    scope.openUndoGroup();
    scope.lockPluginId();
    scope.getEffect(2);

    // Both position groups stay hidden; their ends are left alone.
    const PF_ParamIndex kHidden[] = {kParamLayerTransform, kParamLayerPositionX, kParamLayerPositionY,
                                     kParamLayerPositionZ, kParamTransform,      kParamPositionX,
                                     kParamPositionY,      kParamPositionZ};
    PF_Err &err = scope.err();
    // The two group starts and the six position sliders are hidden through the effect's streams.
    // The results are written to the scope error.
    for (PF_ParamIndex index : kHidden) {
        MSV_ERR((HideParameter<AEGP_StreamSuite7, AEGP_StreamSuite7>(in_data, out_data, params, output,
                                                                     scope.pluginId(), scope.effect(), index, true)));
    }
    return scope.close();
}

// Disposes the sequence data handle and clears out_data's copy, so the host does not keep a handle
// that has already been freed.
PF_Err SequenceSetdown(PF_InData *in_data, PF_OutData *out_data) {
    if (in_data->sequence_data) {
        // The handle is disposed only when sequence data is present.
        in_data->utils->host_dispose_handle(in_data->sequence_data);
        out_data->sequence_data = nullptr;
    }
    return PF_Err_NONE;
}

// Routes each command to its handler. Commands that are not listed go to CommonCommands with
// kIdentity.
PF_Err Dispatch(PF_Cmd cmd, PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_LayerDef *output,
                void *extra) {
    switch (cmd) {
    case PF_Cmd_PARAMS_SETUP: return ParamsSetup(in_data, out_data);
    case PF_Cmd_SEQUENCE_SETDOWN: return SequenceSetdown(in_data, out_data);
    case PF_Cmd_RENDER: return Render(in_data, out_data, params, output);
    case PF_Cmd_USER_CHANGED_PARAM:
        return UserChangedParam(in_data, out_data, static_cast<const PF_UserChangedParamExtra *>(extra));
    case PF_Cmd_UPDATE_PARAMS_UI: return UpdateParamsUI(in_data, out_data, params, output);
    case PF_Cmd_EVENT: {
        auto *event = static_cast<PF_EventExtra *>(extra);
        // A missing event record, or an event for any window other than the camera control, is
        // ignored without error.
        if (!event || event->effect_win.index != kParamCamera) return PF_Err_NONE;
        return HandleEvent(in_data, out_data, params, output, event);
    }
    case PF_Cmd_ARBITRARY_CALLBACK:
        return HandleArbitrary(in_data, out_data, params, output, static_cast<PF_ArbParamsExtra *>(extra));
    case PF_Cmd_SMART_PRE_RENDER: return SmartPreRender(in_data, static_cast<PF_PreRenderExtra *>(extra));
    case PF_Cmd_SMART_RENDER:
        return SmartRender(in_data, out_data, params, output, static_cast<PF_SmartRenderExtra *>(extra));
    default: return effect_common::CommonCommands(cmd, in_data, out_data, params, output, kIdentity);
    }
}

}  // namespace
}  // namespace throwcast

// The exported host entry. It runs Dispatch through EffectEntry, so every command passes through
// that shared wrapper.
MSV_PLUGIN_EXPORT PF_Err EntryPointFunc(PF_Cmd cmd, PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[],
                                        PF_LayerDef *output, void *extra) {
    return effect_common::EffectEntry<throwcast::Dispatch>(cmd, in_data, out_data, params, output, extra);
}
