#pragma once

// Runs a shell command with the given bytes on its standard input and returns what it
// writes to standard output: for checking results against the system's own tools.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vell::test {

inline std::string RunCommand(const std::string& command, std::string_view input = {}) {
    std::random_device rd;
    const auto in = std::filesystem::temp_directory_path() / ("vell-cmd-" + std::to_string(rd()) + std::to_string(rd()));
    std::ofstream(in, std::ios::binary).write(input.data(), static_cast<std::streamsize>(input.size()));
    FILE* p = ::popen(("(" + command + ") < '" + in.string() + "'").c_str(), "r");
    if (p == nullptr) throw std::runtime_error("cannot run " + command);
    std::string out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int rc = ::pclose(p);
    std::filesystem::remove(in);
    if (rc != 0) throw std::runtime_error(command + " failed with status " + std::to_string(rc));
    return out;
}

inline std::string Hex(std::string_view bytes) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (unsigned char c : bytes) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

}  // namespace vell::test
