// Any bytes, of any length, as the projection effect's flattened camera record: the unflatten callback
// must refuse what is too short and read nothing past what it was given; no bytes at all give the
// default record, and what it accepts flattens back to the same version, layer id and camera ordinal
// bytes, whatever their values.
#include "CameraArb.h"
#include "FuzzHandles.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace throwcast;

namespace {

PF_Err callback(PF_InData &in, PF_ArbParamsExtra &extra) {
    PF_OutData out{};
    return HandleArbitrary(&in, &out, nullptr, nullptr, &extra);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    PF_UtilCallbacks utils = msv::fuzz::utilCallbacks();
    PF_InData in{};
    in.utils = &utils;
    // An exact-size copy, so that a read past the buffer the host hands over is caught.
    std::vector<uint8_t> buffer(data, data + size);

    PF_ArbitraryH record = nullptr;
    PF_ArbParamsExtra unflatten{};
    unflatten.which_function = PF_Arbitrary_UNFLATTEN_FUNC;
    unflatten.u.unflatten_func_params.buf_sizeLu = static_cast<A_u_long>(size);
    unflatten.u.unflatten_func_params.flat_dataPV = buffer.empty() ? nullptr : buffer.data();
    unflatten.u.unflatten_func_params.arbPH = &record;
    const PF_Err err = callback(in, unflatten);
    if (err != PF_Err_NONE) {
        if (record) std::abort();  // a refusal hands over no record
        return 0;
    }
    if (!record || (size != 0 && size < kCameraArbFlatSize)) std::abort();

    unsigned char flat[kCameraArbFlatSize] = {};
    PF_ArbParamsExtra flatten{};
    flatten.which_function = PF_Arbitrary_FLATTEN_FUNC;
    flatten.u.flatten_func_params.arbH = record;
    flatten.u.flatten_func_params.buf_sizeLu = kCameraArbFlatSize;
    flatten.u.flatten_func_params.flat_dataPV = flat;
    if (callback(in, flatten) != PF_Err_NONE) std::abort();
    // The bytes come back where the form is defined (version, layer id, ordinal), the reserved ones
    // aside; no bytes come back as the default record.
    unsigned char expected[kCameraArbFlatSize] = {};
    if (size == 0) {
        FlattenCameraArb(kDefaultCameraArb, expected);
    } else {
        std::memcpy(expected, data, kCameraArbFlatSize);
    }
    if (std::memcmp(flat, expected, 4) != 0 || std::memcmp(flat + 8, expected + 8, 8) != 0 || flat[4] != 1) {
        std::abort();
    }

    PF_ArbParamsExtra dispose{};
    dispose.which_function = PF_Arbitrary_DISPOSE_FUNC;
    dispose.u.dispose_func_params.arbH = record;
    callback(in, dispose);
    return 0;
}
