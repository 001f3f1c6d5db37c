// The depth helper: applies "Vedev" to every qualifying layer of a composition under one master
// control layer, removes it again, and builds a precomposed depth pass ("Precompose Vedev").
#include "DepthHelperInfo.h"
#include "EffectCommon.h"
#include "HelperTemplate.h"
#include "VedevParams.h"

#include <initializer_list>

// The helper's global state, which the template reads; PrecomposeVedev takes the basic suite
// pointer, pica, from it.
struct VizidAzirarInfo {
    MSV_HELPER_HEAD_FIELDS
    AEGP_Command precompose_command;
    AEGP_PluginID plugin_id;
    AEGP_MemHandle mem;
};

namespace {

enum { StrID_NONE = 0, StrID_Name = 1, StrID_Description = 2, StrID_AddCommandsFailed = 18 };

const helper::TableString g_strs[] = {
    {StrID_NONE, ""},
    {StrID_Name, depth_helper::kPiplName},
    {StrID_Description, "Applies Vedev to every layer of a composition."},
    {StrID_AddCommandsFailed,
     "Error adding the Vedev helper commands. Please check to see if the Vedev plugin is installed."},
};

const char *GetStringPtr(A_long index) { return helper::StringAt(g_strs, index); }

A_Err PrecomposeVedev(VizidAzirarInfo *info, AEGP_CompH comp);

// Compile-time settings that helper::Helper reads: the names of the master layer, the menu
// commands and the effect, which optional steps take part, the message texts, and the expression
// table to write.
struct DepthTraits {
    using Info = VizidAzirarInfo;
    static constexpr const char *kHandleName = "Vedev Helper Globals";
    static constexpr const char *kMasterName = "Master Vedev Control";
    static constexpr const char *kApplyText = "Apply Vedev To All Layers";
    static constexpr const char *kRemoveText = "Remove Vedev From All Layers";
    static constexpr const char *kPrecomposeText = "Precompose Vedev";
    static constexpr const char *kEffectName = "Vedev";
    static constexpr bool kLookupByMatchName = false;
    static constexpr bool kHasPrecompose = true;
    static constexpr bool kDraftAndHide = true;
    static constexpr bool kExpressionOnlyWhenVarying = true;
    // The transform group's start and end markers carry no value, and their expression entries are
    // empty.
    static constexpr PF_ParamIndex kLeftAlone[] = {vedev::kParamTransformStart, vedev::kParamTransformEnd};
    static constexpr PF_ParamIndex kMasterHiddenParam = 0;
    static constexpr bool kChecksBackground = false;
    static constexpr PF_ParamIndex kColorParam = 0;
    static constexpr const char *kBackgroundText = "";
    static constexpr const char *kCreateFailedText =
        "Unable to create the \"Master Vedev Control\" layer. That probably indicates that the host application "
        "is running low on memory.";
    static constexpr const char *kNotInstalledText =
        "The Vedev plugin does not appear to be installed. Please install it before attempting to apply it to the "
        "composition.";
    // Taken from the string table by its id; the other message texts are written out here
    // directly.
    static inline const char *const kStartFailedText = GetStringPtr(StrID_AddCommandsFailed);
    // Indexed by vedev parameter index. Entries 1 to 7 name the layer in kMasterName, so that name
    // and the expression texts have to change together.
    static const char *const *expressions() { return vedev::kParamExpressions; }
    static A_Err precompose(Info *info, AEGP_CompH comp) { return PrecomposeVedev(info, comp); }
};

using Helper = helper::Helper<DepthTraits>;

}  // namespace

// These have external linkage and forward to the template; PrecomposeVedev calls
// ApplyDepthToAllLayers through this one, so the duplicate gets the full apply.
A_Err GetDepthEffectKey(VizidAzirarInfo *info, AEGP_InstalledEffectKey *key) { return Helper::GetEffectKey(info, key); }
A_Err GetActiveComp(VizidAzirarInfo *info, AEGP_CompH *comp) { return Helper::GetActiveComp(info, comp); }
A_Err GetMasterDepthControl(VizidAzirarInfo *info, AEGP_CompH comp, AEGP_LayerH &master) {
    return Helper::GetMasterControl(info, comp, master);
}
A_Err ApplyDepthToAllLayers(VizidAzirarInfo *info, AEGP_CompH comp) { return Helper::Apply(info, comp); }

namespace {

// Duplicates the composition, applies the depth effect to the duplicate, and puts the duplicate and
// the composition itself into a new "Vedev Comp" of the same size, aspect, duration and rate.
A_Err PrecomposeVedev(VizidAzirarInfo *info, AEGP_CompH comp) {
    AEGP_SuiteHandler suites(info->pica);
    const AEGP_CompSuite9 *comps = suites.CompSuite9();
    AEGP_CompH duplicate = nullptr;
    A_Err err = comps->AEGP_DuplicateComp(comp, &duplicate);
    // The effect goes only onto the duplicate; the original composition stays without it and is
    // added to the new composition as well.
    MSV_ERR(ApplyDepthToAllLayers(info, duplicate));
    AEGP_ItemH item = nullptr;
    MSV_ERR(comps->AEGP_GetItemFromComp(comp, &item));
    A_long width = 0, height = 0;
    A_Ratio pixelAspect{1, 1};
    // Placeholder values for when err is already set; the creation call below then does not run.
    A_FpLong fps = 0;
    A_Ratio rate{1, 1};
    A_Time duration{0, 1};
    if (!err) {
        const AEGP_ItemSuite3 *items = suites.ItemSuite3();
        err = items->AEGP_GetItemDimensions(item, &width, &height);
        MSV_ERR(items->AEGP_GetItemPixelAspectRatio(item, &pixelAspect));
        MSV_ERR(comps->AEGP_GetCompFramerate(comp, &fps));
        // The host reports the frame rate as a floating-point number, while composition creation
        // takes a ratio.
        MSV_ERR(helper::FrameRateRatio(fps, &rate));
        MSV_ERR(items->AEGP_GetItemDuration(item, &duration));
    }
    AEGP_CompH made = nullptr;
    MSV_ERR(comps->AEGP_CreateComp(nullptr, "Vedev Comp", width, height, &pixelAspect, &duration, &rate, &made));
    AEGP_ItemH duplicateItem = nullptr;
    MSV_ERR(comps->AEGP_GetItemFromComp(duplicate, &duplicateItem));
    if (!err) {
        const AEGP_LayerSuite5 *layers = suites.LayerSuite5();
        // The duplicate is added first and then the original. Each is added only when the host
        // reports the addition as valid, so an invalid one is left out without an error.
        for (AEGP_ItemH add : {duplicateItem, item}) {
            A_Boolean valid = 0;
            AEGP_LayerH added = nullptr;
            MSV_ERR(layers->AEGP_IsAddLayerValid(add, made, &valid));
            if (valid) MSV_ERR(layers->AEGP_AddLayer(add, made, &added));
        }
    }
    // err holds the first failure from any step; partial results, such as a duplicate already
    // made, are left in the project.
    return err;
}

}  // namespace

// Both exported functions forward to the template; GPMain_VizidAzirar is the entry point named by
// kEntryPoint in the helper's property list.
A_Err CommandHook(AEGP_GlobalRefcon refcon, AEGP_CommandRefcon command_refcon, AEGP_Command command,
                  AEGP_HookPriority priority, A_Boolean already_handled, A_Boolean *handled) {
    return Helper::CommandHook(refcon, command_refcon, command, priority, already_handled, handled);
}

MSV_PLUGIN_EXPORT A_Err GPMain_VizidAzirar(SPBasicSuite *pica, A_long major_version, A_long minor_version,
                                           AEGP_PluginID plugin_id, AEGP_GlobalRefcon *global_refcon) {
    return Helper::Start(pica, major_version, minor_version, plugin_id, global_refcon);
}
