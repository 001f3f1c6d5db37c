#include "render/WorkerPool.h"

#include <chrono>

#if defined(__linux__)
#include <sched.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace msv::host {

namespace {

// How long a thread waits awake for the next job, or for the last workers of its own job, before it
// sleeps. A render hands the pool several jobs in quick succession (clear, copies, the kernel, the
// checks); waking a sleeping thread takes tens of microseconds, longer than many of the gaps.
constexpr auto kSpin = std::chrono::microseconds(200);

void relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

// Polls `ready` for up to kSpin; true as soon as it holds.
template <class Ready>
bool spinUntil(Ready &&ready) {
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (int i = 1;; ++i) {
        if (ready()) return true;
        relax();
        if (i % 64 == 0) {
            if (std::chrono::steady_clock::now() >= until) return false;
            // On a machine with more threads than cores the spinner gives its core away now and then.
            std::this_thread::yield();
        }
    }
}

}  // namespace

int WorkerPool::usableCores() {
#if defined(__linux__)
    // The cores this thread may run on: under taskset or a container's quota that is fewer than the
    // machine has, and a thread per core of the machine would only take turns on them.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        if (const int n = CPU_COUNT(&set); n > 0) return n;
    }
#endif
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

WorkerPool::WorkerPool(int workers) {
    if (workers <= 0) workers = usableCores();
    threads_.reserve(static_cast<std::size_t>(workers) - 1);
    for (int i = 1; i < workers; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_.store(true, std::memory_order_release);
    }
    wake_.notify_all();
    for (auto &t : threads_) t.join();
}

void WorkerPool::drain(void (*task)(void *, std::size_t), void *arg, std::size_t tasks) {
    for (;;) {
        const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
        if (i >= tasks) return;
        task(arg, i);
    }
}

void WorkerPool::work() {
    std::size_t seen = 0;
    for (;;) {
        void (*task)(void *, std::size_t);
        void *arg;
        std::size_t tasks;
        spinUntil([&] {
            return generation_.load(std::memory_order_acquire) != seen || stopping_.load(std::memory_order_acquire);
        });
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] {
                return stopping_.load(std::memory_order_relaxed) || generation_.load(std::memory_order_relaxed) != seen;
            });
            if (stopping_.load(std::memory_order_relaxed)) return;
            seen = generation_.load(std::memory_order_relaxed);
            busy_.fetch_add(1, std::memory_order_relaxed);
            task = task_;
            arg = arg_;
            tasks = tasks_;
        }
        drain(task, arg, tasks);
        {
            std::lock_guard lock(mutex_);
            if (busy_.fetch_sub(1, std::memory_order_release) == 1 && waiting_) done_.notify_all();
        }
    }
}

void WorkerPool::waitIdle(std::unique_lock<std::mutex> &lock) {
    if (busy_.load(std::memory_order_acquire) == 0) return;
    lock.unlock();
    spinUntil([&] { return busy_.load(std::memory_order_acquire) == 0; });
    lock.lock();
    waiting_ = true;
    done_.wait(lock, [&] { return busy_.load(std::memory_order_relaxed) == 0; });
    waiting_ = false;
}

void WorkerPool::run(std::size_t tasks, void (*task)(void *, std::size_t), void *arg) {
    if (tasks == 0) return;
    std::lock_guard runLock(runMutex_);
    if (threads_.empty() || tasks == 1) {
        for (std::size_t i = 0; i < tasks; ++i) task(arg, i);
        return;
    }
    {
        // A worker that woke late for the previous job may still be looking at its state.
        std::unique_lock lock(mutex_);
        waitIdle(lock);
        task_ = task;
        arg_ = arg;
        tasks_ = tasks;
        next_.store(0, std::memory_order_relaxed);
        generation_.store(generation_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
    wake_.notify_all();
    drain(task, arg, tasks);
    // Workers that woke for this job finish it before the job's state is reused.
    std::unique_lock lock(mutex_);
    waitIdle(lock);
}

}  // namespace msv::host
