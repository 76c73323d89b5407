// Bundles and sound, each against a baseline measured in the same run:
//  - 1,000 bundles in dependency trees (250 trees of 4), each requested from Lua with
//    LoadABAsync and released in its callback, to the last callback, on back-to-back manual
//    frames; against opening the same 1,000 archives with libzip and reading every entry, in a loop;
//  - one frame whose fixed step runs the bundle manager holding 10,000 loaded bundles with nothing
//    pending, and whose frame hook runs the audio manager with its units idle, against a frame with
//    two components, one with an empty fixed-step hook, one with an empty frame hook;
//  - our mixer mixing 7 voices of 48 kHz stereo, as a multiple of real time (one core).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "assets/AudioManager.h"
#include "assets/ResourcesManager.h"
#include "core/AppMgr.h"
#include "engine/BundleFile.h"
#include "engine/Folders.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Loop.h"
#include "engine/ZipLibrary.h"
#include "engine/audio/Mixer.h"
#include "script/Binding.h"
#include "script/Lua.h"
#include "shell/Shell.h"
#include "support/MedianReporter.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTrees = 250;  // of 4 bundles: 1,000
constexpr int kLoaded = 10000;
constexpr int kVoices = 7;
constexpr int kRate = 48000;

fs::path g_root;
std::vector<std::string> g_names;  // the 1,000 bundles of the trees

std::string Bytes(size_t n, std::mt19937& rng) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

void Write(const fs::path& file, const std::string& name, std::vector<engine::BundleEntry> entries) {
    std::string error;
    fs::create_directories(file.parent_path());
    if (!engine::WriteBundleFile(file, name, entries, error)) throw std::runtime_error(error);
}

// Trees: root_i needs mid_i and two leaves, mid_i needs the leaves. Each bundle holds a 4 KiB
// binary and a 1 KiB text. Plus 10,000 one-entry bundles for the fixed-step figure.
void Setup() {
    g_root = fs::temp_directory_path() / ("vell-bench-assets-" + std::to_string(::getpid()));
    fs::create_directories(g_root / "app/Resources");
    engine::AppConfig cfg;
    cfg.appRoot = g_root / "app";
    cfg.identifier = "bench";
    cfg.dataDir = g_root / "data";
    cfg.cacheDir = g_root / "cache";
    if (!engine::Application::Configure(cfg)) throw std::runtime_error("cannot configure the bench application");
    const fs::path res = g_root / "app/StreamingAssets/Res";
    std::mt19937 rng(7);
    std::string manifest = "[";
    auto list = [&](const std::string& name, const std::vector<std::string>& deps) {
        if (manifest.size() > 1) manifest += ',';
        manifest.append("{\"name\":\"").append(name).append("\",\"dependencies\":[");
        for (size_t i = 0; i < deps.size(); ++i) manifest.append(i ? ",\"" : "\"").append(deps[i]).append("\"");
        manifest += "]}";
    };
    for (int t = 0; t < kTrees; ++t) {
        const std::string n = std::to_string(t);
        const std::string root = "tree" + n + "/root", mid = "tree" + n + "/mid", a = "tree" + n + "/leafA",
                          b = "tree" + n + "/leafB";
        for (const std::string& name : {a, b, mid, root}) {
            Write(res / name, name, {{"data.bytes", Bytes(4096, rng)}, {"info.txt", std::string(1024, 'i')}});
            g_names.push_back(name);
        }
        list(a, {});
        list(b, {});
        list(mid, {a, b});
        list(root, {a, b, mid});
    }
    for (int i = 0; i < kLoaded; ++i) {
        const std::string name = "flat/" + std::to_string(i);
        Write(res / name, name, {{"n.txt", name}});
        list(name, {});
    }
    Write(res / "Android", "Android", {{engine::AssetBundle::kManifestEntry, manifest + "]"}});
}

// Baseline: libzip opens each archive and reads every entry.
void BM_LibzipReadLoop(benchmark::State& state) {
    const engine::ZipLibrary& z = *engine::ZipLibrary::Get();
    const fs::path res = g_root / "app/StreamingAssets/Res";
    std::vector<char> buf(8192);
    size_t total = 0;
    for (auto _ : state) {
        for (const std::string& name : g_names) {
            int err = 0;
            zip_t* za = z.open((res / name).c_str(), ZIP_RDONLY, &err);
            if (!za) {
                state.SkipWithError("cannot open an archive");
                return;
            }
            const zip_int64_t n = z.get_num_entries(za, 0);
            for (zip_int64_t i = 0; i < n; ++i) {
                zip_file_t* f = z.fopen_index(za, static_cast<zip_uint64_t>(i), 0);
                for (zip_int64_t got; (got = z.fread(f, buf.data(), buf.size())) > 0;) total += static_cast<size_t>(got);
                z.fclose(f);
            }
            z.discard(za);
        }
    }
    benchmark::DoNotOptimize(total);
}

void BM_LoadABAsyncFromLua(benchmark::State& state) {
    engine::Loop& loop = engine::Loop::Get();
    loop.UseManualClock(0.02);  // one fixed step a frame
    vell::ResourcesManager* rm = vell::ResourcesManager::Inst();
    if (rm->dependsDataList.empty()) rm->OnInit();
    vell::bind::Registry reg;
    vell::shell::RegisterAll(reg);
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    reg.Install(L);
    lua_createtable(L, static_cast<int>(g_names.size()), 0);
    for (size_t i = 0; i < g_names.size(); ++i) {
        lua_pushlstring(L, g_names[i].data(), g_names[i].size());
        lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
    lua_setglobal(L, "names");
    vell::LoadChunk(L, R"(
        local rm = Vell.ResourcesManager.Inst
        return function()
            left = #names
            for _, name in ipairs(names) do
                rm:LoadABAsync(name, function(ab)
                    if not ab then error('no bundle: ' .. name) end
                    rm:UnloadAsync(name)
                    left = left - 1
                end)
            end
        end)", "bench.lua");
    vell::PCall(L, 0, 1);
    const int requestAll = luaL_ref(L, LUA_REGISTRYINDEX);
    auto left = [&] {
        lua_getglobal(L, "left");
        const auto n = lua_tointeger(L, -1);
        lua_pop(L, 1);
        return n;
    };
    long frames = 0;
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, requestAll);
        vell::PCall(L, 0, 0);
        while (left() > 0) {
            loop.Frame();
            ++frames;
        }
        state.PauseTiming();
        while (!rm->unloadABList.empty() || !rm->loadedABList.empty()) loop.Frame();
        state.ResumeTiming();
    }
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frames) / static_cast<double>(state.iterations()));
    lua_close(L);
}

// The baseline's two components, one hook each, as the two managers have.
class EmptyFixedStep : public engine::Behaviour {
public:
    EmptyFixedStep() { SetFrameHooks(kFixedUpdate); }

protected:
    void FixedUpdate() override {}
};
class EmptyFrame : public engine::Behaviour {
public:
    EmptyFrame() { SetFrameHooks(kUpdate); }

protected:
    void Update() override {}
};

void FrameWith(benchmark::State& state, bool managers) {
    engine::Loop& loop = engine::Loop::Get();
    loop.Reset();
    loop.UseManualClock(0.02);
    engine::GameObject* holder = engine::GameObject::Create("holder");
    if (managers) {
        auto* rm = holder->AddComponent<vell::ResourcesManager>();
        rm->OnInit();
        for (int i = 0; i < kLoaded; ++i) rm->LoadAB("flat/" + std::to_string(i));
        holder->AddComponent<vell::AudioManager>()->InitAudio();
    } else {
        holder->AddComponent<EmptyFixedStep>();
        holder->AddComponent<EmptyFrame>();
    }
    loop.Frame();
    for (auto _ : state) loop.Frame();
    loop.Reset();
}
void BM_FrameEmptyHooks(benchmark::State& state) { FrameWith(state, false); }
void BM_FrameManagers10kLoaded(benchmark::State& state) { FrameWith(state, true); }

void Mix(benchmark::State& state, int clipRate) {
    engine::Mixer mixer(kRate);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-0.1f, 0.1f);
    std::vector<int> voices;
    for (int v = 0; v < kVoices; ++v) {
        auto s = std::make_shared<engine::ClipSamples>();
        s->channels = 2;
        s->frequency = clipRate;
        s->data.resize(static_cast<size_t>(clipRate) * 2 * 2);  // 2 s
        for (float& x : s->data) x = d(rng);
        voices.push_back(mixer.CreateVoice());
        mixer.Play(voices.back(), s, true, 0.8f);
    }
    constexpr size_t kBlock = 1024;
    std::vector<float> out(2 * kBlock);
    for (auto _ : state) {
        mixer.Mix(out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / kRate,
                                                       benchmark::Counter::kIsRate);
}
void BM_Mix7Voices48k(benchmark::State& state) { Mix(state, 48000); }
void BM_Mix7Voices44k1Resampled(benchmark::State& state) { Mix(state, 44100); }

BENCHMARK(BM_LibzipReadLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(5);
BENCHMARK(BM_LoadABAsyncFromLua)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(5);
BENCHMARK(BM_FrameEmptyHooks)->Unit(benchmark::kNanosecond)->Repetitions(9);
BENCHMARK(BM_FrameManagers10kLoaded)->Unit(benchmark::kNanosecond)->Repetitions(9);
BENCHMARK(BM_Mix7Voices48k)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_Mix7Voices44k1Resampled)->Unit(benchmark::kMicrosecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    engine::Log::SetStderrFilter(false);
    engine::Log::SetMainThread();
    Setup();
    vell::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* what, const char* name, const char* base, const char* unit, double scale,
                     const char* goal) {
        if (!reporter.Has(name) || !reporter.Has(base)) return;
        std::printf("  %-44s %9.2f %s against %9.2f %s = %.2fx (goal %s)\n", what, reporter.Seconds(name) * scale, unit,
                    reporter.Seconds(base) * scale, unit, reporter.Seconds(name) / reporter.Seconds(base), goal);
    };
    std::printf("\nmedians:\n");
    ratio("1,000 bundles from Lua, to the last callback:", "BM_LoadABAsyncFromLua", "BM_LibzipReadLoop", "ms", 1e3,
          "<= 1.5x libzip");
    ratio("frame, managers with 10,000 loaded:", "BM_FrameManagers10kLoaded", "BM_FrameEmptyHooks", "ns", 1e9,
          "<= 1.2x empty hooks");
    for (const char* name : {"BM_Mix7Voices48k", "BM_Mix7Voices44k1Resampled"})
        if (reporter.Has(name))
            std::printf("  %-44s %9.0fx real time (goal >= 500x)\n", name + 3, reporter.Counter(name, "x_real_time"));
    engine::Loop::Get().Reset();
    vell::AppMgr::ResetForTests();
    std::error_code ec;
    fs::remove_all(g_root, ec);
    benchmark::Shutdown();
    return 0;
}
