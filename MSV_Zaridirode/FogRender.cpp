/*
 * Renders the fog effect into one output world. Render reads the parameters and asks the host for
 * the layer-to-world transform, the camera, the composition's size and pixel aspect, and puts them
 * in a FogInfo. It then decides whether the output is float, 16-bit or 8-bit and picks one kernel
 * for that depth, the quality and the rolloff law. It acquires only the gamma tables that kernel
 * reads and runs the host iterator that matches the chosen kernel. The shared_ptrs keep the tables
 * alive until iterate returns, even if the cache drops them meanwhile.
 */
#include "FogRender.h"

#include "AEGP_SuiteHandler.h"
#include "ErrorIdiom.h"
#include "FogKernels.h"
#include "FogTables.h"
#include "GammaTableCache.h"

#include <memory>

namespace zaridirode {

namespace {

// chooseKernel sets exactly one of these pointers; iterate tests the float one first, then the
// 16-bit one, and otherwise uses the 8-bit one.
struct KernelChoice {
    PF_IteratePixel8Func pixel8 = nullptr;
    PF_IteratePixel16Func pixel16 = nullptr;
    PF_IteratePixelFloatFunc pixelFloat = nullptr;
};

template <typename Kernel>
Kernel byLaw(A_long rolloff, Kernel linear, Kernel exponential, Kernel exponentialSquared) {
    if (rolloff == kRolloffExponential) return exponential;
    if (rolloff == kRolloffExponentialSquared) return exponentialSquared;
    return linear;  // 1, and any value that is not a law
}

// Chooses between the high-quality and draft kernel families for one integer pixel type; float
// output has a single family, so chooseKernel calls byLaw directly there.
template <typename Pixel>
auto pixelKernel(bool highQuality, A_long rolloff) {
    return highQuality ? byLaw(rolloff, LinearFogHQ<Pixel>, ExpFogHQ<Pixel>, ExpSquareFogHQ<Pixel>)
                       : byLaw(rolloff, LinearFog<Pixel>, ExpFog<Pixel>, ExpSquareFog<Pixel>);
}

// floatRender is tested before deep, so a float output gets a float kernel whatever the deep flag
// says.
KernelChoice chooseKernel(bool floatRender, bool deep, bool highQuality, A_long rolloff) {
    KernelChoice k;
    if (floatRender) {
        k.pixelFloat = byLaw<PF_IteratePixelFloatFunc>(rolloff, LinearFog32, ExpFog32, ExpSquareFog32);
    } else if (deep) {
        k.pixel16 = pixelKernel<PF_Pixel16>(highQuality, rolloff);
    } else {
        k.pixel8 = pixelKernel<PF_Pixel>(highQuality, rolloff);
    }
    return k;
}

// Hosts from effect API 12 on (or any minor number of 12 and above) can say the output's
// pixel format; on older ones the deep flag decides alone. A failed format query is the render's
// error. When the suite is missing the user is told, and a smart render's own bit depth still
// marks a float output: guessing a 16-bit layout there would write 16-bit pixels into a float world.
PF_Err outputIsFloat(PF_InData *in_data, PF_OutData *out_data, PF_LayerDef *output, A_short smartBitDepth,
                     bool *isFloat) {
    *isFloat = false;
    // Passes when major is above 11 or minor is at least 12: major 11 with minor 15 queries the
    // format, while major 11 with minor 3 returns with isFloat false.
    if (!(in_data->version.major > 11 || in_data->version.minor >= 12)) return PF_Err_NONE;
    const void *suite = nullptr;
    AEFX_AcquireSuite(in_data, kPFWorldSuite, 2, &suite);
    if (!suite) {
        out_data->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
        in_data->utils->ansi.sprintf(out_data->return_msg, "Couldn't load kPFWorldSuite.");
        *isFloat = smartBitDepth == PF_SmartBitDepth_FLOAT;
        return PF_Err_NONE;
    }
    // The default is a non-float format, so isFloat stays false if the query leaves format
    // untouched.
    PF_PixelFormat format = PF_PixelFormat_ARGB32;
    const PF_Err err = static_cast<const PF_WorldSuite2 *>(suite)->PF_GetPixelFormat(output, &format);
    // The suite is released before the result is judged, so it is released on success and on error
    // alike.
    AEFX_ReleaseSuite(in_data, kPFWorldSuite, 2);
    *isFloat = !err && format == PF_PixelFormat_ARGB128;
    return err;
}

PF_Err iterate(AEGP_SuiteHandler &suites, PF_InData *in_data, const KernelChoice &kernel, PF_LayerDef *input,
               FogInfo *info, PF_LayerDef *output) {
    const PF_Rect area{0, 0, 1, output->height};
    if (kernel.pixelFloat) {
        return suites.IterateFloatSuite1()->iterate(in_data, 0, output->height, input, &area, info, kernel.pixelFloat,
                                                    output);
    }
    if (kernel.pixel16) {
        return in_data->utils->iterate16(in_data, 0, output->height, input, &area, info, kernel.pixel16, output);
    }
    return in_data->utils->iterate(in_data, 0, output->height, input, &area, info, kernel.pixel8, output);
}

}  // namespace

PF_Err Render(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_LayerDef *output,
              A_short smartBitDepth) {
    PF_Err err = PF_Err_NONE;
    AEGP_SuiteHandler suites(in_data->pica_basicP);

    // Start, end and density are narrowed to float for the kernels. Gamma stays double here
    // because the FromLinear table is keyed and built from the parameter's exact double value.
    const float start = static_cast<float>(params[kParamStart]->u.fs_d.value);
    const float end = static_cast<float>(params[kParamEnd]->u.fs_d.value);
    const float density = static_cast<float>(params[kParamDensity]->u.fs_d.value);
    const double gammaParam = params[kParamGamma]->u.fs_d.value;
    const PF_Pixel color = params[kParamColor]->u.cd.value;
    const A_long rolloff = params[kParamRolloff]->u.pd.value;

    A_Time compTime = {};
    AEGP_LayerH layer = nullptr;
    A_Matrix4 layerMatrix = {};
    AEGP_LayerH camera = nullptr;
    AEGP_ObjectType objectType = AEGP_ObjectType_NONE;
    AEGP_CompH comp = nullptr;
    AEGP_ItemH item = nullptr;
    A_long compWidth = 0, compHeight = 0;
    A_Ratio aspect = {1, 1};
    A_Matrix4 cameraMatrix = {};
    A_FpLong planeDistance = 0;
    A_short planeWidth = 0, planeHeight = 0;

    // These queries fill the locals above, and nothing reads them until the err check below.
    MSV_ERR(suites.PFInterfaceSuite1()->AEGP_ConvertEffectToCompTime(in_data->effect_ref, in_data->current_time,
                                                                     in_data->time_scale, &compTime));
    MSV_ERR(suites.PFInterfaceSuite1()->AEGP_GetEffectLayer(in_data->effect_ref, &layer));
    MSV_ERR(suites.LayerSuite5()->AEGP_GetLayerToWorldXform(layer, &compTime, &layerMatrix));
    MSV_ERR(suites.PFInterfaceSuite1()->AEGP_GetEffectCamera(in_data->effect_ref, &compTime, &camera));
    MSV_ERR(suites.LayerSuite5()->AEGP_GetLayerObjectType(layer, &objectType));
    MSV_ERR(suites.LayerSuite5()->AEGP_GetLayerParentComp(layer, &comp));
    MSV_ERR(suites.CompSuite4()->AEGP_GetItemFromComp(comp, &item));
    MSV_ERR(suites.ItemSuite3()->AEGP_GetItemDimensions(item, &compWidth, &compHeight));
    MSV_ERR(suites.ItemSuite3()->AEGP_GetItemPixelAspectRatio(item, &aspect));
    MSV_ERR(suites.PFInterfaceSuite1()->AEGP_GetEffectCameraMatrix(in_data->effect_ref, &compTime, &cameraMatrix,
                                                                   &planeDistance, &planeWidth, &planeHeight));
    if (err) return err;

    // A text layer's origin sits at the composition's centre: shift by half its size, at the
    // current downsampling.
    if (objectType == AEGP_ObjectType_TEXT) {
        // Worked numbers: a composition 1920 wide with downsample_x of 1/2 gives 2 * 1920 / 1 *
        // 0.5, so 1920 is subtracted from the x translation.
        const PF_RationalScale &dx = in_data->downsample_x;
        const PF_RationalScale &dy = in_data->downsample_y;
        layerMatrix.mat[3][0] -=
            (static_cast<double>(dx.den) * static_cast<double>(compWidth) / static_cast<double>(dx.num)) * 0.5;
        layerMatrix.mat[3][1] -=
            (static_cast<double>(dy.den) * static_cast<double>(compHeight) / static_cast<double>(dy.num)) * 0.5;
    }

    PF_LayerDef *input = &params[kParamInput]->u.ld;
    FogInfo info = {};
    info.color = color;
    // The camera placement uses the composition's pixel aspect ratio together with the effect
    // camera's matrix.
    info.camera = camera_distance::cameraPlacement(aspect, cameraMatrix);
    info.width = output->width;
    info.start = start;
    info.end = end;
    // The density slider is scaled down by 1000: a value of 5 gives 0.005 per unit of distance.
    info.density = density / 1000.0f;
    info.layerMatrix = layerMatrix;
    info.gamma = static_cast<float>(gammaParam);
    info.inData = in_data;
    info.inputWidth = input->width;
    info.inputHeight = input->height;

    const bool deep = (output->world_flags & PF_WorldFlag_DEEP) != 0;
    bool floatRender = false;
    // A failed pixel-format query ends the render. A missing suite does not: it only sets a
    // message and falls back to smartBitDepth.
    err = outputIsFloat(in_data, out_data, output, smartBitDepth, &floatRender);
    if (err) return err;
    const bool highQuality = in_data->quality == PF_Quality_HI;
    const KernelChoice kernel = chooseKernel(floatRender, deep, highQuality, rolloff);

    // Only the tables the kernel reads: none for float, the ToLinearTable for high quality, both
    // for draft. They come from the effect's cache and are held until the iterate returns.
    const PowFunc pow = in_data->utils->ansi.pow;
    std::shared_ptr<const float> toLinear;
    std::shared_ptr<const void> fromLinear;
    if (!floatRender) {
        // The ToLinear table is keyed by the float gamma, which is the same value the kernels see
        // in info.gamma.
        toLinear = AcquireToLinearTable(pow, deep, info.gamma);
        if (!toLinear) return PF_Err_OUT_OF_MEMORY;
        if (!highQuality) {
            fromLinear = AcquireFromLinearTable(pow, deep, gammaParam);
            if (!fromLinear) return PF_Err_OUT_OF_MEMORY;
        }
    }
    // FogInfo holds raw pointers. They stay valid only while toLinear and fromLinear hold their
    // tables, which lasts until Render returns after the iterate. In float renders and
    // high-quality renders, fromLinear stays empty and this pointer is null.
    info.toLinear = toLinear.get();
    info.fromLinear = fromLinear.get();
    err = iterate(suites, in_data, kernel, input, &info, output);
    return err;
}

}  // namespace zaridirode
