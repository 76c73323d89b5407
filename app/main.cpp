// vell: the command-line program of the Vell client shell.
#include <iostream>
#include <map>

#include "Commands.h"
#include "shell/Shell.h"

int main(int argc, char** argv) {
    vell::shell::Install();
    CLI::App cli{"Vell: the client shell for Lua-scripted games"};
    cli.require_subcommand(1);
    std::map<CLI::App*, vell::app::Action> actions;
    auto add = [&](vell::app::Action (*adder)(CLI::App&)) {
        size_t before = cli.get_subcommands({}).size();
        vell::app::Action a = adder(cli);
        actions[cli.get_subcommands({})[before]] = std::move(a);
    };
    add(vell::app::AddRun);
    add(vell::app::AddPackLua);
    add(vell::app::AddPack);
    add(vell::app::AddServeLauncher);
    add(vell::app::AddApi);
    add(vell::app::AddEcho);
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return cli.exit(e);
    }
    for (auto& [sub, action] : actions)
        if (sub->parsed()) return action();
    return 2;
}
