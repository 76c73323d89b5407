#pragma once

// Changes to files on disk, seen through inotify. A file counts as changed once it was written,
// created or renamed over and then stayed quiet for the quiet period: editors save in several
// steps. The watcher watches each file's folder and matches names, so a save that writes a new
// file and renames it over the old one is seen like a write in place.
//
// Nothing of it exists unless a run asks for it (vell run --watch): Start creates the one
// watcher and polls it at every frame start, on the main thread, without blocking.

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace engine {

class FileWatcher {
public:
    using Changed = std::function<void(const std::string& path)>;

    // The started watcher, or null when none was started.
    static FileWatcher* Active();
    // Starts the watcher (once) and polls it at every frame start; null (logged) when inotify
    // is not available.
    static FileWatcher* Start();
    // Drops the started watcher (tests).
    static void Stop();

    explicit FileWatcher(double quietSeconds = 0.1);
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;
    bool ok() const { return fd_ >= 0; }

    // Calls `changed` with `file` as given after each change of it. False (logged) when its
    // folder cannot be watched.
    bool Watch(const std::filesystem::path& file, Changed changed);
    bool Watching(const std::filesystem::path& file) const;

    // Takes what inotify has queued and calls back for the files quiet since the quiet period.
    void Poll();
    // The same at `now`, seconds on any steady clock (tests step it).
    void Poll(double now);

private:
    struct File {
        std::string path;
        std::vector<Changed> callbacks;
        bool pending = false;
        double last = 0;
    };
    struct Folder {
        std::string path;
        std::map<std::string, File> files;  // by name in the folder
    };
    File* Find(const std::filesystem::path& file);
    const File* Find(const std::filesystem::path& file) const;
    void ReadEvents(double now);

    int fd_ = -1;
    double quiet_;
    std::map<int, Folder> folders_;  // by watch descriptor
};

// A watched file as a game's developer names it: relative to the application folder when it lies
// there ("StreamingAssets/Lua/game/title.lua"), else the path itself.
std::string ShownPath(const std::string& path);

}  // namespace engine
