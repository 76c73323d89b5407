// vell serve: runs the development server, a program of its own (vell-serve beside vell),
// so that the HTTP library and its TLS and compression libraries are not loaded by every
// other command.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "Commands.h"

namespace vell::app {

Action AddServeLauncher(CLI::App& cli) {
    CLI::App* cmd = cli.add_subcommand("serve", "Serve a folder over HTTP for development (loopback by default)");
    cmd->prefix_command();
    cmd->set_help_flag();  // vell-serve prints the options
    return [cmd] {
        std::error_code ec;
        std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
        std::string server = (self.parent_path() / "vell-serve").string();
        std::vector<std::string> args = {server};
        for (const std::string& a : cmd->remaining()) args.push_back(a);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(server.c_str(), argv.data());
        std::cerr << "vell serve: cannot start " << server << ": " << std::strerror(errno) << "\n";
        return kFailed;
    };
}

}  // namespace vell::app
