#pragma once

// A throw-away application folder (Resources/, StreamingAssets/) with its own writable
// data and cache folders, configured as the engine's application for one test.

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <stdexcept>
#include <string_view>

#include "engine/Folders.h"

namespace vell::test {

class TempApp {
public:
    TempApp() {
        std::random_device rd;
        root_ = std::filesystem::temp_directory_path() / ("vell-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(root_ / "app/Resources");
        std::filesystem::create_directories(root_ / "app/StreamingAssets");
        engine::AppConfig cfg;
        cfg.appRoot = root_ / "app";
        cfg.identifier = "test";
        cfg.dataDir = root_ / "data";
        cfg.cacheDir = root_ / "cache";
        auto r = engine::Application::Configure(cfg);
        if (!r) throw std::runtime_error(r.error);
    }
    ~TempApp() {
        engine::Application::Reset();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    std::filesystem::path app() const { return root_ / "app"; }
    std::filesystem::path resources() const { return root_ / "app/Resources"; }
    std::filesystem::path streaming() const { return root_ / "app/StreamingAssets"; }
    std::filesystem::path data() const { return root_ / "data"; }
    std::filesystem::path root() const { return root_; }

    static void Write(const std::filesystem::path& p, std::string_view bytes) {
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

private:
    std::filesystem::path root_;
};

}  // namespace vell::test
