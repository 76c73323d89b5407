#pragma once

// A small pool of worker threads for work that must not hold up a frame (reading and inflating
// bundles). A job's work runs on a worker; its completion runs on the main thread, at the start
// of the first frame after the work finished, so main-thread state is only touched there.
//
//   auto job = WorkerPool::Get().Post([state] { state->Read(); }, [state] { state->done = true; });
//   ...
//   job->Finish();  // needs the result now: runs the work here unless a worker already has it
//
// At most one completion per job waits for the main thread, so the hand-over queue is bounded
// by the jobs in flight, which their callers bound.
//
// On the manual clock (tests, fast runs) a job runs on the main thread at the start of the next
// frame instead, so such runs repeat exactly, however fast the frames go.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace engine {

class WorkerPool {
public:
    class Job : public std::enable_shared_from_this<Job> {
    public:
        // Main thread: the work is finished when this returns (run here if no worker had taken
        // it, else waited for) and the completion has run, here and now if it had not yet.
        void Finish();
        // Main thread: the completion has run.
        bool Completed() const { return completed_; }
        // Runs the work on this thread unless a worker took it; the completion still waits
        // for the next frame start, as after a worker (tests decide which job ends first).
        void RunHere();

    private:
        friend class WorkerPool;
        enum class State { Queued, Running, Done };
        // Runs the work unless someone else took it; true when this call ran it.
        bool TryRun();
        void Complete();

        std::function<void()> work_;
        std::function<void()> done_;
        std::string failure_;  // what the work threw
        std::mutex mutex_;
        std::condition_variable finished_;
        State state_ = State::Queued;
        bool completed_ = false;  // main thread only
        uint64_t seq_ = 0;        // its place among the jobs posted under a session, from 1
    };

    // The engine's pool; its threads start with the first job.
    static WorkerPool& Get();

    // Queues `work` for a worker; `done` follows on the main thread. Null once the pool has
    // stopped (the process is ending).
    std::shared_ptr<Job> Post(std::function<void()> work, std::function<void()> done);

    // Main thread: runs the completions of finished jobs (the loop calls it at frame start).
    // On the manual clock it first runs every job posted, unless the pool is held.
    void Deliver();

    // Tests: while held, workers take no job, so jobs end only through RunHere,
    // RunQueuedHere or Finish.
    void SetHeld(bool held);
    // Runs the work of every queued job on this thread, as workers would.
    void RunQueuedHere();

    // Main thread: jobs posted whose completion has not run.
    int Pending() const { return pending_; }

    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

private:
    WorkerPool() = default;
    void HookLoop();
    void WorkerMain();
    // Deliver's own work; under a session `keep` hears each job completed.
    void DeliverNow(const std::function<void(std::string_view)>* keep);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;  // a worker finished a job
    std::deque<std::shared_ptr<Job>> queue_;      // waiting for a worker, oldest first
    std::vector<std::shared_ptr<Job>> finished_;  // waiting for the main thread
    std::vector<std::thread> threads_;
    bool stopping_ = false;
    bool held_ = false;
    int running_ = 0;  // jobs a worker has taken and not finished
    int pending_ = 0;  // main thread only
    // Under a session: jobs by their place in the order they were posted.
    std::unordered_map<uint64_t, std::weak_ptr<Job>> bySeq_;
    // Held by the service given to the loop: a count of 1 means the loop dropped it (Loop::Reset).
    std::shared_ptr<int> serviceToken_ = std::make_shared<int>(0);
};

}  // namespace engine
