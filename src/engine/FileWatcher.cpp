#include "engine/FileWatcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "engine/Folders.h"
#include "engine/Log.h"
#include "engine/Loop.h"

namespace fs = std::filesystem;

namespace engine {

namespace {

// A write in place ends with a close; a save by rename ends with the move; a file made anew
// (deleted first, or linked) starts with the creation. Writes reset the quiet period.
constexpr uint32_t kMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_MODIFY;

std::unique_ptr<FileWatcher>& Started() {
    static std::unique_ptr<FileWatcher> watcher;
    return watcher;
}

double SteadyNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

fs::path Normal(const fs::path& file) {
    std::error_code ec;
    fs::path abs = fs::absolute(file, ec);
    return (ec ? file : abs).lexically_normal();
}

}  // namespace

FileWatcher* FileWatcher::Active() { return Started().get(); }

FileWatcher* FileWatcher::Start() {
    auto& w = Started();
    if (w) return w.get();
    auto made = std::make_unique<FileWatcher>();
    if (!made->ok()) return nullptr;
    w = std::move(made);
    Loop::Get().AddFrameStartService([] {
        if (FileWatcher* active = Active()) active->Poll();
    });
    return w.get();
}

void FileWatcher::Stop() { Started().reset(); }

FileWatcher::FileWatcher(double quietSeconds) : quiet_(quietSeconds) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) Log::Error(std::string("cannot watch files: inotify: ") + std::strerror(errno));
}

FileWatcher::~FileWatcher() {
    if (fd_ >= 0) close(fd_);
}

FileWatcher::File* FileWatcher::Find(const fs::path& file) {
    return const_cast<File*>(static_cast<const FileWatcher*>(this)->Find(file));
}

const FileWatcher::File* FileWatcher::Find(const fs::path& file) const {
    const fs::path n = Normal(file);
    const std::string folder = n.parent_path().string();
    for (const auto& [wd, f] : folders_) {
        if (f.path != folder) continue;
        auto it = f.files.find(n.filename().string());
        return it == f.files.end() ? nullptr : &it->second;
    }
    return nullptr;
}

bool FileWatcher::Watching(const fs::path& file) const { return Find(file) != nullptr; }

bool FileWatcher::Watch(const fs::path& file, Changed changed) {
    if (fd_ < 0) return false;
    const fs::path n = Normal(file);
    const std::string folder = n.parent_path().string();
    const int wd = inotify_add_watch(fd_, folder.c_str(), kMask);
    if (wd < 0) {
        Log::Warning("cannot watch " + folder + ": " + std::strerror(errno));
        return false;
    }
    // A second spelling of a folder already watched (a link) gets the same descriptor.
    Folder& f = folders_[wd];
    if (f.path.empty()) f.path = folder;
    File& entry = f.files[n.filename().string()];
    if (entry.path.empty()) entry.path = file.string();
    entry.callbacks.push_back(std::move(changed));
    return true;
}

void FileWatcher::ReadEvents(double now) {
    alignas(inotify_event) char buf[8192];
    for (;;) {
        const ssize_t n = read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // EAGAIN: nothing more queued
        for (ssize_t at = 0; at < n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            if (ev->mask & IN_Q_OVERFLOW) {
                // Events were lost: any watched file may have changed.
                for (auto& [wd, f] : folders_)
                    for (auto& [name, file] : f.files) file.pending = true, file.last = now;
                continue;
            }
            auto folder = folders_.find(ev->wd);
            if (folder == folders_.end()) continue;
            if (ev->mask & IN_IGNORED) {
                Log::Warning("no longer watching " + folder->second.path + ": the folder was removed or moved");
                folders_.erase(folder);
                continue;
            }
            if (ev->len == 0) continue;
            auto file = folder->second.files.find(ev->name);
            if (file == folder->second.files.end()) continue;
            file->second.pending = true;
            file->second.last = now;
        }
    }
}

void FileWatcher::Poll() { Poll(SteadyNow()); }

std::string ShownPath(const std::string& path) {
    const std::string& app = Application::dataPath();
    if (!app.empty() && path.size() > app.size() && path.compare(0, app.size(), app) == 0 && path[app.size()] == '/')
        return path.substr(app.size() + 1);
    return path;
}

void FileWatcher::Poll(double now) {
    if (fd_ < 0) return;
    ReadEvents(now);
    std::vector<std::pair<std::string, std::vector<Changed>>> due;
    for (auto& [wd, f] : folders_)
        for (auto& [name, file] : f.files)
            if (file.pending && now - file.last + 1e-9 >= quiet_) {
                file.pending = false;
                due.emplace_back(file.path, file.callbacks);
            }
    // Callbacks may watch more files: they run once the maps are left alone.
    for (const auto& [path, callbacks] : due)
        for (const Changed& changed : callbacks) {
            try {
                changed(path);
            } catch (const std::exception& e) {
                Log::Exception(e, "file watcher: " + path);
            }
        }
}

}  // namespace engine
