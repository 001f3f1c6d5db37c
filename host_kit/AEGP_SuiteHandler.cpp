#include "AEGP_SuiteHandler.h"

namespace {

struct SuiteName {
    const char *name;
    int32_t version;
};

// Same order as AEGP_SuiteHandler::Slot.
constexpr SuiteName kSuiteNames[] = {
    {kPFANSISuite, 1},           {kPFWorldSuite, 2},          {kPFIterateFloatSuite, 1},
    {kPFParamUtilsSuite, 3},     {kAEGPUtilitySuite, 3},      {kAEGPUtilitySuite, 11},
    {kAEGPLayerSuite, 5},        {kAEGPLayerSuite, 8},        {kAEGPLayerSuite, 10},
    {kAEGPCompSuite, 4},         {kAEGPCompSuite, 7},         {kAEGPCompSuite, 9},
    {kAEGPItemSuite, 3},         {kAEGPItemSuite, 6},         {kAEGPItemSuite, 11},
    {kAEGPPFInterfaceSuite, 1},  {kAEGPEffectSuite, 1},       {kAEGPEffectSuite, 2},
    {kAEGPEffectSuite, 3},       {kAEGPStreamSuite, 4},       {kAEGPStreamSuite, 7},
    {kAEGPStreamSuite, 8},       {kAEGPStreamSuite, 9},       {kAEGPDynamicStreamSuite, 1},
    {kAEGPDynamicStreamSuite, 2}, {kAEGPDynamicStreamSuite, 3}, {kAEGPMemorySuite, 1},
    {kAEGPCollectionSuite, 1},   {kAEGPCommandSuite, 1},      {kAEGPRegisterSuite, 6},
};

}  // namespace

AEGP_SuiteHandler::AEGP_SuiteHandler(const SPBasicSuite *pica) noexcept : pica_(pica) {}

AEGP_SuiteHandler::~AEGP_SuiteHandler() { releaseAll(); }

const void *AEGP_SuiteHandler::acquire(Slot slot) const {
    static_assert(sizeof(kSuiteNames) / sizeof(kSuiteNames[0]) == kSlotCount, "one name per slot");
    if (suites_[slot]) return suites_[slot];
    const void *suite = nullptr;
    if (!pica_ || pica_->AcquireSuite(kSuiteNames[slot].name, kSuiteNames[slot].version, &suite) != kSPNoError ||
        !suite) {
        throw static_cast<A_Err>(PF_Err_BAD_CALLBACK_PARAM);
    }
    suites_[slot] = suite;
    return suite;
}

void AEGP_SuiteHandler::releaseAll() noexcept {
    for (int slot = 0; slot < kSlotCount; ++slot) {
        if (suites_[slot]) {
            pica_->ReleaseSuite(kSuiteNames[slot].name, kSuiteNames[slot].version);
            suites_[slot] = nullptr;
        }
    }
}

PF_Err AEFX_AcquireSuite(const PF_InData *in_data, const char *name, int32_t version, const void **suite) noexcept {
    *suite = nullptr;
    const SPBasicSuite *pica = in_data ? in_data->pica_basicP : nullptr;
    if (!pica) return PF_Err_BAD_CALLBACK_PARAM;
    if (pica->AcquireSuite(name, version, suite) != kSPNoError || !*suite) {
        *suite = nullptr;
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    return PF_Err_NONE;
}

PF_Err AEFX_ReleaseSuite(const PF_InData *in_data, const char *name, int32_t version) noexcept {
    const SPBasicSuite *pica = in_data ? in_data->pica_basicP : nullptr;
    if (!pica) return PF_Err_BAD_CALLBACK_PARAM;
    return pica->ReleaseSuite(name, version) == kSPNoError ? PF_Err_NONE : PF_Err_BAD_CALLBACK_PARAM;
}
