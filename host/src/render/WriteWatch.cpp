/*
 * Watches page-aligned ranges for writes on Linux by making them read-only and catching the
 * SIGSEGV that a write then raises. start() rounds the range inward to whole pages, records it in
 * a free slot of a fixed global table and then protects it. The process-wide handler, installed
 * once, finds the faulting address in that table, marks the slot written and unprotects the whole
 * range, so the write is retried and succeeds. stop() restores write access, reads the flag and
 * frees the slot. On other systems every call reports nothing watched. A move transfers the slot,
 * and a watch that is moved into stops its own first.
 */
#include "render/WriteWatch.h"

#include <atomic>
#include <cstdint>
#include <utility>

#if defined(__linux__)
#include <mutex>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace msv::host {

#if defined(__linux__)

namespace {

// The ranges watched now, read by the fault handler without a lock: a slot is published by its end
// (written last) and withdrawn by clearing it (first).
struct Slot {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> written{false};
};
// At most 64 watches run at once across the process; start() fails while all of them are taken.
constexpr int kSlots = 64;
Slot gSlots[kSlots];
std::mutex gSlotMutex;  // taking and giving back slots
struct sigaction gPrevious {};

// Runs inside the signal handler, so it scans the table with atomics only and takes no lock. The
// first fault in a range unprotects all of that range, so later writes into it raise no further
// faults.
void onFault(int signal, siginfo_t *info, void *context) {
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Slot &s : gSlots) {
        const std::uintptr_t end = s.end.load(std::memory_order_acquire);
        const std::uintptr_t begin = s.begin.load(std::memory_order_relaxed);
        if (end != 0 && at >= begin && at < end) {
            s.written.store(true, std::memory_order_release);
            // The faulting write is made again when the handler returns, and now goes through.
            mprotect(reinterpret_cast<void *>(begin), end - begin, PROT_READ | PROT_WRITE);
            return;
        }
    }
    // Not ours: whoever handled these faults before us does, or the default action ends the process.
    if ((gPrevious.sa_flags & SA_SIGINFO) && gPrevious.sa_sigaction) {
        gPrevious.sa_sigaction(signal, info, context);
    } else if (gPrevious.sa_handler != SIG_DFL && gPrevious.sa_handler != SIG_IGN) {
        gPrevious.sa_handler(signal);
    } else {
        // With the default or ignore disposition the previous action is put back, so the faulting
        // write, repeated on return, meets that action.
        sigaction(SIGSEGV, &gPrevious, nullptr);
    }
}

bool installHandler() {
    // A function-local static runs the installation once; a failure is remembered too, so later
    // start() calls fail without retrying.
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_sigaction = onFault;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        return sigaction(SIGSEGV, &action, &gPrevious) == 0;
    }();
    return installed;
}

std::uintptr_t pageSize() {
    static const auto size = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    return size;
}

}  // namespace

bool WriteWatch::start(std::byte *data, std::size_t size) {
    stop();
    const std::uintptr_t page = pageSize();
    const auto from = reinterpret_cast<std::uintptr_t>(data);
    // Rounds the start up and the end down to page boundaries. With 4096-byte pages, data at
    // 0x1010 and size 0x3000 give begin 0x2000 and end 0x4000, and the partial pages at both ends
    // stay unwatched.
    const std::uintptr_t begin = (from + page - 1) / page * page;
    const std::uintptr_t end = (from + size) / page * page;
    // This also fails when the range holds no whole page, for example any size smaller than one
    // page.
    if (data == nullptr || end <= begin || !installHandler()) return false;
    int slot = -1;
    {
        std::lock_guard lock(gSlotMutex);
        for (int i = 0; i < kSlots && slot < 0; ++i) {
            // A zero end marks a free slot.
            if (gSlots[i].end.load(std::memory_order_relaxed) == 0) slot = i;
        }
        if (slot < 0) return false;
        gSlots[slot].begin.store(begin, std::memory_order_relaxed);
        gSlots[slot].written.store(false, std::memory_order_relaxed);
        // end is stored last with release, so a handler that acquires end never sees a stale begin
        // or flag.
        gSlots[slot].end.store(end, std::memory_order_release);
    }
    // The slot is published before the pages are protected, so a fault in the range always finds
    // it.
    if (mprotect(reinterpret_cast<void *>(begin), end - begin, PROT_READ) != 0) {
        std::lock_guard lock(gSlotMutex);
        // Withdrawing the slot on failure leaves nothing watched, as the header promises.
        gSlots[slot].end.store(0, std::memory_order_release);
        return false;
    }
    slot_ = slot;
    first_ = reinterpret_cast<std::byte *>(begin);
    last_ = reinterpret_cast<std::byte *>(end);
    return true;
}

bool WriteWatch::written() const { return slot_ >= 0 && gSlots[slot_].written.load(std::memory_order_acquire); }

bool WriteWatch::stop() {
    if (slot_ < 0) return false;
    Slot &s = gSlots[slot_];
    const std::uintptr_t begin = s.begin.load(std::memory_order_relaxed);
    const std::uintptr_t end = s.end.load(std::memory_order_relaxed);
    // Write access comes back before the slot is freed: a write racing with stop() either finds
    // the slot or no longer faults.
    mprotect(reinterpret_cast<void *>(begin), end - begin, PROT_READ | PROT_WRITE);
    const bool wrote = s.written.load(std::memory_order_acquire);
    {
        std::lock_guard lock(gSlotMutex);
        s.end.store(0, std::memory_order_release);
    }
    slot_ = -1;
    first_ = last_ = nullptr;
    return wrote;
}

#else

// Without page protection the watch never starts, and written() and stop() report false.
bool WriteWatch::start(std::byte *, std::size_t) { return false; }
bool WriteWatch::written() const { return false; }
bool WriteWatch::stop() { return false; }

#endif

// The moved-from watch gives up its slot, so only one object ever stops it.
WriteWatch::WriteWatch(WriteWatch &&other) noexcept
    : slot_(std::exchange(other.slot_, -1)), first_(std::exchange(other.first_, nullptr)),
      last_(std::exchange(other.last_, nullptr)) {}

WriteWatch &WriteWatch::operator=(WriteWatch &&other) noexcept {
    if (this != &other) {
        // The watch held here is stopped, which unprotects its pages, before the other's slot is
        // taken.
        stop();
        slot_ = std::exchange(other.slot_, -1);
        first_ = std::exchange(other.first_, nullptr);
        last_ = std::exchange(other.last_, nullptr);
    }
    return *this;
}

}  // namespace msv::host
