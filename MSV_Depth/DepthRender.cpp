/*
 * Reads the input range and output fraction sliders, then asks the host for the layer's world
 * matrix, the composition's pixel aspect and the effect camera, all at the effect's composition
 * time, and packs them into a DepthInfo. Render picks 8 or 16 bits from the output world's deep
 * flag. iterate turns the fractions into channel levels at that depth, chooses the kernel from the
 * curve and channel popups, and has the host run it over a one-column area. Each kernel call
 * therefore walks a whole row itself.
 */
#include "DepthRender.h"

#include "AEGP_SuiteHandler.h"
#include "DepthKernels.h"
#include "ErrorIdiom.h"

#include <type_traits>

namespace vedev {
namespace {

// A fixed slider's 16 fraction bits as a float.
constexpr float kFixedToFloat = 1.0f / 65536.0f;

// A fraction of full scale in whole channel units, truncated and reduced to the channel's bits.
template <typename Pixel>
float outputLevel(float fraction) {
    using Channel = typename PixelTraits<Pixel>::Channel;
    // With a full scale of 255, a fraction of 0.5 gives 127.5, truncated to 127; the cast through
    // Channel keeps only the channel's low bits, so a product outside the channel's range wraps
    // instead of clamping.
    const float fullScale = static_cast<float>(PixelTraits<Pixel>::kMax);
    return static_cast<float>(static_cast<Channel>(kernels::convertToLong(fraction * fullScale)));
}

// One column: the host calls the kernel once per row and the kernel walks the row.
template <typename Pixel>
PF_Err iterate(PF_InData *in_data, PF_ParamDef *params[], DepthInfo &info, float minFraction, float maxFraction,
               PF_LayerDef *output) {
    // The levels depend on the pixel type, so they are set here and not in Render; a minimum above
    // the maximum is kept and gives a negative span, that is, an inverted ramp.
    info.minOutput = outputLevel<Pixel>(minFraction);
    info.maxOutput = outputLevel<Pixel>(maxFraction);
    const DepthKernel<Pixel> kernel =
        chooseKernel<Pixel>(params[kParamCurve]->u.pd.value, params[kParamChannels]->u.pd.value);
    // One pixel wide and the full output height: the host calls the kernel once per row with x =
    // 0, and DepthRow then covers info.width pixels of that row on its own.
    const PF_Rect area{0, 0, 1, output->height};
    PF_EffectWorld *source = &params[kParamInput]->u.ld;
    // Both calls take the same kernel signature, instantiated for the pixel type chosen by Render.
    if constexpr (std::is_same<Pixel, PF_Pixel16>::value) {
        return in_data->utils->iterate16(in_data, 0, output->height, source, &area, &info, kernel, output);
    } else {
        return in_data->utils->iterate(in_data, 0, output->height, source, &area, &info, kernel, output);
    }
}

}  // namespace

PF_Err Render(PF_InData *in_data, PF_ParamDef *params[], PF_LayerDef *output) {
    PF_Err err = PF_Err_NONE;
    AEGP_SuiteHandler suites(in_data->pica_basicP);

    DepthInfo info{};
    info.minInput = static_cast<float>(params[kParamMinInput]->u.fs_d.value);
    info.maxInput = static_cast<float>(params[kParamMaxInput]->u.fs_d.value);
    // A fixed value holds 16 fraction bits, so the default maximum PF_Fixed_ONE gives 65536 /
    // 65536 = 1.0, which is full scale.
    const float minFraction = static_cast<float>(params[kParamMinOutput]->u.fd.value) * kFixedToFloat;
    const float maxFraction = static_cast<float>(params[kParamMaxOutput]->u.fd.value) * kFixedToFloat;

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
    MSV_ERR(suites.PFInterfaceSuite1()->AEGP_GetEffectCameraMatrix(
        in_data->effect_ref, &compTime, &cameraMatrix, &imagePlaneDistance, &imagePlaneWidth, &imagePlaneHeight));
    // Any failed host query ends the render here, before the camera placement is built or the
    // kernel runs.
    if (err) return err;

    info.camera = camera_distance::cameraPlacement(pixelAspect, cameraMatrix);
    info.width = output->width;
    info.inData = in_data;
    const PF_LayerDef &input = params[kParamInput]->u.ld;
    // With no pixel data the input width is 0, so the kernel reads every pixel as transparent
    // black and never touches the input.
    info.inputWidth = input.data ? input.width : 0;

    // Only deep worlds take the 16-bit kernels; every other world goes through the 8-bit path.
    if (output->world_flags & PF_WorldFlag_DEEP) {
        return iterate<PF_Pixel16>(in_data, params, info, minFraction, maxFraction, output);
    }
    return iterate<PF_Pixel>(in_data, params, info, minFraction, maxFraction, output);
}

}  // namespace vedev
