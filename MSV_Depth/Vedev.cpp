// The depth effect "Vedev": turns each pixel's distance from the composition's camera into a grey
// level (a depth matte) written into alpha, colour or both, at 8 and 16 bits per channel, through
// the plain render command.
#include "VedevInfo.h"

#include "AEGP_SuiteHandler.h"
#include "CameraDistance.h"
#include "EffectCommon.h"
#include "ErrorIdiom.h"
#include "ParamExpressions.h"

#include <array>
#include <cfloat>
#include <cstdint>

namespace {

// Parameter indexes; the order, names and ids are a fixed interface shared with the depth helper
// and saved projects.
enum ParamIndex : PF_ParamIndex {
    kParamInput = 0,
    kParamMode,
    kParamMinInput,
    kParamMaxInput,
    kParamMinOutput,
    kParamMaxOutput,
    kParamCurve,
    kParamChannels,
    kParamTransformStart,
    kParamPositionX,
    kParamPositionY,
    kParamPositionZ,
    kParamTransformEnd,
    kParamCount
};

enum Mode : A_long { kModeRegular = 1, kModeHidden = 2 };
enum Curve : A_long { kCurveLinear = 1, kCurveSquared = 2, kCurveLogarithmic = 3, kCurveExponential = 4 };
enum Channels : A_long { kChannelsAlphaOnly = 1, kChannelsAlphaRgb = 2, kChannelsRgb = 3 };

// Appends a parameter at the end of the list.
constexpr PF_ParamIndex kAppendParam = -1;

// ---- Parameters ---------------------------------------------------------------------------------

struct ParamEntry {
    const char *name;
    PF_ParamDef def;
};

ParamEntry popupParam(const char *name, A_long id, PF_ParamUIFlags uiFlags, PF_ParamFlags flags, A_short choices,
                      A_short dephault, const char *items) {
    ParamEntry entry{name, {}};
    PF_ParamDef &def = entry.def;
    def.param_type = PF_Param_POPUP;
    def.uu.id = id;
    def.ui_flags = uiFlags;
    def.flags = flags;
    def.u.pd.num_choices = choices;
    def.u.pd.dephault = dephault;
    def.u.pd.value = dephault;
    def.u.pd.u.namesptr = items;
    return entry;
}

ParamEntry floatSliderParam(const char *name, A_long id, float validMin, float validMax, float sliderMin,
                            float sliderMax, float dephault) {
    ParamEntry entry{name, {}};
    PF_ParamDef &def = entry.def;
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
    return entry;
}

// Output levels are fractions of full scale, 16 fraction bits, shown as pixel values.
ParamEntry fixedSliderParam(const char *name, A_long id, PF_Fixed dephault) {
    ParamEntry entry{name, {}};
    PF_ParamDef &def = entry.def;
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
    return entry;
}

ParamEntry groupParam(const char *name, A_long id, PF_ParamType type) {
    ParamEntry entry{name, {}};
    entry.def.param_type = type;
    entry.def.uu.id = id;
    return entry;
}

// Parameters 1 to 12 in index order; the ids are stored in projects, gaps included.
std::array<ParamEntry, kParamCount - 1> depthParams() {
    const PF_ParamFlags modeFlags = PF_ParamFlag_SUPERVISE | PF_ParamFlag_CANNOT_TIME_VARY;
    return {{
        popupParam("Mode", 24, PF_PUI_INVISIBLE, modeFlags, 2, kModeRegular, "Regular|Hidden"),
        floatSliderParam("Minimum Input Vedev", 1, 0.0f, 100000.0f, 0.0f, 32000.0f, 0.0f),
        floatSliderParam("Maximum Input Vedev", 2, 0.0f, 100000.0f, 0.0f, 32000.0f, 10000.0f),
        fixedSliderParam("Minimum Output Vedev", 3, 0),
        fixedSliderParam("Maximum Output Vedev", 4, PF_Fixed_ONE),
        popupParam("Curve", 5, PF_PUI_INVISIBLE, 0, 4, kCurveLinear, "Linear|Squared|Logarithmic|Exponential"),
        popupParam("Channels", 6, PF_PUI_INVISIBLE, 0, 3, kChannelsRgb, "Alpha Only|Alpha + RGB|RGB"),
        groupParam("Transform", 7, PF_Param_GROUP_START),
        floatSliderParam("Position X", 11, -FLT_MAX, FLT_MAX, -4096.0f, 4096.0f, 0.0f),
        floatSliderParam("Position Y", 12, -FLT_MAX, FLT_MAX, -4096.0f, 4096.0f, 0.0f),
        floatSliderParam("Position Z", 13, -FLT_MAX, FLT_MAX, -4096.0f, 4096.0f, 0.0f),
        groupParam("", 23, PF_Param_GROUP_END),
    }};
}

// ---- Commands -----------------------------------------------------------------------------------

PF_Err About(PF_InData *in_data, PF_OutData *out_data) {
    in_data->utils->ansi.sprintf(out_data->return_msg, "%s, v%d.%d.%d %s", vedev::kDisplayName,
                                 static_cast<int>(vedev::kMajorVersion), static_cast<int>(vedev::kMinorVersion),
                                 static_cast<int>(vedev::kPatchVersion), vedev::kDescription);
    return PF_Err_NONE;
}

PF_Err ParamsSetup(PF_InData *in_data, PF_OutData *out_data) {
    for (const ParamEntry &entry : depthParams()) {
        PF_ParamDef def = entry.def;
        in_data->utils->ansi.strcpy(def.name, entry.name);
        if (const PF_Err err = in_data->inter.add_param(in_data->effect_ref, kAppendParam, &def)) return err;
    }
    out_data->num_params = kParamCount;
    return PF_Err_NONE;
}

// Undo group with no name around every edit a handler makes to the project.
constexpr A_char kUnnamedUndoGroup[] = "";

PF_Err UpdateParamsUI(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_LayerDef *output) {
    PF_Err err = PF_Err_NONE;
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    // The suites that the clean-up needs come first, so that a missing suite leaves nothing open.
    const AEGP_UtilitySuite3 *utility = suites.UtilitySuite3();
    const AEGP_EffectSuite1 *effects = suites.EffectSuite1();

    // A group that failed to open is not closed.
    const A_Err undoErr = utility->AEGP_StartUndoGroup(kUnnamedUndoGroup);
    MSV_ERR(undoErr);
    AEGP_PluginID pluginId = 0;
    PF_Handle idHandle = nullptr;
    MSV_ERR(LockPluginId(in_data, &pluginId, &idHandle));

    AEGP_EffectRefH effect = nullptr;
    const auto cleanUp = [&](bool counts) {
        const A_Err disposeErr = effect ? effects->AEGP_DisposeEffect(effect) : A_Err_NONE;
        if (idHandle) UnlockPluginId(in_data, idHandle);
        const A_Err endErr = undoErr ? A_Err_NONE : utility->AEGP_EndUndoGroup();
        if (counts) {
            MSV_CLEANUP(disposeErr);
            MSV_CLEANUP(endErr);
        }
    };
    try {
        MSV_ERR(suites.PFInterfaceSuite1()->AEGP_GetNewEffectForEffect(pluginId, in_data->effect_ref, &effect));

        MSV_ERR(WriteExpressions(suites, pluginId, effect, depth::kParamExpressions, kParamPositionX, kParamPositionZ));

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
    } catch (...) {
        cleanUp(false);
        throw;
    }
    cleanUp(true);
    return err;
}

PF_Err UserChangedParam(PF_InData *in_data, const PF_UserChangedParamExtra *extra) {
    PF_Err err = PF_Err_NONE;
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    const AEGP_UtilitySuite3 *utility = suites.UtilitySuite3();

    const A_Err undoErr = utility->AEGP_StartUndoGroup(kUnnamedUndoGroup);
    MSV_ERR(undoErr);
    AEGP_PluginID pluginId = 0;
    PF_Handle idHandle = nullptr;
    MSV_ERR(LockPluginId(in_data, &pluginId, &idHandle));

    const auto cleanUp = [&](bool counts) {
        if (idHandle) UnlockPluginId(in_data, idHandle);
        const A_Err endErr = undoErr ? A_Err_NONE : utility->AEGP_EndUndoGroup();
        if (counts) MSV_CLEANUP(endErr);
    };
    try {
        AEGP_LayerH layer = nullptr;
        MSV_ERR(suites.PFInterfaceSuite1()->AEGP_GetEffectLayer(in_data->effect_ref, &layer));

        // Toggling the layer stream's hidden flag makes the host rebuild the effect's controls,
        // which then follow "Mode" at the next parameter-UI update. Quiet: the toggle is cosmetic.
        if (!err && layer && extra && extra->param_index == kParamMode) {
            const AEGP_DynamicStreamSuite2 *dynamic = suites.DynamicStreamSuite2();
            const AEGP_UtilitySuite11 *quiet = suites.UtilitySuite11();
            const AEGP_StreamSuite7 *streams = suites.StreamSuite7();
            AEGP_StreamRefH stream = nullptr;
            MSV_ERR(dynamic->AEGP_GetNewStreamRefForLayer(pluginId, layer, &stream));
            if (!err && stream) {
                AEGP_ErrReportState state{};
                quiet->AEGP_StartQuietErrors(&state);
                dynamic->AEGP_SetDynamicStreamFlag(stream, AEGP_DynStreamFlag_HIDDEN, false, true);
                dynamic->AEGP_SetDynamicStreamFlag(stream, AEGP_DynStreamFlag_HIDDEN, false, false);
                quiet->AEGP_EndQuietErrors(false, &state);
                MSV_CLEANUP(streams->AEGP_DisposeStream(stream));
            }
        }
    } catch (...) {
        cleanUp(false);
        throw;
    }
    cleanUp(true);
    return err;
}

// ---- Render -------------------------------------------------------------------------------------

// The kernel's read-only refcon, filled by the render for one iterate call.
struct DepthInfo {
    float cameraX; // already multiplied by the pixel aspect ratio
    float cameraY;
    float cameraZ;
    A_long width; // output pixels per row
    float minInput;
    float maxInput;
    float minOutput; // channel units
    float maxOutput;
    A_long curve;
    A_long channels;
    A_Matrix4 layerMatrix;
    PF_InData *inData;
    float pixelAspect;
    A_long inputWidth; // pixels in an input row; the kernel never reads past them
};

template <typename Pixel> struct PixelTraits;
template <> struct PixelTraits<PF_Pixel> {
    using Channel = A_u_char;
};
template <> struct PixelTraits<PF_Pixel16> {
    using Channel = A_u_short;
};

// Truncates toward zero. A value with no 32-bit integer (NaN from equal input bounds, or out of
// range) gives the processor's invalid-conversion result INT32_MIN, whose low 8 and 16 bits are 0.
A_long truncateToLong(float value) {
    if (!(value >= -2147483648.0f && value < 2147483648.0f)) return INT32_MIN;
    return static_cast<A_long>(value);
}

// Nearest single-precision values to e - 1 and ln 2 (bit patterns 0x3FDBF0A9 and 0x3F317218).
constexpr float kEMinusOne = 1.71828187f;
constexpr float kLn2 = 0.693147182f;

// One output row: camera distance per pixel, clamped to the input range, turned into nearness,
// shaped by the curve and written as a level into the channels that "Channels" names.
template <typename Pixel> PF_Err Vedev(void *refcon, A_long /*x*/, A_long y, Pixel *in, Pixel *out) {
    using Channel = typename PixelTraits<Pixel>::Channel;
    const DepthInfo &info = *static_cast<const DepthInfo *>(refcon);
    const PF_InData &inData = *info.inData;
    const PF_ANSICallbacks &ansi = inData.utils->ansi;

    const camera_distance::MatrixF m = camera_distance::narrow(info.layerMatrix);
    const float r = 1.0f / (info.maxInput - info.minInput);
    const float outputSpan = info.maxOutput - info.minOutput;

    // Downsample scales in floating point, each formed once per call.
    const float sx = static_cast<float>(inData.downsample_x.den) / static_cast<float>(inData.downsample_x.num);
    const float sy = static_cast<float>(inData.downsample_y.den) / static_cast<float>(inData.downsample_y.num);
    const float ox = static_cast<float>(inData.pre_effect_source_origin_x);
    const float Y = (static_cast<float>(y) - static_cast<float>(inData.pre_effect_source_origin_y)) * sy;
    const camera_distance::PointF yTerms = camera_distance::rowTerms(m, Y);

    // Pixels past the end of a narrower input row read as transparent black: the depth level is
    // still written, and "Alpha Only" / "RGB" keep zero colour or zero alpha there.
    const A_long readable = in ? info.inputWidth : 0;
    const Pixel none{};

    // The counter is an integer so that the loop ends for any width; its float copy is exact for
    // every width a layer can have (below 2^24).
    for (A_long index = 0; index < info.width; ++index) {
        const float i = static_cast<float>(index);
        const float X = (i - ox) * sx;
        const camera_distance::PointF p = camera_distance::worldPoint(m, yTerms, X);
        const float q =
            camera_distance::squaredDistance(info.cameraX, info.cameraY, info.cameraZ, info.pixelAspect, p);
        const float d = camera_distance::hostDistance(&inData, q);

        float c = d;
        if (info.minInput > d) {
            c = info.minInput;
        } else if (d > info.maxInput) {
            c = info.maxInput;
        }
        const float t = (c - info.minInput) * r;
        const float u = 1.0f - t;

        float v = u;
        switch (info.curve) {
        case kCurveSquared:
            v = u * u;
            break;
        case kCurveLogarithmic:
            v = static_cast<float>(ansi.log(static_cast<double>(u * kEMinusOne + 1.0f)));
            break;
        case kCurveExponential:
            v = static_cast<float>(ansi.exp(static_cast<double>(u * kLn2)) - 1.0);
            break;
        default:
            break;
        }

        const Channel g = static_cast<Channel>(truncateToLong(v * outputSpan + info.minOutput));
        const Pixel &src = index < readable ? in[index] : none;
        Pixel &dst = out[index];
        switch (info.channels) {
        case kChannelsAlphaOnly:
            dst.alpha = g;
            dst.red = src.red;
            dst.green = src.green;
            dst.blue = src.blue;
            break;
        case kChannelsAlphaRgb:
            dst.alpha = g;
            dst.red = g;
            dst.green = g;
            dst.blue = g;
            break;
        case kChannelsRgb:
            dst.alpha = src.alpha;
            dst.red = g;
            dst.green = g;
            dst.blue = g;
            break;
        default:
            break;
        }
    }
    return PF_Err_NONE;
}

// A fixed slider's 16 fraction bits as a float.
constexpr float kFixedToFloat = 1.0f / 65536.0f;

// A fraction of full scale in whole channel units, truncated and reduced to the channel's bits.
template <typename Channel> float outputLevel(float fraction, float fullScale) {
    return static_cast<float>(static_cast<Channel>(truncateToLong(fraction * fullScale)));
}

PF_Err Render(PF_InData *in_data, PF_ParamDef *params[], PF_LayerDef *output) {
    PF_Err err = PF_Err_NONE;
    AEGP_SuiteHandler suites(in_data->pica_basicP);

    DepthInfo info{};
    info.minInput = static_cast<float>(params[kParamMinInput]->u.fs_d.value);
    info.maxInput = static_cast<float>(params[kParamMaxInput]->u.fs_d.value);
    const float minFraction = static_cast<float>(params[kParamMinOutput]->u.fd.value) * kFixedToFloat;
    const float maxFraction = static_cast<float>(params[kParamMaxOutput]->u.fd.value) * kFixedToFloat;
    info.curve = params[kParamCurve]->u.pd.value;
    info.channels = params[kParamChannels]->u.pd.value;

    A_Time compTime{};
    AEGP_LayerH layer = nullptr;
    AEGP_CompH comp = nullptr;
    AEGP_ItemH item = nullptr;
    A_Ratio pixelAspect{1, 1};
    AEGP_LayerH camera = nullptr;
    A_Matrix4 cameraMatrix{};
    A_FpLong imagePlaneDistance = 0;
    A_short imagePlaneWidth = 0;
    A_short imagePlaneHeight = 0;
    MSV_ERR(suites.PFInterfaceSuite1()->AEGP_ConvertEffectToCompTime(in_data->effect_ref, in_data->current_time,
                                                                    in_data->time_scale, &compTime));
    MSV_ERR(suites.PFInterfaceSuite1()->AEGP_GetEffectLayer(in_data->effect_ref, &layer));
    MSV_ERR(suites.LayerSuite8()->AEGP_GetLayerToWorldXform(layer, &compTime, &info.layerMatrix));
    MSV_ERR(suites.LayerSuite8()->AEGP_GetLayerParentComp(layer, &comp));
    MSV_ERR(suites.CompSuite9()->AEGP_GetItemFromComp(comp, &item));
    MSV_ERR(suites.ItemSuite11()->AEGP_GetItemPixelAspectRatio(item, &pixelAspect));
    MSV_ERR(suites.PFInterfaceSuite1()->AEGP_GetEffectCamera(in_data->effect_ref, &compTime, &camera));
    MSV_ERR(suites.PFInterfaceSuite1()->AEGP_GetEffectCameraMatrix(in_data->effect_ref, &compTime, &cameraMatrix,
                                                                  &imagePlaneDistance, &imagePlaneWidth,
                                                                  &imagePlaneHeight));
    if (err) return err;

    const camera_distance::CameraPlacement placement = camera_distance::cameraPlacement(pixelAspect, cameraMatrix);
    info.pixelAspect = placement.pixelAspect;
    info.cameraX = placement.x;
    info.cameraY = placement.y;
    info.cameraZ = placement.z;
    info.width = output->width;
    info.inData = in_data;
    const PF_LayerDef &input = params[kParamInput]->u.ld;
    info.inputWidth = input.data ? input.width : 0;

    const bool deep = (output->world_flags & PF_WorldFlag_DEEP) != 0;
    if (deep) {
        info.minOutput = outputLevel<A_u_short>(minFraction, static_cast<float>(PF_MAX_CHAN16));
        info.maxOutput = outputLevel<A_u_short>(maxFraction, static_cast<float>(PF_MAX_CHAN16));
    } else {
        info.minOutput = outputLevel<A_u_char>(minFraction, static_cast<float>(PF_MAX_CHAN8));
        info.maxOutput = outputLevel<A_u_char>(maxFraction, static_cast<float>(PF_MAX_CHAN8));
    }

    // One column: the host calls the kernel once per row and the kernel walks the row.
    PF_Rect area{};
    area.left = 0;
    area.top = 0;
    area.right = 1;
    area.bottom = output->height;
    PF_EffectWorld *source = &params[kParamInput]->u.ld;
    if (deep) {
        return in_data->utils->iterate16(in_data, 0, output->height, source, &area, &info, Vedev<PF_Pixel16>,
                                         output);
    }
    return in_data->utils->iterate(in_data, 0, output->height, source, &area, &info, Vedev<PF_Pixel>, output);
}

constexpr EffectIdentity kIdentity = {
    vedev::kDisplayName, vedev::kMajorVersion, vedev::kMinorVersion, vedev::kPatchVersion, vedev::kDescription,
    vedev::kVersion,     vedev::kOutFlags,     vedev::kOutFlags2};

}  // namespace

MSV_PLUGIN_EXPORT PF_Err EntryPointFunc(PF_Cmd cmd, PF_InData *in_data, PF_OutData *out_data,
                                           PF_ParamDef *params[], PF_LayerDef *output, void *extra) {
    try {
        switch (cmd) {
        case PF_Cmd_ABOUT:
            return About(in_data, out_data);
        case PF_Cmd_GLOBAL_SETUP:
            return GlobalSetup(in_data, out_data, params, output, kIdentity);
        case PF_Cmd_GLOBAL_SETDOWN:
            GlobalSetdown(in_data, out_data, params, output);
            return PF_Err_NONE;
        case PF_Cmd_PARAMS_SETUP:
            return ParamsSetup(in_data, out_data);
        case PF_Cmd_RENDER:
            return Render(in_data, params, output);
        case PF_Cmd_USER_CHANGED_PARAM:
            return UserChangedParam(in_data, static_cast<const PF_UserChangedParamExtra *>(extra));
        case PF_Cmd_UPDATE_PARAMS_UI:
            return UpdateParamsUI(in_data, out_data, params, output);
        default:
            return PF_Err_NONE;
        }
    } catch (...) {
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
}
