// Memory handles: one table behind the PF handle callbacks and the AEGP Memory Suite.
#pragma once

#include "msv_host/Host.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace msv::host {

struct HostImpl;

// A memory handle is the address of a cell whose first word points at the block, so a plug-in that
// dereferences its handle finds its bytes; the host looks every handle up in its table first.
struct HandleCell {
    void *data = nullptr;
};

struct HandleRecord {
    std::unique_ptr<std::byte[]> block;
    std::size_t size = 0;
    int locks = 0;
    bool disposed = false;
    bool aegp = false;  // AEGP memory handle rather than a PF handle
    InstalledEffect *owner = nullptr;
    GeneralPlugin *plugin = nullptr;  // allocated by a general plug-in
    std::string what;
};

// `caller` names the plug-in's call in the problems reported. Every call takes the table's mutex itself.
class HandleTable {
public:
    explicit HandleTable(HostImpl &host) : host_(host) {}

    // Owned by the effect or general plug-in whose call is running; null when the handle budget is spent.
    void *create(std::size_t size, bool aegp, bool clear, const char *what);
    void *lock(const void *h, const char *caller);  // null for an unknown or disposed handle
    bool unlock(const void *h, const char *caller);
    bool dispose(const void *h, const char *caller);  // a locked handle may be disposed
    std::optional<std::size_t> size(const void *h, const char *caller);
    enum class Resize { kDone, kBadHandle, kOutOfMemory };
    Resize resize(const void *h, std::size_t size, const char *caller);  // honours the handle budget

    // A copy of a live handle's bytes.
    std::optional<std::vector<std::byte>> bytes(const void *h, const char *caller);
    // A new handle holding `bytes`, owned by `owner`; null when the handle budget is spent.
    void *createWith(const std::vector<std::byte> &bytes, InstalledEffect *owner, const char *what);
    // Disposes every live handle that `match` picks, after handing it to `report`.
    void disposeWhere(const std::function<bool(const HandleRecord &)> &match,
                      const std::function<void(const HandleRecord &)> &report);

    // A live handle that is locked: its cell, its block (what the lock hands out) and how it is named.
    struct Locked {
        const void *handle = nullptr;
        const void *block = nullptr;
        std::size_t size = 0;
        bool aegp = false;
        std::string what;
    };
    // Of the handles a command locked more often than it unlocked them, those still alive and locked.
    std::vector<Locked> stillLocked(const std::map<const void *, int> &lockedByCommand);

private:
    HandleRecord *find(const void *h, const char *caller);  // reports unknown and disposed handles
    static void forget(const void *h, HandleRecord &r);

    HostImpl &host_;
    std::mutex mutex_;
    std::deque<HandleCell> cells_;
    std::unordered_map<const void *, HandleRecord> records_;
};

}  // namespace msv::host
