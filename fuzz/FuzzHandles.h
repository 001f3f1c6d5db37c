// Memory handles as a host hands them to a plug-in (a pointer to the block's pointer), on the C heap,
// and the input record's utility callbacks that reach them. Enough host for the routines that read
// records outside input has filled.
#pragma once

#include "host_api.h"

#include <cstdlib>
#include <cstring>

namespace msv::fuzz {

struct Block {
    void *data;  // first: the handle is a pointer to the block's pointer
    A_u_longlong size;
};

inline PF_Handle newHandle(A_u_longlong size) {
    auto *block = static_cast<Block *>(std::malloc(sizeof(Block)));
    block->data = std::malloc(size ? size : 1);
    block->size = size;
    return reinterpret_cast<PF_Handle>(block);
}
inline void *lockHandle(PF_Handle h) { return h ? reinterpret_cast<Block *>(h)->data : nullptr; }
inline void unlockHandle(PF_Handle) {}
inline void disposeHandle(PF_Handle h) {
    if (!h) return;
    std::free(reinterpret_cast<Block *>(h)->data);
    std::free(reinterpret_cast<Block *>(h));
}
inline A_u_longlong handleSize(PF_Handle h) { return h ? reinterpret_cast<Block *>(h)->size : 0; }

// A handle holding exactly these bytes.
inline PF_Handle handleWith(const void *bytes, std::size_t size) {
    PF_Handle h = newHandle(size);
    if (size) std::memcpy(lockHandle(h), bytes, size);
    return h;
}

inline PF_UtilCallbacks utilCallbacks() {
    PF_UtilCallbacks utils{};
    utils.host_new_handle = newHandle;
    utils.host_lock_handle = lockHandle;
    utils.host_unlock_handle = unlockHandle;
    utils.host_dispose_handle = disposeHandle;
    utils.host_get_handle_size = handleSize;
    return utils;
}

}  // namespace msv::fuzz
