#pragma once

// Routines: C++20 coroutines started on a component and resumed by the frame loop.
//
//   engine::Routine Blink(Lamp* lamp) {
//       for (;;) { lamp->Toggle(); co_await engine::Seconds{0.5}; }
//   }
//   lamp->StartRoutine(Blink(lamp));
//
// A routine runs synchronously until its first wait. Waiting links a node that lives in
// the routine's own frame into a list, so no co_await allocates. Deactivating or
// destroying the owning object destroys every routine frame it owns: locals (and any
// request they await) are released and nothing resumes later. A routine may await
// another routine (`co_await Child();`), which then runs as part of it.

#include <coroutine>
#include <exception>
#include <utility>

#include "engine/Intrusive.h"

namespace engine {

class Behaviour;
struct RoutinePromise;
using RoutineHandle = std::coroutine_handle<RoutinePromise>;

class Routine {
public:
    using promise_type = RoutinePromise;

    Routine() = default;
    explicit Routine(RoutineHandle h) : handle_(h) {}
    Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    Routine& operator=(Routine&& o) noexcept;
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine();

    bool Valid() const { return static_cast<bool>(handle_); }
    RoutineHandle Release() { return std::exchange(handle_, {}); }

    // Awaiting a routine runs it as a child of the awaiting routine.
    struct ChildAwaiter {
        RoutineHandle child;
        bool await_ready() const noexcept { return !child || child.done(); }
        std::coroutine_handle<> await_suspend(RoutineHandle parent) noexcept;
        void await_resume();
    };
    ChildAwaiter operator co_await() && noexcept { return ChildAwaiter{handle_}; }

private:
    RoutineHandle handle_;
};

struct RoutinePromise {
    ListNode waitNode;   // in a scheduler wait list or a Signal's waiter list
    ListNode ownerNode;  // top-level routines: in the owner's routine list
    RoutinePromise* root = this;
    Behaviour* owner = nullptr;             // set on the root
    std::coroutine_handle<> continuation;   // children: the parent to resume
    std::exception_ptr exception;           // children: rethrown in the parent
    double wakeTime = 0;                    // timed waits
    bool realTime = false;
    bool cancelled = false;  // root: stopped while running; destroyed once control returns
    bool finished = false;
    int running = 0;  // root: resumptions in progress

    Routine get_return_object() noexcept { return Routine(RoutineHandle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        std::coroutine_handle<> await_suspend(RoutineHandle h) noexcept;
        void await_resume() const noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept;

    static RoutinePromise& FromWaitNode(ListNode* n);
};

// Scheduler state shared by the frame loop and the awaitables (main thread only).
class Scheduler {
public:
    static Scheduler& Get();

    IntrusiveList nextFrame;   // NextFrame waits and completed signals
    IntrusiveList endOfFrame;  // EndOfFrame waits
    IntrusiveList timed;       // Seconds and RealSeconds waits

    double time = 0;      // scaled time, read by Seconds
    double realTime = 0;  // real time since start, read by RealSeconds

    // Resumes a waiting routine and destroys its root once it finished or was stopped.
    static void Resume(RoutineHandle h);
    // Runs the routines of `list` that were waiting when the call began.
    static void ResumeAll(IntrusiveList& list);
    // Runs timed waits whose time has come.
    void ResumeTimed();
    // Starts a top-level routine for `owner`; false when it was refused.
    static bool Start(Behaviour* owner, Routine routine);
    // Destroys a top-level routine, or marks it to be destroyed when it is running.
    static void Stop(RoutinePromise& root);
};

// Wait until the next frame's routine phase.
struct NextFrame {
    bool await_ready() const noexcept { return false; }
    bool await_suspend(RoutineHandle h) noexcept;
    void await_resume() const noexcept {}
};

// Wait until the end of the current frame (after every after-frame hook).
struct EndOfFrame {
    bool await_ready() const noexcept { return false; }
    bool await_suspend(RoutineHandle h) noexcept;
    void await_resume() const noexcept {}
};

// Wait for seconds of scaled time.
struct Seconds {
    double seconds;
    bool await_ready() const noexcept { return false; }
    bool await_suspend(RoutineHandle h) noexcept;
    void await_resume() const noexcept {}
};

// Wait for seconds of real time.
struct RealSeconds {
    double seconds;
    bool await_ready() const noexcept { return false; }
    bool await_suspend(RoutineHandle h) noexcept;
    void await_resume() const noexcept {}
};

// A one-shot completion that routines can await; set on the main thread (for instance
// by the web client when a request ends). Waiters resume in the next routine phase.
class Signal {
public:
    Signal() = default;
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    void Set();
    bool IsSet() const { return set_; }
    void Reset() { set_ = false; }

    struct Awaiter {
        Signal* signal;
        bool await_ready() const noexcept { return signal->set_; }
        bool await_suspend(RoutineHandle h) noexcept;
        void await_resume() const noexcept {}
    };
    Awaiter operator co_await() noexcept { return Awaiter{this}; }

private:
    IntrusiveList waiters_;
    bool set_ = false;
};

}  // namespace engine
