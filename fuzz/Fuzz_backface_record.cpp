// Any bytes, of any length, as the back-face effect's old sequence record at re-setup (a saved or
// damaged project): the effect must make a fresh 12-byte record and read nothing past the old one.
#include "FuzzHandles.h"
#include "ReversaParams.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" PF_Err EntryPointFunc(PF_Cmd cmd, PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[],
                                 PF_LayerDef *output, void *extra);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    PF_UtilCallbacks utils = msv::fuzz::utilCallbacks();
    PF_InData in{};
    in.utils = &utils;
    in.sequence_data = msv::fuzz::handleWith(data, size);
    PF_OutData out{};
    const PF_Err err = EntryPointFunc(PF_Cmd_SEQUENCE_RESETUP, &in, &out, nullptr, nullptr, nullptr);
    if (err != PF_Err_NONE || !out.sequence_data ||
        msv::fuzz::handleSize(out.sequence_data) != sizeof(reversa::BackfaceSequenceData)) {
        std::abort();
    }
    const auto *fresh = static_cast<const reversa::BackfaceSequenceData *>(msv::fuzz::lockHandle(out.sequence_data));
    // Only the facing byte carries over, from any old record that holds it; the aspect starts again at 1/1.
    const std::uint8_t facing = size >= 1 ? data[0] : 1;
    if (fresh->front_facing != facing || fresh->backside_par_num != 1 || fresh->backside_par_den != 1) std::abort();
    msv::fuzz::disposeHandle(out.sequence_data);
    msv::fuzz::disposeHandle(in.sequence_data);
    return 0;
}
