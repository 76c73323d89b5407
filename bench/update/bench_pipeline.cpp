// The update pipeline against a loopback server, in one run:
//  - a whole hot check that fetches 2,000 files of 4 KiB and 20 of 1 MiB, driven by the real clock at
//    60 fps and by back-to-back manual frames, against the curl program fetching the same addresses
//    into a folder with `--parallel --parallel-max 8`, and against the engine's web client fetching
//    them into memory (the share of the web client itself);
//  - the same hot check from nginx (nginx-light, its defaults) and from `vell serve` serving a copy
//    of the release on disk, against curl fetching it from nginx followed by an fdatasync of every
//    file it wrote (a durable baseline: the pipeline has every file on disk before its manifest);
//  - the cost of one frame while the download step holds 10,000 entries (as many fetched at a time
//    as the download window allows), against a frame with bare Fetch calls of the same addresses
//    kept to the same window: once with nothing finishing, once with one transfer let go before
//    every frame.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/AppMgr.h"
#include "engine/Folders.h"
#include "engine/Log.h"
#include "engine/Loop.h"
#include "engine/Scene.h"
#include "engine/Web.h"
#include "script/LuaMgr.h"
#include "support/MedianReporter.h"
#include "update/DownloadController.h"
#include "update/HotUpdateController.h"
#include "util/Digest.h"
#include "util/FileIO.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSmall = 2000;
constexpr int kLarge = 20;
constexpr int kQueued = 10000;

// Answers from memory; paths holding "/hold/" wait for a token (Give) or the next Release, then
// answer 404.
struct Server {
    httplib::Server svr;
    std::thread thread;
    int port = 0;
    std::mutex mutex;
    std::map<std::string, std::string> files;
    std::condition_variable cv;
    long generation = 0;
    long tokens = 0;

    Server() {
        svr.new_task_queue = [] { return new httplib::ThreadPool(40); };
        svr.set_keep_alive_max_count(1000000);
        svr.set_keep_alive_timeout(1);
        svr.set_tcp_nodelay(true);
        svr.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            std::unique_lock lock(mutex);
            if (req.path.find("/hold/") != std::string::npos) {
                const long seen = generation;
                cv.wait(lock, [&] { return generation != seen || tokens > 0; });
                if (generation == seen) --tokens;
                res.status = 404;
                return;
            }
            auto it = files.find(req.path);
            if (it == files.end()) {
                res.status = 404;
                return;
            }
            std::string body = it->second;
            lock.unlock();
            res.set_content(std::move(body), "application/octet-stream");
        });
        port = svr.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { svr.listen_after_bind(); });
        while (!svr.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Server() {
        Release();
        svr.stop();
        thread.join();
    }
    void Release() {
        {
            std::lock_guard lock(mutex);
            ++generation;
            tokens = 0;
        }
        cv.notify_all();
    }
    void Give() {
        {
            std::lock_guard lock(mutex);
            ++tokens;
        }
        cv.notify_one();
    }
    void Put(const std::string& path, std::string body) {
        std::lock_guard lock(mutex);
        files[path] = std::move(body);
    }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port); }
};

Server* g_server = nullptr;
fs::path g_root;
std::vector<std::string> g_names;  // script file names of the release
std::string g_releaseManifest, g_heldManifest;

std::string Line(const std::string& name, const std::string& md5, size_t size) {
    return vell::Structure::StreamingNMS(name, md5, static_cast<int64_t>(size)).ToJson() + "\n";
}

// The release as files, for the servers that serve a folder.
void Mirror(const std::string& path, const std::string& bytes) {
    const fs::path file = g_root / "www" / path.substr(1);
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// Where the hot check fetches from: the Definition names it, read again by a new AppMgr.
std::string g_base;
void UseServer(const std::string& base) {
    if (base == g_base) return;
    g_base = base;
    std::ofstream(g_root / "app/StreamingAssets/Definition", std::ios::binary) << "sHotUrl:" + base + "/cdn\r\n";
    vell::AppMgr::ResetForTests();
}

// A server program run for the benchmarks, stopped at exit.
struct Program {
    pid_t pid = -1;
    int port = 0;
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port); }
    ~Program() {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
};

int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Starts `argv` and waits until its port takes connections; false when it never does.
bool Start(Program& p, std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&p.pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        p.pid = -1;
        return false;
    }
    for (int i = 0; i < 200; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(p.port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (up) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

Program g_nginx, g_serve;

void StartServers(const char* self) {
    const fs::path dir = g_root / "nginx";
    fs::create_directories(dir);
    g_nginx.port = FreePort();
    std::ofstream(dir / "nginx.conf") << "daemon off;\nmaster_process off;\npid " << (dir / "nginx.pid").string()
                                      << ";\nerror_log " << (dir / "error.log").string() << ";\nevents {}\nhttp {\n"
                                      << "  access_log off;\n  client_body_temp_path " << (dir / "body").string()
                                      << ";\n  default_type application/octet-stream;\n  server {\n    listen 127.0.0.1:"
                                      << g_nginx.port << ";\n    root " << (g_root / "www").string() << ";\n  }\n}\n";
    if (!Start(g_nginx, {"nginx", "-p", dir.string(), "-c", (dir / "nginx.conf").string()})) {
        std::fprintf(stderr, "nginx did not start (scripts/setup installs nginx-light): its rows are skipped\n");
        g_nginx.port = 0;
    }
    // The program of this build: bench/update/ and app/ sit side by side.
    const fs::path vell = fs::absolute(fs::path(self)).parent_path() / "../../app/vell";
    g_serve.port = FreePort();
    if (!Start(g_serve, {vell.string(), "serve", (g_root / "www").string(), "--port", std::to_string(g_serve.port)})) {
        std::fprintf(stderr, "vell serve did not start: its rows are skipped\n");
        g_serve.port = 0;
    }
}

// Application folder with an empty packaged release 100; the server holds release 105.
void Setup() {
    std::random_device rd;
    g_root = fs::temp_directory_path() / ("vell-bench-update-" + std::to_string(rd()));
    fs::create_directories(g_root / "app/Resources");
    fs::create_directories(g_root / "app/StreamingAssets");
    auto put = [](const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; };
    auto sa = g_root / "app/StreamingAssets";
    put(sa / "src_revision", "100");
    put(sa / "res_revision", "100");
    put(sa / "src_versions_streaming", "");
    put(sa / "res_versions_streaming", "");
    put(sa / "Definition", "sHotUrl:" + g_server->Base() + "/cdn\r\n");
    g_base = g_server->Base();
    engine::AppConfig cfg;
    cfg.appRoot = g_root / "app";
    cfg.identifier = "bench";
    cfg.dataDir = g_root / "data";
    cfg.cacheDir = g_root / "cache";
    if (!engine::Application::Configure(cfg)) std::abort();

    std::string manifest;
    std::mt19937 rng(7);
    auto body = [&](size_t n) {
        std::string s(n, '\0');
        for (auto& c : s) c = static_cast<char>(rng());
        return s;
    };
    for (int i = 0; i < kSmall + kLarge; ++i) {
        const bool large = i >= kSmall;
        std::string name =
            (large ? "big/" : "small/" + std::to_string(i % 20) + "/") + std::to_string(i) + ".bin";
        std::string bytes = body(large ? 1024 * 1024 : 4096);
        manifest += Line(name, vell::Md5Hex(bytes), bytes.size());
        Mirror("/cdn/Lua/" + name, bytes);
        g_server->Put("/cdn/Lua/" + name, std::move(bytes));
        g_names.push_back(name);
    }
    g_server->Put("/cdn/src_revision", "105");
    g_server->Put("/cdn/res_revision", "100");
    Mirror("/cdn/src_revision", "105");
    Mirror("/cdn/res_revision", "100");
    Mirror("/cdn/src_versions_streaming", manifest);
    g_releaseManifest = manifest;
    g_server->Put("/cdn/src_versions_streaming", manifest);
    // The in-flight release: 10,000 entries whose answers are held.
    for (int i = 0; i < kQueued; ++i)
        g_heldManifest += Line("hold/" + std::to_string(i) + ".lua", vell::Md5Hex(std::to_string(i)), 10);
}

void ClearData() {
    std::error_code ec;
    fs::remove_all(g_root / "data", ec);
    fs::create_directories(g_root / "data");
}

bool RunHotCheck(bool realClock) {
    auto& loop = engine::Loop::Get();
    bool ended = false;
    vell::HotUpdateController* c = vell::HotUpdateController::Builder();
    c->endCall = [&] { ended = true; };
    c->StartHotCheck();
    while (!ended) {
        loop.Frame();
        if (!realClock) engine::WebClient::Get().Wait(0.0005);
    }
    return vell::ReadWholeFile(g_root / "data/src_revision") == std::optional<std::string>("105");
}

void HotCheck(benchmark::State& state, bool realClock, const std::string& base) {
    if (base.empty()) {
        state.SkipWithError("the server did not start");
        return;
    }
    UseServer(base);
    auto& loop = engine::Loop::Get();
    if (realClock) {
        loop.UseRealClock();
        loop.SetTargetFrameRate(60);
    } else {
        loop.UseManualClock();
    }
    long frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ClearData();
        vell::AppMgr::Inst().outSideSrcLst.clear();
        long before = loop.FrameCount();
        state.ResumeTiming();
        if (!RunHotCheck(realClock)) {
            state.SkipWithError("the pass did not complete");
            return;
        }
        frames += loop.FrameCount() - before;
    }
    state.counters["frames"] = benchmark::Counter(double(frames) / double(state.iterations()));
}

void BM_HotCheckRealClock60fps(benchmark::State& state) {
    HotCheck(state, true, g_server->Base());
}
void BM_HotCheckManualFrames(benchmark::State& state) {
    HotCheck(state, false, g_server->Base());
}
void BM_HotCheckNginx(benchmark::State& state) {
    HotCheck(state, true, g_nginx.port ? g_nginx.Base() : "");
}
void BM_HotCheckServe(benchmark::State& state) {
    HotCheck(state, true, g_serve.port ? g_serve.Base() : "");
}

// The same addresses through the engine's web client alone, bodies kept in memory.
void BM_FetchOnlyManualFrames(benchmark::State& state) {
    auto& loop = engine::Loop::Get();
    loop.UseManualClock();
    for (auto _ : state) {
        size_t done = 0;
        bool failed = false;
        std::vector<engine::FetchHandle> handles;
        handles.reserve(g_names.size());
        for (auto& n : g_names)
            handles.push_back(engine::WebClient::Get().Fetch(g_server->Base() + "/cdn/Lua/" + n, 4 << 20,
                                                             [&](const engine::FetchResult& r) {
                                                                 ++done;
                                                                 failed |= !r.ok;
                                                             }));
        while (done < g_names.size()) {
            loop.Frame();
            engine::WebClient::Get().Wait(0.0005);
        }
        if (failed) {
            state.SkipWithError("a fetch failed");
            return;
        }
    }
}

// curl's list of every address of the release and the file it goes to.
void WriteCurlConfig(const fs::path& config, const fs::path& out, const std::string& base) {
    std::ofstream f(config);
    for (auto& n : g_names)
        f << "url = \"" << base << "/cdn/Lua/" << n << "\"\noutput = \"" << (out / n).string() << "\"\n";
}

void BM_CurlParallel8(benchmark::State& state) {
    const fs::path out = g_root / "curl";
    const fs::path config = g_root / "urls.curl";
    WriteCurlConfig(config, out, g_server->Base());
    const std::string command =
        "curl --silent --show-error --no-progress-meter --fail --create-dirs --parallel --parallel-max 8 -K " + config.string();
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(out, ec);
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("curl failed");
            return;
        }
    }
}

// The durable baseline: curl as above, then every file it wrote flushed to the disk, as the
// pipeline does before a manifest names them.
void CurlDurable(benchmark::State& state, const std::string& base) {
    if (base.empty()) {
        state.SkipWithError("the server did not start");
        return;
    }
    const fs::path out = g_root / "curl";
    const fs::path config = g_root / "urls.curl";
    WriteCurlConfig(config, out, base);
    const std::string command =
        "curl --silent --show-error --no-progress-meter --fail --create-dirs --parallel --parallel-max 8 -K " + config.string();
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(out, ec);
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("curl failed");
            return;
        }
        for (auto& n : g_names) {
            const int fd = ::open((out / n).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::fdatasync(fd) != 0) state.SkipWithError("cannot flush a file curl wrote");
            if (fd >= 0) ::close(fd);
        }
    }
}

void BM_CurlParallel8Durable(benchmark::State& state) {
    CurlDurable(state, g_server->Base());
}
void BM_CurlParallel8DurableNginx(benchmark::State& state) {
    CurlDurable(state, g_nginx.port ? g_nginx.Base() : "");
}

// Frames while 10,000 entries wait in the download step; `trickle` lets one transfer go per frame.
void FramePolling(benchmark::State& state, bool trickle) {
    UseServer(g_server->Base());
    auto& loop = engine::Loop::Get();
    loop.UseManualClock();
    ClearData();
    vell::AppMgr::Inst().outSideSrcLst.clear();
    engine::Log::SetStderr(false);  // every transfer let go fails with a line
    // The hot check runs against a release of held files until its download step has started them all.
    g_server->Put("/cdn/src_versions_streaming", g_heldManifest);
    vell::HotUpdateController* c = vell::HotUpdateController::Builder();
    bool downloading = false;
    c->checkCall = [&](int32_t code, int32_t, int32_t, const std::string&) { downloading |= code == 4; };
    c->StartHotCheck();
    while (!downloading) {
        loop.Frame();
        engine::WebClient::Get().Wait(0.001);
    }
    for (int i = 0; i < 3; ++i) loop.Frame();
    for (auto _ : state) {
        if (trickle) g_server->Give();
        loop.Frame();
    }
    state.counters["left"] = double(c->downloadLst.size());
    c->Close();
    engine::Loop::Get().Reset();  // drops the registry and cancels the transfers
    g_server->Release();
    g_server->Put("/cdn/src_versions_streaming", g_releaseManifest);
    engine::Log::SetStderr(true);
}

// The same addresses as bare Fetch calls, as many at a time as the download window fetches, the
// next one started as one ends.
void FrameFetch(benchmark::State& state, bool trickle) {
    auto& loop = engine::Loop::Get();
    loop.UseManualClock();
    std::vector<engine::FetchHandle> handles(kQueued);
    int next = 0;
    std::function<void()> start = [&] {
        const int i = next++;
        handles[i] = engine::WebClient::Get().Fetch(g_server->Base() + "/cdn/Lua/hold/" + std::to_string(i), 1 << 20,
                                                    [&](const engine::FetchResult&) {
                                                        if (next < kQueued) start();
                                                    });
    };
    while (next < vell::DownloadController::kMaxFetches) start();
    for (int i = 0; i < 3; ++i) loop.Frame();
    for (auto _ : state) {
        if (trickle) g_server->Give();
        loop.Frame();
    }
    state.counters["left"] = double(kQueued - next);
    handles.clear();
    g_server->Release();
}

void BM_FrameFetch10kQueued(benchmark::State& state) {
    FrameFetch(state, false);
}
void BM_FramePolling10kEntries(benchmark::State& state) {
    FramePolling(state, false);
}
void BM_FrameFetch10kOneFinishing(benchmark::State& state) {
    FrameFetch(state, true);
}
void BM_FramePolling10kOneFinishing(benchmark::State& state) {
    FramePolling(state, true);
}

BENCHMARK(BM_HotCheckRealClock60fps)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3)
    ->Repetitions(5);
BENCHMARK(BM_HotCheckManualFrames)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3)
    ->Repetitions(5);
BENCHMARK(BM_FetchOnlyManualFrames)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3)
    ->Repetitions(5);
BENCHMARK(BM_CurlParallel8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5);
BENCHMARK(BM_CurlParallel8Durable)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5);
// One pass per repetition: a slow pass (a connection retried after a full backlog) shows as the
// slowest of them.
void SinglePasses(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(9)->ComputeStatistics(
        "max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}
BENCHMARK(BM_HotCheckNginx)->Apply(SinglePasses);
BENCHMARK(BM_HotCheckServe)->Apply(SinglePasses);
BENCHMARK(BM_CurlParallel8DurableNginx)->Apply(SinglePasses);
BENCHMARK(BM_FrameFetch10kQueued)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_FramePolling10kEntries)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_FrameFetch10kOneFinishing)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_FramePolling10kOneFinishing)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    engine::Log::SetStderrFilter(false);
    Server server;
    g_server = &server;
    Setup();
    StartServers(argv[0]);
    vell::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* what, const char* name, const char* base) {
        if (!reporter.Has(name) || !reporter.Has(base)) return;
        std::printf("  %-34s %9.1f ms = %.2fx %s\n", what, reporter.Seconds(name) * 1e3,
                    reporter.Seconds(name) / reporter.Seconds(base),
                    std::string(base) == "BM_CurlParallel8" ? "curl" : "the engine's fetch alone");
    };
    if (reporter.Has("BM_CurlParallel8")) {
        std::printf("\nhot check of %d x 4 KiB + %d x 1 MiB (medians):\n", kSmall, kLarge);
        std::printf("  %-34s %9.1f ms\n", "curl --parallel --parallel-max 8:", reporter.Seconds("BM_CurlParallel8") * 1e3);
        ratio("engine fetch only, manual frames:", "BM_FetchOnlyManualFrames", "BM_CurlParallel8");
        ratio("pipeline, real clock 60 fps:", "BM_HotCheckRealClock60fps", "BM_CurlParallel8");
        ratio("pipeline, manual frames:", "BM_HotCheckManualFrames", "BM_CurlParallel8");
        ratio("pipeline, manual frames:", "BM_HotCheckManualFrames", "BM_FetchOnlyManualFrames");
        if (reporter.Has("BM_CurlParallel8Durable") && reporter.Has("BM_HotCheckRealClock60fps"))
            std::printf("  %-34s %9.1f ms; the pipeline at 60 fps = %.2fx it (goal: at most 1.2x)\n",
                        "curl, then fdatasync of each file:", reporter.Seconds("BM_CurlParallel8Durable") * 1e3,
                        reporter.Seconds("BM_HotCheckRealClock60fps") / reporter.Seconds("BM_CurlParallel8Durable"));
    }
    if (reporter.Has("BM_HotCheckNginx") && reporter.Has("BM_CurlParallel8DurableNginx")) {
        const double nginx = reporter.Seconds("BM_HotCheckNginx"), durable = reporter.Seconds("BM_CurlParallel8DurableNginx");
        std::printf("\nthe same hot check from nginx (medians of single passes, slowest in brackets):\n");
        std::printf("  %-34s %9.1f ms (%.1f)\n", "curl from nginx, then fdatasync:", durable * 1e3,
                    reporter.Max("BM_CurlParallel8DurableNginx") * 1e3);
        std::printf("  %-34s %9.1f ms (%.1f) = %.2fx the durable baseline (goal: at most 1.2x)\n",
                    "pipeline, real clock 60 fps:", nginx * 1e3, reporter.Max("BM_HotCheckNginx") * 1e3, nginx / durable);
        if (reporter.Has("BM_HotCheckServe")) {
            const double serve = reporter.Seconds("BM_HotCheckServe");
            std::printf("  %-34s %9.1f ms (%.1f) = %.2fx nginx, slowest %.2fx nginx's slowest (goal: at most 1.1x, "
                        "no outliers)\n",
                        "the same from vell serve:", serve * 1e3, reporter.Max("BM_HotCheckServe") * 1e3, serve / nginx,
                        reporter.Max("BM_HotCheckServe") / reporter.Max("BM_HotCheckNginx"));
        }
    }
    auto frame = [&](const char* what, const char* poll, const char* base) {
        if (!reporter.Has(poll) || !reporter.Has(base)) return;
        const double p = reporter.Seconds(poll), b = reporter.Seconds(base);
        std::printf("  %-28s bare %7.1f us, pipeline %7.1f us = %.2fx (%.2f%% of a 60 fps frame)\n", what, b * 1e6,
                    p * 1e6, p / b, p * 60 * 100);
    };
    std::printf("\none frame with %d downloads queued, %d fetched at a time (medians):\n", kQueued,
                vell::DownloadController::kMaxFetches);
    frame("nothing finishing:", "BM_FramePolling10kEntries", "BM_FrameFetch10kQueued");
    frame("one let go per frame:", "BM_FramePolling10kOneFinishing", "BM_FrameFetch10kOneFinishing");
    g_server = nullptr;
    vell::AppMgr::ResetForTests();
    vell::LuaMgr::ResetForTests();
    engine::Loop::Get().Reset();
    std::error_code ec;
    fs::remove_all(g_root, ec);
    benchmark::Shutdown();
    return 0;
}
