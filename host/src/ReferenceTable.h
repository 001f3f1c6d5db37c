// Stream and effect references and collections: records with a lifetime, looked up before every use.
#pragma once

#include "msv_host/Host.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace msv::host {

struct HostImpl;

struct StreamRefRecord {
    Stream *stream = nullptr;
    bool disposed = false;
    std::uint64_t command = 0;  // serial of the command that obtained it; 0 outside commands
    int values = 0;             // stream values handed out for it and not disposed yet
};

struct EffectRefRecord {
    EffectInstance *instance = nullptr;
    bool disposed = false;
    std::uint64_t command = 0;
};

// How the problems about one kind of reference speak of it.
struct ReferenceNames {
    const char *kind;         // "stream reference"
    const char *article;      // "a" or "an", before `kind`
    const char *thing;        // what is "disposed twice" or "used after disposal"
    const char *disposeCall;  // the call that disposes one
};

// Records live until the host goes, so a disposed reference is still told from an unknown one. They
// sit in blocks, one after another, and a reference is known by the block its address falls in: a
// command that hands out a hundred thousand references touches a few blocks, not a hash node each.
template <class Record>
class ReferenceTable {
public:
    ReferenceTable(HostImpl &host, ReferenceNames names) : host_(host), names_(names) {}

    Record &add(std::uint64_t command) {
        if (blocks_.empty() || blocks_.back().used == kBlockSize) addBlock();
        Block &b = blocks_.back();
        Record &r = b.records[b.used++];
        r.command = command;
        return r;
    }
    // The live record behind `ref`; an unknown, null or disposed reference is reported as `caller`'s.
    Record *find(const void *ref, const char *caller);
    // The record behind `ref`, disposed or not, without a report; null for an unknown reference.
    Record *lookup(const void *ref) const {
        const auto p = reinterpret_cast<std::uintptr_t>(ref);
        auto it = std::upper_bound(
            byAddress_.begin(), byAddress_.end(), p,
            [](std::uintptr_t a, const std::pair<std::uintptr_t, std::size_t> &e) { return a < e.first; });
        if (it == byAddress_.begin()) return nullptr;
        --it;
        const std::uintptr_t offset = p - it->first;
        const Block &b = blocks_[it->second];
        if (offset % sizeof(Record) != 0 || offset / sizeof(Record) >= b.used) return nullptr;
        return &b.records[offset / sizeof(Record)];
    }
    // Every record handed out, disposed ones included, oldest first.
    template <class F>
    void forEach(F &&f) {
        for (Block &b : blocks_) {
            for (std::size_t i = 0; i < b.used; ++i) f(b.records[i]);
        }
    }

private:
    static constexpr std::size_t kBlockSize = 1024;
    struct Block {
        std::unique_ptr<Record[]> records;
        std::size_t used = 0;
    };
    void addBlock() {
        blocks_.push_back({std::make_unique<Record[]>(kBlockSize), 0});
        const auto start = reinterpret_cast<std::uintptr_t>(blocks_.back().records.get());
        const std::pair<std::uintptr_t, std::size_t> entry{start, blocks_.size() - 1};
        byAddress_.insert(std::upper_bound(byAddress_.begin(), byAddress_.end(), entry), entry);
    }

    HostImpl &host_;
    ReferenceNames names_;
    std::vector<Block> blocks_;                                      // oldest first
    std::vector<std::pair<std::uintptr_t, std::size_t>> byAddress_;  // block start, index in blocks_; sorted
};

extern template class ReferenceTable<StreamRefRecord>;
extern template class ReferenceTable<EffectRefRecord>;

}  // namespace msv::host
