#include "engine/Routine.h"

#include <cstddef>

#include "engine/GameObject.h"
#include "engine/Log.h"

namespace engine {

Routine& Routine::operator=(Routine&& o) noexcept {
    if (this != &o) {
        if (handle_) handle_.destroy();
        handle_ = std::exchange(o.handle_, {});
    }
    return *this;
}

Routine::~Routine() {
    if (handle_) handle_.destroy();
}

std::coroutine_handle<> Routine::ChildAwaiter::await_suspend(RoutineHandle parent) noexcept {
    auto& p = child.promise();
    p.root = parent.promise().root;
    p.continuation = parent;
    return child;
}

void Routine::ChildAwaiter::await_resume() {
    if (child && child.promise().exception) std::rethrow_exception(child.promise().exception);
}

std::coroutine_handle<> RoutinePromise::FinalAwaiter::await_suspend(RoutineHandle h) noexcept {
    auto& p = h.promise();
    p.finished = true;
    if (p.continuation) return p.continuation;
    return std::noop_coroutine();
}

void RoutinePromise::unhandled_exception() noexcept {
    if (root != this) {
        exception = std::current_exception();
        return;
    }
    Log::Exception(std::current_exception(),
                   owner && owner->gameObject() ? "in a routine of " + owner->gameObject()->name() : "in a routine");
}

RoutinePromise& RoutinePromise::FromWaitNode(ListNode* n) {
    return *reinterpret_cast<RoutinePromise*>(reinterpret_cast<char*>(n) - offsetof(RoutinePromise, waitNode));
}

Scheduler& Scheduler::Get() {
    static Scheduler s;
    return s;
}

void Scheduler::Resume(RoutineHandle h) {
    RoutinePromise* root = h.promise().root;
    ++root->running;
    h.resume();
    --root->running;
    if (root->running == 0 && (root->finished || root->cancelled)) {
        root->ownerNode.Unlink();
        RoutineHandle::from_promise(*root).destroy();
    }
}

void Scheduler::ResumeAll(IntrusiveList& list) {
    IntrusiveList batch;
    batch.SpliceBack(list);
    while (ListNode* n = batch.Front()) {
        // Frames are scattered on the heap: fetch the next ones while this one runs.
        ListNode* next = n->next;
        if (next != batch.End()) {
            __builtin_prefetch(next->next);
            __builtin_prefetch(RoutineHandle::from_promise(RoutinePromise::FromWaitNode(next)).address());
        }
        n->Unlink();
        Resume(RoutineHandle::from_promise(RoutinePromise::FromWaitNode(n)));
    }
}

void Scheduler::ResumeTimed() {
    IntrusiveList due;
    for (ListNode* n = timed.Front(); n && n != timed.End();) {
        ListNode* next = n->next;
        auto& p = RoutinePromise::FromWaitNode(n);
        if ((p.realTime ? realTime : time) >= p.wakeTime) due.PushBack(n);
        n = next;
    }
    ResumeAll(due);
}

bool Scheduler::Start(Behaviour* owner, Routine routine) {
    if (!routine.Valid()) return false;
    RoutineHandle h = routine.Release();
    auto& p = h.promise();
    p.root = &p;
    p.owner = owner;
    owner->routines_.PushBack(&p.ownerNode);
    Resume(h);
    return true;
}

void Scheduler::Stop(RoutinePromise& root) {
    root.ownerNode.Unlink();
    root.waitNode.Unlink();
    if (root.running > 0) {
        root.cancelled = true;
        return;
    }
    RoutineHandle::from_promise(root).destroy();
}

namespace {
// A stopped routine that is still running suspends without waiting for anything;
// it is destroyed as soon as control returns to the scheduler.
bool Park(RoutineHandle h, IntrusiveList& list) {
    if (h.promise().root->cancelled) return true;
    list.PushBack(&h.promise().waitNode);
    return true;
}
}  // namespace

bool NextFrame::await_suspend(RoutineHandle h) noexcept { return Park(h, Scheduler::Get().nextFrame); }

bool EndOfFrame::await_suspend(RoutineHandle h) noexcept { return Park(h, Scheduler::Get().endOfFrame); }

bool Seconds::await_suspend(RoutineHandle h) noexcept {
    h.promise().wakeTime = Scheduler::Get().time + seconds;
    h.promise().realTime = false;
    return Park(h, Scheduler::Get().timed);
}

bool RealSeconds::await_suspend(RoutineHandle h) noexcept {
    h.promise().wakeTime = Scheduler::Get().realTime + seconds;
    h.promise().realTime = true;
    return Park(h, Scheduler::Get().timed);
}

void Signal::Set() {
    set_ = true;
    Scheduler::Get().nextFrame.SpliceBack(waiters_);
}

bool Signal::Awaiter::await_suspend(RoutineHandle h) noexcept { return Park(h, signal->waiters_); }

}  // namespace engine
