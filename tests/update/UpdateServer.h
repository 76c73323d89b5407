#pragma once

// A content server for the update tests: an in-process HTTP server on a loopback port of its own
// choosing, answering from an in-memory file table. Each path can be made to answer 404 or 500,
// to cut its body off after half of the announced length, to hold its answer until Release(), or
// to send the whole file whatever Range a request asks for. Requests are counted per path, and
// the Range header of each is kept (empty when it had none).

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/ServerThread.h"
#include "util/Digest.h"

namespace vell::test {

using vell::Md5Hex;

class UpdateServer {
public:
    enum class Mode { Normal, NotFound, ServerError, Reset, Hold, IgnoreRange };

    UpdateServer() {
        svr_.new_task_queue = [] { return new httplib::ThreadPool(24); };
        svr_.set_keep_alive_timeout(1);
        svr_.set_keep_alive_max_count(100000);
        svr_.set_tcp_nodelay(true);  // else each answer waits for a delayed ACK between headers and body
        svr_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { Answer(req, res); });
        thread_.Start(svr_);
    }
    ~UpdateServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_all();
        thread_.Stop();
    }

    std::string Base() const { return thread_.url(); }

    void Put(const std::string& path, std::string bytes) {
        std::lock_guard lock(mutex_);
        files_[path] = std::move(bytes);
    }
    void Remove(const std::string& path) {
        std::lock_guard lock(mutex_);
        files_.erase(path);
    }
    void SetMode(const std::string& path, Mode mode) {
        std::lock_guard lock(mutex_);
        modes_[path] = mode;
    }
    // Lets every held answer go (and answers of paths set to Hold later go at once).
    void Release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        cv_.notify_all();
    }
    int Count(const std::string& path) const {
        std::lock_guard lock(mutex_);
        auto it = counts_.find(path);
        return it == counts_.end() ? 0 : it->second;
    }
    int Held() const { return held_; }
    std::vector<std::string> Ranges(const std::string& path) const {
        std::lock_guard lock(mutex_);
        auto it = ranges_.find(path);
        return it == ranges_.end() ? std::vector<std::string>{} : it->second;
    }

private:
    void Answer(const httplib::Request& req, httplib::Response& res) {
        std::unique_lock lock(mutex_);
        ++counts_[req.path];
        ranges_[req.path].push_back(req.get_header_value("Range"));
        Mode mode = modes_.count(req.path) ? modes_[req.path] : Mode::Normal;
        if (mode == Mode::Hold) {
            ++held_;
            cv_.wait(lock, [this] { return released_ || stopping_; });
            --held_;
            mode = Mode::Normal;
        }
        auto it = files_.find(req.path);
        if (mode == Mode::NotFound || it == files_.end()) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        if (mode == Mode::ServerError) {
            res.status = 500;
            res.set_content("broken", "text/plain");
            return;
        }
        std::string body = it->second;
        lock.unlock();
        // Ranges are answered here ("bytes=N-", what a resumed download asks for), not by the
        // library, which is left none to apply.
        const std::string range = req.get_header_value("Range");
        const_cast<httplib::Request&>(req).ranges.clear();
        if (mode != Mode::IgnoreRange && range.rfind("bytes=", 0) == 0 && range.back() == '-') {
            const size_t from = std::stoul(range.substr(6));
            if (from >= body.size()) {
                res.status = 416;
                return;
            }
            res.status = 206;
            res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1) +
                                                "/" + std::to_string(body.size()));
            body = body.substr(from);
        }
        if (mode == Mode::Reset) {
            // Announces the whole length, sends half, then drops the connection.
            res.set_content_provider(body.size(), "application/octet-stream",
                                     [body](size_t, size_t, httplib::DataSink& sink) {
                                         sink.write(body.data(), body.size() / 2);
                                         return false;
                                     });
            return;
        }
        res.set_content(body, "application/octet-stream");
    }

    httplib::Server svr_;
    ServerThread thread_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::map<std::string, std::string> files_;
    std::map<std::string, Mode> modes_;
    std::map<std::string, int> counts_;
    std::map<std::string, std::vector<std::string>> ranges_;
    std::atomic<int> held_{0};
    bool released_ = false;
    bool stopping_ = false;
};

}  // namespace vell::test
