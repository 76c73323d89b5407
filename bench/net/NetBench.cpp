// Frame reassembly against one vector allocation and copy per frame, and pool traffic from one and
// two threads against new and delete of the same object. Run from a release build:
// build/release/bench/net/bench_net. The closing lines give each figure against its baseline,
// both medians of this run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "net/NetWork.h"
#include "net/ReferencePool.h"
#include "support/MedianReporter.h"

namespace {

using vell::NetWork;

constexpr size_t kFrameSize = 64;  // on the wire, header included
constexpr size_t kChunkSize = 8 * 1024;
constexpr size_t kStreamSize = 1024 * 1024;

// `cut` puts a 37-byte frame first, so that every chunk boundary cuts a frame.
std::vector<uint8_t> MakeStream(bool cut) {
    std::vector<uint8_t> stream;
    if (cut) {
        const auto first = NetWork::PackHeadData(std::vector<uint8_t>(33, 1), 4);
        stream.insert(stream.end(), first.begin(), first.end());
    }
    const auto frame = NetWork::PackHeadData(std::vector<uint8_t>(kFrameSize - 4, 7), 4);
    while (stream.size() + frame.size() <= kStreamSize) stream.insert(stream.end(), frame.begin(), frame.end());
    return stream;
}

// Frames per iteration, for the figures per frame.
void SetFrameCounters(benchmark::State& state, int64_t frames, size_t bytes) {
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}

void RecvBufferFrames(benchmark::State& state, bool cut) {
    const std::vector<uint8_t> stream = MakeStream(cut);
    vell::NetWork::RecvBuffer buffer(4);
    int64_t frames = 0;
    buffer.m_pRecvDataOverCallBack = [&](std::vector<uint8_t>&& frame) {
        benchmark::DoNotOptimize(frame.data());
        ++frames;
    };
    for (auto _ : state) {
        for (size_t offset = 0; offset < stream.size(); offset += kChunkSize) {
            const size_t n = std::min(kChunkSize, stream.size() - offset);
            buffer.RecvByte({stream.data() + offset, n}, static_cast<int32_t>(n));
        }
    }
    SetFrameCounters(state, frames, stream.size());
}
void BM_RecvBuffer64B(benchmark::State& state) {
    RecvBufferFrames(state, false);
}
void BM_RecvBuffer64BCut(benchmark::State& state) {
    RecvBufferFrames(state, true);
}

// The baseline: handing every frame over as its own vector, one allocation and copy each.
void BM_VectorPerFrame(benchmark::State& state) {
    const std::vector<uint8_t> stream = MakeStream(false);
    int64_t frames = 0;
    for (auto _ : state) {
        for (size_t offset = 0; offset + kFrameSize <= stream.size(); offset += kFrameSize) {
            std::vector<uint8_t> frame(stream.begin() + offset, stream.begin() + offset + kFrameSize);
            benchmark::DoNotOptimize(frame.data());
            ++frames;
        }
    }
    SetFrameCounters(state, frames, stream.size());
}

struct BenchItem : vell::IReference {
    void Clear() override { value = 0; }
    int value = 0;
};

void BM_PoolAcquireRelease(benchmark::State& state) {
    for (auto _ : state) {
        auto item = vell::ReferencePool::Acquire<BenchItem>();
        benchmark::DoNotOptimize(item.get());
        vell::ReferencePool::Release(std::move(item));
    }
    state.SetItemsProcessed(state.iterations());
}

// The baseline: allocating and freeing the object every time.
void BM_NewDelete(benchmark::State& state) {
    for (auto _ : state) {
        auto item = std::make_unique<BenchItem>();
        benchmark::DoNotOptimize(item.get());
    }
    state.SetItemsProcessed(state.iterations());
}

// A fixed step delivering a large backlog releases that many objects in a row.
constexpr int kBurst = 10000;

void BM_PoolBurst(benchmark::State& state) {
    std::vector<std::unique_ptr<BenchItem>> items(kBurst);
    for (auto _ : state) {
        for (auto& item : items) item = vell::ReferencePool::Acquire<BenchItem>();
        for (auto& item : items) vell::ReferencePool::Release(std::move(item));
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
}

void BM_NewDeleteBurst(benchmark::State& state) {
    std::vector<std::unique_ptr<BenchItem>> items(kBurst);
    for (auto _ : state) {
        for (auto& item : items) item = std::make_unique<BenchItem>();
        for (auto& item : items) item.reset();
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
}

constexpr int kRepetitions = 9;

BENCHMARK(BM_RecvBuffer64B)->Repetitions(kRepetitions)->DisplayAggregatesOnly(true);
BENCHMARK(BM_RecvBuffer64BCut)->Repetitions(kRepetitions)->DisplayAggregatesOnly(true);
BENCHMARK(BM_VectorPerFrame)->Repetitions(kRepetitions)->DisplayAggregatesOnly(true);
BENCHMARK(BM_PoolAcquireRelease)->Threads(1)->UseRealTime()->Repetitions(kRepetitions)->DisplayAggregatesOnly(true);
BENCHMARK(BM_PoolAcquireRelease)
    ->Name("BM_PoolAcquireRelease2Threads")
    ->Threads(2)
    ->UseRealTime()
    ->Repetitions(kRepetitions)
    ->DisplayAggregatesOnly(true);
BENCHMARK(BM_NewDelete)->Threads(1)->UseRealTime()->Repetitions(kRepetitions)->DisplayAggregatesOnly(true);
BENCHMARK(BM_NewDelete)
    ->Name("BM_NewDelete2Threads")
    ->Threads(2)
    ->UseRealTime()
    ->Repetitions(kRepetitions)
    ->DisplayAggregatesOnly(true);
BENCHMARK(BM_PoolBurst)->Repetitions(kRepetitions)->DisplayAggregatesOnly(true);
BENCHMARK(BM_NewDeleteBurst)->Repetitions(kRepetitions)->DisplayAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    vell::bench::InitializeInterleaved(argc, argv);
    vell::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto ns = [&](const char* name) { return reporter.Seconds(name) * 1e9; };
    const auto has = [&](std::initializer_list<const char*> names) {
        return std::all_of(names.begin(), names.end(), [&](const char* n) { return reporter.Has(n); });
    };
    std::printf("\nmedians of this run:\n");
    if (has({"BM_RecvBuffer64B", "BM_RecvBuffer64BCut", "BM_VectorPerFrame"})) {
        const auto perFrame = [&](const char* name) { return ns(name) / reporter.Counter(name, "frames"); };
        const double base = perFrame("BM_VectorPerFrame");
        for (auto [what, name] : {std::pair{"RecvBuffer, 64 B frames in 8 KiB chunks:", "BM_RecvBuffer64B"},
                                  std::pair{"  the same, every chunk cutting a frame:", "BM_RecvBuffer64BCut"}}) {
            const double own = perFrame(name);
            std::printf("  %-44s %6.1f ns/frame, vector + copy %6.1f = %.2fx its speed\n", what, own, base,
                        base / own);
        }
    }
    if (has({"BM_PoolAcquireRelease", "BM_NewDelete"})) {
        std::printf("  %-44s %6.1f ns, new + delete %6.1f = %.2fx its time\n", "pool Acquire + Release, 1 thread:",
                    ns("BM_PoolAcquireRelease"), ns("BM_NewDelete"), ns("BM_PoolAcquireRelease") / ns("BM_NewDelete"));
    }
    if (has({"BM_PoolAcquireRelease2Threads", "BM_PoolAcquireRelease", "BM_NewDelete2Threads"})) {
        std::printf("  %-44s %6.1f ns = %.2fx its 1-thread time (new + delete, 2 threads: %.1f ns)\n",
                    "pool Acquire + Release, 2 threads:", ns("BM_PoolAcquireRelease2Threads"),
                    ns("BM_PoolAcquireRelease2Threads") / ns("BM_PoolAcquireRelease"), ns("BM_NewDelete2Threads"));
    }
    if (has({"BM_PoolBurst", "BM_NewDeleteBurst"})) {
        std::printf("  %-44s %6.1f ns/object, new + delete %6.1f = %.2fx its time\n",
                    "pool, 10,000 out and back in a row:", ns("BM_PoolBurst") / kBurst, ns("BM_NewDeleteBurst") / kBurst,
                    ns("BM_PoolBurst") / ns("BM_NewDeleteBurst"));
    }
    benchmark::Shutdown();
    return 0;
}
