// The one body of every effect's exported entry point: the effect's own dispatch runs inside one
// catch, so no exception ever crosses into the host. Whatever escapes a handler (a suite the host
// cannot supply, running out of memory, anything else) ends the command with 512.
#pragma once

#include "host_api.h"

namespace effect_common {

using EffectDispatch = PF_Err (*)(PF_Cmd cmd, PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[],
                                  PF_LayerDef *output, void *extra);

template <EffectDispatch Dispatch>
PF_Err EffectEntry(PF_Cmd cmd, PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_LayerDef *output,
                   void *extra) noexcept {
    try {
        return Dispatch(cmd, in_data, out_data, params, output, extra);
    } catch (...) {
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
}

}  // namespace effect_common
