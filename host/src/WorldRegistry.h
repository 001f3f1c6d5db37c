// Worlds the host handed out, by their pixel address: their depth, and the worlds of PF_NewWorld.
#pragma once

#include "msv_host/Image.h"

#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace msv::host {

struct GuardedWorld;

class WorldRegistry {
public:
    void add(GuardedWorld &w);
    void remove(GuardedWorld &w);
    // Registers a world of PF_NewWorld; the registry owns it until take() or takeAllOwned().
    void adopt(GuardedWorld *w);
    // The world of PF_NewWorld with these pixels, given back to the caller; null if there is none.
    GuardedWorld *take(const void *data);
    // Every world of PF_NewWorld still registered, given back to the caller.
    std::vector<GuardedWorld *> takeAllOwned();
    std::optional<Depth> depthOf(const void *data) const;

private:
    struct Record {
        Depth depth;
        GuardedWorld *owned = nullptr;  // set for worlds made by PF_NewWorld
    };
    mutable std::mutex mutex_;
    std::unordered_map<const void *, Record> worlds_;
};

}  // namespace msv::host
