// Frame loop and routine overhead.
#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Loop.h"
#include "engine/Routine.h"

using namespace engine;

namespace {

class Empty : public Behaviour {
protected:
    void Update() override {}
};

class Host : public Behaviour {};

// 1,000 components with an empty every-frame hook; reports ns per component per frame.
void BM_FrameLoop1000(benchmark::State& state) {
    Loop::Get().Reset();
    Loop::Get().UseManualClock(1.0 / 60.0);
    Log::SetStderr(false);
    constexpr int kComponents = 1000;
    for (int i = 0; i < kComponents; ++i) GameObject::Create("c")->AddComponent<Empty>();
    Loop::Get().Frame();
    for (auto _ : state) Loop::Get().Frame();
    state.counters["ns_per_component_frame"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kComponents, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    Loop::Get().Reset();
}
BENCHMARK(BM_FrameLoop1000)->Unit(benchmark::kMicrosecond);

Routine EveryFrame(long* counter) {
    for (;;) {
        co_await NextFrame{};
        ++*counter;
    }
}

// 100,000 routines awaiting the next frame; reports ns per resumption.
void BM_Routines100k(benchmark::State& state) {
    Loop::Get().Reset();
    Loop::Get().UseManualClock(1.0 / 60.0);
    constexpr int kRoutines = 100000;
    long counter = 0;
    auto* host = GameObject::Create("host")->AddComponent<Host>();
    for (int i = 0; i < kRoutines; ++i) host->StartRoutine(EveryFrame(&counter));
    Loop::Get().Frame();
    counter = 0;
    for (auto _ : state) Loop::Get().Frame();
    state.counters["ns_per_resume"] = benchmark::Counter(static_cast<double>(counter),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    Loop::Get().Reset();
}
BENCHMARK(BM_Routines100k)->Unit(benchmark::kMillisecond);

// Baseline: 100,000 plain std::function calls.
void BM_StdFunction100k(benchmark::State& state) {
    constexpr int kCalls = 100000;
    long counter = 0;
    std::vector<std::function<void()>> fns(kCalls, [&counter] { ++counter; });
    for (auto _ : state) {
        for (auto& f : fns) f();
        benchmark::DoNotOptimize(counter);
    }
    state.counters["ns_per_call"] = benchmark::Counter(static_cast<double>(state.iterations()) * kCalls,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StdFunction100k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
