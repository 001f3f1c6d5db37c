// One function table per suite and version, each filled with its own traced wrappers.
#pragma once

#include "HostImpl.h"

namespace msv::host {

struct SuiteTables {
    PF_ANSICallbacksSuite1 ansi1{};
    PF_WorldSuite2 world2{};
    PF_iterateFloatSuite1 iterateFloat1{};
    PF_ParamUtilsSuite3 paramUtils3{};
    AEGP_UtilitySuite3 utility3{};
    AEGP_UtilitySuite11 utility11{};
    AEGP_LayerSuite5 layer5{};
    AEGP_LayerSuite8 layer8{};
    AEGP_LayerSuite10 layer10{};
    AEGP_CompSuite4 comp4{};
    AEGP_CompSuite7 comp7{};
    AEGP_CompSuite9 comp9{};
    AEGP_ItemSuite3 item3{};
    AEGP_ItemSuite6 item6{};
    AEGP_ItemSuite11 item11{};
    AEGP_PFInterfaceSuite1 pfInterface1{};
    AEGP_EffectSuite1 effect1{};
    AEGP_EffectSuite2 effect2{};
    AEGP_EffectSuite3 effect3{};
    AEGP_StreamSuite4 stream4{};
    AEGP_StreamSuite7 stream7{};
    AEGP_StreamSuite8 stream8{};
    AEGP_StreamSuite9 stream9{};
    AEGP_DynamicStreamSuite1 dynamicStream1{};
    AEGP_DynamicStreamSuite2 dynamicStream2{};
    AEGP_DynamicStreamSuite3 dynamicStream3{};
    AEGP_MemorySuite1 memory1{};
    AEGP_CollectionSuite1 collection1{};
    AEGP_CommandSuite1 command1{};
    AEGP_RegisterSuite6 register6{};
};

// Each suite family fills its own tables (one source file per family).
void fillUtilitySuites(SuiteTables &t);
void fillProjectSuites(SuiteTables &t);
void fillEffectSuites(SuiteTables &t);
void fillStreamSuites(SuiteTables &t);
void fillMemorySuite(SuiteTables &t);
void fillEffectSideSuites(SuiteTables &t);
// The suites general plug-ins edit the project through (layer, composition and selection edits,
// commands and hook registration).
void fillGeneralSuites(SuiteTables &t);

inline void fillSuiteTables(SuiteTables &t) {
    fillUtilitySuites(t);
    fillProjectSuites(t);
    fillEffectSuites(t);
    fillStreamSuites(t);
    fillMemorySuite(t);
    fillEffectSideSuites(t);
    fillGeneralSuites(t);
}

// The callbacks of PF_InData and the basic suite (Callbacks.cpp).
void fillCallbacks(HostImpl &host);
// The host's own math and string functions for utils->ansi and "PF ANSI Suite" 1.
PF_ANSICallbacks defaultMath();

}  // namespace msv::host
