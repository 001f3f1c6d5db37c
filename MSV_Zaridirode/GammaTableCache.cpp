#include "GammaTableCache.h"

#include "FogTables.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace zaridirode {
namespace {

// A few gammas at two depths cover what a project renders; at most about 2 MB.
constexpr std::size_t kMaxTables = 8;

struct Key {
    PowFunc pow;
    bool deep;
    bool fromLinear;
    std::uint64_t gammaBits;  // the float or double gamma's bit pattern
    bool operator==(const Key &o) const {
        return pow == o.pow && deep == o.deep && fromLinear == o.fromLinear && gammaBits == o.gammaBits;
    }
};

struct Entry {
    Key key;
    std::shared_ptr<const void> table;
};

std::mutex gMutex;
std::vector<Entry> gEntries;  // most recently used last

std::shared_ptr<const void> find(const Key &key) {
    std::lock_guard<std::mutex> lock(gMutex);
    for (std::size_t k = 0; k < gEntries.size(); ++k) {
        if (gEntries[k].key == key) {
            Entry hit = gEntries[k];
            gEntries.erase(gEntries.begin() + static_cast<std::ptrdiff_t>(k));
            gEntries.push_back(hit);
            return hit.table;
        }
    }
    return nullptr;
}

// Keeps the first table stored under a key: a render that built the same table at the same
// time gets the stored one, so every render of one key reads one table.
std::shared_ptr<const void> store(const Key &key, std::shared_ptr<const void> table) {
    std::lock_guard<std::mutex> lock(gMutex);
    for (const Entry &e : gEntries) {
        if (e.key == key) return e.table;
    }
    try {
        if (gEntries.size() >= kMaxTables) gEntries.erase(gEntries.begin());
        gEntries.push_back(Entry{key, table});
    } catch (const std::bad_alloc &) {
        // Not cached; this render still has its table.
    }
    return table;
}

// The table built outside the lock: building takes up to 98305 power calls.
template <typename Cell, typename Build>
std::shared_ptr<const void> acquire(const Key &key, std::size_t cells, Build build) {
    if (std::shared_ptr<const void> hit = find(key)) return hit;
    std::shared_ptr<Cell> table;
    try {
        table = std::shared_ptr<Cell>(new Cell[cells], std::default_delete<Cell[]>());
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    build(table.get());
    return store(key, std::shared_ptr<const void>(table, table.get()));
}

}  // namespace

std::shared_ptr<const float> AcquireToLinearTable(PowFunc pow, bool deep, float gamma) {
    std::uint32_t bits;
    std::memcpy(&bits, &gamma, sizeof bits);
    const Key key{pow, deep, false, bits};
    const std::size_t cells = static_cast<std::size_t>(deep ? kToLinearEntries16 : kToLinearEntries8);
    const std::shared_ptr<const void> table =
        acquire<float>(key, cells, [&](float *t) { BuildToLinearTable(pow, deep, gamma, t); });
    return std::static_pointer_cast<const float>(table);
}

std::shared_ptr<const void> AcquireFromLinearTable(PowFunc pow, bool deep, double gammaParam) {
    std::uint64_t bits;
    std::memcpy(&bits, &gammaParam, sizeof bits);
    const Key key{pow, deep, true, bits};
    return acquire<A_u_long>(key, static_cast<std::size_t>(kFromLinearEntries),
                             [&](A_u_long *t) { BuildFromLinearTable(pow, deep, gammaParam, t); });
}

void ReleaseGammaTables() {
    std::vector<Entry> dropped;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        dropped.swap(gEntries);
    }
}

}  // namespace zaridirode
