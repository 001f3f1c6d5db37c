#include "Interruption.h"

#include <atomic>
#include <climits>
#include <cstring>

#include <pthread.h>
#include <unistd.h>

namespace msv::cli {

namespace {

// Fixed slots that the handler can read without allocating or locking: a slot is written while it
// is Claimed and read by the handler only once it is Active.
enum SlotState : int { kFree, kClaimed, kActive };

struct Slot {
    std::atomic<int> state{kFree};
    RemovedOnInterruption::Kind kind = RemovedOnInterruption::Kind::File;
    char path[PATH_MAX] = {};
};

// A run registers a temporary file and the few folders it creates at once.
constexpr int kSlots = 64;
Slot slots[kSlots];

extern "C" void onInterruption(int sig) {
    // Files first, so that the folders that held them are empty; a folder's parent empties once the
    // folder is gone, so the folders are tried until no more go.
    for (Slot &s : slots)
        if (s.state.load(std::memory_order_acquire) == kActive && s.kind == RemovedOnInterruption::Kind::File)
            ::unlink(s.path);
    for (bool removed = true; removed;) {
        removed = false;
        for (Slot &s : slots)
            if (s.state.load(std::memory_order_acquire) == kActive && s.kind == RemovedOnInterruption::Kind::Folder &&
                ::rmdir(s.path) == 0) {
                s.state.store(kFree, std::memory_order_release);
                removed = true;
            }
    }
    // The handler was installed to run once (SA_RESETHAND): the signal now ends the process.
    ::raise(sig);
}

}  // namespace

void cleanUpOnInterruption() {
    static std::atomic<bool> installed{false};
    if (installed.exchange(true)) return;
    for (int sig : {SIGINT, SIGTERM}) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = onInterruption;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        ::sigaction(sig, &action, nullptr);
    }
}

RemovedOnInterruption::RemovedOnInterruption(const std::filesystem::path &path, Kind kind) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    const std::string text = (ec ? path : absolute).string();
    if (text.size() >= PATH_MAX) return;  // too long to hold: left as it was before
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!slots[i].state.compare_exchange_strong(expected, kClaimed, std::memory_order_acq_rel)) continue;
        slots[i].kind = kind;
        std::memcpy(slots[i].path, text.c_str(), text.size() + 1);
        slots[i].state.store(kActive, std::memory_order_release);
        slot_ = i;
        return;
    }
}

RemovedOnInterruption::RemovedOnInterruption(RemovedOnInterruption &&other) noexcept : slot_(other.slot_) {
    other.slot_ = -1;
}

RemovedOnInterruption::~RemovedOnInterruption() { release(); }

void RemovedOnInterruption::release() {
    if (slot_ >= 0) slots[slot_].state.store(kFree, std::memory_order_release);
    slot_ = -1;
}

SignalsHeld::SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &held, &saved_);
}

SignalsHeld::~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

}  // namespace msv::cli
