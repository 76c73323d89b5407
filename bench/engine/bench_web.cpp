// 1,000 GETs of a small body from a loopback server: the engine's web client driven by
// the frame loop against the curl program with `--parallel --parallel-max 10` fetching
// the same addresses in the same run. curl asks with --compressed, as the engine asks for every
// encoding it decodes: the server then does the same work for both.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/Log.h"
#include "engine/Loop.h"
#include "engine/Web.h"
#include "support/MedianReporter.h"

namespace {

constexpr int kRequests = 1000;

struct Server {
    httplib::Server svr;
    std::thread thread;
    int port = 0;

    Server() {
        // Idle keep-alive connections hold a server thread each: room for both clients.
        svr.new_task_queue = [] { return new httplib::ThreadPool(32); };
        svr.set_keep_alive_max_count(1000000);
        svr.set_keep_alive_timeout(1);
        svr.set_tcp_nodelay(true);  // no delayed-ACK stall between header and body writes
        svr.Get("/small", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("a small body of forty-two bytes, no more.\n", "text/plain");
        });
        port = svr.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { svr.listen_after_bind(); });
        while (!svr.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Server() {
        svr.stop();
        thread.join();
    }
    std::string Url(int i) const {
        return "http://127.0.0.1:" + std::to_string(port) + "/small?i=" + std::to_string(i);
    }
};

Server* g_server = nullptr;

// Starts every request, then runs frames until all are done. With the real clock the
// transfers move in the loop's idle wait and completions show at the next frame start
// (so the time is rounded up to a frame); with the manual clock frames run back to back,
// each followed by a short wait on the sockets, as a fast run would drive it.
void RunEngine(benchmark::State& state, bool realClock) {
    auto& loop = engine::Loop::Get();
    if (realClock) {
        loop.UseRealClock();
        loop.SetTargetFrameRate(60);
    } else {
        loop.UseManualClock();
    }
    long frames = 0;
    for (auto _ : state) {
        std::vector<std::shared_ptr<engine::WebRequest>> reqs;
        reqs.reserve(kRequests);
        for (int i = 0; i < kRequests; ++i) {
            reqs.push_back(engine::WebRequest::Get(g_server->Url(i)));
            reqs.back()->Send();
        }
        size_t next = 0;  // requests before it are done
        while (next < reqs.size()) {
            loop.Frame();
            ++frames;
            if (!realClock) engine::WebClient::Get().Wait(0.001);
            while (next < reqs.size() && reqs[next]->isDone()) ++next;
        }
        for (auto& r : reqs)
            if (r->result() != engine::WebResult::Success) {
                state.SkipWithError(("request failed: " + r->error()).c_str());
                return;
            }
    }
    state.counters["req/s"] =
        benchmark::Counter(double(kRequests) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["frames"] = benchmark::Counter(double(frames) / state.iterations());
}

void BM_EngineRealClock60fps(benchmark::State& state) {
    RunEngine(state, true);
}
void BM_EngineManualFrames(benchmark::State& state) {
    RunEngine(state, false);
}

void BM_CurlParallel(benchmark::State& state) {
    std::string config = "/tmp/vell_bench_web_" + std::to_string(::getpid()) + ".curl";
    {
        std::ofstream out(config);
        for (int i = 0; i < kRequests; ++i)
            out << "url = \"" << g_server->Url(i) << "\"\noutput = \"/dev/null\"\n";
    }
    std::string command =
        "curl --silent --show-error --no-progress-meter --fail --compressed --parallel --parallel-max 10 -K " + config;
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("curl failed");
            break;
        }
    }
    std::remove(config.c_str());
    state.counters["req/s"] =
        benchmark::Counter(double(kRequests) * state.iterations(), benchmark::Counter::kIsRate);
}

// Loopback rates swing with the machine's load: the ratio uses the median of several runs.
BENCHMARK(BM_EngineRealClock60fps)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5)
    ->Repetitions(7);
BENCHMARK(BM_EngineManualFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5)->Repetitions(7);
BENCHMARK(BM_CurlParallel)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5)->Repetitions(7);

}  // namespace

int main(int argc, char** argv) {
    vell::bench::InitializeInterleaved(argc, argv);
    engine::Log::SetStderrFilter(false);
    Server server;
    g_server = &server;
    vell::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double curlRate = reporter.Counter("BM_CurlParallel", "req/s");
    if (curlRate > 0) {
        std::printf("curl --parallel --parallel-max 10: %.0f req/s (median)\n", curlRate);
        for (auto [what, name, goal] :
             {std::tuple{"engine, real clock 60 fps", "BM_EngineRealClock60fps", " (goal: at least 1.0)"},
              std::tuple{"engine, manual-clock frames", "BM_EngineManualFrames", ""}}) {
            if (double rate = reporter.Counter(name, "req/s"); rate > 0)
                std::printf("%s: %.0f req/s, engine/curl = %.2f%s\n", what, rate, rate / curlRate, goal);
        }
    }
    g_server = nullptr;
    benchmark::Shutdown();
    return 0;
}
