// A persistent pool of worker threads for the iterate services. One job at a time; the calling
// thread works too, so a pool of n workers has n - 1 threads of its own.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace msv::host {

class WorkerPool {
public:
    explicit WorkerPool(int workers);
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    int size() const { return static_cast<int>(threads_.size()) + 1; }
    // The cores the calling thread may run on (its affinity), at least 1: the size of a pool asked
    // for 0 workers.
    static int usableCores();

    // Runs task(arg, i) for i = 0 .. tasks - 1, each exactly once, spread over the workers; returns
    // when all are done. Tasks are handed out in increasing order.
    void run(std::size_t tasks, void (*task)(void *, std::size_t), void *arg);

    // Runs fn(first, last) over [first, last) blocks covering 0 .. count - 1, each block at least
    // minBlock long (so that small jobs stay on the calling thread) and a few blocks per worker.
    template <class Fn>
    void forBlocks(std::size_t count, std::size_t minBlock, Fn &&fn) {
        if (count == 0) return;
        const std::size_t most = static_cast<std::size_t>(size()) * 4;
        const std::size_t blocks = std::clamp<std::size_t>(count / std::max<std::size_t>(minBlock, 1), 1, most);
        struct Job {
            std::remove_reference_t<Fn> *fn;
            std::size_t count, per;
        } job{&fn, count, (count + blocks - 1) / blocks};
        const std::size_t tasks = (count + job.per - 1) / job.per;
        run(
            tasks,
            [](void *arg, std::size_t i) {
                const auto &j = *static_cast<Job *>(arg);
                const std::size_t first = i * j.per;
                (*j.fn)(first, std::min(first + j.per, j.count));
            },
            &job);
    }

private:
    void work();
    void drain(void (*task)(void *, std::size_t), void *arg, std::size_t tasks);
    // Returns, holding `lock` on mutex_, once no worker is busy.
    void waitIdle(std::unique_lock<std::mutex> &lock);

    std::vector<std::thread> threads_;
    std::mutex runMutex_;  // one job at a time
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    // Written under mutex_; read without it by threads that wait awake.
    std::atomic<std::size_t> generation_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<int> busy_{0};
    bool waiting_ = false;  // the caller sleeps on done_

    // The current job.
    void (*task_)(void *, std::size_t) = nullptr;
    void *arg_ = nullptr;
    std::size_t tasks_ = 0;
    std::atomic<std::size_t> next_{0};
};

}  // namespace msv::host
