// Byte cipher transform against a plain memcpy of the same buffer, the floor for any pass that
// reads and writes every byte.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#include "crypto/ByteCore.h"
#include "crypto/Interpreter.h"

namespace {

std::vector<uint8_t> MakeBuffer(size_t n) {
    std::vector<uint8_t> b(n);
    std::iota(b.begin(), b.end(), 0);
    return b;
}

void BM_Transform(benchmark::State& state) {
    const auto key = Ferrox::Interpreter::GenerateKey("benchmark key", "benchmark lock", true);
    auto buffer = MakeBuffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        Ferrox::Interpreter::Encrypt(buffer, key);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Memcpy(benchmark::State& state) {
    const auto src = MakeBuffer(static_cast<size_t>(state.range(0)));
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_KeyFromWords(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(Ferrox::Interpreter::GenerateKey("benchmark key", "benchmark lock", true));
    }
}

BENCHMARK(BM_Transform)->Arg(64)->Arg(1 << 20);
BENCHMARK(BM_Memcpy)->Arg(64)->Arg(1 << 20);
BENCHMARK(BM_KeyFromWords);

}  // namespace

BENCHMARK_MAIN();
