// The one body of every effect's exported entry point: the effect's own dispatch runs inside one
// catch ladder, so no exception ever crosses into the host. Running out of memory is the host's
// out-of-memory error; any other exception (a suite the host cannot supply, among them) is 512.
#pragma once

#include "host_api.h"

#include <new>

namespace effect_common {

using EffectDispatch = PF_Err (*)(PF_Cmd cmd, PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[],
                                  PF_LayerDef *output, void *extra);

template <EffectDispatch Dispatch>
PF_Err EffectEntry(PF_Cmd cmd, PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_LayerDef *output,
                   void *extra) noexcept {
    try {
        return Dispatch(cmd, in_data, out_data, params, output, extra);
    } catch (const std::bad_alloc &) {
        return PF_Err_OUT_OF_MEMORY;
    } catch (...) {
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
}

}  // namespace effect_common
