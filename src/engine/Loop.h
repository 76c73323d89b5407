#pragma once

// The frame loop. One frame, in order:
//   clock step (clamped), frame-start services (log queue, web client),
//   first-frame hooks of new components, fixed steps (0.02 s by accumulator, any number),
//   frame hooks, routines waiting for the next frame or for time, after-frame hooks,
//   routines waiting for the end of the frame, due destructions, release of destroyed objects,
//   frame-end services (the window draws there).
// The clock is real (paced to the target frame rate) or manual (each frame advances by a
// fixed step, without sleeping).

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace engine {

class Behaviour;

class Loop {
public:
    static Loop& Get();

    // One frame. With the manual clock the frame advances by `ManualStep()`.
    void Frame();
    // Runs frames until Quit() or `keepGoing` answers false (checked after each frame).
    void Run(const std::function<bool()>& keepGoing = {});
    // Asked before each fixed step: true skips the frame's remaining fixed steps, so that a run
    // being stopped ends within one step (the check after the frame then ends it).
    void SetStopCheck(std::function<bool()> stopping) { stopCheck_ = std::move(stopping); }
    // Ends the run after the current frame; the program exits with `exitCode`.
    void Quit(int exitCode = 0) {
        quit_ = true;
        quitCode_ = exitCode;
    }
    bool QuitRequested() const { return quit_; }
    int QuitCode() const { return quitCode_; }

    void UseManualClock(double step = 1.0 / 60.0);
    void UseRealClock();
    bool ManualClock() const { return manual_; }
    double ManualStep() const { return manualStep_; }

    void SetTargetFrameRate(int fps) { targetFrameRate_ = fps > 0 ? fps : 60; }
    int TargetFrameRate() const { return targetFrameRate_; }
    void SetMaxDeltaTime(double s) { maxDeltaTime_ = s; }
    void SetFixedDeltaTime(double s) { fixedDeltaTime_ = s > 0 ? s : 0.02; }
    double FixedDeltaTime() const { return fixedDeltaTime_; }
    void SetTimeScale(double s) { timeScale_ = s < 0 ? 0 : s; }
    double TimeScale() const { return timeScale_; }
    void SetMultiTouch(bool on) { multiTouch_ = on; }
    bool MultiTouch() const { return multiTouch_; }

    double Time() const { return time_; }
    double DeltaTime() const { return deltaTime_; }
    // The frame's duration before the time scale (still clamped): what sound plays by.
    double UnscaledDeltaTime() const { return unscaledDeltaTime_; }
    double RealtimeSinceStartup() const;
    long FrameCount() const { return frameCount_; }

    // The one entry point of the application-pause signal (window minimised, process stopped):
    // tells every component that the application was paused or resumed. A repeat of the
    // current state is dropped, so two sources reporting the same pause deliver it once.
    void SetApplicationPause(bool paused);
    bool ApplicationPaused() const { return paused_; }

    // Called at the start of every frame (web client, log queue...).
    int AddFrameStartService(std::function<void()> service);
    // Called at the end of every frame, once the frame's work and destructions are done.
    int AddFrameEndService(std::function<void()> service);
    // While the real clock waits for the next frame, this is called with the time left
    // instead of sleeping (the web client keeps its transfers moving there).
    void SetIdleWait(std::function<void(double seconds)> wait) { idleWait_ = std::move(wait); }

    // Components registered for per-frame hooks (maintained by Behaviour).
    void Register(Behaviour* b);
    void Unregister(Behaviour* b);
    void QueueStart(Behaviour* b);

    // Drops every component and resets time (tests that build several engines).
    void Reset();

private:
    Loop();
    template <typename Fn>
    void ForEachLive(uint8_t hook, Fn&& fn);
    void RunStarts();
    void Compact();

    std::vector<Behaviour*> live_;
    std::vector<Behaviour*> starts_;
    // Deques: a service may add another while it runs, and the one running stays where it is.
    std::deque<std::function<void()>> services_;
    std::deque<std::function<void()>> endServices_;
    std::function<void(double)> idleWait_;
    std::function<bool()> stopCheck_;
    bool holes_ = false;
    bool quit_ = false;
    int quitCode_ = 0;
    bool paused_ = false;
    bool manual_ = false;
    bool multiTouch_ = true;
    double manualStep_ = 1.0 / 60.0;
    int targetFrameRate_ = 60;
    double maxDeltaTime_ = 0.33;
    double fixedDeltaTime_ = 0.02;
    double timeScale_ = 1.0;
    double time_ = 0;
    double deltaTime_ = 0;
    double unscaledDeltaTime_ = 0;
    double manualReal_ = 0;
    double accumulator_ = 0;
    double lastReal_ = 0;
    long frameCount_ = 0;
};

}  // namespace engine
