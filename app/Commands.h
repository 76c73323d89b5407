#pragma once

// The `vell` program's subcommands; each registers its options and returns its exit code.

#include <CLI/CLI.hpp>

#include <functional>

namespace vell::app {

using Action = std::function<int()>;

Action AddRun(CLI::App& cli);
Action AddPackLua(CLI::App& cli);
Action AddPack(CLI::App& cli);
Action AddServe(CLI::App& cli);          // in vell-serve
Action AddServeLauncher(CLI::App& cli);  // vell serve: runs vell-serve
Action AddApi(CLI::App& cli);
Action AddEcho(CLI::App& cli);

}  // namespace vell::app
