// The scoped suite handler compiled into every plug-in: a suite is acquired from the
// basic suite on first use and every acquired suite is released when the handler goes
// out of scope. A suite the host cannot supply raises an A_Err exception carrying 516.
#pragma once

#include "host_api.h"
#include "suite_list.h"

#include <cstddef>

class AEGP_SuiteHandler {
public:
    explicit AEGP_SuiteHandler(const SPBasicSuite *pica) noexcept;
    ~AEGP_SuiteHandler();

    AEGP_SuiteHandler(const AEGP_SuiteHandler &) = delete;
    AEGP_SuiteHandler &operator=(const AEGP_SuiteHandler &) = delete;

    const SPBasicSuite *Pica() const noexcept { return pica_; }

#define MSV_SUITE_ACCESSOR(Type, Name, Version, Id) \
    const Type *Id() const { return static_cast<const Type *>(acquire(k##Id)); }
    MSV_SUITE_LIST(MSV_SUITE_ACCESSOR)
#undef MSV_SUITE_ACCESSOR

private:
#define MSV_SUITE_SLOT(Type, Name, Version, Id) k##Id,
    enum Slot : int { MSV_SUITE_LIST(MSV_SUITE_SLOT) kSlotCount };
#undef MSV_SUITE_SLOT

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
