#include "CameraArb.h"

#include "AEGP_SuiteHandler.h"
#include "ErrorIdiom.h"

#include <cstring>

namespace throwcast {

namespace {

void putLittle(unsigned char *p, A_long v) {
    const auto u = static_cast<A_u_long>(v);
    for (int k = 0; k < 4; ++k) p[k] = static_cast<unsigned char>(u >> (8 * k));
}
void putBig(unsigned char *p, A_long v) {
    const auto u = static_cast<A_u_long>(v);
    for (int k = 0; k < 4; ++k) p[k] = static_cast<unsigned char>(u >> (8 * (3 - k)));
}
A_long getLittle(const unsigned char *p) {
    A_u_long u = 0;
    for (int k = 0; k < 4; ++k) u |= static_cast<A_u_long>(p[k]) << (8 * k);
    return static_cast<A_long>(u);
}
A_long getBig(const unsigned char *p) {
    A_u_long u = 0;
    for (int k = 0; k < 4; ++k) u |= static_cast<A_u_long>(p[k]) << (8 * (3 - k));
    return static_cast<A_long>(u);
}

// The new camera ordinal of an old record: the ordinal of the camera layer whose id the record
// holds, counted from the top; -1 when none matches or any host call fails.
A_long convertedIndex(PF_InData *in_data, A_long layerId) {
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    const AEGP_PFInterfaceSuite1 *pfi = suites.PFInterfaceSuite1();
    const AEGP_LayerSuite8 *layers = suites.LayerSuite8();
    PF_Err err = PF_Err_NONE;
    AEGP_LayerH effectLayer = nullptr;
    AEGP_CompH comp = nullptr;
    A_long count = 0;
    MSV_ERR(pfi->AEGP_GetEffectLayer(in_data->effect_ref, &effectLayer));
    MSV_ERR(layers->AEGP_GetLayerParentComp(effectLayer, &comp));
    MSV_ERR(layers->AEGP_GetCompNumLayers(comp, &count));
    A_long ordinal = 0;
    for (A_long i = 0; i < count && !err; ++i) {
        AEGP_LayerH layer = nullptr;
        AEGP_ObjectType type = AEGP_ObjectType_NONE;
        MSV_ERR(layers->AEGP_GetCompLayerByIndex(comp, i, &layer));
        MSV_ERR(layers->AEGP_GetLayerObjectType(layer, &type));
        if (err || type != AEGP_ObjectType_CAMERA) continue;
        A_long id = 0;
        if (layers->AEGP_GetLayerID(layer, &id) != A_Err_NONE) id = 0;
        if (id == layerId) return ordinal;
        ++ordinal;
    }
    return kCameraIndexUnset;
}

// A record's handle, locked for one step of a callback and unlocked on every way out. A null
// handle, or a lock that yields nothing, holds no record.
class LockedRecord {
public:
    LockedRecord(const PF_InData *in_data, PF_Handle handle)
        : utils_(in_data->utils),
          handle_(handle),
          record_(handle ? static_cast<CameraArb *>(utils_->host_lock_handle(handle)) : nullptr) {}
    ~LockedRecord() {
        if (record_) utils_->host_unlock_handle(handle_);
    }
    LockedRecord(const LockedRecord &) = delete;
    LockedRecord &operator=(const LockedRecord &) = delete;

    CameraArb *get() const { return record_; }

private:
    PF_UtilCallbacks *utils_;
    PF_Handle handle_;
    CameraArb *record_;
};

// A new record is the host's once its callback returns; an exception before that takes it back,
// so that the host is handed no record it would not know to dispose.
class NewRecord {
public:
    NewRecord(const PF_InData *in_data, PF_Handle *slot) : utils_(in_data->utils), slot_(slot) {}
    ~NewRecord() {
        if (!slot_ || !*slot_) return;
        utils_->host_dispose_handle(*slot_);
        *slot_ = nullptr;
    }
    NewRecord(const NewRecord &) = delete;
    NewRecord &operator=(const NewRecord &) = delete;

    void handOver() { slot_ = nullptr; }

private:
    PF_UtilCallbacks *utils_;
    PF_Handle *slot_;
};

PF_Err copyArb(PF_InData *in_data, PF_OutData *out_data, PF_Handle src, PF_Handle *dst) {
    if (!dst) return PF_Err_BAD_CALLBACK_PARAM;  // nowhere to put a copy
    const PF_Err err = CreateDefaultArb(in_data, out_data, dst);
    if (err) return err;
    if (!src) return PF_Err_NONE;  // nothing to copy from: the default stands
    NewRecord made(in_data, dst);
    {
        // Source, then destination; they are unlocked the other way round.
        const LockedRecord from(in_data, src);
        const LockedRecord to(in_data, *dst);
        if (from.get() && to.get()) {
            const CameraArb &source = *from.get();
            CameraArb &copy = *to.get();
            copy.flattened = source.flattened;
            copy.cameraLayerID = source.cameraLayerID;
            copy.cameraIndex = source.cameraIndex;
            // Records of versions 0 and 1 named their camera by layer id only; a negative version is
            // no old record and is not converted. The copy keeps version 2.
            if (static_cast<A_u_long>(source.version) <= 1) {
                copy.cameraIndex = convertedIndex(in_data, source.cameraLayerID);
            }
        }
    }
    made.handOver();
    return PF_Err_NONE;
}

PF_Err flattenArb(PF_InData *in_data, PF_Handle handle, A_u_long size, void *buffer) {
    const LockedRecord record(in_data, handle);
    if (!record.get() || !buffer) return PF_Err_NONE;  // nothing to write, or nowhere to write it
    // The host's buffer is only trusted as far as it says it reaches.
    if (size < kCameraArbFlatSize) return PF_Err_BAD_CALLBACK_PARAM;
    FlattenCameraArb(*record.get(), static_cast<unsigned char *>(buffer));
    return PF_Err_NONE;
}

PF_Err unflattenArb(PF_InData *in_data, PF_OutData *out_data, A_u_long size, const void *buffer, PF_Handle *out) {
    if (!out) return PF_Err_BAD_CALLBACK_PARAM;  // nowhere to put the record
    // Bytes that cannot hold the whole form are refused before a record is made: nothing past them is read.
    if (buffer && size < kCameraArbFlatSize) return PF_Err_BAD_CALLBACK_PARAM;
    const PF_Err err = CreateDefaultArb(in_data, out_data, out);
    if (err || !buffer) return err;  // no bytes: the default record
    const LockedRecord record(in_data, *out);
    if (record.get()) *record.get() = UnflattenCameraArb(static_cast<const unsigned char *>(buffer));
    return PF_Err_NONE;
}

PF_Err compareArb(PF_InData *in_data, PF_Handle a, PF_Handle b, PF_ArbCompareResult *result) {
    if (!result) return PF_Err_BAD_CALLBACK_PARAM;  // nowhere to answer
    const LockedRecord x(in_data, a);
    const LockedRecord y(in_data, b);
    if (!x.get() || !y.get()) return PF_Err_NONE;  // nothing to compare: no answer
    // The layer id only helps to convert old records; the ordinal is what names the camera.
    const bool same = x.get()->version == y.get()->version && x.get()->flattened == y.get()->flattened &&
                      x.get()->cameraIndex == y.get()->cameraIndex;
    *result = same ? PF_ArbCompare_EQUAL : PF_ArbCompare_NOT_EQUAL;
    return PF_Err_NONE;
}

}  // namespace

void FlattenCameraArb(const CameraArb &record, unsigned char out[kCameraArbFlatSize]) {
    std::memset(out, 0, kCameraArbFlatSize);
    putLittle(out, record.version);
    out[4] = 1;
    putBig(out + 8, record.cameraLayerID);
    putLittle(out + 12, record.cameraIndex);
}

CameraArb UnflattenCameraArb(const unsigned char in[kCameraArbFlatSize]) {
    CameraArb record = kDefaultCameraArb;
    record.version = getLittle(in);
    record.flattened = 0;
    record.cameraLayerID = getBig(in + 8);
    record.cameraIndex = getLittle(in + 12);
    return record;
}

PF_Err CreateDefaultArb(PF_InData *in_data, PF_OutData * /*out_data*/, PF_Handle *out) {
    PF_UtilCallbacks *utils = in_data->utils;
    *out = utils->host_new_handle(sizeof(CameraArb));
    if (!*out) return PF_Err_OUT_OF_MEMORY;
    auto *record = static_cast<CameraArb *>(utils->host_lock_handle(*out));
    if (!record) {
        utils->host_dispose_handle(*out);
        *out = nullptr;
        return PF_Err_OUT_OF_MEMORY;
    }
    // Padding included, so that no stray byte of the handle ever reaches a project.
    std::memset(static_cast<void *>(record), 0, sizeof(CameraArb));
    *record = kDefaultCameraArb;
    utils->host_unlock_handle(*out);
    return PF_Err_NONE;
}

CameraArb ReadCameraArb(const PF_InData *in_data, PF_Handle handle, bool *read) {
    const LockedRecord record(in_data, handle);
    if (read) *read = record.get() != nullptr;
    return record.get() ? *record.get() : kDefaultCameraArb;
}

PF_Err HandleArbitrary(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef * /*params*/[], PF_LayerDef * /*output*/,
                       PF_ArbParamsExtra *extra) {
    if (!extra) return PF_Err_BAD_CALLBACK_PARAM;
    auto &u = extra->u;
    switch (extra->which_function) {
    case PF_Arbitrary_NEW_FUNC:
        if (!u.new_func_params.arbPH) return PF_Err_BAD_CALLBACK_PARAM;
        return CreateDefaultArb(in_data, out_data, u.new_func_params.arbPH);
    case PF_Arbitrary_DISPOSE_FUNC:
        if (u.dispose_func_params.arbH) in_data->utils->host_dispose_handle(u.dispose_func_params.arbH);
        return PF_Err_NONE;
    case PF_Arbitrary_COPY_FUNC:
        return copyArb(in_data, out_data, u.copy_func_params.src_arbH, u.copy_func_params.dst_arbPH);
    case PF_Arbitrary_FLAT_SIZE_FUNC:
        if (!u.flat_size_func_params.flat_data_sizePLu) return PF_Err_BAD_CALLBACK_PARAM;
        *u.flat_size_func_params.flat_data_sizePLu = kCameraArbFlatSize;
        return PF_Err_NONE;
    case PF_Arbitrary_FLATTEN_FUNC:
        return flattenArb(in_data, u.flatten_func_params.arbH, u.flatten_func_params.buf_sizeLu,
                          u.flatten_func_params.flat_dataPV);
    case PF_Arbitrary_UNFLATTEN_FUNC:
        return unflattenArb(in_data, out_data, u.unflatten_func_params.buf_sizeLu, u.unflatten_func_params.flat_dataPV,
                            u.unflatten_func_params.arbPH);
    case PF_Arbitrary_INTERP_FUNC:
        return PF_Err_NONE;  // the record does not interpolate: the host keeps the left value
    case PF_Arbitrary_COMPARE_FUNC:
        return compareArb(in_data, u.compare_func_params.a_arbH, u.compare_func_params.b_arbH,
                          u.compare_func_params.compareP);
    case PF_Arbitrary_PRINT_SIZE_FUNC:
        if (!u.print_size_func_params.print_sizePLu) return PF_Err_BAD_CALLBACK_PARAM;
        *u.print_size_func_params.print_sizePLu = 0;  // no text form
        return PF_Err_NONE;
    default: return PF_Err_NONE;
    }
}

}  // namespace throwcast
