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
    if (missing(h, mem, "AEGP_NewMemHandle")) return A_Err_PARAMETER;
    *mem = static_cast<AEGP_MemHandle>(
        h.newHandle(static_cast<std::size_t>(size), true, flags & AEGP_MemFlag_CLEAR, what, "AEGP_NewMemHandle"));
    return *mem ? A_Err_NONE : A_Err_ALLOC;
}

A_Err AEGP_FreeMemHandle(HostImpl &h, AEGP_MemHandle mem) {
    std::lock_guard lock(h.handleMutex);
    HandleRecord *r = h.findHandle(mem, "AEGP_FreeMemHandle");
    if (!r) return A_Err_PARAMETER;
    r->disposed = true;
    r->block.reset();
    static_cast<HandleCell *>(static_cast<void *>(mem))->data = nullptr;
    return A_Err_NONE;
}

A_Err AEGP_LockMemHandle(HostImpl &h, AEGP_MemHandle mem, void **ptr) {
    std::lock_guard lock(h.handleMutex);
    if (missing(h, ptr, "AEGP_LockMemHandle")) return A_Err_PARAMETER;
    *ptr = nullptr;
    HandleRecord *r = h.findHandle(mem, "AEGP_LockMemHandle");
    if (!r) return A_Err_PARAMETER;
    ++r->locks;
    *ptr = r->block.get();
    return A_Err_NONE;
}

A_Err AEGP_UnlockMemHandle(HostImpl &h, AEGP_MemHandle mem) {
    std::lock_guard lock(h.handleMutex);
    HandleRecord *r = h.findHandle(mem, "AEGP_UnlockMemHandle");
    if (!r) return A_Err_PARAMETER;
    if (r->locks == 0) {
        h.problem("AEGP_UnlockMemHandle: the handle is not locked");
        return A_Err_PARAMETER;
    }
    --r->locks;
    return A_Err_NONE;
}

A_Err AEGP_GetMemHandleSize(HostImpl &h, AEGP_MemHandle mem, A_u_longlong *size) {
    std::lock_guard lock(h.handleMutex);
    if (missing(h, size, "AEGP_GetMemHandleSize")) return A_Err_PARAMETER;
    HandleRecord *r = h.findHandle(mem, "AEGP_GetMemHandleSize");
    if (!r) return A_Err_PARAMETER;
    *size = r->size;
    return A_Err_NONE;
}

A_Err AEGP_ResizeMemHandle(HostImpl &h, const A_char *, A_u_longlong size, AEGP_MemHandle mem) {
    std::lock_guard lock(h.handleMutex);
    HandleRecord *r = h.findHandle(mem, "AEGP_ResizeMemHandle");
    if (!r) return A_Err_PARAMETER;
    if (r->locks > 0) {
        h.problem("AEGP_ResizeMemHandle: the handle is locked");
        return A_Err_PARAMETER;
    }
    auto block = std::make_unique<std::byte[]>(std::max<std::size_t>(static_cast<std::size_t>(size), 1));
    std::memcpy(block.get(), r->block.get(), std::min<std::size_t>(r->size, static_cast<std::size_t>(size)));
    r->block = std::move(block);
    r->size = static_cast<std::size_t>(size);
    static_cast<HandleCell *>(static_cast<void *>(mem))->data = r->block.get();
    return A_Err_NONE;
}

}  // namespace impl

void fillMemorySuite(SuiteTables &t) {
    MSV_SLOT(t.memory1, kAEGPMemorySuite, 1, AEGP_NewMemHandle);
    MSV_SLOT(t.memory1, kAEGPMemorySuite, 1, AEGP_FreeMemHandle);
    MSV_SLOT(t.memory1, kAEGPMemorySuite, 1, AEGP_LockMemHandle);
    MSV_SLOT(t.memory1, kAEGPMemorySuite, 1, AEGP_UnlockMemHandle);
    MSV_SLOT(t.memory1, kAEGPMemorySuite, 1, AEGP_GetMemHandleSize);
    MSV_SLOT(t.memory1, kAEGPMemorySuite, 1, AEGP_ResizeMemHandle);
}

}  // namespace msv::host
