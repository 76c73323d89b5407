// Reading a large manifest against the bare cost of splitting the same text into lines.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "update/Manifest.h"
#include "update/Structure.h"

namespace {

constexpr int kLines = 100000;

// A written manifest: names like a real script tree, 32-digit digests, varied sizes.
const std::string& WrittenManifest() {
    static const std::string text = [] {
        vell::ManifestDic dic;
        for (int i = 0; i < kLines; ++i) {
            std::string name =
                "game/module" + std::to_string(i % 97) + "/ui/panel_" + std::to_string(i) + ".lua";
            int64_t size = 1000 + (i * 7919) % 500000;
            dic.Add(std::make_shared<vell::Structure::StreamingNMS>(
                name, vell::Structure::StreamingNMS::GetMD5(name, size), size));
        }
        return vell::ManifestText(dic);
    }();
    return text;
}

// The same entries as another JSON writer might emit them: no blanks, other member order, CR LF.
const std::string& ForeignManifest() {
    static const std::string text = [] {
        std::string out;
        for (const auto& e : vell::ParseManifest(WrittenManifest())) {
            out += "{\"md5\":\"" + e->md5 + "\",\"fileSize\":\"" + std::to_string(e->fileSize) +
                   "\",\"fileName\":\"" + e->fileName + "\"}\r\n";
        }
        return out;
    }();
    return text;
}

void SplitLines(benchmark::State& state) {
    const std::string_view text = WrittenManifest();
    for (auto _ : state) {
        size_t lines = 0, bytes = 0, start = 0;
        for (;;) {
            size_t nl = text.find('\n', start);
            std::string_view line =
                text.substr(start, (nl == std::string_view::npos ? text.size() : nl) - start);
            bytes += line.size();
            ++lines;
            if (nl == std::string_view::npos) break;
            start = nl + 1;
        }
        benchmark::DoNotOptimize(lines);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(SplitLines)->Unit(benchmark::kMillisecond);

void ReadWrittenManifest(benchmark::State& state) {
    const std::string& text = WrittenManifest();
    for (auto _ : state) {
        vell::ManifestDic dic = vell::ParseManifest(text);
        benchmark::DoNotOptimize(dic.Size());
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(ReadWrittenManifest)->Unit(benchmark::kMillisecond);

// Reading alone: the dictionary is freed outside the timed part.
void ReadWrittenManifestNoFree(benchmark::State& state) {
    const std::string& text = WrittenManifest();
    for (auto _ : state) {
        vell::ManifestDic dic = vell::ParseManifest(text);
        benchmark::DoNotOptimize(dic.Size());
        state.PauseTiming();
        dic.Clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(ReadWrittenManifestNoFree)->Unit(benchmark::kMillisecond);

void ReadForeignManifest(benchmark::State& state) {
    const std::string& text = ForeignManifest();
    for (auto _ : state) {
        vell::ManifestDic dic = vell::ParseManifest(text);
        benchmark::DoNotOptimize(dic.Size());
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(ReadForeignManifest)->Unit(benchmark::kMillisecond);

// Every line through the full JSON reader, to show what the fast reader saves.
void ReadLinesJsonOnly(benchmark::State& state) {
    const std::string_view text = WrittenManifest();
    vell::manifest_detail::LineFields fields;
    for (auto _ : state) {
        size_t entries = 0, start = 0;
        for (;;) {
            size_t nl = text.find('\n', start);
            std::string_view line =
                text.substr(start, (nl == std::string_view::npos ? text.size() : nl) - start);
            if (vell::manifest_detail::ReadLineJson(line, fields) ==
                vell::manifest_detail::LineResult::kEntry) {
                ++entries;
            }
            if (nl == std::string_view::npos) break;
            start = nl + 1;
        }
        benchmark::DoNotOptimize(entries);
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(ReadLinesJsonOnly)->Unit(benchmark::kMillisecond);

void WriteManifestText(benchmark::State& state) {
    const vell::ManifestDic dic = vell::ParseManifest(WrittenManifest());
    for (auto _ : state) {
        std::string text = vell::ManifestText(dic);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(WriteManifestText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
