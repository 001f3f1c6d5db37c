/* Effect-side suites, acquired through the basic suite by name and version. */
#ifndef MSV_HOST_API_PF_SUITES_H
#define MSV_HOST_API_PF_SUITES_H

#include "ae_types.h"
#include "pf_effect.h"

#ifdef __cplusplus
extern "C" {
#endif

#define kPFANSISuite "PF ANSI Suite"
#define kPFWorldSuite "PF World Suite"
#define kPFIterateFloatSuite "PF iterateFloat Suite"
#define kPFParamUtilsSuite "PF Param Utils Suite"

typedef struct PF_ANSICallbacksSuite1 {
    PF_ANSI_SLOTS
} PF_ANSICallbacksSuite1;

typedef struct PF_WorldSuite2 {
    PF_Err (*PF_NewWorld)(PF_ProgPtr effect_ref, A_long width, A_long height, PF_Boolean clear_pix,
                          PF_PixelFormat pixel_format, PF_EffectWorld *world);
    PF_Err (*PF_DisposeWorld)(PF_ProgPtr effect_ref, PF_EffectWorld *world);
    PF_Err (*PF_GetPixelFormat)(const PF_EffectWorld *world, PF_PixelFormat *pixel_format);
} PF_WorldSuite2;

typedef struct PF_iterateFloatSuite1 {
    PF_Err (*iterate)(PF_InData *in_data, A_long progress_base, A_long progress_final, PF_EffectWorld *src,
                      const PF_Rect *area, void *refcon, PF_IteratePixelFloatFunc pix_fn, PF_EffectWorld *dst);
} PF_iterateFloatSuite1;

typedef struct PF_ParamUtilsSuite3 {
    PF_Err (*PF_UpdateParamUI)(PF_ProgPtr effect_ref, PF_ParamIndex param_index, const PF_ParamDef *def);
} PF_ParamUtilsSuite3;

#ifdef __cplusplus
}
#endif

#endif
