/*
 * Lays out up to three copies of a release for a test: the packaged one under the streaming
 * folder, the local one under the data folder and the one served under /cdn. All use the same
 * names for revisions and manifests, and every manifest is computed from the file bytes given, so
 * digests and sizes agree with them. SetUp writes the server's address into the packaged
 * Definition file. A test fills the copies it needs, starts the work, drives frames with RunUntil
 * or RunFrames, and then checks the data folder and the collected log lines.
 */
#pragma once

// A fresh engine, application folder, application manager and content server for each test, with
// the engine log captured and the frame loop on the manual clock.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/AppMgr.h"
#include "engine/Log.h"
#include "engine/Loop.h"
#include "engine/Scene.h"
#include "script/LuaMgr.h"
#include "sdk/GameHelperBridge.h"
#include "support/TempApp.h"
#include "update/Manifest.h"
#include "update/UpdateServer.h"
#include "util/FileIO.h"

namespace vell::test {

// The name is relative to the Lua or Res folder and is used unchanged in the manifest, on disk and
// in the server path.
struct File {
    std::string name;
    std::string bytes;
};

class UpdateFixture : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Log::SetStderr(false);
        engine::Loop::Get().Reset();
        engine::Loop::Get().UseManualClock();
        engine::Scene::Clear();
        AppMgr::ResetForTests();
        LuaMgr::ResetForTests();
        GameHelperBridge::ResetForTests();
        // Subscribing after the resets keeps whatever they log out of `logs`. Both vectors grow
        // together, so index i means the same line in each.
        logId_ = engine::Log::Subscribe([this](const std::string& text, const std::string&, engine::LogType kind) {
            logs.push_back(text);
            kinds.push_back(kind);
        });
        hot = server.Base() + "/cdn";
        TempApp::Write(app.streaming() / "Definition", "sHotUrl:" + hot + "\r\n");
    }
    void TearDown() override {
        // The callback writes into this fixture's vectors, so it must be gone before they are
        // destroyed; going first also keeps the resets below out of the log.
        engine::Log::Unsubscribe(logId_);
        engine::Scene::Clear();
        engine::Loop::Get().Reset();
        AppMgr::ResetForTests();
        LuaMgr::ResetForTests();
    }

    // Writes one JSON record per line with name, MD5 and byte count, so a file holding "abc" is
    // listed with size 3. An empty list gives an empty manifest.
    static std::string ManifestOf(const std::vector<File>& files) {
        std::string text;
        for (auto& f : files)
            text += Structure::StreamingNMS(f.name, Md5Hex(f.bytes), static_cast<int64_t>(f.bytes.size()))
                        .ToJson() +
                    "\n";
        return text;
    }

    // The packaged copy: revisions, manifests and files.
    void Packaged(int src, int res, const std::vector<File>& lua, const std::vector<File>& resFiles = {}) {
        auto s = app.streaming();
        TempApp::Write(s / "src_revision", std::to_string(src));
        TempApp::Write(s / "res_revision", std::to_string(res));
        TempApp::Write(s / "src_versions_streaming", ManifestOf(lua));
        TempApp::Write(s / "res_versions_streaming", ManifestOf(resFiles));
        for (auto& f : lua) TempApp::Write(s / "Lua" / f.name, f.bytes);
        for (auto& f : resFiles) TempApp::Write(s / "Res" / f.name, f.bytes);
    }
    // A local copy as an earlier pass would have left it (revisions and manifests only).
    void Local(int src, int res, const std::vector<File>& lua, const std::vector<File>& resFiles = {}) {
        // The files themselves are not written, so a test that expects them in the data folder has
        // to add them.
        auto d = app.data();
        TempApp::Write(d / "src_revision", std::to_string(src));
        TempApp::Write(d / "res_revision", std::to_string(res));
        TempApp::Write(d / "src_versions_streaming", ManifestOf(lua));
        TempApp::Write(d / "res_versions_streaming", ManifestOf(resFiles));
    }
    // The server copy under /cdn.
    void Server(int src, int res, const std::vector<File>& lua, const std::vector<File>& resFiles = {}) {
        // Put replaces only the paths named here. After a second call, files of the first that are
        // not listed again are still served, though the new manifest no longer mentions them.
        server.Put("/cdn/src_revision", std::to_string(src));
        server.Put("/cdn/res_revision", std::to_string(res));
        server.Put("/cdn/src_versions_streaming", ManifestOf(lua));
        server.Put("/cdn/res_versions_streaming", ManifestOf(resFiles));
        for (auto& f : lua) server.Put("/cdn/Lua/" + f.name, f.bytes);
        for (auto& f : resFiles) server.Put("/cdn/Res/" + f.name, f.bytes);
    }

    // Runs manual-clock frames, with short sleeps so transfers move, until `done` holds.
    static bool RunUntil(const std::function<bool()>& done, int maxFrames = 4000) {
        // The condition is tested before each frame, so nothing runs if it already holds, and once
        // more after the last frame. With the default limit the sleeps alone add up to at least 2
        // seconds (4000 x 0.5 ms) before it gives up and returns false.
        for (int i = 0; i < maxFrames; ++i) {
            if (done()) return true;
            engine::Loop::Get().Frame();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return done();
    }
    // Used to give something unwanted, such as a retry or a late callback, the chance to happen
    // before a test checks that it did not.
    static void RunFrames(int n) {
        for (int i = 0; i < n; ++i) {
            engine::Loop::Get().Frame();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }

    // Compares the whole line; use LoggedPrefix when the end of a line varies.
    bool Logged(const std::string& text) const {
        for (auto& l : logs)
            if (l == text) return true;
        return false;
    }
    bool LoggedPrefix(const std::string& prefix) const {
        for (auto& l : logs)
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    }
    // The kind of every line that starts with `prefix`; at least one such line must exist.
    bool AllLoggedAs(const std::string& prefix, engine::LogType kind) const {
        // Without this flag, a log with no matching line would pass as if all its lines had the
        // right kind.
        bool any = false;
        for (size_t i = 0; i < logs.size(); ++i) {
            if (logs[i].rfind(prefix, 0) != 0) continue;
            if (kinds[i] != kind) return false;
            any = true;
        }
        return any;
    }
    std::optional<std::string> DataFile(const std::string& name) const {
        return ReadWholeFile(app.data() / name);
    }
    bool DataExists(const std::string& name) const { return std::filesystem::exists(app.data() / name); }

    UpdateServer server;
    TempApp app;
    std::string hot;
    std::vector<std::string> logs;
    std::vector<engine::LogType> kinds;  // of each line in `logs`

private:
    int logId_ = -1;
};

}  // namespace vell::test
