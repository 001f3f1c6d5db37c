// Arbitrary-data parameters: the host keeps each value as a handle it cannot read, and asks the
// effect (command 22) to create, copy, compare, flatten, unflatten and dispose it.
#include "HostImpl.h"

#include <cstring>

namespace msv::host {

namespace {

bool isArbitrary(const PF_ParamDef &def) { return def.param_type == PF_Param_ARBITRARY_DATA; }

// No record an effect flattens should be larger; a flat size beyond it is refused.
constexpr A_u_long kMaxFlatSize = A_u_long{1} << 20;

// The record is zeroed and then given the selector and the parameter's id, narrowed to A_short.
PF_ArbParamsExtra extraFor(PF_ArbParamsWhich which, const PF_ParamDef &def) {
    PF_ArbParamsExtra extra{};
    extra.which_function = which;
    extra.id = static_cast<A_short>(def.uu.id);
    return extra;
}

void setRefcon(PF_ArbParamsExtra &extra, const PF_ParamDef &def) {
    // Every selector's record starts with the refcon.
    extra.u.new_func_params.refconPV = def.u.arb_d.refconPV;
}

}  // namespace

CommandResult HostImpl::arbitrary(InstalledEffect &effect, EffectInstance *instance, PF_ArbParamsExtra &extra) {
    CommandSetup setup;
    // With no instance, such as when defaults are disposed at unload, the command runs without
    // parameters.
    setup.noParams = instance == nullptr;
    return run(effect, PF_Cmd_ARBITRARY_CALLBACK, instance, &extra, setup);
}

// Each arbitrary parameter from index 1 onwards gets a fresh value, copied from the same index of
// copyFrom when one is given. A failing callback is reported, and the stream is given a null
// handle rather than whatever the effect wrote.
void HostImpl::createArbitraryValues(EffectInstance &instance, EffectInstance *copyFrom) {
    InstalledEffect &e = instance.installed();
    for (PF_ParamIndex i = 1; i < instance.paramCount(); ++i) {
        Stream &s = instance.stream(i);
        if (!isArbitrary(s.def())) continue;
        PF_ArbitraryH value = nullptr;
        PF_ArbParamsExtra extra{};
        if (copyFrom) {
            extra = extraFor(PF_Arbitrary_COPY_FUNC, s.def());
            setRefcon(extra, s.def());
            extra.u.copy_func_params.src_arbH = copyFrom->stream(i).value().arbH;
            extra.u.copy_func_params.dst_arbPH = &value;
        } else {
            extra = extraFor(PF_Arbitrary_NEW_FUNC, s.def());
            setRefcon(extra, s.def());
            extra.u.new_func_params.arbPH = &value;
        }
        const CommandResult r = arbitrary(e, &instance, extra);
        if (r.err != PF_Err_NONE) {
            problem(e.name() + ": the arbitrary-data " + (copyFrom ? "copy" : "new") + " callback of parameter " +
                    std::to_string(i) + " returned " + std::to_string(r.err));
            value = nullptr;
        }
        AEGP_StreamVal v{};
        v.arbH = value;
        s.setValue(v);
    }
}

// Only non-null handles are disposed, and the dispose callback's result is ignored. Each stream is
// reset to an empty value, so a second call disposes nothing.
void HostImpl::disposeArbitraryValues(EffectInstance &instance) {
    InstalledEffect &e = instance.installed();
    for (PF_ParamIndex i = 1; i < instance.paramCount(); ++i) {
        Stream &s = instance.stream(i);
        if (!isArbitrary(s.def()) || !s.value().arbH) continue;
        PF_ArbParamsExtra extra = extraFor(PF_Arbitrary_DISPOSE_FUNC, s.def());
        setRefcon(extra, s.def());
        extra.u.dispose_func_params.arbH = s.value().arbH;
        arbitrary(e, &instance, extra);
        s.setValue(AEGP_StreamVal{});
    }
}

// Nothing is sent once the entry is gone. Each default is cleared after disposal, so it is never
// disposed twice.
void HostImpl::disposeArbitraryDefaults(InstalledEffect &effect) {
    if (!effect.entry_) return;
    for (PF_ParamDef &def : effect.defs_) {
        if (!isArbitrary(def) || !def.u.arb_d.dephault) continue;
        PF_ArbParamsExtra extra = extraFor(PF_Arbitrary_DISPOSE_FUNC, def);
        setRefcon(extra, def);
        extra.u.dispose_func_params.arbH = def.u.arb_d.dephault;
        arbitrary(effect, nullptr, extra);
        def.u.arb_d.dephault = nullptr;
    }
}

namespace {

// The type is checked first, so a non-arbitrary parameter throws HostError before any callback.
Stream &arbitraryStream(EffectInstance &instance, PF_ParamIndex index) {
    Stream &s = instance.stream(index);
    if (s.paramType() != PF_Param_ARBITRARY_DATA) {
        throw HostError("parameter " + std::to_string(index) + " does not hold arbitrary data");
    }
    return s;
}

}  // namespace

CommandResult Host::arbitraryCallback(EffectInstance &instance, PF_ArbParamsExtra &extra) {
    return impl_->arbitrary(instance.installed(), &instance, extra);
}

// Flattening takes two callbacks: first the size, then the flatten into a buffer of exactly that
// size. A size failure returns with bytes untouched. A size over kMaxFlatSize (1 << 20, that is
// 1048576 bytes) returns PF_Err_OUT_OF_MEMORY without the second call.
CommandResult Host::flattenArbitrary(EffectInstance &instance, PF_ParamIndex index, std::vector<std::uint8_t> &bytes) {
    Stream &s = arbitraryStream(instance, index);
    A_u_long size = 0;
    PF_ArbParamsExtra sizeExtra = extraFor(PF_Arbitrary_FLAT_SIZE_FUNC, s.def());
    setRefcon(sizeExtra, s.def());
    sizeExtra.u.flat_size_func_params.arbH = s.value().arbH;
    sizeExtra.u.flat_size_func_params.flat_data_sizePLu = &size;
    CommandResult r = impl_->arbitrary(instance.installed(), &instance, sizeExtra);
    if (r.err != PF_Err_NONE) return r;
    if (size > kMaxFlatSize) {
        r.err = PF_Err_OUT_OF_MEMORY;
        return r;
    }
    // Zeroed first: bytes the effect does not write are not left as they were.
    bytes.assign(size, 0);
    PF_ArbParamsExtra extra = extraFor(PF_Arbitrary_FLATTEN_FUNC, s.def());
    setRefcon(extra, s.def());
    extra.u.flatten_func_params.arbH = s.value().arbH;
    extra.u.flatten_func_params.buf_sizeLu = size;
    extra.u.flatten_func_params.flat_dataPV = bytes.data();
    r = impl_->arbitrary(instance.installed(), &instance, extra);
    // A failed flatten leaves bytes empty rather than partly written.
    if (r.err != PF_Err_NONE) bytes.clear();
    return r;
}

// The new handle is made first. The old one is disposed only when the unflatten succeeds with a
// non-null handle, so a failure leaves the stream's value as it was. Empty bytes are passed as a
// null pointer with size 0.
CommandResult Host::unflattenArbitrary(EffectInstance &instance, PF_ParamIndex index,
                                       const std::vector<std::uint8_t> &bytes) {
    Stream &s = arbitraryStream(instance, index);
    PF_ArbitraryH value = nullptr;
    PF_ArbParamsExtra extra = extraFor(PF_Arbitrary_UNFLATTEN_FUNC, s.def());
    setRefcon(extra, s.def());
    extra.u.unflatten_func_params.buf_sizeLu = static_cast<A_u_long>(bytes.size());
    extra.u.unflatten_func_params.flat_dataPV = bytes.empty() ? nullptr : bytes.data();
    extra.u.unflatten_func_params.arbPH = &value;
    CommandResult r = impl_->arbitrary(instance.installed(), &instance, extra);
    if (r.err != PF_Err_NONE || !value) return r;
    PF_ArbParamsExtra dispose = extraFor(PF_Arbitrary_DISPOSE_FUNC, s.def());
    setRefcon(dispose, s.def());
    dispose.u.dispose_func_params.arbH = s.value().arbH;
    if (dispose.u.dispose_func_params.arbH) impl_->arbitrary(instance.installed(), &instance, dispose);
    AEGP_StreamVal v{};
    v.arbH = value;
    s.setValue(v);
    return r;
}

// The callback goes to a's effect with a's parameter id and refcon; b supplies only its handle.
CommandResult Host::compareArbitrary(EffectInstance &a, PF_ParamIndex indexA, EffectInstance &b, PF_ParamIndex indexB,
                                     PF_ArbCompareResult &result) {
    Stream &sa = arbitraryStream(a, indexA);
    Stream &sb = arbitraryStream(b, indexB);
    PF_ArbParamsExtra extra = extraFor(PF_Arbitrary_COMPARE_FUNC, sa.def());
    setRefcon(extra, sa.def());
    extra.u.compare_func_params.a_arbH = sa.value().arbH;
    extra.u.compare_func_params.b_arbH = sb.value().arbH;
    extra.u.compare_func_params.compareP = &result;
    return impl_->arbitrary(a.installed(), &a, extra);
}

}  // namespace msv::host
