/* Effect-side suites, acquired through the basic suite by name and version. */
#ifndef MSV_HOST_API_PF_SUITES_H
#define MSV_HOST_API_PF_SUITES_H

#include "ae_types.h"
#include "drawbot.h"
#include "pf_effect.h"

#ifdef __cplusplus
extern "C" {
#endif

/* These names are passed, together with a version, to the basic suite to get each table. */
#define kPFANSISuite "PF ANSI Suite"
#define kPFWorldSuite "PF World Suite"
#define kPFIterateFloatSuite "PF iterateFloat Suite"
#define kPFParamUtilsSuite "PF Param Utils Suite"
#define kPFAppSuite "PF AE App Suite"
#define kPFEffectCustomUISuite "PF Effect Custom UI Suite"

/* Built from the same PF_ANSI_SLOTS macro as PF_ANSICallbacks, so both have identical slot names
   and order. */
typedef struct PF_ANSICallbacksSuite1 {
    PF_ANSI_SLOTS
} PF_ANSICallbacksSuite1;

typedef struct PF_WorldSuite2 {
    /* Allocates a world of the given size and pixel format, cleared if clear_pix is set; a world
       made here is freed with PF_DisposeWorld. */
    PF_Err (*PF_NewWorld)(PF_ProgPtr effect_ref, A_long width, A_long height, PF_Boolean clear_pix,
                          PF_PixelFormat pixel_format, PF_EffectWorld *world);
    PF_Err (*PF_DisposeWorld)(PF_ProgPtr effect_ref, PF_EffectWorld *world);
    /* Lets code pick its 8-bit, 16-bit or float path for an existing world. */
    PF_Err (*PF_GetPixelFormat)(const PF_EffectWorld *world, PF_PixelFormat *pixel_format);
} PF_WorldSuite2;

typedef struct PF_iterateFloatSuite1 {
    /* The same arguments as iterate and iterate16 in PF_UtilCallbacks, but pix_fn receives
       PF_PixelFloat pixels. */
    PF_Err (*iterate)(PF_InData *in_data, A_long progress_base, A_long progress_final, PF_EffectWorld *src,
                      const PF_Rect *area, void *refcon, PF_IteratePixelFloatFunc pix_fn, PF_EffectWorld *dst);
} PF_iterateFloatSuite1;

typedef struct PF_ParamUtilsSuite3 {
    PF_Err (*PF_UpdateParamUI)(PF_ProgPtr effect_ref, PF_ParamIndex param_index, const PF_ParamDef *def);
} PF_ParamUtilsSuite3;

/* The host's interface colours, three 16-bit channels. */
typedef struct PF_App_Color {
    /* Channels are 16-bit integers while DRAWBOT_ColorRGBA uses floats; dividing by 65535
       converts, so 32768 becomes about 0.5. */
    A_u_short red, green, blue;
} PF_App_Color;

typedef A_long PF_App_ColorType;
enum {
    PF_App_Color_FRAME = 0,
    PF_App_Color_FILL = 1,
    PF_App_Color_TEXT = 2,
    PF_App_Color_LIGHT_TINGE = 3,
    PF_App_Color_DARK_TINGE = 4,
    PF_App_Color_HILITE = 5,
    PF_App_Color_SHADOW = 6
};

typedef struct PF_AppSuite6 {
    PF_Err (*PF_AppGetBgColor)(PF_App_Color *bg_color);
    PF_Err (*PF_AppGetColor)(PF_App_ColorType color_type, PF_App_Color *app_color);
    /* A point in the effect window's own coordinates to screen coordinates. */
    PF_Err (*PF_ConvertLocalToGlobal)(const PF_Point *local, PF_Point *global);
} PF_AppSuite6;

typedef struct PF_EffectCustomUISuite1 {
    /* The context is the one carried in PF_EventExtra.contextH; the reference returned feeds
       GetSupplier and GetSurface of the draw suite. */
    PF_Err (*PF_GetDrawingReference)(const PF_ContextH context, DRAWBOT_DrawRef *reference);
} PF_EffectCustomUISuite1;

#ifdef __cplusplus
}
#endif

#endif
