/*
 * Implements the suite handler's lazy cache. acquire looks up a slot's registered name and version
 * in a table expanded from the suite list, asks the basic suite for it once, and stores the
 * pointer in suites_. The destructor later releases each stored slot under that same name and
 * version. The two free functions acquire or release a single suite without caching and report
 * failure as an error code instead of throwing.
 */
#include "AEGP_SuiteHandler.h"

namespace {

struct SuiteName {
    const char *name;
    int32_t version;
};

// Expanded from the same list as AEGP_SuiteHandler::Slot, so in the same order.
#define MSV_SUITE_NAME(Type, Name, Version, Id) {Name, Version},
constexpr SuiteName kSuiteNames[] = {MSV_SUITE_LIST(MSV_SUITE_NAME)};
#undef MSV_SUITE_NAME

}  // namespace

AEGP_SuiteHandler::AEGP_SuiteHandler(const SPBasicSuite *pica) noexcept : pica_(pica) {}

AEGP_SuiteHandler::~AEGP_SuiteHandler() { releaseAll(); }

const void *AEGP_SuiteHandler::acquire(Slot slot) const {
    static_assert(sizeof(kSuiteNames) / sizeof(kSuiteNames[0]) == kSlotCount, "one name per slot");
    // A stored slot is returned without calling the host again, so the handler acquires each suite
    // at most once and releases it once in releaseAll.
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
            // A slot is filled only after pica_ was tested non-null in acquire, so pica_ is
            // non-null whenever this line runs.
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
