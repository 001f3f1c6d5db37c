#include "render/WorkerPool.h"

namespace msv::host {

WorkerPool::WorkerPool(int workers) {
    if (workers <= 0) workers = static_cast<int>(std::thread::hardware_concurrency());
    if (workers <= 0) workers = 1;
    threads_.reserve(static_cast<std::size_t>(workers) - 1);
    for (int i = 1; i < workers; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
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
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
            ++busy_;
            task = task_;
            arg = arg_;
            tasks = tasks_;
        }
        drain(task, arg, tasks);
        {
            std::lock_guard lock(mutex_);
            if (--busy_ == 0) done_.notify_all();
        }
    }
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
        done_.wait(lock, [&] { return busy_ == 0; });
        task_ = task;
        arg_ = arg;
        tasks_ = tasks;
        next_.store(0, std::memory_order_relaxed);
        ++generation_;
    }
    wake_.notify_all();
    drain(task, arg, tasks);
    // Workers that woke for this job finish it before the job's state is reused.
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return busy_ == 0; });
}

}  // namespace msv::host
