/* The effect API as an effect plug-in sees it: commands, flags, error codes, parameter
 * definitions, images, the input and output records, the host's callbacks and the extra
 * records of the commands that carry one. */
#ifndef MSV_HOST_API_PF_EFFECT_H
#define MSV_HOST_API_PF_EFFECT_H

#include "ae_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declared only by name so that PF_InData can carry pica_basicP, a pointer to the basic suite,
   without including its header. */
struct SPBasicSuite;

/* ---- Error codes ---------------------------------------------------------------- */
enum {
    /* Zero means success; every callback below returns one of these as PF_Err. */
    PF_Err_NONE = 0,
    PF_Err_OUT_OF_MEMORY = 4,
    PF_Err_INTERNAL_STRUCT_DAMAGED = 512,
    PF_Err_INVALID_INDEX = 513,
    PF_Err_UNRECOGNIZED_PARAM_TYPE = 514,
    PF_Err_INVALID_CALLBACK = 515,
    PF_Err_BAD_CALLBACK_PARAM = 516,
    /* Cancellation shares the numbering of the error codes, so a caller that stops on any nonzero
       result also stops when the user cancels. */
    PF_Interrupt_CANCEL = 517,
    PF_Err_CANNOT_PARSE_KEYFRAME_TEXT = 518
};

/* ---- Commands ------------------------------------------------------------------- */
typedef A_long PF_Cmd;
/* The first argument of the entry point. The values run without gaps from 0 to 24, so
   PF_Cmd_NUM_CMDS is the count and can size a table indexed by command; slot 2 is named so that
   later commands keep their numbers. */
enum {
    PF_Cmd_ABOUT = 0,
    PF_Cmd_GLOBAL_SETUP = 1,
    PF_Cmd_UNUSED_0 = 2,
    PF_Cmd_GLOBAL_SETDOWN = 3,
    PF_Cmd_PARAMS_SETUP = 4,
    PF_Cmd_SEQUENCE_SETUP = 5,
    PF_Cmd_SEQUENCE_RESETUP = 6,
    PF_Cmd_SEQUENCE_FLATTEN = 7,
    PF_Cmd_SEQUENCE_SETDOWN = 8,
    PF_Cmd_DO_DIALOG = 9,
    PF_Cmd_FRAME_SETUP = 10,
    PF_Cmd_RENDER = 11,
    PF_Cmd_FRAME_SETDOWN = 12,
    PF_Cmd_USER_CHANGED_PARAM = 13,
    PF_Cmd_UPDATE_PARAMS_UI = 14,
    /* Arrives with a PF_EventExtra as the entry point's extra argument. */
    PF_Cmd_EVENT = 15,
    PF_Cmd_GET_EXTERNAL_DEPENDENCIES = 16,
    PF_Cmd_COMPLETELY_GENERAL = 17,
    PF_Cmd_QUERY_DYNAMIC_FLAGS = 18,
    PF_Cmd_AUDIO_RENDER = 19,
    PF_Cmd_AUDIO_SETUP = 20,
    PF_Cmd_AUDIO_SETDOWN = 21,
    /* Arrives with a PF_ArbParamsExtra as extra; its which_function says which operation on an
       arbitrary-data value is wanted. */
    PF_Cmd_ARBITRARY_CALLBACK = 22,
    PF_Cmd_SMART_PRE_RENDER = 23,
    PF_Cmd_SMART_RENDER = 24,
    PF_Cmd_NUM_CMDS = 25
};

/* ---- Out flags ------------------------------------------------------------------ */
typedef A_long PF_OutFlags;
/* Bits the effect ORs into PF_OutData.out_flags. Bits 3, 14 and 16 have no name here, which is why
   the shifts skip them. */
enum {
    PF_OutFlag_NONE = 0,
    PF_OutFlag_KEEP_RESOURCE_OPEN = 1L << 0,
    PF_OutFlag_WIDE_TIME_INPUT = 1L << 1,
    PF_OutFlag_NON_PARAM_VARY = 1L << 2,
    PF_OutFlag_SEQUENCE_DATA_NEEDS_FLATTENING = 1L << 4,
    PF_OutFlag_I_DO_DIALOG = 1L << 5,
    PF_OutFlag_USE_OUTPUT_EXTENT = 1L << 6,
    PF_OutFlag_SEND_DO_DIALOG = 1L << 7,
    PF_OutFlag_DISPLAY_ERROR_MESSAGE = 1L << 8,
    PF_OutFlag_I_EXPAND_BUFFER = 1L << 9,
    PF_OutFlag_PIX_INDEPENDENT = 1L << 10,
    PF_OutFlag_I_WRITE_INPUT_BUFFER = 1L << 11,
    PF_OutFlag_I_SHRINK_BUFFER = 1L << 12,
    PF_OutFlag_WORKS_IN_PLACE = 1L << 13,
    PF_OutFlag_CUSTOM_UI = 1L << 15,
    PF_OutFlag_REFRESH_UI = 1L << 17,
    PF_OutFlag_NOP_RENDER = 1L << 18,
    PF_OutFlag_I_USE_SHUTTER_ANGLE = 1L << 19,
    PF_OutFlag_I_USE_AUDIO = 1L << 20,
    PF_OutFlag_I_AM_OBSOLETE = 1L << 21,
    PF_OutFlag_FORCE_RERENDER = 1L << 22,
    PF_OutFlag_PiPL_OVERRIDES_OUTDATA_OUTFLAGS = 1L << 23,
    PF_OutFlag_I_HAVE_EXTERNAL_DEPENDENCIES = 1L << 24,
    PF_OutFlag_DEEP_COLOR_AWARE = 1L << 25,
    PF_OutFlag_SEND_UPDATE_PARAMS_UI = 1L << 26
};

typedef A_long PF_OutFlags2;
/* Bits for PF_OutData.out_flags2. Their shifts start again at zero, so they collide with
   PF_OutFlags bits and must never be ORed into out_flags. */
enum {
    PF_OutFlag2_NONE = 0,
    PF_OutFlag2_SUPPORTS_QUERY_DYNAMIC_FLAGS = 1L << 0,
    PF_OutFlag2_I_USE_3D_CAMERA = 1L << 1,
    PF_OutFlag2_I_USE_3D_LIGHTS = 1L << 2,
    PF_OutFlag2_PARAM_GROUP_START_COLLAPSED_FLAG = 1L << 3,
    PF_OutFlag2_I_AM_THREADSAFE = 1L << 4,
    PF_OutFlag2_CAN_COMBINE_WITH_DESTINATION = 1L << 5,
    PF_OutFlag2_DOESNT_NEED_EMPTY_PIXELS = 1L << 6,
    PF_OutFlag2_REVEALS_ZERO_ALPHA = 1L << 7,
    PF_OutFlag2_PRESERVES_FULLY_OPAQUE_PIXELS = 1L << 8,
    PF_OutFlag2_SUPPORTS_SMART_RENDER = 1L << 10,
    PF_OutFlag2_FLOAT_COLOR_AWARE = 1L << 12,
    PF_OutFlag2_I_USE_COLORSPACE_ENUMERATION = 1L << 13,
    PF_OutFlag2_I_AM_DEPRECATED = 1L << 14
};

typedef A_long PF_InFlags;

/* ---- Quality and field ---------------------------------------------------------- */
typedef A_long PF_Quality;
/* The audio value is negative, below the two image qualities LO and HI. */
enum { PF_Quality_DRAWING_AUDIO = -1, PF_Quality_LO = 0, PF_Quality_HI = 1 };

typedef A_long PF_Field;
enum { PF_Field_FRAME = 0, PF_Field_UPPER = 1, PF_Field_LOWER = 2 };

/* ---- Images --------------------------------------------------------------------- */
typedef A_long PF_WorldFlags;
/* Bits of PF_LayerDef.world_flags. */
enum {
    PF_WorldFlag_DEEP = 1L << 0, /* 16 bits per channel or more */
    PF_WorldFlag_WRITEABLE = 1L << 1
};

/* Pixel format codes: four characters, first one lowest in memory. */
typedef A_long PF_PixelFormat;
enum {
    PF_PixelFormat_ARGB32 = 0x62677261,  /* "argb": 8 bits per channel */
    PF_PixelFormat_ARGB64 = 0x34366561,  /* "ae64": 16 bits per channel */
    PF_PixelFormat_ARGB128 = 0x32336561, /* "ae32": 32-bit float per channel */
    PF_PixelFormat_INVALID = 0x44494c56  /* "VLID" */
};

/* Untyped, so code must cast data by the world's pixel format, which PF_GetPixelFormat reports. */
typedef void *PF_PixelPtr;

/* One image. Rows start rowbytes apart, so a pixel sits at data + y * rowbytes + x * pixel size;
   rowbytes may be larger than width times the pixel size and code must not assume the two are
   equal. */
typedef struct PF_LayerDef {
    void *reserved0; /* the host's own bookkeeping; plug-ins leave it alone */
    void *reserved1;
    PF_WorldFlags world_flags;
    PF_PixelPtr data;
    A_long rowbytes;
    A_long width;
    A_long height;
    PF_Rect extent_hint;
    void *platform_ref;
    PF_RationalScale pix_aspect_ratio;
    A_long origin_x;
    A_long origin_y;
    A_long dephault;
} PF_LayerDef;
/* Only another name for the same struct, so a world can be passed wherever a layer definition is
   taken, and the reverse. */
typedef PF_LayerDef PF_EffectWorld;

/* ---- Effect reference ----------------------------------------------------------- */
typedef struct PF_ProgressInfoOpaque *PF_ProgPtr;

/* ---- Parameters ----------------------------------------------------------------- */
typedef A_long PF_ParamType;
/* Numbers 16 and 17 have no name here; POINT_3D jumps to 18. */
enum {
    PF_Param_RESERVED = -1,
    PF_Param_LAYER = 0,
    PF_Param_SLIDER = 1,
    PF_Param_FIX_SLIDER = 2,
    PF_Param_ANGLE = 3,
    PF_Param_CHECKBOX = 4,
    PF_Param_COLOR = 5,
    PF_Param_POINT = 6,
    PF_Param_POPUP = 7,
    PF_Param_CUSTOM = 8,
    PF_Param_NO_DATA = 9,
    PF_Param_FLOAT_SLIDER = 10,
    PF_Param_ARBITRARY_DATA = 11,
    PF_Param_PATH = 12,
    PF_Param_GROUP_START = 13,
    PF_Param_GROUP_END = 14,
    PF_Param_BUTTON = 15,
    PF_Param_POINT_3D = 18
};

typedef A_long PF_ParamFlags;
enum {
    PF_ParamFlag_RESERVED1 = 1L << 0,
    PF_ParamFlag_CANNOT_TIME_VARY = 1L << 1,
    PF_ParamFlag_CANNOT_INTERP = 1L << 2,
    PF_ParamFlag_COLLAPSE_TWIRLY = 1L << 5,
    PF_ParamFlag_SUPERVISE = 1L << 6,
    /* Equal to COLLAPSE_TWIRLY, so both names set the same bit and a reader cannot tell them
       apart. */
    PF_ParamFlag_START_COLLAPSED = 1L << 5
};

typedef A_long PF_ParamUIFlags;
enum {
    PF_PUI_NONE = 0,
    PF_PUI_TOPIC = 1L << 0,
    PF_PUI_CONTROL = 1L << 1,
    PF_PUI_STD_CONTROL_ONLY = 1L << 2,
    PF_PUI_NO_ECW_UI = 1L << 3,
    PF_PUI_ECW_SEPARATOR = 1L << 4,
    PF_PUI_DISABLED = 1L << 5,
    PF_PUI_DONT_ERASE_TOPIC = 1L << 6,
    PF_PUI_DONT_ERASE_CONTROL = 1L << 7,
    PF_PUI_RADIO_BUTTON = 1L << 8,
    PF_PUI_INVISIBLE = 1L << 9
};

/* Used through PF_ParamDef.uu.change_flags. */
typedef A_long PF_ChangeFlags;
enum { PF_ChangeFlag_NONE = 0, PF_ChangeFlag_CHANGED_VALUE = 1L << 0 };

typedef A_long PF_ValueDisplayFlags;
enum { PF_ValueDisplayFlag_NONE = 0, PF_ValueDisplayFlag_PERCENT = 1, PF_ValueDisplayFlag_PIXEL = 2 };

typedef A_long PF_FSliderFlags;

/* The 32-byte name arrays (PF_ParamDef.name, PF_OutData.name) hold 31 characters plus the
   terminating zero. */
#define PF_MAX_EFFECT_PARAM_NAME_LEN 31
/* return_msg is this plus one, 256 bytes, leaving room for the terminator. */
#define PF_MAX_EFFECT_MSG_LEN 255
#define PF_MAX_EFFECT_NAME_LEN 31

/* Each label array is a fixed 32 bytes. Two ranges are kept: valid_min..valid_max and
   slider_min..slider_max. */
typedef struct PF_SliderDef {
    A_long value;
    A_char value_str[32];
    A_char value_desc[32];
    A_long valid_min, valid_max;
    A_long slider_min, slider_max;
    A_long dephault;
} PF_SliderDef;

typedef struct PF_FixedSliderDef {
    PF_Fixed value;
    A_char value_str[32];
    A_char value_desc[32];
    PF_Fixed valid_min, valid_max;
    PF_Fixed slider_min, slider_max;
    PF_Fixed dephault;
    A_short precision;
    A_short display_flags;
} PF_FixedSliderDef;

/* The value and phase are PF_FpLong, but the limits and default are the narrower PF_FpShort. */
typedef struct PF_FloatSliderDef {
    PF_FpLong value;
    PF_FpLong phase;
    A_char value_desc[32];
    PF_FpShort valid_min, valid_max;
    PF_FpShort slider_min, slider_max;
    PF_FpShort dephault;
    A_short precision;
    A_short display_flags;
    PF_FSliderFlags fs_flags;
    PF_FpShort curve_tolerance;
    PF_Boolean useExponent;
    PF_FpShort exponent;
} PF_FloatSliderDef;

typedef struct PF_AngleDef {
    PF_Fixed value;
    PF_Fixed dephault;
    PF_Fixed valid_min, valid_max;
} PF_AngleDef;

typedef struct PF_CheckBoxDef {
    A_long value;
    A_long dephault;
    const A_char *nameptr;
} PF_CheckBoxDef;

typedef struct PF_ColorDef {
    PF_Pixel value;
    PF_Pixel dephault;
} PF_ColorDef;

typedef struct PF_PointDef {
    PF_Fixed x_value, y_value;
    A_char reserved[3];
    PF_Boolean restrict_bounds;
    PF_Fixed x_dephault, y_dephault;
} PF_PointDef;

/* namesptr lists num_choices items separated by '|'; for example "Red|Green|Blue" goes with
   num_choices 3. id and namesptr share storage, so only one of them is set at a time. */
typedef struct PF_PopupDef {
    A_long value;
    A_short num_choices;
    A_short dephault;
    union {
        A_long id;
        const A_char *namesptr; /* items separated by '|' */
    } u;
} PF_PopupDef;

/* Arbitrary-data values are host handles: create, lock, unlock and dispose them with the host_*
   handle callbacks. */
typedef PF_Handle PF_ArbitraryH;

/* The refconPV stored here has a field of the same name in every sub-record of PF_ArbParamsExtra. */
typedef struct PF_ArbitraryDef {
    A_short id;
    A_short pad;
    PF_ArbitraryH dephault;
    PF_ArbitraryH value;
    void *refconPV;
} PF_ArbitraryDef;

typedef struct PF_ButtonDef {
    A_long value;
    const A_char *namesptr;
} PF_ButtonDef;

/* Only the member that matches PF_ParamDef.param_type holds meaningful data; a slider uses sd, a
   popup pd and arbitrary data arb_d. ld holds a whole PF_LayerDef, so the union is at least that
   large. */
typedef union PF_ParamDefUnion {
    PF_LayerDef ld;
    PF_SliderDef sd;
    PF_FixedSliderDef fd;
    PF_AngleDef ad;
    PF_CheckBoxDef bd;
    PF_ColorDef cd;
    PF_PointDef td;
    PF_PopupDef pd;
    PF_FloatSliderDef fs_d;
    PF_ArbitraryDef arb_d;
    PF_ButtonDef button_d;
} PF_ParamDefUnion;

/* One parameter in the list the entry point receives as params[]. The name array holds 31
   characters at most, as PF_MAX_EFFECT_PARAM_NAME_LEN says. */
typedef struct PF_ParamDef {
    union {
        A_long id;                   /* at parameter set-up: the stable id stored in projects */
        PF_ChangeFlags change_flags; /* later: what the effect changed in the definition */
    } uu;
    PF_ParamUIFlags ui_flags;
    A_short ui_width;
    A_short ui_height;
    PF_ParamType param_type;
    A_char name[32];
    PF_ParamFlags flags;
    A_long unused;
    PF_ParamDefUnion u;
} PF_ParamDef;

typedef PF_ParamDef *PF_ParamDefPtr;
/* Pointer to an array of parameter pointers, the shape of the entry point's params argument. */
typedef PF_ParamDef **PF_ParamList;

/* ---- Pixel functions handed to the iterate services ----------------------------- */
typedef PF_Err (*PF_IteratePixel8Func)(void *refcon, A_long x, A_long y, PF_Pixel *in, PF_Pixel *out);
/* refcon is whatever the caller passed to the iterate call; in and out each point at a single
   pixel at x, y. */
typedef PF_Err (*PF_IteratePixel16Func)(void *refcon, A_long x, A_long y, PF_Pixel16 *in, PF_Pixel16 *out);
typedef PF_Err (*PF_IteratePixelFloatFunc)(void *refcon, A_long x, A_long y, PF_PixelFloat *in, PF_PixelFloat *out);

struct PF_InData;

/* ---- Transform and composite ---------------------------------------------------- */
typedef A_long PF_ModeFlags;
/* PREMUL is zero, so m_flags left at zero means premultiplied alpha. */
enum { PF_MF_Alpha_PREMUL = 0, PF_MF_Alpha_STRAIGHT = 1L << 0 };

typedef A_long PF_TransferMode;
enum { PF_Xfer_NONE = -1, PF_Xfer_COPY = 0, PF_Xfer_BEHIND = 1, PF_Xfer_IN_FRONT = 2 };

/* Opacity comes in two widths: opacity as 8 bits and opacitySu as 16 bits. */
typedef struct PF_CompositeMode {
    PF_TransferMode xfer;
    A_long rand_seed;
    A_u_char opacity;
    PF_Boolean rgb_only;
    A_u_short opacitySu;
} PF_CompositeMode;

typedef struct PF_MaskWorld {
    PF_EffectWorld mask;
    PF_Point offset;
    A_long what_is_mask;
} PF_MaskWorld;

/* Under the row-vector convention of transform_world a point [x y 1] is multiplied by the matrix,
   so mat[2][0] = 10 and mat[2][1] = 0 (identity otherwise) shift x by 10. */
typedef struct PF_FloatMatrix {
    PF_FpLong mat[3][3];
} PF_FloatMatrix;

/* ---- The host's callbacks ------------------------------------------------------- */
typedef struct PF_InteractCallbacks {
    /* The parameter value is taken at what_time in units of 1/time_scale seconds; with what_time
       60 and time_scale 30 that is 2 seconds. */
    PF_Err (*checkout_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time, A_long time_step,
                             A_u_long time_scale, PF_ParamDef *param);
    PF_Err (*checkin_param)(PF_ProgPtr effect_ref, PF_ParamDef *param);
    PF_Err (*add_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDefPtr def);
    PF_Err (*abort)(PF_ProgPtr effect_ref);
    PF_Err (*progress)(PF_ProgPtr effect_ref, A_long current, A_long total);
    /* custom_ui_info is untyped; the record it is given is a PF_CustomUIInfo. */
    PF_Err (*register_ui)(PF_ProgPtr effect_ref, void *custom_ui_info);
} PF_InteractCallbacks;

/* The C library's math and string functions, as the host supplies them: the same slots
 * serve the utility callbacks and the "PF ANSI Suite". */
#define PF_ANSI_SLOTS                                           \
    A_FpLong (*atan)(A_FpLong);                                 \
    A_FpLong (*atan2)(A_FpLong y, A_FpLong x);                  \
    A_FpLong (*ceil)(A_FpLong);                                 \
    A_FpLong (*cos)(A_FpLong);                                  \
    A_FpLong (*exp)(A_FpLong);                                  \
    A_FpLong (*fabs)(A_FpLong);                                 \
    A_FpLong (*floor)(A_FpLong);                                \
    A_FpLong (*fmod)(A_FpLong x, A_FpLong y);                   \
    A_FpLong (*hypot)(A_FpLong x, A_FpLong y);                  \
    A_FpLong (*log)(A_FpLong);                                  \
    A_FpLong (*log10)(A_FpLong);                                \
    A_FpLong (*pow)(A_FpLong x, A_FpLong y);                    \
    A_FpLong (*sin)(A_FpLong);                                  \
    A_FpLong (*sqrt)(A_FpLong);                                 \
    A_FpLong (*tan)(A_FpLong);                                  \
    int (*sprintf)(A_char * buffer, const A_char *format, ...); \
    A_char *(*strcpy)(A_char * dest, const A_char *src);        \
    A_FpLong (*asin)(A_FpLong);                                 \
    A_FpLong (*acos)(A_FpLong);

/* The slots come from the PF_ANSI_SLOTS macro, so this struct and PF_ANSICallbacksSuite1 have the
   same layout; editing the macro changes both. */
typedef struct PF_ANSICallbacks {
    PF_ANSI_SLOTS
} PF_ANSICallbacks;

typedef struct PF_UtilCallbacks {
    PF_Err (*copy)(PF_ProgPtr effect_ref, PF_EffectWorld *src, PF_EffectWorld *dst, PF_Rect *src_r, PF_Rect *dst_r);
    PF_Err (*fill)(PF_ProgPtr effect_ref, const PF_Pixel *color, const PF_Rect *dst_rect, PF_EffectWorld *world);
    PF_Err (*fill16)(PF_ProgPtr effect_ref, const PF_Pixel16 *color, const PF_Rect *dst_rect, PF_EffectWorld *world);
    /* Maps src into dst through 3x3 matrices (row-vector convention), compositing by comp_mode. */
    PF_Err (*transform_world)(PF_ProgPtr effect_ref, PF_Quality quality, PF_ModeFlags m_flags, PF_Field field,
                              const PF_EffectWorld *src, const PF_CompositeMode *comp_mode,
                              const PF_MaskWorld *mask_world, const PF_FloatMatrix *matrices, A_long num_matrices,
                              PF_Boolean src2dst_matrix, const PF_Rect *dest_rect, PF_EffectWorld *dst);
    /* progress_base and progress_final bound the progress the host reports while it walks area,
       and refcon reaches pix_fn unchanged. Needs the full PF_InData, not only effect_ref. */
    PF_Err (*iterate)(struct PF_InData *in_data, A_long progress_base, A_long progress_final, PF_EffectWorld *src,
                      const PF_Rect *area, void *refcon, PF_IteratePixel8Func pix_fn, PF_EffectWorld *dst);
    PF_Err (*iterate16)(struct PF_InData *in_data, A_long progress_base, A_long progress_final, PF_EffectWorld *src,
                        const PF_Rect *area, void *refcon, PF_IteratePixel16Func pix_fn, PF_EffectWorld *dst);
    /* Handle sizes are 64-bit byte counts. A handle is locked to get a pointer to its bytes;
       host_resize_handle updates the caller's handle through the pointer. */
    PF_Handle (*host_new_handle)(A_u_longlong size);
    void *(*host_lock_handle)(PF_Handle h);
    void (*host_unlock_handle)(PF_Handle h);
    void (*host_dispose_handle)(PF_Handle h);
    A_u_longlong (*host_get_handle_size)(PF_Handle h);
    PF_Err (*host_resize_handle)(A_u_longlong new_size, PF_Handle *h);
    /* Held by value at the end of the record, unlike utils in PF_InData, which is a pointer. */
    PF_ANSICallbacks ansi;
} PF_UtilCallbacks;

/* ---- The input and output records ----------------------------------------------- */
typedef struct PF_InData {
    PF_InteractCallbacks inter;
    /* inter is held inside the record but utils is a pointer, so utils->copy and inter.add_param
       are reached differently. */
    PF_UtilCallbacks *utils;
    PF_ProgPtr effect_ref;
    PF_Quality quality;
    PF_SpecVersion version; /* the effect API version of the host */
    A_long serial_num;
    A_long appl_id;
    A_long num_params;
    A_long what_cpu;
    A_long what_fpu;
    /* current_time, time_step, total_time and local_time_step are counted in units of 1/time_scale
       seconds. */
    A_long current_time;
    A_long time_step;
    A_long total_time;
    A_long local_time_step;
    A_u_long time_scale;
    PF_Field field;
    PF_Fixed shutter_angle;
    A_long width; /* the layer's width and height, at full resolution */
    A_long height;
    PF_Rect extent_hint;
    A_long output_origin_x;
    A_long output_origin_y;
    /* Rational factors: 1/2 means the frame is rendered at half resolution in that direction. */
    PF_RationalScale downsample_x;
    PF_RationalScale downsample_y;
    PF_RationalScale pixel_aspect_ratio;
    PF_InFlags in_flags;
    PF_Handle global_data;
    PF_Handle sequence_data;
    PF_Handle frame_data;
    A_long start_sampL;
    A_long dur_sampL;
    A_long total_sampL;
    /* The basic suite through which the named suites of pf_suites.h are acquired. */
    struct SPBasicSuite *pica_basicP;
    A_long pre_effect_source_origin_x;
    A_long pre_effect_source_origin_y;
    PF_Fixed shutter_phase;
} PF_InData;

/* What the effect hands back after each command. name holds at most 31 characters and return_msg
   at most 255. */
typedef struct PF_OutData {
    A_u_long my_version;
    A_char name[32];
    PF_Handle global_data;
    A_long num_params;
    PF_Handle sequence_data;
    A_long flat_sdata_size;
    PF_Handle frame_data;
    A_long width;
    A_long height;
    PF_Point origin;
    PF_OutFlags out_flags;
    A_char return_msg[PF_MAX_EFFECT_MSG_LEN + 1];
    A_long start_sampL;
    A_long dur_sampL;
    PF_OutFlags2 out_flags2;
} PF_OutData;

/* ---- Extra records -------------------------------------------------------------- */
typedef struct PF_UserChangedParamExtra {
    PF_ParamIndex param_index;
} PF_UserChangedParamExtra;

typedef A_long PF_ChannelMask;
/* One bit per channel; ARGB is 0xF, all four bits. */
enum {
    PF_ChannelMask_ALPHA = 0x1,
    PF_ChannelMask_RED = 0x2,
    PF_ChannelMask_GREEN = 0x4,
    PF_ChannelMask_BLUE = 0x8,
    PF_ChannelMask_ARGB = 0xF
};

typedef struct PF_RenderRequest {
    PF_LRect rect;
    PF_Field field;
    PF_ChannelMask channel_mask;
    PF_Boolean preserve_rgb_of_zero_alpha;
    A_char unused[3];
    A_long reserved[4];
} PF_RenderRequest;

typedef struct PF_CheckoutResult {
    PF_LRect result_rect;
    PF_LRect max_result_rect;
    PF_RationalScale par;
    A_long solid;
    PF_Boolean reservedB[3];
    A_long ref_width;
    A_long ref_height;
    A_long reserved[6];
} PF_CheckoutResult;

typedef A_long PF_RenderOutputFlags;

/* The bit depth a smart render asks for (bitdepth below): 8, 16, or 32 for float pixels. */
enum { PF_SmartBitDepth_FLOAT = 32 };

typedef struct PF_PreRenderInput {
    PF_RenderRequest output_request;
    /* 8, 16 or PF_SmartBitDepth_FLOAT (32), as the note above the enum says. */
    A_short bitdepth;
    const void *gpu_data;
    A_long what_gpu;
    A_u_long device_index;
} PF_PreRenderInput;

typedef void (*PF_DeletePreRenderDataFunc)(void *pre_render_data);

/* The pre_render_data pointer has a field of the same name in PF_SmartRenderInput;
   delete_pre_render_data_func receives that pointer. */
typedef struct PF_PreRenderOutput {
    PF_LRect result_rect;
    PF_LRect max_result_rect;
    PF_Boolean solid;
    PF_Boolean reserved;
    PF_RenderOutputFlags flags;
    void *pre_render_data;
    PF_DeletePreRenderDataFunc delete_pre_render_data_func;
} PF_PreRenderOutput;

typedef struct PF_PreRenderCallbacks {
    /* checkout_idL names this checkout; checkout_layer_pixels and checkin_layer_pixels take the
       same id during the smart render, so the numbers must agree. */
    PF_Err (*checkout_layer)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long checkout_idL,
                             const PF_RenderRequest *req, A_long what_time, A_long time_step, A_u_long time_scale,
                             PF_CheckoutResult *checkout_result);
    /* Reads buf_sizeLu bytes from buf. */
    PF_Err (*GuidMixInPtr)(PF_ProgPtr effect_ref, A_u_long buf_sizeLu, const void *buf);
} PF_PreRenderCallbacks;

typedef struct PF_PreRenderExtra {
    PF_PreRenderInput *input;
    PF_PreRenderOutput *output;
    PF_PreRenderCallbacks *cb;
} PF_PreRenderExtra;

typedef struct PF_SmartRenderInput {
    PF_RenderRequest output_request;
    A_short bitdepth;
    void *pre_render_data;
    const void *gpu_data;
    A_long what_gpu;
    A_u_long device_index;
} PF_SmartRenderInput;

typedef struct PF_SmartRenderCallbacks {
    /* Hands back a world pointer through pixels for the layer checked out under checkout_idL. */
    PF_Err (*checkout_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_idL, PF_EffectWorld **pixels);
    PF_Err (*checkin_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_idL);
    PF_Err (*checkout_output)(PF_ProgPtr effect_ref, PF_EffectWorld **output);
} PF_SmartRenderCallbacks;

typedef struct PF_SmartRenderExtra {
    PF_SmartRenderInput *input;
    PF_SmartRenderCallbacks *cb;
} PF_SmartRenderExtra;

/* Arbitrary-data parameters: the host asks the effect, through command 22, to create, copy,
 * compare, flatten and dispose the values it keeps as handles. */
typedef A_long PF_ArbParamsWhich;
/* which_function picks the sub-record of PF_ArbParamsExtra.u to read: COPY_FUNC uses
   copy_func_params, COMPARE_FUNC uses compare_func_params, and so on. */
enum {
    PF_Arbitrary_NEW_FUNC = 0,
    PF_Arbitrary_DISPOSE_FUNC = 1,
    PF_Arbitrary_COPY_FUNC = 2,
    PF_Arbitrary_FLAT_SIZE_FUNC = 3,
    PF_Arbitrary_FLATTEN_FUNC = 4,
    PF_Arbitrary_UNFLATTEN_FUNC = 5,
    PF_Arbitrary_INTERP_FUNC = 6,
    PF_Arbitrary_COMPARE_FUNC = 7,
    PF_Arbitrary_PRINT_SIZE_FUNC = 8,
    PF_Arbitrary_PRINT_FUNC = 9,
    PF_Arbitrary_SCAN_FUNC = 10
};

typedef A_long PF_ArbCompareResult;
enum { PF_ArbCompare_EQUAL = 0, PF_ArbCompare_LESS = 1, PF_ArbCompare_MORE = 2, PF_ArbCompare_NOT_EQUAL = 3 };

typedef struct PF_ArbParamsExtra {
    PF_ArbParamsWhich which_function;
    A_short id;
    A_short padding;
    union {
        struct {
            void *refconPV;
            /* Out parameter: the new handle is written through arbPH. */
            PF_ArbitraryH *arbPH;
        } new_func_params;
        struct {
            void *refconPV;
            PF_ArbitraryH arbH;
        } dispose_func_params;
        struct {
            void *refconPV;
            PF_ArbitraryH src_arbH;
            PF_ArbitraryH *dst_arbPH;
        } copy_func_params;
        struct {
            void *refconPV;
            PF_ArbitraryH arbH;
            /* The size is written through flat_data_sizePLu; FLATTEN_FUNC then receives a buffer
               of buf_sizeLu bytes in flat_dataPV. */
            A_u_long *flat_data_sizePLu;
        } flat_size_func_params;
        struct {
            void *refconPV;
            PF_ArbitraryH arbH;
            A_u_long buf_sizeLu;
            void *flat_dataPV;
        } flatten_func_params;
        struct {
            void *refconPV;
            A_u_long buf_sizeLu;
            const void *flat_dataPV;
            PF_ArbitraryH *arbPH;
        } unflatten_func_params;
        struct {
            void *refconPV;
            PF_ArbitraryH left_arbH;
            PF_ArbitraryH right_arbH;
            /* tF is the position between left_arbH and right_arbH; the result is written through
               interpPH. */
            PF_FpLong tF;
            PF_ArbitraryH *interpPH;
        } interp_func_params;
        struct {
            void *refconPV;
            PF_ArbitraryH a_arbH;
            PF_ArbitraryH b_arbH;
            PF_ArbCompareResult *compareP;
        } compare_func_params;
        struct {
            void *refconPV;
            PF_ArbitraryH arbH;
            A_u_long *print_sizePLu;
        } print_size_func_params;
    } u;
} PF_ArbParamsExtra;

/* Custom controls: what an effect registers with register_ui, and the event command's extra record. */
typedef A_long PF_CustomEventFlags;
enum {
    PF_CustomEFlag_NONE = 0,
    PF_CustomEFlag_COMP = 1L << 0,
    PF_CustomEFlag_LAYER = 1L << 1,
    PF_CustomEFlag_EFFECT = 1L << 2,
    PF_CustomEFlag_PREVIEW = 1L << 3
};

/* events is a mask of PF_CustomEFlag bits; the width, height and alignment fields come in three
   sets, one for each of the comp, layer and preview views. */
typedef struct PF_CustomUIInfo {
    A_long reserved;
    PF_CustomEventFlags events;
    A_long comp_ui_width;
    A_long comp_ui_height;
    A_long comp_ui_alignment;
    A_long layer_ui_width;
    A_long layer_ui_height;
    A_long layer_ui_alignment;
    A_long preview_ui_width;
    A_long preview_ui_height;
    A_long preview_ui_alignment;
} PF_CustomUIInfo;

typedef A_long PF_EventType;
enum {
    PF_Event_NEW_CONTEXT = 0,
    PF_Event_ACTIVATE = 1,
    PF_Event_DO_CLICK = 2,
    PF_Event_DRAG = 3,
    PF_Event_DRAW = 4,
    PF_Event_DEACTIVATE = 5,
    PF_Event_CLOSE_CONTEXT = 6,
    PF_Event_IDLE = 7,
    PF_Event_ADJUST_CURSOR = 8,
    PF_Event_KEYDOWN = 9,
    PF_Event_MOUSE_EXITED = 10
};

/* Window areas of the effect controls. */
typedef A_long PF_EffectArea;
enum { PF_EA_NONE = 0, PF_EA_PARAM_TITLE = 1, PF_EA_CONTROL = 2 };

typedef struct PF_EffectWindowInfo {
    PF_ParamIndex index; /* the parameter whose control the event is for */
    PF_EffectArea area;
    PF_Rect current_frame;
    PF_Rect param_title_frame;
    A_long horiz_offset;
} PF_EffectWindowInfo;

typedef A_long PF_EventOutFlags;
/* Bits the effect sets in PF_EventExtra.evt_out_flags. */
enum {
    PF_EO_NONE = 0,
    PF_EO_HANDLED_EVENT = 1L << 0,
    PF_EO_ALWAYS_UPDATE = 1L << 1,
    PF_EO_NEVER_UPDATE = 1L << 2,
    PF_EO_UPDATE_NOW = 1L << 3
};

/* The window an event belongs to: the host's own, passed back to its suites. */
typedef struct _PF_Context *PF_ContextH;

typedef struct PF_DoClickEventInfo {
    A_u_long when;
    A_long modifiers;
    /* PF_ConvertLocalToGlobal turns this point into screen coordinates. */
    PF_Point screen_point; /* in the effect window's own coordinates, as the host delivers it */
    A_long num_clicks;
} PF_DoClickEventInfo;

typedef struct PF_DrawEventInfo {
    PF_Rect update_rect;
    A_long depth;
} PF_DrawEventInfo;

/* Read u.do_click for a DO_CLICK event and u.draw for a DRAW event; both share storage, so only
   one is filled. contextH is what PF_GetDrawingReference takes. */
typedef struct PF_EventExtra {
    PF_ContextH contextH;
    PF_EventType e_type;
    PF_EffectWindowInfo effect_win;
    PF_EventOutFlags evt_out_flags;
    union {
        PF_DoClickEventInfo do_click;
        PF_DrawEventInfo draw;
    } u;
} PF_EventExtra;

/* ---- The entry point ------------------------------------------------------------ */
typedef PF_Err (*PF_EffectEntryFunc)(PF_Cmd cmd, PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[],
                                     PF_LayerDef *output, void *extra);

/* The host's packed version: (major << 19) | (minor << 15) | (patch << 11) | (stage << 9) | build. */
#define PF_VERSION(major, minor, patch, stage, build)                                                         \
    ((((A_u_long)(major)&0x1FFF) << 19) | (((A_u_long)(minor)&0xF) << 15) | (((A_u_long)(patch)&0xF) << 11) | \
     (((A_u_long)(stage)&0x3) << 9) | ((A_u_long)(build)&0x1FF))
/* Values for the macro's stage argument, which is masked to 2 bits; the masks leave 13 bits for
   major, 4 each for minor and patch, and 9 for build. For example PF_VERSION(13, 2, 0,
   PF_Stage_RELEASE, 1) = 6815744 + 65536 + 1536 + 1 = 6882817. */
enum { PF_Stage_DEVELOP = 0, PF_Stage_ALPHA = 1, PF_Stage_BETA = 2, PF_Stage_RELEASE = 3 };

#ifdef __cplusplus
}
#endif

#endif
