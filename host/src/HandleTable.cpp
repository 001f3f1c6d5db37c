/*
 * Keeps every memory handle the host hands out. Each handle is the address of a cell in a deque
 * whose first word points at the current block, and a record keyed by that address holds the
 * block, its size, lock count, owner and a disposed mark. Every public call takes the mutex and
 * goes through find, so null, unknown and disposed handles are reported rather than touched.
 * Records are never erased, which is how a later use of a disposed handle is recognised. Locks are
 * also counted per running command so that stillLocked can list what a command left locked.
 */
#include "HandleTable.h"

#include "HostImpl.h"

#include <algorithm>
#include <cstring>

namespace msv::host {

void *HandleTable::create(std::size_t size, bool aegp, bool clear, const char *what) {
    // The budget is checked before the mutex is taken; when it is spent the call returns null and
    // nothing is allocated.
    if (!host_.faults.takeHandleBudget()) return nullptr;
    std::lock_guard lock(mutex_);
    HandleRecord r;
    // A zero-byte request still gets a one-byte block, so the cell never holds null while the
    // handle lives; size keeps the requested 0.
    const std::size_t bytes = std::max<std::size_t>(size, 1);
    r.block.reset(new std::byte[bytes]);
    // Fresh memory is not cleared unless asked, as in the host; a pattern makes forgotten fields visible.
    std::memset(r.block.get(), clear ? 0 : 0xA5, bytes);
    r.size = size;
    r.aegp = aegp;
    r.owner = host_.currentEffect();
    // With no command current, plugin stays null.
    r.plugin = host_.current() ? host_.current()->plugin : nullptr;
    r.what = what ? what : "";
    // A deque keeps earlier cells at their addresses when one is appended, so handles already
    // given out stay valid.
    HandleCell &cell = cells_.emplace_back();
    cell.data = r.block.get();
    // The cell's address is both the handle returned and the record's key.
    records_.emplace(&cell, std::move(r));
    return &cell;
}

HandleRecord *HandleTable::find(const void *h, const char *caller) {
    auto it = records_.find(h);
    const std::string call(caller);
    if (it == records_.end()) {
        host_.problem(call + ": " + (h ? "not a memory handle of this host" : "null handle"));
        return nullptr;
    }
    if (it->second.disposed) {
        // The message depends on the caller's name: a name containing "dispose" or "Free" counts
        // as a second disposal, any other name as a use after disposal.
        const bool disposing = call.find("dispose") != std::string::npos || call.find("Free") != std::string::npos;
        host_.problem(call + (disposing ? ": handle disposed twice" : ": handle used after it was disposed"));
        return nullptr;
    }
    return &it->second;
}

void HandleTable::forget(const void *h, HandleRecord &r) {
    // The record stays in the table marked disposed, and nulling the cell means a plug-in that
    // dereferences the handle sees null rather than freed bytes.
    r.disposed = true;
    r.locks = 0;
    r.block.reset();
    static_cast<HandleCell *>(const_cast<void *>(h))->data = nullptr;
}

void HandleTable::disposeWhere(const std::function<bool(const HandleRecord &)> &match,
                               const std::function<void(const HandleRecord &)> &report) {
    std::lock_guard lock(mutex_);
    for (auto &[key, r] : records_) {
        // Disposed records are skipped, so each handle is reported and disposed at most once.
        if (r.disposed || !match(r)) continue;
        report(r);
        forget(key, r);
    }
}

// Locks count against the running command (under the table's mutex, so that a kernel's call on a
// worker is counted too): what it leaves locked is reported when it ends.
void *HandleTable::lock(const void *h, const char *caller) {
    std::lock_guard lock(mutex_);
    HandleRecord *r = find(h, caller);
    if (!r) return nullptr;
    ++r->locks;
    // The per-command count is keyed by handle; outside any command, only the record's count
    // changes.
    if (CommandContext *ctx = host_.current()) ++ctx->locks[h];
    return r->block.get();
}

bool HandleTable::unlock(const void *h, const char *caller) {
    std::lock_guard lock(mutex_);
    HandleRecord *r = find(h, caller);
    if (!r) return false;
    // Unlocking an unlocked handle leaves both counts as they are, so the record's count never
    // drops below zero.
    if (r->locks == 0) {
        host_.problem(std::string(caller) + ": the handle is not locked");
        return false;
    }
    --r->locks;
    if (CommandContext *ctx = host_.current()) --ctx->locks[h];
    return true;
}

std::vector<HandleTable::Locked> HandleTable::stillLocked(const std::map<const void *, int> &lockedByCommand) {
    std::lock_guard lock(mutex_);
    std::vector<Locked> left;
    for (const auto &[h, count] : lockedByCommand) {
        // For example, a handle this command locked twice and unlocked once has a count of 1 and
        // is listed if its record still shows a lock.
        if (count <= 0) continue;
        auto it = records_.find(h);
        if (it == records_.end() || it->second.disposed || it->second.locks == 0) continue;
        const HandleRecord &r = it->second;
        left.push_back({h, r.block.get(), r.size, r.aegp, r.what});
    }
    return left;
}

bool HandleTable::dispose(const void *h, const char *caller) {
    std::lock_guard lock(mutex_);
    HandleRecord *r = find(h, caller);
    if (!r) return false;
    forget(h, *r);
    return true;
}

std::optional<std::size_t> HandleTable::size(const void *h, const char *caller) {
    std::lock_guard lock(mutex_);
    HandleRecord *r = find(h, caller);
    if (!r) return std::nullopt;
    return r->size;
}

HandleTable::Resize HandleTable::resize(const void *h, std::size_t size, const char *caller) {
    std::lock_guard lock(mutex_);
    HandleRecord *r = find(h, caller);
    if (!r) return Resize::kBadHandle;
    // Refused, so that the block pointer handed out by lock stays valid.
    if (r->locks > 0) {
        host_.problem(std::string(caller) + ": the handle is locked");
        return Resize::kBadHandle;
    }
    // A resize is a new allocation, so it draws on the same budget as a new handle.
    if (!host_.faults.takeHandleBudget()) return Resize::kOutOfMemory;
    auto block = std::make_unique<std::byte[]>(std::max<std::size_t>(size, 1));
    // Only the smaller size is copied, so growing from 8 to 16 bytes keeps 8 and leaves the rest
    // zeroed by make_unique, while shrinking from 16 to 8 keeps the first 8.
    std::memcpy(block.get(), r->block.get(), std::min(r->size, size));
    r->block = std::move(block);
    r->size = size;
    // The cell is repointed so a plug-in that dereferences the handle finds the new block.
    static_cast<HandleCell *>(const_cast<void *>(h))->data = r->block.get();
    return Resize::kDone;
}

std::optional<std::vector<std::byte>> HandleTable::bytes(const void *h, const char *caller) {
    std::lock_guard lock(mutex_);
    HandleRecord *r = find(h, caller);
    if (!r) return std::nullopt;
    return std::vector<std::byte>(r->block.get(), r->block.get() + r->size);
}

void *HandleTable::createWith(const std::vector<std::byte> &bytes, InstalledEffect *owner, const char *what) {
    // Going through create draws on the budget and sets the current command's ownership, which
    // owner then replaces.
    void *h = create(bytes.size(), false, false, what);
    if (!h) return nullptr;
    std::lock_guard lock(mutex_);
    HandleRecord &r = records_.at(h);
    r.owner = owner;
    // Skipped for an empty vector, whose block is the one-byte placeholder.
    if (!bytes.empty()) std::memcpy(r.block.get(), bytes.data(), bytes.size());
    return h;
}

}  // namespace msv::host
