/* Every suite the host offers, once: its struct, its registered name, its version, and the name it goes
 * by in code (the suite handler's accessor, the host's table). Both the host kit and the host expand
 * this list, so a new suite version is one line here (plus its calls on the host's side).
 * X(Type, Name, Version, Id) */
#pragma once

#include "aegp_suites.h"
#include "pf_suites.h"

/* Each X entry becomes one slot in the suite handler, and the handler's Slot enum and its name
   table are expanded from this same list, so their order always matches. Id has to be unique
   because it names both the k##Id slot and the accessor. The same registered name can appear at
   several versions, for example kAEGPUtilitySuite at 3 and at 11. Each of those versions is a
   separate slot, acquired and released under its own version number. Type is the table type that
   the accessor casts the acquired pointer to, so it must fit the version given. */
#define MSV_SUITE_LIST(X)                                                        \
    X(PF_ANSICallbacksSuite1, kPFANSISuite, 1, ANSICallbacksSuite1)              \
    X(PF_WorldSuite2, kPFWorldSuite, 2, WorldSuite2)                             \
    X(PF_iterateFloatSuite1, kPFIterateFloatSuite, 1, IterateFloatSuite1)        \
    X(PF_ParamUtilsSuite3, kPFParamUtilsSuite, 3, ParamUtilsSuite3)              \
    X(AEGP_UtilitySuite3, kAEGPUtilitySuite, 3, UtilitySuite3)                   \
    X(AEGP_UtilitySuite11, kAEGPUtilitySuite, 11, UtilitySuite11)                \
    X(AEGP_LayerSuite5, kAEGPLayerSuite, 5, LayerSuite5)                         \
    X(AEGP_LayerSuite8, kAEGPLayerSuite, 8, LayerSuite8)                         \
    X(AEGP_LayerSuite10, kAEGPLayerSuite, 10, LayerSuite10)                      \
    X(AEGP_CompSuite4, kAEGPCompSuite, 4, CompSuite4)                            \
    X(AEGP_CompSuite7, kAEGPCompSuite, 7, CompSuite7)                            \
    X(AEGP_CompSuite9, kAEGPCompSuite, 9, CompSuite9)                            \
    X(AEGP_ItemSuite3, kAEGPItemSuite, 3, ItemSuite3)                            \
    X(AEGP_ItemSuite6, kAEGPItemSuite, 6, ItemSuite6)                            \
    X(AEGP_ItemSuite11, kAEGPItemSuite, 11, ItemSuite11)                         \
    X(AEGP_PFInterfaceSuite1, kAEGPPFInterfaceSuite, 1, PFInterfaceSuite1)       \
    X(AEGP_EffectSuite1, kAEGPEffectSuite, 1, EffectSuite1)                      \
    X(AEGP_EffectSuite2, kAEGPEffectSuite, 2, EffectSuite2)                      \
    X(AEGP_EffectSuite3, kAEGPEffectSuite, 3, EffectSuite3)                      \
    X(AEGP_StreamSuite4, kAEGPStreamSuite, 4, StreamSuite4)                      \
    X(AEGP_StreamSuite7, kAEGPStreamSuite, 7, StreamSuite7)                      \
    X(AEGP_StreamSuite8, kAEGPStreamSuite, 8, StreamSuite8)                      \
    X(AEGP_StreamSuite9, kAEGPStreamSuite, 9, StreamSuite9)                      \
    X(AEGP_DynamicStreamSuite1, kAEGPDynamicStreamSuite, 1, DynamicStreamSuite1) \
    X(AEGP_DynamicStreamSuite2, kAEGPDynamicStreamSuite, 2, DynamicStreamSuite2) \
    X(AEGP_DynamicStreamSuite3, kAEGPDynamicStreamSuite, 3, DynamicStreamSuite3) \
    X(AEGP_MemorySuite1, kAEGPMemorySuite, 1, MemorySuite1)                      \
    X(AEGP_CollectionSuite1, kAEGPCollectionSuite, 1, CollectionSuite1)          \
    X(AEGP_CommandSuite1, kAEGPCommandSuite, 1, CommandSuite1)                   \
    X(AEGP_RegisterSuite6, kAEGPRegisterSuite, 6, RegisterSuite6)                \
    X(PF_AppSuite6, kPFAppSuite, 6, AppSuite6)                                   \
    X(PF_EffectCustomUISuite1, kPFEffectCustomUISuite, 1, EffectCustomUISuite1)  \
    X(DRAWBOT_DrawbotSuite1, kDRAWBOT_DrawSuite, 1, DrawbotSuite1)               \
    X(DRAWBOT_SupplierSuite1, kDRAWBOT_SupplierSuite, 1, SupplierSuite1)         \
    X(DRAWBOT_SurfaceSuite1, kDRAWBOT_SurfaceSuite, 1, SurfaceSuite1)            \
    X(DRAWBOT_PathSuite1, kDRAWBOT_PathSuite, 1, PathSuite1)
