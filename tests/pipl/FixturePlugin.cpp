// The smallest plug-in that carries a property list: an entry point that answers every command with 0.
#include "host_api.h"

extern "C" __attribute__((visibility("default"))) PF_Err EntryPointFunc(PF_Cmd, PF_InData *, PF_OutData *,
                                                                        PF_ParamDef *[], PF_LayerDef *, void *) {
    return PF_Err_NONE;
}
