/*
 * These are the test instruments. Trace keeps a mutex-guarded list of recorded calls that can be
 * queried by function name. Faults holds rules that fail matching calls, suites to withhold and a
 * handle budget. An atomic active flag lets check(), suiteWithheld() and takeHandleBudget() return
 * at once, without the lock, when nothing is configured. Every mutator holds the mutex and then
 * calls refreshActive(), so the flag follows the configured state.
 */
#include "msv_host/Instruments.h"

#include <algorithm>

namespace msv::host {

void Trace::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

void Trace::record(TraceEntry entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
}

std::vector<std::string> Trace::functions() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    names.reserve(entries_.size());
    for (const auto &e : entries_) names.push_back(e.function);
    return names;
}

std::size_t Trace::count(std::string_view function) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [&](const TraceEntry &e) { return e.function == function; }));
}

std::vector<TraceEntry> Trace::calls(std::string_view function) const {
    std::lock_guard lock(mutex_);
    std::vector<TraceEntry> out;
    for (const auto &e : entries_) {
        if (e.function == function) out.push_back(e);
    }
    return out;
}

// This is called only with the mutex held. Rules that are spent still count, so the flag stays set
// until clear().
void Faults::refreshActive() {
    active_.store(!rules_.empty() || !withheld_.empty() || limited_, std::memory_order_relaxed);
}

void Faults::failNth(std::string function, int n, A_Err err) {
    std::lock_guard lock(mutex_);
    // n is clamped to at least 1 and stored as the number of matching calls to let through.
    // Example: n = 3 stores 2; the first two calls count it down to 0, and the third fails and
    // spends the rule.
    rules_.push_back({std::move(function), std::max(n, 1) - 1, err, false});
    refreshActive();
}

void Faults::failAll(std::string function, A_Err err) {
    std::lock_guard lock(mutex_);
    // A negative count marks a rule that fails every matching call and is never spent.
    rules_.push_back({std::move(function), -1, err, false});
    refreshActive();
}

void Faults::withholdSuite(std::string name, int version) {
    std::lock_guard lock(mutex_);
    withheld_.emplace_back(std::move(name), version);
    refreshActive();
}

void Faults::limitHandles(std::size_t count) {
    std::lock_guard lock(mutex_);
    limited_ = true;
    budget_ = count;
    refreshActive();
}

void Faults::clear() {
    std::lock_guard lock(mutex_);
    rules_.clear();
    withheld_.clear();
    limited_ = false;
    budget_ = 0;
    refreshActive();
}

// A rule matches on the bare function name or on "suite/version/function". Every matching rule
// advances, even after an earlier one has set the result. The first rule in insertion order that
// fires supplies the error, and 0 means the call goes through.
A_Err Faults::check(std::string_view suite, int version, std::string_view function) {
    if (!active()) return 0;
    std::lock_guard lock(mutex_);
    const std::string qualified = std::string(suite) + "/" + std::to_string(version) + "/" + std::string(function);
    A_Err result = 0;
    for (auto &rule : rules_) {
        if (rule.spent || (rule.function != function && rule.function != qualified)) continue;
        if (rule.remaining < 0) {
            if (!result) result = rule.err;
        } else if (rule.remaining == 0) {
            rule.spent = true;
            if (!result) result = rule.err;
        } else {
            --rule.remaining;
        }
    }
    return result;
}

bool Faults::suiteWithheld(std::string_view name, int version) const {
    if (!active()) return false;
    std::lock_guard lock(mutex_);
    // A version of -1 withholds the suite at every version.
    return std::any_of(withheld_.begin(), withheld_.end(),
                       [&](const auto &w) { return w.first == name && (w.second == -1 || w.second == version); });
}

// Without a limit every request succeeds. With a limit, each success uses one unit, and
// limitHandles(0) refuses every handle.
bool Faults::takeHandleBudget() {
    if (!active()) return true;
    std::lock_guard lock(mutex_);
    if (!limited_) return true;
    if (budget_ == 0) return false;
    --budget_;
    return true;
}

// Each problem is on its own line, indented by two spaces; with no problems the text is empty.
std::string StrictReport::text() const {
    std::string out;
    for (const auto &p : problems) out += "  " + p + "\n";
    return out;
}

}  // namespace msv::host
