#include "engine/Loop.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Routine.h"
#include "engine/Scene.h"
#include "engine/Session.h"

namespace engine {

namespace {
using Clock = std::chrono::steady_clock;
const Clock::time_point kStart = Clock::now();

double RealNow() { return std::chrono::duration<double>(Clock::now() - kStart).count(); }
}  // namespace

Loop& Loop::Get() {
    static Loop loop;
    return loop;
}

Loop::Loop() { lastReal_ = RealNow(); }

void Loop::UseManualClock(double step) {
    manual_ = true;
    manualStep_ = step > 0 ? step : 1.0 / 60.0;
}

void Loop::UseRealClock() {
    manual_ = false;
    lastReal_ = RealNow();
}

double Loop::RealtimeSinceStartup() const {
    return manual_ ? manualReal_ : SessionValue<double>(SessionChannel::Realtime, RealNow);
}

int Loop::AddFrameStartService(std::function<void()> service) {
    services_.push_back(std::move(service));
    return static_cast<int>(services_.size()) - 1;
}

int Loop::AddFrameEndService(std::function<void()> service) {
    endServices_.push_back(std::move(service));
    return static_cast<int>(endServices_.size()) - 1;
}

void Loop::Register(Behaviour* b) {
    // A component without frame hooks stays out of the passes; SetFrameHooks brings it in.
    if (b->loopIndex_ >= 0 || b->frameHooks_ == 0) return;
    b->loopIndex_ = static_cast<int>(live_.size());
    live_.push_back(b);
}

void Loop::Unregister(Behaviour* b) {
    if (b->loopIndex_ < 0) return;
    live_[b->loopIndex_] = nullptr;
    b->loopIndex_ = -1;
    holes_ = true;
}

void Loop::QueueStart(Behaviour* b) { starts_.push_back(b); }

template <typename Fn>
void Loop::ForEachLive(uint8_t hook, Fn&& fn) {
    // Components registered during the pass wait for the next one.
    for (size_t i = 0, n = live_.size(); i < n; ++i)
        if (Behaviour* b = live_[i]; b && (b->frameHooks_ & hook)) fn(b);
}

void Loop::Compact() {
    if (!holes_) return;
    size_t w = 0;
    for (size_t r = 0; r < live_.size(); ++r) {
        if (Behaviour* b = live_[r]) {
            b->loopIndex_ = static_cast<int>(w);
            live_[w++] = b;
        }
    }
    live_.resize(w);
    holes_ = false;
}

void Loop::RunStarts() {
    // Start hooks may enable more components; those start in this same pass.
    for (size_t i = 0; i < starts_.size(); ++i) {
        std::weak_ptr<Object> guard = starts_[i]->weak_from_this();
        Behaviour* b = starts_[i];
        if (guard.expired()) continue;
        b->startQueued_ = false;
        if (b->destroyed_ || !b->live_ || b->started_) continue;
        b->started_ = true;
        b->InvokeHook(Behaviour::Hook::Start);
        if (b->live_ && !b->destroyed_) Register(b);
    }
    starts_.clear();
}

void Loop::Frame() {
    Session* session = Session::Active();
    if (session) session->FrameBegins(frameCount_ + 1);
    double dt;
    const double frameBegin = manual_ ? 0 : RealNow();  // a manual clock never sleeps
    if (manual_) {
        dt = manualStep_;
        manualReal_ += manualStep_;
    } else {
        dt = frameBegin - lastReal_;
        lastReal_ = frameBegin;
    }
    if (session) dt = SessionValue<double>(SessionChannel::FrameTime, [dt] { return dt; });
    dt = std::clamp(dt, 0.0, maxDeltaTime_);
    unscaledDeltaTime_ = dt;
    deltaTime_ = dt * timeScale_;
    time_ += deltaTime_;
    ++frameCount_;
    auto& sched = Scheduler::Get();
    sched.time = time_;
    sched.realTime = RealtimeSinceStartup();

    Log::Drain();
    // By index: a service may add another while it runs.
    for (size_t i = 0; i < services_.size(); ++i) services_[i]();

    RunStarts();

    accumulator_ += deltaTime_;
    // The tolerance keeps rounding from dropping a step that whole frames add up to.
    while (accumulator_ + 1e-9 >= fixedDeltaTime_) {
        if (stopCheck_ && stopCheck_()) break;
        accumulator_ -= fixedDeltaTime_;
        ForEachLive(Behaviour::kFixedUpdate, [](Behaviour* b) { b->InvokeHook(Behaviour::Hook::FixedUpdate); });
    }
    Compact();

    ForEachLive(Behaviour::kUpdate, [](Behaviour* b) { b->InvokeHook(Behaviour::Hook::Update); });
    Compact();

    Scheduler::ResumeAll(sched.nextFrame);
    sched.ResumeTimed();

    ForEachLive(Behaviour::kLateUpdate, [](Behaviour* b) { b->InvokeHook(Behaviour::Hook::LateUpdate); });
    Compact();

    Scheduler::ResumeAll(sched.endOfFrame);

    Scene::RunDueDestructions(time_, true);
    Compact();
    Scene::FreeDestroyed();

    for (size_t i = 0; i < endServices_.size(); ++i) endServices_[i]();

    if (!manual_) {
        double target = frameBegin + 1.0 / targetFrameRate_;
        double left = target - RealNow();
        auto wait = [this](double seconds) {
            if (idleWait_)
                idleWait_(seconds);
            else if (seconds > 0)
                std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        };
        if (session)
            session->Pace(left, wait);
        else if (left > 0)
            wait(left);
    }
}

void Loop::Run(const std::function<bool()>& keepGoing) {
    quit_ = false;
    quitCode_ = 0;
    while (!quit_) {
        Frame();
        if (keepGoing && !keepGoing()) break;
    }
}

void Loop::SetApplicationPause(bool paused) {
    if (paused == paused_) return;
    paused_ = paused;
    for (GameObject* o : Scene::AllObjects())
        for (auto& c : std::vector(o->components()))
            if (!c->IsDestroyed() && c->awoken_) c->InvokePause(paused);
}

void Loop::Reset() {
    Scene::Clear();
    live_.clear();
    starts_.clear();
    services_.clear();
    endServices_.clear();
    idleWait_ = {};
    stopCheck_ = {};
    holes_ = false;
    quit_ = false;
    paused_ = false;
    time_ = deltaTime_ = unscaledDeltaTime_ = manualReal_ = accumulator_ = 0;
    frameCount_ = 0;
    lastReal_ = RealNow();
}

}  // namespace engine
