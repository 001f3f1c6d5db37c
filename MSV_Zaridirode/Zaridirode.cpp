// The fog effect "Zaridirode": entry point, parameters and their show/hide rules, smart render.
#include "EffectCommon.h"
#include "EffectEntry.h"
#include "FogRender.h"
#include "GammaTableCache.h"
#include "HandlerScope.h"
#include "ZaridirodeInfo.h"
#include "ZaridirodeParams.h"

#include <cfloat>

namespace zaridirode {
namespace {

// The identity CommonCommands receives for every command Dispatch does not handle itself.
constexpr EffectIdentity kIdentity = {kDisplayName, kMajorVersion, kMinorVersion, kPatchVersion,
                                      kDescription, kVersion,      kOutFlags,     kOutFlags2};

// Every float slider built by floatSliderDef gets this curve tolerance.
constexpr float kCurveTolerance = 0.05f;

// ---- Parameter definitions ------------------------------------------------------------

PF_ParamDef baseDef(PF_ParamType type, A_long id, PF_ParamUIFlags uiFlags, PF_ParamFlags flags) {
    // Value-initialisation zeroes every field the builders leave unset, the name included, which
    // ParamsSetup fills in later.
    PF_ParamDef def = {};
    def.param_type = type;
    def.uu.id = id;
    def.ui_flags = uiFlags;
    def.flags = flags;
    return def;
}

// The default and the current value both start at choice 1, since popup values count from 1. names
// is a "|"-separated list whose entry count must equal choices.
PF_ParamDef popupDef(A_long id, PF_ParamUIFlags uiFlags, PF_ParamFlags flags, A_short choices, const char *names) {
    PF_ParamDef def = baseDef(PF_Param_POPUP, id, uiFlags, flags);
    def.u.pd.num_choices = choices;
    def.u.pd.dephault = 1;
    def.u.pd.value = 1;
    def.u.pd.u.namesptr = names;
    return def;
}

// The given colour serves as both current value and default; flags stay 0.
PF_ParamDef colorDef(A_long id, PF_ParamUIFlags uiFlags, PF_Pixel value) {
    PF_ParamDef def = baseDef(PF_Param_COLOR, id, uiFlags, 0);
    def.u.cd.value = value;
    def.u.cd.dephault = value;
    return def;
}

// Ranges and default single precision, value double.
PF_ParamDef floatSliderDef(A_long id, PF_ParamUIFlags uiFlags, float validMin, float validMax, float sliderMin,
                           float sliderMax, double value, float dephault, A_short precision) {
    PF_ParamDef def = baseDef(PF_Param_FLOAT_SLIDER, id, uiFlags, 0);
    PF_FloatSliderDef &fs = def.u.fs_d;
    fs.valid_min = validMin;
    fs.valid_max = validMax;
    fs.slider_min = sliderMin;
    fs.slider_max = sliderMax;
    fs.value = value;
    fs.dephault = dephault;
    fs.precision = precision;
    fs.curve_tolerance = kCurveTolerance;
    return def;
}

// Each table entry is copied, named from kParamNames by the same index, and added at the end
// (index −1). The first add_param error stops setup and is returned. num_params counts the input
// layer as well, so it is 13 for 12 added.
PF_Err ParamsSetup(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef * /*params*/[], PF_LayerDef * /*output*/) {
    const PF_Pixel white = {PF_MAX_CHAN8, PF_MAX_CHAN8, PF_MAX_CHAN8, PF_MAX_CHAN8};
    // Parameters 1 to 12 in index order; the ids are stored in projects, gaps included.
    const PF_ParamDef kParams[] = {
        popupDef(24, PF_PUI_INVISIBLE, PF_ParamFlag_SUPERVISE | PF_ParamFlag_CANNOT_TIME_VARY, 2, "Regular|Hidden"),
        colorDef(1, PF_PUI_INVISIBLE, white),
        floatSliderDef(2, PF_PUI_INVISIBLE, -FLT_MAX, FLT_MAX, 0.0f, 4096.0f, 0.0, 0.0f, 1),
        floatSliderDef(3, PF_PUI_INVISIBLE, -FLT_MAX, FLT_MAX, 0.0f, 4096.0f, 1000.0, 1000.0f, 1),
        popupDef(4, PF_PUI_NONE, PF_ParamFlag_SUPERVISE, 3, "Linear|Exponential|Exponential Squared"),
        floatSliderDef(5, PF_PUI_INVISIBLE | PF_PUI_DISABLED, 0.0f, 10.0f, 0.0f, 10.0f, 2.5, 2.5f, 1),
        floatSliderDef(6, PF_PUI_INVISIBLE, 0.1f, 5.0f, 0.1f, 5.0f, 2.2, 2.2f, 2),
        baseDef(PF_Param_GROUP_START, 7, PF_PUI_NONE, 0),
        floatSliderDef(11, PF_PUI_INVISIBLE, -FLT_MAX, FLT_MAX, -4096.0f, 4096.0f, 0.0, 0.0f, 1),
        floatSliderDef(12, PF_PUI_INVISIBLE, -FLT_MAX, FLT_MAX, -4096.0f, 4096.0f, 0.0, 0.0f, 1),
        floatSliderDef(13, PF_PUI_INVISIBLE, -FLT_MAX, FLT_MAX, -4096.0f, 4096.0f, 0.0, 0.0f, 1),
        baseDef(PF_Param_GROUP_END, 23, PF_PUI_NONE, 0),
    };
    // There is one entry per parameter after the input layer: 13 − 1 = 12. Adding or removing a
    // parameter fails to compile until the table and ParamIndex agree.
    static_assert(sizeof(kParams) / sizeof(kParams[0]) == kParamCount - 1, "twelve parameters");

    // k runs from 1 to 12. kParams[k − 1] pairs entry 0, the popup with id 24, with index
    // kParamMode (1) and the name "Mode".
    for (A_long k = 1; k < kParamCount; ++k) {
        PF_ParamDef def = kParams[k - 1];
        // The name is written into the local copy, not into the const table.
        in_data->utils->ansi.strcpy(def.name, kParamNames[k]);
        const PF_Err err = in_data->inter.add_param(in_data->effect_ref, -1, &def);
        if (err) return err;
    }
    out_data->num_params = kParamCount;
    return PF_Err_NONE;
}

// ---- Show/hide rules ------------------------------------------------------------------

PF_Err UpdateParamsUI(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_LayerDef *output) {
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    effect_common::HandlerScope scope(in_data, suites);
    scope.lockPluginId();
    scope.openUndoGroup();
    scope.getEffect();
    // A reference to the scope's own error: the MSV_ERR steps below set it, and close() returns
    // it.
    PF_Err &err = scope.err();
    const AEGP_PluginID pluginId = scope.pluginId();
    const AEGP_EffectRefH effect = scope.effect();

    // Edited in place whatever happened so far; the host reads the array back.
    PF_ParamDef *density = params[kParamDensity];
    // Density is greyed out while Rolloff is Linear (1) and enabled for Exponential (2) and
    // Exponential Squared (3).
    if (params[kParamRolloff]->u.pd.value == kRolloffLinear) {
        density->ui_flags |= PF_PUI_DISABLED;
    } else {
        density->ui_flags &= ~PF_PUI_DISABLED;
    }
    // Writes the texts of kParamExpressions for the parameters from Position X to Position Z;
    // entries 9 to 11 tie them to the layer.
    MSV_ERR(WriteExpressions(suites, pluginId, effect, kParamExpressions, kParamPositionX, kParamPositionZ));
    // Any mode other than Regular (1), that is Hidden (2), hides the user controls.
    const PF_Boolean hideControls = params[kParamMode]->u.pd.value != kModeRegular;
    const struct {
        A_long index;
        PF_Boolean hide;
    } kOrder[] = {{kParamMode, true},
                  {kParamPositionX, true},
                  {kParamPositionY, true},
                  {kParamPositionZ, true},
                  {kParamTransform, true},
                  {kParamColor, hideControls},
                  {kParamStart, hideControls},
                  {kParamEnd, hideControls},
                  {kParamRolloff, hideControls},
                  {kParamDensity, hideControls},
                  {kParamGamma, hideControls}};
    // The steps run in kOrder's order. Mode, the three positions and the Transform group are
    // always hidden; the fog controls follow hideControls.
    for (const auto &step : kOrder) {
        MSV_ERR((HideParameter<AEGP_StreamSuite4, AEGP_StreamSuite7>(in_data, out_data, params, output, pluginId,
                                                                     effect, step.index, step.hide)));
    }
    return scope.close();
}

PF_Err UserChangedParam(PF_InData *in_data, PF_OutData * /*out_data*/, PF_ParamDef *params[], PF_LayerDef * /*output*/,
                        const PF_UserChangedParamExtra *extra) {
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    effect_common::HandlerScope scope(in_data, suites);
    scope.lockPluginId();
    PF_Err &err = scope.err();
    AEGP_LayerH layer = nullptr;
    // The layer is looked up before the undo group opens. If the lookup fails, err is set and
    // neither branch below runs.
    MSV_ERR(suites.PFInterfaceSuite1()->AEGP_GetEffectLayer(in_data->effect_ref, &layer));
    scope.openUndoGroup();
    // A Mode change refreshes the layer's controls only when a layer was found.
    if (extra->param_index == kParamMode && layer && !err) {
        // The host rebuilds the controls, which follow "Mode" at the next parameter-UI update.
        err = RefreshLayerControls(suites, scope.pluginId(), layer);
    } else if (extra->param_index == kParamRolloff && !err) {
        PF_ParamDef *density = params[kParamDensity];
        // Marking the value as changed makes the host take Density's flags at once. UpdateParamsUI
        // sets the disabled flag from Rolloff.
        density->uu.change_flags |= PF_ChangeFlag_CHANGED_VALUE;
        err = suites.ParamUtilsSuite3()->PF_UpdateParamUI(in_data->effect_ref, kParamDensity, density);
    }
    return scope.close();
}

// ---- Smart render ---------------------------------------------------------------------

PF_Err SmartRender(PF_InData *in_data, PF_OutData *out_data, PF_SmartRenderExtra *extra) {
    // The kernels follow the depth the host asked for, also where the pixel-format suite is missing.
    const auto render = [](PF_InData *in, PF_OutData *out, PF_ParamDef *params[], PF_LayerDef *output,
                           PF_SmartRenderExtra *smart) {
        return Render(in, out, params, output, smart->input->bitdepth);
    };
    return effect_common::SmartRenderShell<kParamCount>(in_data, out_data, extra, render,
                                                        effect_common::SmartRenderFailures::kPassOn);
}

// The legacy PF_Cmd_RENDER goes to Render without a depth argument, the smart commands to
// SmartPreRender and SmartRender, and every other command to CommonCommands.
PF_Err Dispatch(PF_Cmd cmd, PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_LayerDef *output,
                void *extra) {
    switch (cmd) {
    case PF_Cmd_PARAMS_SETUP: return ParamsSetup(in_data, out_data, params, output);
    case PF_Cmd_RENDER: return Render(in_data, out_data, params, output);
    case PF_Cmd_USER_CHANGED_PARAM:
        return UserChangedParam(in_data, out_data, params, output,
                                static_cast<const PF_UserChangedParamExtra *>(extra));
    case PF_Cmd_UPDATE_PARAMS_UI: return UpdateParamsUI(in_data, out_data, params, output);
    case PF_Cmd_SMART_PRE_RENDER: return SmartPreRender(in_data, static_cast<PF_PreRenderExtra *>(extra));
    case PF_Cmd_SMART_RENDER: return SmartRender(in_data, out_data, static_cast<PF_SmartRenderExtra *>(extra));
    case PF_Cmd_GLOBAL_SETDOWN:
        // The cached gamma tables go with the global record.
        ReleaseGammaTables();
        // After the cache is dropped, set-down still reaches CommonCommands like any other
        // command.
        [[fallthrough]];
    default: return effect_common::CommonCommands(cmd, in_data, out_data, params, output, kIdentity);
    }
}

}  // namespace
}  // namespace zaridirode

// Every host command passes through EffectEntry before it reaches Dispatch.
MSV_PLUGIN_EXPORT PF_Err EntryPointFunc(PF_Cmd cmd, PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[],
                                        PF_LayerDef *output, void *extra) {
    return effect_common::EffectEntry<zaridirode::Dispatch>(cmd, in_data, out_data, params, output, extra);
}
