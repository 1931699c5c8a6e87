#pragma once
// A fixed pool of worker threads for blocking request jobs, so that the
// command thread (the window, or the HTTP server's connection threads) is
// never held by adapter I/O.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vq {

class WorkerPool {
public:
    explicit WorkerPool(std::size_t threads);
    ~WorkerPool();  // stops taking jobs, finishes the running ones, drops the queued ones
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues a job. False when the pool no longer takes jobs. A queued job
    // that the pool drops without running is destroyed unrun, so jobs that
    // must answer someone do it from their destructor in that case.
    bool submit(std::function<void()> job);

    // True when jobs wait for a free worker.
    bool has_waiting_jobs();

    void shutdown();

private:
    void run_worker();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace vq
