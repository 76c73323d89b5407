#pragma once

// Bundle files for tests, written with the engine's own writer.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/BundleFile.h"

namespace vell::test {

inline void WriteBundle(const std::filesystem::path& file, const std::string& name,
                        std::vector<engine::BundleEntry> entries) {
    std::filesystem::create_directories(file.parent_path());
    std::string error;
    if (!engine::WriteBundleFile(file, name, entries, error)) throw std::runtime_error(error);
}

// The manifest text of a main bundle: {name, complete dependency list} in order.
inline std::string ManifestJson(const std::vector<std::pair<std::string, std::vector<std::string>>>& bundles) {
    std::string out = "[";
    for (size_t i = 0; i < bundles.size(); ++i) {
        out += (i ? "," : "") + std::string("{\"name\":\"") + bundles[i].first + "\",\"dependencies\":[";
        for (size_t k = 0; k < bundles[i].second.size(); ++k)
            out += (k ? "," : "") + std::string("\"") + bundles[i].second[k] + "\"";
        out += "]}";
    }
    return out + "]";
}

}  // namespace vell::test
