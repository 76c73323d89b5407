// Frame reassembly against a plain copy of the same bytes, and pool traffic from one and two
// threads. Run from a release build: build/release/bench/net/bench_net

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "net/NetWork.h"
#include "net/ReferencePool.h"

namespace {

using vell::NetWork;

constexpr size_t kFrameSize = 64;  // on the wire, header included
constexpr size_t kChunkSize = 8 * 1024;
constexpr size_t kStreamSize = 1024 * 1024;

// range(0) == 1 puts a 37-byte frame first, so that every chunk boundary cuts a frame.
std::vector<uint8_t> MakeStream(bool misaligned) {
    std::vector<uint8_t> stream;
    if (misaligned) {
        const auto first = NetWork::PackHeadData(std::vector<uint8_t>(33, 1), 4);
        stream.insert(stream.end(), first.begin(), first.end());
    }
    const auto frame = NetWork::PackHeadData(std::vector<uint8_t>(kFrameSize - 4, 7), 4);
    while (stream.size() + frame.size() <= kStreamSize)
        stream.insert(stream.end(), frame.begin(), frame.end());
    return stream;
}

void BM_RecvBuffer64ByteFrames(benchmark::State& state) {
    const std::vector<uint8_t> stream = MakeStream(state.range(0) != 0);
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
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecvBuffer64ByteFrames)->Arg(0)->Arg(1);

// The floor: the same bytes copied chunk by chunk into a socket-sized buffer.
void BM_MemcpyFloor(benchmark::State& state) {
    const std::vector<uint8_t> stream = MakeStream(false);
    std::vector<uint8_t> chunk(kChunkSize);
    for (auto _ : state) {
        for (size_t offset = 0; offset < stream.size(); offset += kChunkSize) {
            const size_t n = std::min(kChunkSize, stream.size() - offset);
            std::memcpy(chunk.data(), stream.data() + offset, n);
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_MemcpyFloor);

// What handing every frame over as its own vector costs by itself: one allocation and copy each.
void BM_VectorPerFrameFloor(benchmark::State& state) {
    const std::vector<uint8_t> stream = MakeStream(false);
    int64_t frames = 0;
    for (auto _ : state) {
        for (size_t offset = 0; offset + kFrameSize <= stream.size(); offset += kFrameSize) {
            std::vector<uint8_t> frame(stream.begin() + offset, stream.begin() + offset + kFrameSize);
            benchmark::DoNotOptimize(frame.data());
            ++frames;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VectorPerFrameFloor);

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
BENCHMARK(BM_PoolAcquireRelease)->Threads(1)->Threads(2)->UseRealTime();

// Baseline: allocating and freeing the object every time.
void BM_NewDelete(benchmark::State& state) {
    for (auto _ : state) {
        auto item = std::make_unique<BenchItem>();
        benchmark::DoNotOptimize(item.get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NewDelete)->Threads(1)->Threads(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
