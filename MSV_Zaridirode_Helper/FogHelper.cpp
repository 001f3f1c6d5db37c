// The fog helper: applies the fog effect to every qualifying 3D layer of a composition under one
// master control layer, and removes it again.
#include "EffectCommon.h"
#include "FogHelperInfo.h"
#include "HelperTemplate.h"
#include "ZaridirodeParams.h"

// The MSV_HELPER_HEAD_FIELDS head fields come first, then the plug-in id and a memory handle.
// Helper<FogTraits> uses this type as its Info.
struct FogHelperInfo {
    MSV_HELPER_HEAD_FIELDS
    AEGP_PluginID plugin_id;
    AEGP_MemHandle mem;
};

namespace {

// The ids are not contiguous: StrID_AddCommandFailed is 18, directly after 2.
enum { StrID_NONE = 0, StrID_Name = 1, StrID_Description = 2, StrID_AddCommandFailed = 18 };

const helper::TableString g_strs[] = {
    {StrID_NONE, ""},
    {StrID_Name, fog_helper::kPiplName},
    {StrID_Description, "Applies Zaridirode to every layer of a composition."},
    {StrID_AddCommandFailed,
     "Error adding the Fog helper command. Please check to see if the Fog plugin is installed."},
};

const char *GetStringPtr(A_long index) { return helper::StringAt(g_strs, index); }

// Compile-time settings and texts for helper::Helper. kMasterName must equal the layer name inside
// kParamExpressions, because the copies' expressions look that layer up by name.
struct FogTraits {
    using Info = FogHelperInfo;
    static constexpr const char *kHandleName = "Zaridirode Helper Globals";
    static constexpr const char *kMasterName = "Master Zaridirode Control";
    static constexpr const char *kApplyText = "Apply Zaridirode To All Layers";
    static constexpr const char *kRemoveText = "Remove Zaridirode From All Layers";
    static constexpr const char *kEffectName = "MiVa Fog Orlimat";
    static constexpr bool kLookupByMatchName = true;
    static constexpr bool kHasPrecompose = false;
    static constexpr bool kDraftAndHide = false;
    static constexpr bool kExpressionOnlyWhenVarying = false;
    // Three indices: Input Gamma (7) and the Transform group's start (8) and end (12).
    static constexpr PF_ParamIndex kLeftAlone[] = {zaridirode::kParamGamma, zaridirode::kParamTransform,
                                                   zaridirode::kParamTransformEnd};
    // Input Gamma is also the parameter named as the master's hidden one.
    static constexpr PF_ParamIndex kMasterHiddenParam = zaridirode::kParamGamma;
    static constexpr bool kChecksBackground = true;
    static constexpr PF_ParamIndex kColorParam = zaridirode::kParamColor;
    static constexpr const char *kBackgroundText =
        "Don't forget to set the composition's background color to the same color as the fog!";
    // The message names the master by another name than the layer it makes; users know this text.
    static constexpr const char *kCreateFailedText =
        "I was unable to create the \"Master Dazuzeredi Control\" layer. That probably indicates that the host "
        "application is running low on memory.";
    static constexpr const char *kNotInstalledText =
        "The Zaridirode plugin does not appear to be installed. Please install it before attempting to apply it "
        "to the composition.";
    // Read from g_strs during static initialisation, so this text and table entry 18 stay one and
    // the same.
    static inline const char *const kStartFailedText = GetStringPtr(StrID_AddCommandFailed);
    // The copies get the effect's own expression table, the texts saved projects already carry.
    static const char *const *expressions() { return zaridirode::kParamExpressions; }
};

using Helper = helper::Helper<FogTraits>;

}  // namespace

A_Err GetFogEffectKey(FogHelperInfo *info, AEGP_InstalledEffectKey *key) { return Helper::GetEffectKey(info, key); }
A_Err GetActiveComp(FogHelperInfo *info, AEGP_CompH *comp) { return Helper::GetActiveComp(info, comp); }
// The master is returned through the reference; the other three functions below pass their results
// by pointer or by return value.
A_Err GetMasterFogControl(FogHelperInfo *info, AEGP_CompH comp, AEGP_LayerH &master) {
    return Helper::GetMasterControl(info, comp, master);
}
A_Err ApplyFogToAllLayers(FogHelperInfo *info, AEGP_CompH comp) { return Helper::Apply(info, comp); }

// The general plug-in's entry, named by kEntryPoint in FogHelperInfo.h. Helper::Start does the
// whole start-up with the host's arguments.
MSV_PLUGIN_EXPORT A_Err GPMain_FogHelper(SPBasicSuite *pica, A_long major_version, A_long minor_version,
                                         AEGP_PluginID plugin_id, AEGP_GlobalRefcon *global_refcon) {
    return Helper::Start(pica, major_version, minor_version, plugin_id, global_refcon);
}
