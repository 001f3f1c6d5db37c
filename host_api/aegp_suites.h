/* The AEGP suites, acquired through the basic suite by name and version.
 *
 * A suite's slot layout belongs to its version, so every version the plug-ins acquire is
 * a type of its own. Versions that share a layout are stamped from one slot list; a later
 * version that differs gets a list of its own. */
#ifndef MSV_HOST_API_AEGP_SUITES_H
#define MSV_HOST_API_AEGP_SUITES_H

#include "ae_types.h"
#include "pf_effect.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Suite names and versions ---------------------------------------------------- */
#define kAEGPUtilitySuite "AEGP Utility Suite"
/* These names, together with a version number, are the keys the basic suite is asked for; MSV_SLOT
   passes the same string as the suite name each trace entry carries. */
#define kAEGPLayerSuite "AEGP Layer Suite"
#define kAEGPCompSuite "AEGP Comp Suite"
#define kAEGPItemSuite "AEGP Item Suite"
#define kAEGPStreamSuite "AEGP Stream Suite"
#define kAEGPDynamicStreamSuite "AEGP Dynamic Stream Suite"
#define kAEGPEffectSuite "AEGP Effect Suite"
#define kAEGPPFInterfaceSuite "AEGP PF Interface Suite"
#define kAEGPMemorySuite "AEGP Memory Suite"
#define kAEGPCollectionSuite "AEGP Collection Suite"
#define kAEGPCommandSuite "AEGP Command Suite"
#define kAEGPRegisterSuite "AEGP Register Suite"

/* ---- Handles and values --------------------------------------------------------- */
typedef A_long AEGP_PluginID;
typedef void *AEGP_GlobalRefcon;
/* Each handle points to its own incomplete struct, so the compiler rejects passing, say, a comp
   handle where a layer handle is expected, and a plug-in cannot look inside one. */
typedef struct AEGP_LayerOpaque *AEGP_LayerH;
typedef struct AEGP_CompOpaque *AEGP_CompH;
typedef struct AEGP_ItemOpaque *AEGP_ItemH;
typedef struct AEGP_EffectRefOpaque *AEGP_EffectRefH;
typedef struct AEGP_StreamRefOpaque *AEGP_StreamRefH;
typedef struct AEGP_MemHandleOpaque *AEGP_MemHandle;
/* Installed effect keys are plain integers rather than pointers; AEGP_InstalledEffectKey_NONE
   below is 0. */
typedef A_long AEGP_InstalledEffectKey;
typedef struct AEGP_Collection2Opaque *AEGP_Collection2H;
typedef A_long AEGP_Command;
typedef A_u_long AEGP_HookPriority;
typedef struct AEGP_CommandRefconOpaque *AEGP_CommandRefcon;
typedef struct AEGP_UpdateMenuRefconOpaque *AEGP_UpdateMenuRefcon;
typedef struct AEGP_DeathRefconOpaque *AEGP_DeathRefcon;
typedef struct AEGP_IdleRefconOpaque *AEGP_IdleRefcon;

enum { AEGP_InstalledEffectKey_NONE = 0 };

/* Every suite function returns one of these, and A_Err_NONE is the only zero value; the traced
   wrapper casts a planned fault's code straight into an integral return. The values jump from 6 to
   13. */
enum {
    A_Err_NONE = 0,
    A_Err_GENERIC = 1,
    A_Err_STRUCT = 2,
    A_Err_PARAMETER = 3,
    A_Err_ALLOC = 4,
    A_Err_WRONG_THREAD = 5,
    A_Err_CONST_PROJECT_MODIFICATION = 6,
    A_Err_MISSING_SUITE = 13
};

/* AEGP_ObjectType_NONE is -1 rather than 0, so a zero-filled object type reads as AV. */
typedef A_long AEGP_ObjectType;
enum {
    AEGP_ObjectType_NONE = -1,
    AEGP_ObjectType_AV = 0,
    AEGP_ObjectType_LIGHT = 1,
    AEGP_ObjectType_CAMERA = 2,
    AEGP_ObjectType_TEXT = 3,
    AEGP_ObjectType_VECTOR = 4
};

/* Bits combine with OR: a 3D adjustment layer reports (1 << 9) | (1 << 11) = 512 + 2048 = 2560.
   Bits 3, 4, 7, 8 and 10 to 15 have no name here, and AEGP_SetLayerFlag takes one bit per call. */
typedef A_long AEGP_LayerFlags;
enum {
    AEGP_LayerFlag_NONE = 0,
    AEGP_LayerFlag_VIDEO_ACTIVE = 1L << 0,
    AEGP_LayerFlag_AUDIO_ACTIVE = 1L << 1,
    AEGP_LayerFlag_EFFECTS_ACTIVE = 1L << 2,
    AEGP_LayerFlag_LOCKED = 1L << 5,
    AEGP_LayerFlag_SHY = 1L << 6,
    AEGP_LayerFlag_ADJUSTMENT_LAYER = 1L << 9,
    AEGP_LayerFlag_LAYER_IS_3D = 1L << 11,
    AEGP_LayerFlag_NULL_LAYER = 1L << 16
};

/* A zero-filled item type reads as NONE; value 3 carries the defunct suffix, so the other named
   kinds are 1, 2 and 4. */
typedef A_long AEGP_ItemType;
enum {
    AEGP_ItemType_NONE = 0,
    AEGP_ItemType_FOLDER = 1,
    AEGP_ItemType_COMP = 2,
    AEGP_ItemType_SOLID_defunct = 3,
    AEGP_ItemType_FOOTAGE = 4
};

/* NONE is -1, so the named qualities run from WIREFRAME = 0 up to BEST = 2. */
typedef A_long AEGP_LayerQuality;
enum { AEGP_LayerQual_NONE = -1, AEGP_LayerQual_WIREFRAME = 0, AEGP_LayerQual_DRAFT = 1, AEGP_LayerQual_BEST = 2 };

/* All flags come back together from AEGP_GetDynamicStreamFlags, while AEGP_SetDynamicStreamFlag
   changes one bit per call, for example 1L << 1 for HIDDEN. */
typedef A_long AEGP_DynStreamFlags;
enum {
    AEGP_DynStreamFlag_ACTIVE_EYEBALL = 1L << 0,
    AEGP_DynStreamFlag_HIDDEN = 1L << 1,
    AEGP_DynStreamFlag_DISABLED = 1L << 2,
    AEGP_DynStreamFlag_ELIDED = 1L << 3,
    AEGP_DynStreamFlag_SHOWN_WHEN_EMPTY = 1L << 4,
    AEGP_DynStreamFlag_SKIP_REVEAL_WHEN_UNLOCKED = 1L << 5
};

/* Selects whether a time argument or result is measured in layer time or comp time, as in
   AEGP_GetLayerCurrentTime and AEGP_GetNewStreamValue. */
typedef A_long AEGP_LTimeMode;
enum { AEGP_LTimeMode_LayerTime = 0, AEGP_LTimeMode_CompTime = 1 };

/* ROTATE_Z is another name for ROTATION, both 3, and 5 and 6 have no name, so these values do not
   form a dense 0..n range. */
typedef A_long AEGP_LayerStream;
enum {
    AEGP_LayerStream_ANCHORPOINT = 0,
    AEGP_LayerStream_POSITION = 1,
    AEGP_LayerStream_SCALE = 2,
    AEGP_LayerStream_ROTATION = 3,
    AEGP_LayerStream_ROTATE_Z = AEGP_LayerStream_ROTATION,
    AEGP_LayerStream_OPACITY = 4,
    AEGP_LayerStream_ORIENTATION = 7,
    AEGP_LayerStream_ROTATE_X = 8,
    AEGP_LayerStream_ROTATE_Y = 9
};

/* AEGP_StartQuietErrors writes the new nesting depth into a and zero into b; AEGP_EndQuietErrors
   reads neither and only lowers the shared depth. */
typedef struct AEGP_ErrReportState {
    A_long a, b;
} AEGP_ErrReportState;

/* Alpha comes first, matching PF_Pixel, and every channel is a double. */
typedef struct AEGP_ColorVal {
    A_FpLong alpha, red, green, blue;
} AEGP_ColorVal;

/* All members share storage: one_d, two_d.x, three_d.x, four_d[0] and color.alpha are the same
   double, so which member is meaningful depends on the stream being read, not on anything stored
   in the value. */
typedef union AEGP_StreamVal {
    A_FpLong four_d[4];
    struct {
        A_FpLong x, y, z;
    } three_d;
    struct {
        A_FpLong x, y;
    } two_d;
    A_FpLong one_d;
    AEGP_ColorVal color;
    PF_Handle arbH;
    A_long layer_id;
} AEGP_StreamVal;

/* Keeps the stream ref beside the value itself, so AEGP_DisposeStreamValue takes the whole record
   rather than the union alone. */
typedef struct AEGP_StreamValue {
    AEGP_StreamRefH streamH;
    AEGP_StreamVal val;
} AEGP_StreamValue;

/* Fixed lengths of the name buffers in the signatures below; a caller must pass arrays of at least
   these sizes. */
#define AEGP_MAX_EFFECT_NAME_SIZE 48
#define AEGP_MAX_EFFECT_MATCH_NAME_SIZE 48
#define AEGP_MAX_EFFECT_CATEGORY_NAME_SIZE 48
#define AEGP_MAX_ITEM_NAME_SIZE 32
#define AEGP_MAX_LAYER_NAME_SIZE 32

/* ---- General plug-ins: entry, hooks, menus ------------------------------------- */
/* The entry a general plug-in exports under the name its property list gives. It hands its global
 * refcon back through the last argument; the host passes it to every hook. */
typedef A_Err (*AEGP_PluginInitFuncPrototype)(struct SPBasicSuite *pica_basicP, A_long major_versionL,
                                              A_long minor_versionL, AEGP_PluginID aegp_plugin_id,
                                              AEGP_GlobalRefcon *global_refconP);

/* The hook is told whether an earlier hook already handled the command and answers through
   handledPB; its first argument is the global refcon from the plug-in's entry, the second the
   refcon given at registration. */
typedef A_Err (*AEGP_CommandHook)(AEGP_GlobalRefcon plugin_refconP, AEGP_CommandRefcon refconP, AEGP_Command command,
                                  AEGP_HookPriority hook_priority, A_Boolean already_handledB, A_Boolean *handledPB);
typedef A_Err (*AEGP_UpdateMenuHook)(AEGP_GlobalRefcon plugin_refconP, AEGP_UpdateMenuRefcon refconP,
                                     A_char active_window);
typedef A_Err (*AEGP_DeathHook)(AEGP_GlobalRefcon plugin_refconP, AEGP_DeathRefcon refconP);
/* max_sleepPL is a pointer, so the hook can write a value back to the host. */
typedef A_Err (*AEGP_IdleHook)(AEGP_GlobalRefcon plugin_refconP, AEGP_IdleRefcon refconP, A_long *max_sleepPL);

/* Named values for AEGP_HookPriority, as passed to AEGP_RegisterCommandHook and handed to each
   AEGP_CommandHook. */
enum { AEGP_HP_BeforeAE = 1, AEGP_HP_AfterAE = 2 };

/* The menu an AEGP_InsertMenuCommand call targets; NONE is 0. */
typedef A_long AEGP_MenuID;
enum {
    AEGP_Menu_NONE = 0,
    AEGP_Menu_APPLE = 1,
    AEGP_Menu_FILE = 2,
    AEGP_Menu_EDIT = 3,
    AEGP_Menu_COMPOSITION = 4,
    AEGP_Menu_LAYER = 5,
    AEGP_Menu_EFFECT = 6,
    AEGP_Menu_WINDOW = 7
};
/* Zero and negative values of after_item in AEGP_InsertMenuCommand carry these special meanings. */
enum { AEGP_MENU_INSERT_SORTED = -2, AEGP_MENU_INSERT_AT_BOTTOM = -1, AEGP_MENU_INSERT_AT_TOP = 0 };

/* Commands of the host's own that plug-ins may run. */
enum { AEGP_Command_ALL = 0, AEGP_Command_UNDO = 16, AEGP_Command_REVEAL_IN_TIMELINE = 2163 };

/* NONE is 0, so a zero-filled collection item has no meaningful member. */
typedef A_long AEGP_CollectionItemType;
enum { AEGP_CollectionItemType_NONE = 0, AEGP_CollectionItemType_LAYER = 1 };

/* A tagged union: u.layer.layerH is meaningful only while type is AEGP_CollectionItemType_LAYER. */
typedef struct AEGP_CollectionItemV2 {
    AEGP_CollectionItemType type;
    union {
        struct {
            AEGP_LayerH layerH;
        } layer;
    } u;
} AEGP_CollectionItemV2;

/* ---- Utility ------------------------------------------------------------------- */
#define AEGP_UTILITY_SUITE_SLOTS                                                                \
    A_Err (*AEGP_ReportInfo)(AEGP_PluginID plugin_id, const A_char *info);                      \
    A_Err (*AEGP_StartQuietErrors)(AEGP_ErrReportState * state);                                \
    A_Err (*AEGP_EndQuietErrors)(A_Boolean report_quieted_errors, AEGP_ErrReportState * state); \
    A_Err (*AEGP_StartUndoGroup)(const A_char *undo_name);                                      \
    A_Err (*AEGP_EndUndoGroup)(void);                                                           \
    A_Err (*AEGP_RegisterWithAEGP)(AEGP_GlobalRefcon global_refcon, const A_char *plugin_name,  \
                                   AEGP_PluginID *plugin_id);
/* The two versions are separate types stamped from one slot list, so their layouts match slot for
   slot; UtilitySuite.cpp fills both with the same implementations. */
typedef struct AEGP_UtilitySuite3 {
    AEGP_UTILITY_SUITE_SLOTS
} AEGP_UtilitySuite3;
typedef struct AEGP_UtilitySuite11 {
    AEGP_UTILITY_SUITE_SLOTS
} AEGP_UtilitySuite11;

/* ---- Layer --------------------------------------------------------------------- */
#define AEGP_LAYER_SUITE_SLOTS                                                                          \
    A_Err (*AEGP_GetCompNumLayers)(AEGP_CompH comp, A_long * num_layers);                               \
    A_Err (*AEGP_GetCompLayerByIndex)(AEGP_CompH comp, A_long layer_index, AEGP_LayerH * layer);        \
    A_Err (*AEGP_GetLayerIndex)(AEGP_LayerH layer, A_long * layer_index);                               \
    A_Err (*AEGP_GetLayerSourceItem)(AEGP_LayerH layer, AEGP_ItemH * source_item);                      \
    A_Err (*AEGP_GetLayerParentComp)(AEGP_LayerH layer, AEGP_CompH * comp);                             \
    A_Err (*AEGP_GetLayerFlags)(AEGP_LayerH layer, AEGP_LayerFlags * flags);                            \
    A_Err (*AEGP_SetLayerFlag)(AEGP_LayerH layer, AEGP_LayerFlags single_flag, A_Boolean value);        \
    A_Err (*AEGP_IsLayer3D)(AEGP_LayerH layer, A_Boolean * is_3d);                                      \
    A_Err (*AEGP_GetLayerObjectType)(AEGP_LayerH layer, AEGP_ObjectType * object_type);                 \
    A_Err (*AEGP_GetLayerToWorldXform)(AEGP_LayerH layer, const A_Time *comp_time, A_Matrix4 *xform);   \
    A_Err (*AEGP_GetLayerID)(AEGP_LayerH layer, A_long * id);                                           \
    A_Err (*AEGP_GetLayerName)(AEGP_PluginID plugin_id, AEGP_LayerH layer,                              \
                               A_char layer_name[AEGP_MAX_LAYER_NAME_SIZE],                             \
                               A_char source_name[AEGP_MAX_LAYER_NAME_SIZE]);                           \
    A_Err (*AEGP_GetLayerCurrentTime)(AEGP_LayerH layer, AEGP_LTimeMode time_mode, A_Time * curr_time); \
    A_Err (*AEGP_SetLayerOffset)(AEGP_LayerH layer, const A_Time *offset);                              \
    A_Err (*AEGP_GetLayerQuality)(AEGP_LayerH layer, AEGP_LayerQuality * quality);                      \
    A_Err (*AEGP_SetLayerQuality)(AEGP_LayerH layer, AEGP_LayerQuality quality);                        \
    A_Err (*AEGP_DeleteLayer)(AEGP_LayerH layer);                                                       \
    A_Err (*AEGP_IsAddLayerValid)(AEGP_ItemH item, AEGP_CompH comp, A_Boolean * valid);                 \
    A_Err (*AEGP_AddLayer)(AEGP_ItemH item, AEGP_CompH comp, AEGP_LayerH * added_layer);
/* Versions 5, 8 and 10 share AEGP_LAYER_SUITE_SLOTS; a later version with a different layout needs
   a list of its own rather than another struct here. */
typedef struct AEGP_LayerSuite5 {
    AEGP_LAYER_SUITE_SLOTS
} AEGP_LayerSuite5;
typedef struct AEGP_LayerSuite8 {
    AEGP_LAYER_SUITE_SLOTS
} AEGP_LayerSuite8;
typedef struct AEGP_LayerSuite10 {
    AEGP_LAYER_SUITE_SLOTS
} AEGP_LayerSuite10;

/* ---- Comp ---------------------------------------------------------------------- */
#define AEGP_COMP_SUITE_SLOTS                                                                                     \
    A_Err (*AEGP_GetCompFromItem)(AEGP_ItemH item, AEGP_CompH * comp);                                            \
    A_Err (*AEGP_GetItemFromComp)(AEGP_CompH comp, AEGP_ItemH * item);                                            \
    A_Err (*AEGP_GetCompBGColor)(AEGP_CompH comp, AEGP_ColorVal * bg_color);                                      \
    A_Err (*AEGP_CreateNullInComp)(const A_char *name, AEGP_CompH comp, const A_Time *duration,                   \
                                   AEGP_LayerH *new_null_solid);                                                  \
    A_Err (*AEGP_SetSelection)(AEGP_CompH comp, AEGP_Collection2H collection);                                    \
    A_Err (*AEGP_DuplicateComp)(AEGP_CompH comp, AEGP_CompH * new_comp);                                          \
    A_Err (*AEGP_GetCompFramerate)(AEGP_CompH comp, A_FpLong * fps);                                              \
    A_Err (*AEGP_CreateComp)(AEGP_ItemH parent_folder, const A_char *name, A_long width, A_long height,           \
                             const A_Ratio *pixel_aspect_ratio, const A_Time *duration, const A_Ratio *framerate, \
                             AEGP_CompH *new_comp);
/* Versions 4, 7 and 9 share one layout; AEGP_CreateComp takes both the pixel aspect ratio and the
   frame rate as A_Ratio pointers. */
typedef struct AEGP_CompSuite4 {
    AEGP_COMP_SUITE_SLOTS
} AEGP_CompSuite4;
typedef struct AEGP_CompSuite7 {
    AEGP_COMP_SUITE_SLOTS
} AEGP_CompSuite7;
typedef struct AEGP_CompSuite9 {
    AEGP_COMP_SUITE_SLOTS
} AEGP_CompSuite9;

/* ---- Item ---------------------------------------------------------------------- */
#define AEGP_ITEM_SUITE_SLOTS                                                           \
    A_Err (*AEGP_GetActiveItem)(AEGP_ItemH * item);                                     \
    A_Err (*AEGP_GetItemType)(AEGP_ItemH item, AEGP_ItemType * item_type);              \
    A_Err (*AEGP_GetItemDimensions)(AEGP_ItemH item, A_long * width, A_long * height);  \
    A_Err (*AEGP_GetItemPixelAspectRatio)(AEGP_ItemH item, A_Ratio * pix_aspect_ratio); \
    A_Err (*AEGP_GetItemDuration)(AEGP_ItemH item, A_Time * duration);
/* Versions 3, 6 and 11 share one layout; AEGP_GetActiveItem is the only slot here that takes no
   item. */
typedef struct AEGP_ItemSuite3 {
    AEGP_ITEM_SUITE_SLOTS
} AEGP_ItemSuite3;
typedef struct AEGP_ItemSuite6 {
    AEGP_ITEM_SUITE_SLOTS
} AEGP_ItemSuite6;
typedef struct AEGP_ItemSuite11 {
    AEGP_ITEM_SUITE_SLOTS
} AEGP_ItemSuite11;

/* ---- PF Interface -------------------------------------------------------------- */
typedef struct AEGP_PFInterfaceSuite1 {
    /* Every slot starts from an effect's PF_ProgPtr, which links the effect API to the AEGP layer,
       effect and camera handles. */
    A_Err (*AEGP_GetEffectLayer)(PF_ProgPtr effect_ref, AEGP_LayerH *layer);
    A_Err (*AEGP_GetNewEffectForEffect)(AEGP_PluginID plugin_id, PF_ProgPtr effect_ref, AEGP_EffectRefH *effect);
    /* The effect-side time arrives as a bare count what_time with its own time_scale, while the
       result is a full A_Time. */
    A_Err (*AEGP_ConvertEffectToCompTime)(PF_ProgPtr effect_ref, A_long what_time, A_u_long time_scale,
                                          A_Time *comp_time);
    A_Err (*AEGP_GetEffectCamera)(PF_ProgPtr effect_ref, const A_Time *comp_time, AEGP_LayerH *camera_layer);
    /* One call fills four outputs: the camera matrix, the distance to the image plane, and the
       plane's width and height as A_short. */
    A_Err (*AEGP_GetEffectCameraMatrix)(PF_ProgPtr effect_ref, const A_Time *comp_time, A_Matrix4 *camera_matrix,
                                        A_FpLong *dist_to_image_plane, A_short *image_plane_width,
                                        A_short *image_plane_height);
} AEGP_PFInterfaceSuite1;

/* ---- Effect -------------------------------------------------------------------- */
#define AEGP_EFFECT_SUITE_SLOTS                                                                          \
    A_Err (*AEGP_GetLayerNumEffects)(AEGP_LayerH layer, A_long * num_effects);                           \
    A_Err (*AEGP_GetLayerEffectByIndex)(AEGP_PluginID plugin_id, AEGP_LayerH layer, A_long index,        \
                                        AEGP_EffectRefH * effect);                                       \
    A_Err (*AEGP_GetInstalledKeyFromLayerEffect)(AEGP_EffectRefH effect, AEGP_InstalledEffectKey * key); \
    A_Err (*AEGP_DisposeEffect)(AEGP_EffectRefH effect);                                                 \
    A_Err (*AEGP_ApplyEffect)(AEGP_PluginID plugin_id, AEGP_LayerH layer, AEGP_InstalledEffectKey key,   \
                              AEGP_EffectRefH * effect);                                                 \
    A_Err (*AEGP_DeleteLayerEffect)(AEGP_EffectRefH effect);                                             \
    A_Err (*AEGP_GetNumInstalledEffects)(A_long * num_installed);                                        \
    A_Err (*AEGP_GetNextInstalledEffect)(AEGP_InstalledEffectKey key, AEGP_InstalledEffectKey * next);   \
    A_Err (*AEGP_GetEffectName)(AEGP_InstalledEffectKey key, A_char name[AEGP_MAX_EFFECT_NAME_SIZE]);    \
    A_Err (*AEGP_GetEffectMatchName)(AEGP_InstalledEffectKey key, A_char match_name[AEGP_MAX_EFFECT_MATCH_NAME_SIZE]);
/* Versions 1, 2 and 3 share one layout. */
typedef struct AEGP_EffectSuite1 {
    AEGP_EFFECT_SUITE_SLOTS
} AEGP_EffectSuite1;
typedef struct AEGP_EffectSuite2 {
    AEGP_EFFECT_SUITE_SLOTS
} AEGP_EffectSuite2;
typedef struct AEGP_EffectSuite3 {
    AEGP_EFFECT_SUITE_SLOTS
} AEGP_EffectSuite3;

/* ---- Stream -------------------------------------------------------------------- */
#define AEGP_STREAM_SUITE_SLOTS                                                                                \
    A_Err (*AEGP_GetNewLayerStream)(AEGP_PluginID plugin_id, AEGP_LayerH layer, AEGP_LayerStream which,        \
                                    AEGP_StreamRefH * stream);                                                 \
    A_Err (*AEGP_GetNewEffectStreamByIndex)(AEGP_PluginID plugin_id, AEGP_EffectRefH effect,                   \
                                            PF_ParamIndex param_index, AEGP_StreamRefH * stream);              \
    A_Err (*AEGP_DisposeStream)(AEGP_StreamRefH stream);                                                       \
    A_Err (*AEGP_CanVaryOverTime)(AEGP_StreamRefH stream, A_Boolean * can_vary);                               \
    A_Err (*AEGP_GetNewStreamValue)(AEGP_PluginID plugin_id, AEGP_StreamRefH stream, AEGP_LTimeMode time_mode, \
                                    const A_Time *time, A_Boolean pre_expression, AEGP_StreamValue *value);    \
    A_Err (*AEGP_DisposeStreamValue)(AEGP_StreamValue * value);                                                \
    A_Err (*AEGP_SetStreamValue)(AEGP_PluginID plugin_id, AEGP_StreamRefH stream, AEGP_StreamValue * value);   \
    A_Err (*AEGP_GetExpressionState)(AEGP_PluginID plugin_id, AEGP_StreamRefH stream, A_Boolean * enabled);    \
    A_Err (*AEGP_SetExpressionState)(AEGP_PluginID plugin_id, AEGP_StreamRefH stream, A_Boolean enabled);      \
    A_Err (*AEGP_GetExpression)(AEGP_PluginID plugin_id, AEGP_StreamRefH stream, AEGP_MemHandle * expression); \
    A_Err (*AEGP_SetExpression)(AEGP_PluginID plugin_id, AEGP_StreamRefH stream, const A_char *expression);    \
    /* Counts parameter 0, the input layer, too. */                                                            \
    A_Err (*AEGP_GetEffectNumParamStreams)(AEGP_EffectRefH effect, A_long * num_streams);
/* Versions 4, 7, 8 and 9 share one layout. */
typedef struct AEGP_StreamSuite4 {
    AEGP_STREAM_SUITE_SLOTS
} AEGP_StreamSuite4;
typedef struct AEGP_StreamSuite7 {
    AEGP_STREAM_SUITE_SLOTS
} AEGP_StreamSuite7;
typedef struct AEGP_StreamSuite8 {
    AEGP_STREAM_SUITE_SLOTS
} AEGP_StreamSuite8;
typedef struct AEGP_StreamSuite9 {
    AEGP_STREAM_SUITE_SLOTS
} AEGP_StreamSuite9;

/* ---- Dynamic stream ------------------------------------------------------------ */
#define AEGP_DYNAMIC_STREAM_SUITE_SLOTS                                                                          \
    A_Err (*AEGP_GetNewStreamRefForLayer)(AEGP_PluginID plugin_id, AEGP_LayerH layer, AEGP_StreamRefH * stream); \
    A_Err (*AEGP_GetDynamicStreamFlags)(AEGP_StreamRefH stream, AEGP_DynStreamFlags * flags);                    \
    A_Err (*AEGP_SetDynamicStreamFlag)(AEGP_StreamRefH stream, AEGP_DynStreamFlags one_flag, A_Boolean undoable, \
                                       A_Boolean set);
/* Versions 1, 2 and 3 share one layout; AEGP_SetDynamicStreamFlag takes undoable before set, both
   A_Boolean, so swapped arguments still compile. */
typedef struct AEGP_DynamicStreamSuite1 {
    AEGP_DYNAMIC_STREAM_SUITE_SLOTS
} AEGP_DynamicStreamSuite1;
typedef struct AEGP_DynamicStreamSuite2 {
    AEGP_DYNAMIC_STREAM_SUITE_SLOTS
} AEGP_DynamicStreamSuite2;
typedef struct AEGP_DynamicStreamSuite3 {
    AEGP_DYNAMIC_STREAM_SUITE_SLOTS
} AEGP_DynamicStreamSuite3;

/* ---- Memory -------------------------------------------------------------------- */
typedef A_long AEGP_MemFlag;
/* CLEAR is the only named flag besides NONE. */
enum { AEGP_MemFlag_NONE = 0, AEGP_MemFlag_CLEAR = 1 };

/* Memory is reached through a handle: AEGP_LockMemHandle yields the pointer through void **, and
   sizes are 64-bit unsigned. */
typedef struct AEGP_MemorySuite1 {
    A_Err (*AEGP_NewMemHandle)(AEGP_PluginID plugin_id, const A_char *what, A_u_longlong size, AEGP_MemFlag flags,
                               AEGP_MemHandle *mem);
    A_Err (*AEGP_FreeMemHandle)(AEGP_MemHandle mem);
    A_Err (*AEGP_LockMemHandle)(AEGP_MemHandle mem, void **ptr);
    A_Err (*AEGP_UnlockMemHandle)(AEGP_MemHandle mem);
    A_Err (*AEGP_GetMemHandleSize)(AEGP_MemHandle mem, A_u_longlong *size);
    /* Unlike the other slots, the handle comes last here, after the name and the new size. */
    A_Err (*AEGP_ResizeMemHandle)(const A_char *what, A_u_longlong new_size, AEGP_MemHandle mem);
} AEGP_MemorySuite1;

/* ---- Collection ---------------------------------------------------------------- */
typedef struct AEGP_CollectionSuite1 {
    /* A collection is created for a plug-in id and can be handed to AEGP_SetSelection in the comp
       suites. */
    A_Err (*AEGP_NewCollection)(AEGP_PluginID plugin_id, AEGP_Collection2H *collection);
    A_Err (*AEGP_DisposeCollection)(AEGP_Collection2H collection);
    A_Err (*AEGP_GetCollectionNumItems)(AEGP_Collection2H collection, A_u_long *num_items);
    /* Indexes are unsigned A_u_long, and the item is written into the caller's
       AEGP_CollectionItemV2. */
    A_Err (*AEGP_GetCollectionItemByIndex)(AEGP_Collection2H collection, A_u_long index, AEGP_CollectionItemV2 *item);
    A_Err (*AEGP_CollectionPushBack)(AEGP_Collection2H collection, const AEGP_CollectionItemV2 *item);
} AEGP_CollectionSuite1;

/* ---- Command ------------------------------------------------------------------- */
typedef struct AEGP_CommandSuite1 {
    /* This suite works by AEGP_Command number; AEGP_GetUniqueCommand writes one through its
       pointer for use with the menu slots below. */
    A_Err (*AEGP_GetUniqueCommand)(AEGP_Command *unique_command);
    A_Err (*AEGP_InsertMenuCommand)(AEGP_Command command, const A_char *name, AEGP_MenuID menu_id, A_long after_item);
    A_Err (*AEGP_RemoveMenuCommand)(AEGP_Command command);
    A_Err (*AEGP_SetMenuCommandName)(AEGP_Command command, const A_char *name);
    A_Err (*AEGP_EnableCommand)(AEGP_Command command);
    A_Err (*AEGP_DisableCommand)(AEGP_Command command);
    /* The host's own numbers above, such as AEGP_Command_UNDO (16), are AEGP_Command values too. */
    A_Err (*AEGP_DoCommand)(AEGP_Command command);
} AEGP_CommandSuite1;

/* ---- Register ------------------------------------------------------------------ */
typedef struct AEGP_RegisterSuite6 {
    /* Each register call pairs a hook function pointer with a refcon typed for that hook kind; the
       hook signatures take that refcon as their second argument, after the global refcon. */
    A_Err (*AEGP_RegisterCommandHook)(AEGP_PluginID plugin_id, AEGP_HookPriority hook_priority, AEGP_Command command,
                                      AEGP_CommandHook command_hook, AEGP_CommandRefcon refcon);
    A_Err (*AEGP_RegisterUpdateMenuHook)(AEGP_PluginID plugin_id, AEGP_UpdateMenuHook update_menu_hook,
                                         AEGP_UpdateMenuRefcon refcon);
    /* Death and idle hooks take no priority or command, only the plug-in id, the hook and its
       refcon. */
    A_Err (*AEGP_RegisterDeathHook)(AEGP_PluginID plugin_id, AEGP_DeathHook death_hook, AEGP_DeathRefcon refcon);
    A_Err (*AEGP_RegisterIdleHook)(AEGP_PluginID plugin_id, AEGP_IdleHook idle_hook, AEGP_IdleRefcon refcon);
} AEGP_RegisterSuite6;

#ifdef __cplusplus
}
#endif

#endif
