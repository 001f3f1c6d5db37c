// What makes the host observable and breakable: the call trace, the fault plan and the strict report.
#pragma once

#include "host_api.h"

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace msv::host {

// One host call as a plug-in made it. Callbacks of PF_InData are traced under the record that holds
// them ("PF_InteractCallbacks", "PF_UtilCallbacks", "PF_PreRenderCallbacks", "PF_SmartRenderCallbacks",
// "SPBasicSuite") with version 0. result is the call's error code; for calls that return a pointer it is
// 1 when the pointer is non-null and 0 otherwise; for calls without a result it is 0. `returns` says
// which of these the call gives, so that a failure can be injected in the form the call can fail in.
enum class CallResult { kError, kPointer, kNone };

struct TraceEntry {
    std::string suite;
    int version = 0;
    std::string function;
    std::string args;
    long result = 0;
    CallResult returns = CallResult::kError;
};

class Trace {
public:
    void enable(bool on = true) { enabled_.store(on, std::memory_order_relaxed); }
    bool enabled() const { return enabled_.load(std::memory_order_relaxed); }
    // The entries so far, in call order. Not to be read while a command runs on worker threads.
    const std::vector<TraceEntry> &entries() const { return entries_; }
    void clear();
    std::vector<std::string> functions() const;
    std::size_t count(std::string_view function) const;
    // Entries of one function, in order.
    std::vector<TraceEntry> calls(std::string_view function) const;

    void record(TraceEntry entry);  // used by the host

private:
    std::atomic<bool> enabled_{false};
    mutable std::mutex mutex_;
    std::vector<TraceEntry> entries_;
};

// Names a host call by its function name ("AEGP_StartUndoGroup", "host_new_handle", "checkout_param")
// or qualified by suite and version ("AEGP Stream Suite/9/AEGP_SetExpression").
class Faults {
public:
    // The nth call (1-based, counted from now) of that function fails with err.
    void failNth(std::string function, int n, A_Err err);
    // Every call of that function fails with err, until clear().
    void failAll(std::string function, A_Err err);
    // The suite cannot be acquired; version -1 withholds every version.
    void withholdSuite(std::string name, int version = -1);
    // From now on only `count` more memory handles (PF handles and AEGP memory handles) can be allocated.
    void limitHandles(std::size_t count);
    void clear();

    // Used by the host. Returns the error a call must fail with, or 0.
    A_Err check(std::string_view suite, int version, std::string_view function);
    bool suiteWithheld(std::string_view name, int version) const;
    bool takeHandleBudget();  // false when the budget is exhausted
    bool active() const { return active_.load(std::memory_order_relaxed); }

private:
    struct Rule {
        std::string function;
        int remaining = 0;  // calls left before the failing one (nth rules); -1 for every call
        A_Err err = 0;
        bool spent = false;
    };
    std::atomic<bool> active_{false};
    mutable std::mutex mutex_;
    std::vector<Rule> rules_;
    std::vector<std::pair<std::string, int>> withheld_;
    bool limited_ = false;
    std::size_t budget_ = 0;
    void refreshActive();
};

struct StrictReport {
    std::vector<std::string> problems;
    bool clean() const { return problems.empty(); }
    // All problems, one a line, for test messages.
    std::string text() const;
};

}  // namespace msv::host
