// "AEGP Memory Suite": the host's memory handles as the AEGP side sees them.
#include "suites/Lookup.h"
#include "suites/SuiteTables.h"
#include "suites/Thunk.h"

#include <cmath>
#include <cstring>

namespace msv::host {

namespace impl {

// ---- Memory --------------------------------------------------------------------------------------

A_Err AEGP_NewMemHandle(HostImpl &h, AEGP_PluginID, const A_char *what, A_u_longlong size, AEGP_MemFlag flags,
                        AEGP_MemHandle *mem) {
    // A null out-pointer is reported as a problem and fails before any handle is created, so
    // nothing is allocated that the caller could not receive.
    if (missing(h, mem, "AEGP_NewMemHandle")) return A_Err_PARAMETER;
    *mem = static_cast<AEGP_MemHandle>(
        h.handles.create(static_cast<std::size_t>(size), true, flags & AEGP_MemFlag_CLEAR, what));
    // When create fails, *mem has already been set to null, so the caller gets A_Err_ALLOC
    // together with an empty handle rather than a leftover value.
    return *mem ? A_Err_NONE : A_Err_ALLOC;
}

A_Err AEGP_FreeMemHandle(HostImpl &h, AEGP_MemHandle mem) {
    // dispose reports a bad handle itself under the caller's name; here its bool only becomes the
    // error code.
    return h.handles.dispose(mem, "AEGP_FreeMemHandle") ? A_Err_NONE : A_Err_PARAMETER;
}

A_Err AEGP_LockMemHandle(HostImpl &h, AEGP_MemHandle mem, void **ptr) {
    if (missing(h, ptr, "AEGP_LockMemHandle")) return A_Err_PARAMETER;
    *ptr = h.handles.lock(mem, "AEGP_LockMemHandle");
    // lock yields null for a rejected handle, so *ptr is cleared and the call fails with
    // A_Err_PARAMETER.
    return *ptr ? A_Err_NONE : A_Err_PARAMETER;
}

A_Err AEGP_UnlockMemHandle(HostImpl &h, AEGP_MemHandle mem) {
    return h.handles.unlock(mem, "AEGP_UnlockMemHandle") ? A_Err_NONE : A_Err_PARAMETER;
}

A_Err AEGP_GetMemHandleSize(HostImpl &h, AEGP_MemHandle mem, A_u_longlong *size) {
    if (missing(h, size, "AEGP_GetMemHandleSize")) return A_Err_PARAMETER;
    const auto bytes = h.handles.size(mem, "AEGP_GetMemHandleSize");
    // An empty result means the handle was rejected; *size is left untouched in that case.
    if (!bytes) return A_Err_PARAMETER;
    *size = *bytes;
    return A_Err_NONE;
}

A_Err AEGP_ResizeMemHandle(HostImpl &h, const A_char *, A_u_longlong size, AEGP_MemHandle mem) {
    // The name argument is ignored; the three resize outcomes map onto error codes, and
    // kBadHandle, or any value not listed, falls through to A_Err_PARAMETER.
    switch (h.handles.resize(mem, static_cast<std::size_t>(size), "AEGP_ResizeMemHandle")) {
    case HandleTable::Resize::kDone: return A_Err_NONE;
    case HandleTable::Resize::kOutOfMemory: return A_Err_ALLOC;
    case HandleTable::Resize::kBadHandle: break;
    }
    return A_Err_PARAMETER;
}

}  // namespace impl

// Places all six memory calls in the version 1 memory suite table.
void fillMemorySuite(SuiteTables &t) {
    MSV_SLOT(t.MemorySuite1, kAEGPMemorySuite, 1, AEGP_NewMemHandle);
    MSV_SLOT(t.MemorySuite1, kAEGPMemorySuite, 1, AEGP_FreeMemHandle);
    MSV_SLOT(t.MemorySuite1, kAEGPMemorySuite, 1, AEGP_LockMemHandle);
    MSV_SLOT(t.MemorySuite1, kAEGPMemorySuite, 1, AEGP_UnlockMemHandle);
    MSV_SLOT(t.MemorySuite1, kAEGPMemorySuite, 1, AEGP_GetMemHandleSize);
    MSV_SLOT(t.MemorySuite1, kAEGPMemorySuite, 1, AEGP_ResizeMemHandle);
}

}  // namespace msv::host
