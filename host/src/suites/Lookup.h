// Looking up what a plug-in hands back to a suite call: every handle is checked before it is used,
// and a null, unknown or stale one is a strict problem.
#pragma once

#include "HostImpl.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace msv::host::impl {

template <class T>
T *live(HostImpl &h, const void *handle, const char *what, const char *caller) {
    auto *p = static_cast<const T *>(handle);
    if (!p) {
        h.problem(std::string(caller) + ": null " + what + " handle");
        return nullptr;
    }
    if (!h.project.isLive(p)) {
        h.problem(std::string(caller) + ": unknown or stale " + what + " handle");
        return nullptr;
    }
    return const_cast<T *>(p);
}

inline Layer *layerOf(HostImpl &h, AEGP_LayerH l, const char *caller) { return live<Layer>(h, l, "layer", caller); }
inline Composition *compOf(HostImpl &h, AEGP_CompH c, const char *caller) {
    return live<Composition>(h, c, "composition", caller);
}
inline Item *itemOf(HostImpl &h, AEGP_ItemH i, const char *caller) { return live<Item>(h, i, "item", caller); }

template <class T>
bool missing(HostImpl &h, T *out, const char *caller) {
    if (out) return false;
    h.problem(std::string(caller) + ": null result pointer");
    return true;
}

// The stream behind a reference, if the reference is alive and the stream still exists.
inline Stream *streamOf(HostImpl &h, AEGP_StreamRefH ref, const char *caller) {
    StreamRefRecord *r = h.streamRefs.find(ref, caller);
    if (!r) return nullptr;
    if (!h.project.isLive(r->stream)) {
        h.problem(std::string(caller) + ": the stream's effect or layer no longer exists");
        return nullptr;
    }
    return r->stream;
}

inline EffectInstance *instanceOf(HostImpl &h, AEGP_EffectRefH ref, const char *caller) {
    EffectRefRecord *r = h.effectRefs.find(ref, caller);
    if (!r) return nullptr;
    if (!h.project.isLive(r->instance)) {
        h.problem(std::string(caller) + ": the effect reference's effect no longer exists");
        return nullptr;
    }
    return r->instance;
}

inline void copyName(A_char *dest, std::size_t size, const std::string &text) {
    const std::size_t n = std::min(size - 1, text.size());
    std::memcpy(dest, text.data(), n);
    dest[n] = '\0';
}

}  // namespace msv::host::impl
