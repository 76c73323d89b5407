// The frame time while usage reports are in flight, against an idle frame: 50 reports held
// open by a loopback account server, the web client warm in both cases. Two figures, each the
// 90th percentile: the frame period at 60 fps on the real clock (what a player sees), and the
// loop's own work per frame on the manual clock (no pacing: what the reports cost).
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <tuple>
#include <vector>

#include "core/AppMgr.h"
#include "diag/UserStatisticMgr.h"
#include "engine/Folders.h"
#include "engine/Log.h"
#include "engine/Loop.h"
#include "shell/Shell.h"
#include "support/MedianReporter.h"

namespace fs = std::filesystem;
using vell::UserStatisticMgr;

namespace {

constexpr int kInFlight = 50;
constexpr int kFrames = 600;

std::atomic<bool> g_hold{false};
int g_port = 0;

// The 90th percentile of `frames` frames, in microseconds.
double FrameP90(int frames) {
    std::vector<double> us;
    us.reserve(frames);
    for (int i = 0; i < frames; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        engine::Loop::Get().Frame();
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    std::nth_element(us.begin(), us.begin() + frames * 9 / 10, us.end());
    return us[frames * 9 / 10];
}

// The 90th percentile of the period between frames at 60 fps on the real clock, in microseconds.
double PacedP90(int frames) {
    engine::Loop& loop = engine::Loop::Get();
    loop.UseRealClock();
    std::vector<double> us;
    auto last = std::chrono::steady_clock::now();
    int n = 0;
    loop.Run([&] {
        auto now = std::chrono::steady_clock::now();
        if (n++ > 0) us.push_back(std::chrono::duration<double, std::micro>(now - last).count());
        last = now;
        return n <= frames;
    });
    loop.UseManualClock(1.0 / 60.0);
    std::nth_element(us.begin(), us.begin() + us.size() * 9 / 10, us.end());
    return us[us.size() * 9 / 10];
}

void Warm() {
    UserStatisticMgr::SkipEvent = false;
    UserStatisticMgr::Inst()->EventNotify(1);  // answered at once: connections and the library are warm
    for (int i = 0; i < 200; ++i) {
        engine::Loop::Get().Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

template <double (*Measure)(int)>
void BM_Idle(benchmark::State& state) {
    Warm();
    double p90 = 0;
    for (auto _ : state) p90 = Measure(static_cast<int>(state.range(0)));
    state.counters["p90_us"] = p90;
}

template <double (*Measure)(int)>
void BM_With50ReportsInFlight(benchmark::State& state) {
    Warm();
    g_hold = true;
    for (int i = 0; i < kInFlight; ++i) UserStatisticMgr::Inst()->EventNotify(2);  // held by the server
    for (int i = 0; i < 20; ++i) engine::Loop::Get().Frame();
    double p90 = 0;
    for (auto _ : state) p90 = Measure(static_cast<int>(state.range(0)));
    state.counters["p90_us"] = p90;
    g_hold = false;
    for (int i = 0; i < 500; ++i) {
        engine::Loop::Get().Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

BENCHMARK(BM_Idle<PacedP90>)->Name("BM_PacedIdle")->Arg(120)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_With50ReportsInFlight<PacedP90>)->Name("BM_PacedInFlight")->Arg(120)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Idle<FrameP90>)->Name("BM_WorkIdle")->Arg(kFrames)->Iterations(1)->Repetitions(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_With50ReportsInFlight<FrameP90>)->Name("BM_WorkInFlight")->Arg(kFrames)->Iterations(1)->Repetitions(7)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    engine::Log::SetStderr(false);
    engine::Log::SetMainThread();
    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(kInFlight + 8); };
    server.Post(R"(/.*)", [](const httplib::Request&, httplib::Response& res) {
        while (g_hold) std::this_thread::sleep_for(std::chrono::milliseconds(5));  // held until measured
        res.set_content(R"({"code":0})", "application/json");
    });
    g_port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });

    char tmpl[] = "/tmp/vell-bench-stats-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const fs::path root = tmpl;
    fs::create_directories(root / "app/Resources");
    fs::create_directories(root / "app/StreamingAssets");
    std::ofstream(root / "app/Resources/Definition") << "sAccountUrl:http://127.0.0.1:" << g_port << "\r\n";
    engine::AppConfig cfg{root / "app", "bench", root / "data", root / "cache"};
    if (!engine::Application::Configure(cfg)) return 1;
    vell::shell::Install();
    vell::AppMgr::Inst();
    engine::Loop::Get().UseManualClock(1.0 / 60.0);

    vell::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (auto [what, idleName, busyName] : {std::tuple{"frame period at 60 fps", "BM_PacedIdle", "BM_PacedInFlight"},
                                            std::tuple{"loop work per frame", "BM_WorkIdle", "BM_WorkInFlight"}}) {
        const double idle = reporter.Counter(idleName, "p90_us");
        const double busy = reporter.Counter(busyName, "p90_us");
        if (idle > 0)
            std::printf("%s, 90th percentile (medians): idle %.1f us, %d reports in flight %.1f us = %.2fx\n", what,
                        idle, kInFlight, busy, busy / idle);
    }
    g_hold = false;
    server.stop();
    thread.join();
    engine::Loop::Get().Reset();
    fs::remove_all(root);
    benchmark::Shutdown();
    return 0;
}
