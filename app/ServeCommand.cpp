// vell serve DIR: a static HTTP server for development, serving a content folder (a server copy
// written by `vell pack`) on loopback unless told otherwise.
#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>

#include "Commands.h"
#include "util/FileIO.h"

namespace vell::app {

namespace fs = std::filesystem;

namespace {

struct ServeOptions {
    std::string dir;
    std::string host = "127.0.0.1";
    int port = 8080;
    int delayMs = 0;
    bool verbose = false;
};

// The file a request path names inside `root` (canonical), or nothing when it would leave it.
std::optional<fs::path> Resolve(const fs::path& root, const std::string& urlPath) {
    if (urlPath.empty() || urlPath[0] != '/') return std::nullopt;
    const std::string rel = urlPath.substr(1);
    if (rel.empty() || !IsSafeRelativePath(rel)) return std::nullopt;
    std::error_code ec;
    fs::path p = fs::weakly_canonical(root / rel, ec);
    if (ec) return std::nullopt;
    // A symbolic link inside the folder may still point out of it.
    auto [r, q] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
    if (r != root.end()) return std::nullopt;
    return p;
}

void ServeFile(const fs::path& file, httplib::Response& res) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
    if (ec || !*in) {
        res.status = 404;
        res.set_content("not found\n", "text/plain");
        return;
    }
    res.set_content_provider(static_cast<size_t>(size), "application/octet-stream",
                             [in](size_t offset, size_t length, httplib::DataSink& sink) {
                                 char buf[64 * 1024];
                                 in->seekg(static_cast<std::streamoff>(offset));
                                 size_t n = std::min(length, sizeof buf);
                                 in->read(buf, static_cast<std::streamsize>(n));
                                 if (in->gcount() <= 0) return false;
                                 return sink.write(buf, static_cast<size_t>(in->gcount()));
                             });
}

int Serve(const ServeOptions& o) {
    std::error_code ec;
    const fs::path root = fs::canonical(o.dir, ec);
    if (ec || !fs::is_directory(root)) {
        std::cerr << "vell serve: folder not found: " << o.dir << "\n";
        return 2;
    }
    if (o.port < 0 || o.port > 65535) {
        std::cerr << "vell serve: port out of range: " << o.port << "\n";
        return 2;
    }

    // SIGINT and SIGTERM are taken by a thread of their own, which stops the server.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    httplib::Server svr;
    svr.new_task_queue = [] {
        return new httplib::ThreadPool(32);
    };  // a keep-alive connection holds a thread
    svr.set_tcp_nodelay(true);
    auto handler = [&](const httplib::Request& req, httplib::Response& res) {
        if (o.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(o.delayMs));
        auto file = Resolve(root, req.path);
        if (!file) {
            res.status = 403;
            res.set_content("forbidden\n", "text/plain");
        } else if (!fs::is_regular_file(*file)) {
            res.status = 404;
            res.set_content("not found\n", "text/plain");
        } else {
            ServeFile(*file, res);
        }
        if (o.verbose) std::cerr << req.method << " " << req.path << " " << res.status << "\n";
    };
    svr.Get(".*", handler);

    int port = o.port;
    if (port == 0) {
        port = svr.bind_to_any_port(o.host);
    } else if (!svr.bind_to_port(o.host, port)) {
        port = -1;
    }
    if (port <= 0) {
        std::cerr << "vell serve: cannot listen on " << o.host << ":" << o.port << "\n";
        return 1;
    }
    const std::string shownHost = o.host.find(':') != std::string::npos ? "[" + o.host + "]" : o.host;
    std::cout << "serving " << o.dir << " on http://" << shownHost << ":" << port << std::endl;

    std::thread stopper([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        svr.stop();
    });
    bool ok = svr.listen_after_bind();
    // Wake the stopper if the server ended on its own.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return ok ? 0 : 1;
}

}  // namespace

Action AddServe(CLI::App& cli) {
    auto o = std::make_shared<ServeOptions>();
    CLI::App* cmd =
        cli.add_subcommand("serve", "Serve a folder over HTTP for development (loopback by default)");
    cmd->add_option("DIR", o->dir, "Folder to serve (for example a server copy written by vell pack)")
        ->required();
    cmd->add_option("--port", o->port, "Port to listen on; 0 picks a free one (printed)")
        ->capture_default_str();
    cmd->add_option("--host", o->host, "Address to listen on")->capture_default_str();
    cmd->add_option("--delay", o->delayMs, "Wait this many milliseconds before each answer (a slow network)");
    cmd->add_flag("--verbose", o->verbose, "Print every request on stderr");
    return [o] { return Serve(*o); };
}

}  // namespace vell::app
