#pragma once

// The `vell` program's subcommands, and the one way every command is parsed and ends.
//
// Each Add* registers its subcommand with its options and returns the action that runs it; the
// action returns an ExitCode. CommandLine parses the arguments, answers help and version, and
// turns every usage error (an unknown command or option, a value a check refuses) into a message
// and kBadUsage, so a new command only declares its options and checks.

#include <CLI/CLI.hpp>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vell::app {

// What every command exits with.
enum ExitCode : int {
    kDone = 0,           // the work is done
    kFailed = 1,         // the game or the job failed
    kBadUsage = 2,       // bad usage or input: unknown command or option, a refused value, a missing folder
    kInterrupted = 130,  // stopped by Ctrl-C (SIGINT) or SIGTERM
};

using Action = std::function<int()>;

Action AddRun(CLI::App& cli);
Action AddReplay(CLI::App& cli);
Action AddPackLua(CLI::App& cli);
Action AddPack(CLI::App& cli);
Action AddServe(CLI::App& cli);          // in vell-serve
Action AddServeLauncher(CLI::App& cli);  // vell serve: runs vell-serve
Action AddApi(CLI::App& cli);
Action AddEcho(CLI::App& cli);
Action AddTest(CLI::App& cli);
Action AddBundle(CLI::App& cli);
Action AddNew(CLI::App& cli);

// Option checks with plain messages ("--frames: must be 1 or more, not 0").
CLI::Validator AtLeast(double min);
CLI::Validator MoreThan(double min);

class CommandLine {
public:
    explicit CommandLine(const std::string& description);

    void Add(Action (*adder)(CLI::App& cli));
    // `vell --version` prints `text`.
    void SetVersion(const std::string& text);
    // Adds `vell help [COMMAND]`: the command list, or one command's options; `vell help --man`
    // prints the same table as a manual page (the build installs it as vell.1).
    void AddHelpCommand();

    // Parses `args` (without the program's name) and runs the chosen command.
    int Run(std::vector<std::string> args);

private:
    CLI::App* Find(const std::string& name);
    int UsageError(const std::string& where, const std::string& message, const std::string& helpTopic);
    std::string ManPage();

    CLI::App cli_;
    std::map<CLI::App*, Action> actions_;
    bool helpCommand_ = false;
    std::string version_;
};

}  // namespace vell::app
