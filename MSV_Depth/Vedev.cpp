// The depth effect "Vedev": turns each pixel's distance from the composition's camera into a grey
// level (a depth matte) written into alpha, colour or both, at 8 and 16 bits per channel, through
// the plain render command. This file holds the entry point, the parameters and their show/hide
// rules; the render is in DepthRender.cpp, the kernels in DepthKernels.h.
#include "DepthRender.h"
#include "EffectCommon.h"
#include "EffectEntry.h"
#include "ErrorIdiom.h"
#include "HandlerScope.h"
#include "VedevInfo.h"
#include "VedevParams.h"

#include <array>
#include <cfloat>

namespace vedev {
namespace {

// Appends a parameter at the end of the list.
constexpr PF_ParamIndex kAppendParam = -1;

// ---- Parameters ---------------------------------------------------------------------------------

PF_ParamDef popupParam(A_long id, PF_ParamUIFlags uiFlags, PF_ParamFlags flags, A_short choices, A_short dephault,
                       const char *items) {
    PF_ParamDef def{};
    def.param_type = PF_Param_POPUP;
    def.uu.id = id;
    def.ui_flags = uiFlags;
    def.flags = flags;
    def.u.pd.num_choices = choices;
    def.u.pd.dephault = dephault;
    def.u.pd.value = dephault;
    def.u.pd.u.namesptr = items;
    return def;
}

PF_ParamDef floatSliderParam(A_long id, float validMin, float validMax, float sliderMin, float sliderMax,
                             float dephault) {
    PF_ParamDef def{};
    def.param_type = PF_Param_FLOAT_SLIDER;
    def.uu.id = id;
    def.ui_flags = PF_PUI_INVISIBLE;
    def.u.fs_d.valid_min = validMin;
    def.u.fs_d.valid_max = validMax;
    def.u.fs_d.slider_min = sliderMin;
    def.u.fs_d.slider_max = sliderMax;
    def.u.fs_d.dephault = dephault;
    def.u.fs_d.value = dephault;
    def.u.fs_d.precision = 1;
    def.u.fs_d.display_flags = PF_ValueDisplayFlag_NONE;
    def.u.fs_d.curve_tolerance = 0.05f;
    return def;
}

// Output levels are fractions of full scale, 16 fraction bits, shown as pixel values.
PF_ParamDef fixedSliderParam(A_long id, PF_Fixed dephault) {
    PF_ParamDef def{};
    def.param_type = PF_Param_FIX_SLIDER;
    def.uu.id = id;
    def.ui_flags = PF_PUI_INVISIBLE;
    def.u.fd.valid_min = 0;
    def.u.fd.valid_max = PF_Fixed_ONE;
    def.u.fd.slider_min = 0;
    def.u.fd.slider_max = PF_Fixed_ONE;
    def.u.fd.dephault = dephault;
    def.u.fd.value = dephault;
    def.u.fd.precision = 1;
    def.u.fd.display_flags = PF_ValueDisplayFlag_PIXEL;
    return def;
}

PF_ParamDef groupParam(A_long id, PF_ParamType type) {
    PF_ParamDef def{};
    def.param_type = type;
    def.uu.id = id;
    return def;
}

// Parameters 1 to 12 in index order; the ids are stored in projects, gaps included.
std::array<PF_ParamDef, kParamCount - 1> depthParams() {
    const PF_ParamFlags modeFlags = PF_ParamFlag_SUPERVISE | PF_ParamFlag_CANNOT_TIME_VARY;
    return {{
        popupParam(24, PF_PUI_INVISIBLE, modeFlags, 2, kModeRegular, "Regular|Hidden"),
        floatSliderParam(1, 0.0f, 100000.0f, 0.0f, 32000.0f, 0.0f),
        floatSliderParam(2, 0.0f, 100000.0f, 0.0f, 32000.0f, 10000.0f),
        fixedSliderParam(3, 0),
        fixedSliderParam(4, PF_Fixed_ONE),
        popupParam(5, PF_PUI_INVISIBLE, 0, 4, kCurveLinear, "Linear|Squared|Logarithmic|Exponential"),
        popupParam(6, PF_PUI_INVISIBLE, 0, 3, kChannelsRgb, "Alpha Only|Alpha + RGB|RGB"),
        groupParam(7, PF_Param_GROUP_START),
        floatSliderParam(11, -FLT_MAX, FLT_MAX, -4096.0f, 4096.0f, 0.0f),
        floatSliderParam(12, -FLT_MAX, FLT_MAX, -4096.0f, 4096.0f, 0.0f),
        floatSliderParam(13, -FLT_MAX, FLT_MAX, -4096.0f, 4096.0f, 0.0f),
        groupParam(23, PF_Param_GROUP_END),
    }};
}

// ---- Commands -----------------------------------------------------------------------------------

PF_Err About(PF_InData *in_data, PF_OutData *out_data) {
    in_data->utils->ansi.sprintf(out_data->return_msg, "%s, v%d.%d.%d %s", kDisplayName,
                                 static_cast<int>(kMajorVersion), static_cast<int>(kMinorVersion),
                                 static_cast<int>(kPatchVersion), kDescription);
    return PF_Err_NONE;
}

PF_Err ParamsSetup(PF_InData *in_data, PF_OutData *out_data) {
    const std::array<PF_ParamDef, kParamCount - 1> defs = depthParams();
    for (A_long k = 1; k < kParamCount; ++k) {
        PF_ParamDef def = defs[k - 1];
        in_data->utils->ansi.strcpy(def.name, kParamNames[k]);
        if (const PF_Err err = in_data->inter.add_param(in_data->effect_ref, kAppendParam, &def)) return err;
    }
    out_data->num_params = kParamCount;
    return PF_Err_NONE;
}

PF_Err UpdateParamsUI(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_LayerDef *output) {
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    effect_common::HandlerScope scope(in_data, suites);
    scope.openUndoGroup();
    scope.lockPluginId();
    scope.getEffect();
    PF_Err &err = scope.err();
    const AEGP_PluginID pluginId = scope.pluginId();
    const AEGP_EffectRefH effect = scope.effect();

    MSV_ERR(WriteExpressions(suites, pluginId, effect, kParamExpressions, kParamPositionX, kParamPositionZ));

    // The group first, then "Mode" and the positions; controls 2 to 7 follow "Mode". Both stream
    // calls of the hiding go through "AEGP Stream Suite" 8.
    const auto hide = HideParameter<AEGP_StreamSuite8, AEGP_StreamSuite8>;
    const PF_ParamIndex alwaysHidden[] = {kParamTransformStart, kParamMode, kParamPositionX, kParamPositionY,
                                          kParamPositionZ};
    for (const PF_ParamIndex index : alwaysHidden) {
        MSV_ERR(hide(in_data, out_data, params, output, pluginId, effect, index, true));
    }
    const bool hideControls = params[kParamMode]->u.pd.value != kModeRegular;
    for (PF_ParamIndex index = kParamMinInput; index <= kParamChannels; ++index) {
        MSV_ERR(hide(in_data, out_data, params, output, pluginId, effect, index, hideControls));
    }
    return scope.close();
}

PF_Err UserChangedParam(PF_InData *in_data, const PF_UserChangedParamExtra *extra) {
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    effect_common::HandlerScope scope(in_data, suites);
    scope.openUndoGroup();
    scope.lockPluginId();
    PF_Err &err = scope.err();

    AEGP_LayerH layer = nullptr;
    MSV_ERR(suites.PFInterfaceSuite1()->AEGP_GetEffectLayer(in_data->effect_ref, &layer));

    // Toggling the layer stream's hidden flag makes the host rebuild the effect's controls,
    // which then follow "Mode" at the next parameter-UI update. Quiet: the toggle is cosmetic.
    if (!err && layer && extra && extra->param_index == kParamMode) {
        err = RefreshLayerControls(suites, scope.pluginId(), layer);
    }
    return scope.close();
}

constexpr EffectIdentity kIdentity = {kDisplayName, kMajorVersion, kMinorVersion, kPatchVersion,
                                      kDescription, kVersion,      kOutFlags,     kOutFlags2};

PF_Err Dispatch(PF_Cmd cmd, PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_LayerDef *output,
                void *extra) {
    switch (cmd) {
    case PF_Cmd_ABOUT: return About(in_data, out_data);  // in its own words, not the shared format
    case PF_Cmd_PARAMS_SETUP: return ParamsSetup(in_data, out_data);
    case PF_Cmd_RENDER: return Render(in_data, params, output);
    case PF_Cmd_USER_CHANGED_PARAM:
        return UserChangedParam(in_data, static_cast<const PF_UserChangedParamExtra *>(extra));
    case PF_Cmd_UPDATE_PARAMS_UI: return UpdateParamsUI(in_data, out_data, params, output);
    default: return effect_common::CommonCommands(cmd, in_data, out_data, params, output, kIdentity);
    }
}

}  // namespace
}  // namespace vedev

MSV_PLUGIN_EXPORT PF_Err EntryPointFunc(PF_Cmd cmd, PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[],
                                        PF_LayerDef *output, void *extra) {
    return effect_common::EffectEntry<vedev::Dispatch>(cmd, in_data, out_data, params, output, extra);
}
