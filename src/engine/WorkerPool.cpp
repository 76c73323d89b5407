/*
 * Runs posted jobs on two worker threads, or on the main thread under a manual clock, and brings
 * their completions back to the main thread. Post queues a job, whichever thread wins TryRun
 * performs its work, and the job waits in finished_ until Deliver completes it, unless Finish did
 * so earlier. The pool's mutex guards the queues, flags and running count; each job's own mutex
 * guards its state.
 */
#include "engine/WorkerPool.h"

#include <exception>

#include "engine/Log.h"
#include "engine/Loop.h"
#include "engine/Session.h"

namespace engine {

namespace {
// Reading bundles is mostly waiting for storage and inflating; two threads keep a frame's worth
// of loads moving without competing with the main thread for the cores of a phone.
constexpr int kThreads = 2;
}  // namespace

// A worker, RunHere and Finish may compete for one job; the change from Queued to Running under
// the lock lets a single caller through, so the work runs at most once.
bool WorkerPool::Job::TryRun() {
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Queued) return false;
        state_ = State::Running;
    }
    try {
        work_();
    } catch (const std::exception& e) {
        failure_ = e.what();
    } catch (...) {
        failure_ = "unknown exception";
    }
    {
        std::lock_guard lock(mutex_);
        // Frees what the work captured before Done can be seen. failure_ was written unlocked, but
        // a thread that reads Done under this mutex sees it.
        work_ = nullptr;
        state_ = State::Done;
    }
    finished_.notify_all();
    return true;
}

void WorkerPool::Job::Finish() {
    if (completed_) return;
    // False means another thread has the job or it has already ended; in the second case the wait
    // returns at once.
    if (!TryRun()) {
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [this] { return state_ == State::Done; });
    }
    Complete();
}

void WorkerPool::Job::RunHere() {
    if (!TryRun()) return;
    WorkerPool& pool = WorkerPool::Get();
    std::lock_guard lock(pool.mutex_);
    pool.finished_.push_back(shared_from_this());
}

void WorkerPool::Job::Complete() {
    if (completed_) return;
    // Set before the callback, so a Finish called from inside it returns at once and pending_
    // drops once per job.
    completed_ = true;
    --WorkerPool::Get().pending_;
    if (!failure_.empty()) Log::Error("worker job failed: " + failure_);
    auto done = std::move(done_);
    done_ = nullptr;
    if (done) done();
}

WorkerPool& WorkerPool::Get() {
    static WorkerPool pool;
    return pool;
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Jobs not yet taken are dropped unrun; one already on a worker finishes its work before
        // join returns.
        queue_.clear();
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void WorkerPool::HookLoop() {
    // The lambda's copy of the token raises the count to 2, so further calls add no second service
    // until the loop drops the first.
    if (serviceToken_.use_count() == 1)
        Loop::Get().AddFrameStartService([this, token = serviceToken_] { Deliver(); });
}

std::shared_ptr<WorkerPool::Job> WorkerPool::Post(std::function<void()> work, std::function<void()> done) {
    auto job = std::make_shared<Job>();
    job->work_ = std::move(work);
    job->done_ = std::move(done);
    // On the manual clock the next frame start runs the job here, so no worker is woken for it.
    const bool workers = !Loop::Get().ManualClock();
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return nullptr;
        if (workers && threads_.empty())
            for (int i = 0; i < kThreads; ++i) threads_.emplace_back([this] { WorkerMain(); });
        queue_.push_back(job);
    }
    ++pending_;
    if (Session* s = Session::Active()) {
        job->seq_ = s->NextPlace(SessionChannel::Workers);
        bySeq_[job->seq_] = job;
    }
    HookLoop();
    if (workers) wake_.notify_one();
    return job;
}

void WorkerPool::WorkerMain() {
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || (!held_ && !queue_.empty()); });
            if (stopping_) return;
            job = std::move(queue_.front());
            queue_.pop_front();
            // Counted under the same lock that empties the queue, so DeliverNow cannot mistake a
            // job just taken for no work left.
            ++running_;
        }
        // A job the main thread finished itself is skipped; it completes there.
        const bool ran = job->TryRun();
        {
            std::lock_guard lock(mutex_);
            // Stored before the count drops, under one lock: whoever sees running_ at 0 also finds
            // the job here.
            if (ran) finished_.push_back(std::move(job));
            --running_;
        }
        idle_.notify_all();
    }
}

void WorkerPool::SetHeld(bool held) {
    {
        std::lock_guard lock(mutex_);
        held_ = held;
    }
    wake_.notify_all();
}

void WorkerPool::RunQueuedHere() {
    std::deque<std::shared_ptr<Job>> jobs;
    {
        std::lock_guard lock(mutex_);
        // Swapped out because RunHere takes this mutex itself; jobs posted by the work wait for a
        // later call.
        jobs.swap(queue_);
    }
    for (auto& job : jobs) job->RunHere();
}

void WorkerPool::Deliver() {
    Session* s = Session::Active();
    if (s == nullptr) return DeliverNow(nullptr);
    s->Arrivals(
        SessionChannel::Workers, [&](const Session::Keep& keep) { DeliverNow(&keep); },
        [&](std::string_view arrival) {
            uint64_t seq = 0;
            if (!GetVarint(arrival, seq)) return;
            const auto it = bySeq_.find(seq);
            if (it == bySeq_.end()) return;
            const std::shared_ptr<Job> job = it->second.lock();
            bySeq_.erase(it);
            // Its work is done here, or waited for, when the recording saw it done.
            if (job) job->Finish();
            std::lock_guard lock(mutex_);
            std::erase_if(finished_, [](const std::shared_ptr<Job>& j) { return j->completed_; });
        });
}

void WorkerPool::DeliverNow(const std::function<void(std::string_view)>* keep) {
    if (pending_ > 0 && Loop::Get().ManualClock()) {
        bool held;
        {
            std::lock_guard lock(mutex_);
            held = held_;
        }
        if (!held) {
            RunQueuedHere();
            // Jobs posted on the real clock before it switched may be on a worker still.
            std::unique_lock lock(mutex_);
            idle_.wait(lock, [this] { return running_ == 0; });
        }
    }
    std::vector<std::shared_ptr<Job>> ready;
    {
        std::lock_guard lock(mutex_);
        if (finished_.empty()) return;
        // Completions run without the lock, since one may call Post, which takes it.
        ready.swap(finished_);
    }
    for (auto& job : ready) {
        if (keep && !job->completed_) {
            std::string seq;
            PutVarint(seq, job->seq_);
            (*keep)(seq);
        }
        if (job->seq_ != 0) bySeq_.erase(job->seq_);
        job->Complete();
    }
}

}  // namespace engine
