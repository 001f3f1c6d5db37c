// The scoped suite handler compiled into every plug-in: a suite is acquired from the
// basic suite on first use and every acquired suite is released when the handler goes
// out of scope. A suite the host cannot supply raises an A_Err exception carrying 516.
#pragma once

#include "host_api.h"

#include <cstddef>

class AEGP_SuiteHandler {
public:
    explicit AEGP_SuiteHandler(const SPBasicSuite *pica) noexcept;
    ~AEGP_SuiteHandler();

    AEGP_SuiteHandler(const AEGP_SuiteHandler &) = delete;
    AEGP_SuiteHandler &operator=(const AEGP_SuiteHandler &) = delete;

    const SPBasicSuite *Pica() const noexcept { return pica_; }

#define MSV_SUITE_ACCESSOR(Type, Name, Version, Slot) \
    const Type *Name() const { return static_cast<const Type *>(acquire(Slot)); }

    MSV_SUITE_ACCESSOR(PF_ANSICallbacksSuite1, ANSICallbacksSuite1, 1, kANSI1)
    MSV_SUITE_ACCESSOR(PF_WorldSuite2, WorldSuite2, 2, kWorld2)
    MSV_SUITE_ACCESSOR(PF_iterateFloatSuite1, IterateFloatSuite1, 1, kIterateFloat1)
    MSV_SUITE_ACCESSOR(PF_ParamUtilsSuite3, ParamUtilsSuite3, 3, kParamUtils3)
    MSV_SUITE_ACCESSOR(AEGP_UtilitySuite3, UtilitySuite3, 3, kUtility3)
    MSV_SUITE_ACCESSOR(AEGP_UtilitySuite11, UtilitySuite11, 11, kUtility11)
    MSV_SUITE_ACCESSOR(AEGP_LayerSuite5, LayerSuite5, 5, kLayer5)
    MSV_SUITE_ACCESSOR(AEGP_LayerSuite8, LayerSuite8, 8, kLayer8)
    MSV_SUITE_ACCESSOR(AEGP_LayerSuite10, LayerSuite10, 10, kLayer10)
    MSV_SUITE_ACCESSOR(AEGP_CompSuite4, CompSuite4, 4, kComp4)
    MSV_SUITE_ACCESSOR(AEGP_CompSuite7, CompSuite7, 7, kComp7)
    MSV_SUITE_ACCESSOR(AEGP_CompSuite9, CompSuite9, 9, kComp9)
    MSV_SUITE_ACCESSOR(AEGP_ItemSuite3, ItemSuite3, 3, kItem3)
    MSV_SUITE_ACCESSOR(AEGP_ItemSuite6, ItemSuite6, 6, kItem6)
    MSV_SUITE_ACCESSOR(AEGP_ItemSuite11, ItemSuite11, 11, kItem11)
    MSV_SUITE_ACCESSOR(AEGP_PFInterfaceSuite1, PFInterfaceSuite1, 1, kPFInterface1)
    MSV_SUITE_ACCESSOR(AEGP_EffectSuite1, EffectSuite1, 1, kEffect1)
    MSV_SUITE_ACCESSOR(AEGP_EffectSuite2, EffectSuite2, 2, kEffect2)
    MSV_SUITE_ACCESSOR(AEGP_EffectSuite3, EffectSuite3, 3, kEffect3)
    MSV_SUITE_ACCESSOR(AEGP_StreamSuite4, StreamSuite4, 4, kStream4)
    MSV_SUITE_ACCESSOR(AEGP_StreamSuite7, StreamSuite7, 7, kStream7)
    MSV_SUITE_ACCESSOR(AEGP_StreamSuite8, StreamSuite8, 8, kStream8)
    MSV_SUITE_ACCESSOR(AEGP_StreamSuite9, StreamSuite9, 9, kStream9)
    MSV_SUITE_ACCESSOR(AEGP_DynamicStreamSuite1, DynamicStreamSuite1, 1, kDynamicStream1)
    MSV_SUITE_ACCESSOR(AEGP_DynamicStreamSuite2, DynamicStreamSuite2, 2, kDynamicStream2)
    MSV_SUITE_ACCESSOR(AEGP_DynamicStreamSuite3, DynamicStreamSuite3, 3, kDynamicStream3)
    MSV_SUITE_ACCESSOR(AEGP_MemorySuite1, MemorySuite1, 1, kMemory1)
    MSV_SUITE_ACCESSOR(AEGP_CollectionSuite1, CollectionSuite1, 1, kCollection1)
    MSV_SUITE_ACCESSOR(AEGP_CommandSuite1, CommandSuite1, 1, kCommand1)
    MSV_SUITE_ACCESSOR(AEGP_RegisterSuite6, RegisterSuite6, 6, kRegister6)
#undef MSV_SUITE_ACCESSOR

private:
    enum Slot : int {
        kANSI1, kWorld2, kIterateFloat1, kParamUtils3, kUtility3, kUtility11, kLayer5, kLayer8, kLayer10,
        kComp4, kComp7, kComp9, kItem3, kItem6, kItem11, kPFInterface1, kEffect1, kEffect2, kEffect3,
        kStream4, kStream7, kStream8, kStream9, kDynamicStream1, kDynamicStream2, kDynamicStream3, kMemory1,
        kCollection1, kCommand1, kRegister6, kSlotCount
    };

    const void *acquire(Slot slot) const;
    void releaseAll() noexcept;

    const SPBasicSuite *pica_;
    mutable const void *suites_[kSlotCount] = {};
};

// Acquire or release one suite directly through the basic suite, for the few places that
// take a suite for a single call without a handler. A missing suite or basic suite
// leaves *suite null and answers PF_Err_BAD_CALLBACK_PARAM; nothing is thrown.
PF_Err AEFX_AcquireSuite(const PF_InData *in_data, const char *name, int32_t version, const void **suite) noexcept;
PF_Err AEFX_ReleaseSuite(const PF_InData *in_data, const char *name, int32_t version) noexcept;
