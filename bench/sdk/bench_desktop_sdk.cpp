// Reading the desktop SDK's answers at two sizes, four times apart, timed in turn so the ratio
// compares them over the same moments of a shared machine: reading is linear when four times
// the deliveries cost about four times the time. The baseline is the JSON library's own parse
// of the same two texts, whose ratio shows what the larger working set alone costs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "engine/Log.h"
#include "sdk/DesktopSdk.h"
#include "util/Json.h"
#include "support/MedianReporter.h"

namespace {

constexpr int kSmall = 5000;
constexpr int kLarge = 4 * kSmall;

// One rule per delivery, laid out as people write the file: a member a line.
std::string Answers(int deliveries) {
    std::string text = "{\n  \"rules\": [\n";
    for (int i = 0; i < deliveries; ++i) {
        if (i > 0) text += ",\n";
        text += "    {\n      \"method\": \"NSLogin\",\n      \"when\": { \"account\": \"a" + std::to_string(i) +
                "\" },\n      \"deliver\": [\n        { \"to\": \"receiveSdkLoginCall\",\n"
                "          \"text\": { \"code\": 0, \"who\": \"${arg.account}\" },\n          \"frames\": 2 }\n"
                "      ]\n    }";
    }
    return text + "\n  ]\n}\n";
}

void BM_DesktopSdkRead(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const std::string small = Answers(kSmall), large = Answers(kLarge);
    Clock::duration smallTime{}, largeTime{}, smallBase{}, largeBase{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(vell::DesktopSdk::Parse(small, "small.json").RuleCount());
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(vell::DesktopSdk::Parse(large, "large.json").RuleCount());
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(vell::json::Value::parse(small).size());
        const auto t3 = Clock::now();
        benchmark::DoNotOptimize(vell::json::Value::parse(large).size());
        const auto t4 = Clock::now();
        smallTime += t1 - t0;
        largeTime += t2 - t1;
        smallBase += t3 - t2;
        largeBase += t4 - t3;
    }
    const double n = static_cast<double>(state.iterations());
    auto ratio = [](Clock::duration a, Clock::duration b) {
        return static_cast<double>(a.count()) / static_cast<double>(b.count());
    };
    state.counters["small_ms"] = std::chrono::duration<double, std::milli>(smallTime).count() / n;
    state.counters["large_ms"] = std::chrono::duration<double, std::milli>(largeTime).count() / n;
    state.counters["large_vs_small"] = ratio(largeTime, smallTime);
    state.counters["parse_large_vs_small"] = ratio(largeBase, smallBase);
}
BENCHMARK(BM_DesktopSdkRead)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(false);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    engine::Log::SetStderrFilter(false);
    vell::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.Has("BM_DesktopSdkRead")) {
        const auto c = [&](const char* key) { return reporter.Counter("BM_DesktopSdkRead", key); };
        std::printf("\nDesktopSdk.json (medians): %d deliveries %.1f ms, %d deliveries %.1f ms: 4x the size costs "
                    "%.1fx the time (the JSON library's own parse of the same texts: %.1fx)\n",
                    kSmall, c("small_ms"), kLarge, c("large_ms"), c("large_vs_small"), c("parse_large_vs_small"));
    }
    benchmark::Shutdown();
    return 0;
}
