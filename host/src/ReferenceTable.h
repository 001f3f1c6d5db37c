// Stream and effect references and collections: records with a lifetime, looked up before every use.
#pragma once

#include "msv_host/Host.h"

#include <cstdint>
#include <deque>
#include <unordered_set>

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

// Records live until the host goes, so a disposed reference is still told from an unknown one.
template <class Record>
class ReferenceTable {
public:
    ReferenceTable(HostImpl &host, ReferenceNames names) : host_(host), names_(names) {}

    Record &add(std::uint64_t command) {
        Record &r = records_.emplace_back();
        r.command = command;
        known_.insert(&r);
        return r;
    }
    // The live record behind `ref`; an unknown, null or disposed reference is reported as `caller`'s.
    Record *find(const void *ref, const char *caller);
    // The record behind `ref`, disposed or not, without a report; null for an unknown reference.
    Record *lookup(const void *ref) const {
        return known_.count(ref) ? static_cast<Record *>(const_cast<void *>(ref)) : nullptr;
    }
    // Every record handed out, disposed ones included, oldest first.
    auto begin() { return records_.begin(); }
    auto end() { return records_.end(); }

private:
    HostImpl &host_;
    ReferenceNames names_;
    std::deque<Record> records_;
    std::unordered_set<const void *> known_;
};

extern template class ReferenceTable<StreamRefRecord>;
extern template class ReferenceTable<EffectRefRecord>;

}  // namespace msv::host
