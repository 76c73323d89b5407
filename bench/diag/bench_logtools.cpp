// Engine messages through the log tools' filter into the day's file, against a plain fwrite of
// the same bytes to one open file. Each message is two lines: the message and its stack trace.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "diag/LogTools.h"
#include "engine/Folders.h"
#include "engine/Log.h"
#include "engine/Store.h"

namespace fs = std::filesystem;
using vell::LogTools;

namespace {

const std::string kText = "player 1024 entered room 7 with 3 items and 250 gold";

// A throw-away application whose log folder lands in a temporary directory.
class TempLogApp {
public:
    TempLogApp() {
        char tmpl[] = "/tmp/vell-bench-diag-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        root_ = tmpl;
        fs::create_directories(root_ / "app/Resources");
        fs::create_directories(root_ / "app/StreamingAssets");
        engine::AppConfig cfg{root_ / "app", "bench", root_ / "data", root_ / "cache"};
        if (!engine::Application::Configure(cfg)) std::abort();
        engine::Log::SetStderr(false);
        engine::Log::SetMainThread();
        LogTools::platform = LogTools::Platform::Other;
    }
    ~TempLogApp() {
        LogTools::StopLog();
        engine::PlayerPrefs::Close();
        engine::Application::Reset();
        fs::remove_all(root_);
    }
    const fs::path& root() const { return root_; }

private:
    fs::path root_;
};

void BM_EngineLogToDayFile(benchmark::State& state) {
    TempLogApp app;
    LogTools::EnableLog(true);
    for (auto _ : state) engine::Log::Write(engine::LogType::Log, kText);
    state.SetItemsProcessed(state.iterations());
    state.counters["msgs_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EngineLogToDayFile)->Unit(benchmark::kMicrosecond);

// Baseline: the same two lines per message, formatted once, written to one open file.
void BM_PlainFwriteOneFile(benchmark::State& state) {
    TempLogApp app;
    const std::string stamp = " --3/7/2024 2:05:09 PM\r\n";
    const std::string bytes = "[Log]:" + kText + stamp + stamp;
    std::FILE* f = std::fopen((app.root() / "plain.txt").c_str(), "ab");
    for (auto _ : state) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    state.SetItemsProcessed(state.iterations());
    state.counters["msgs_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainFwriteOneFile)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
