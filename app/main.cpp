// vell: the command-line program of the Vell client shell.
#include <string>
#include <vector>

#include "Commands.h"
#include "shell/Shell.h"

int main(int argc, char** argv) {
    vell::shell::Install();
    vell::app::CommandLine cli("Vell: the client shell for Lua-scripted games");
    cli.SetVersion("vell " VELL_VERSION);
    cli.Add(vell::app::AddNew);
    cli.Add(vell::app::AddRun);
    cli.Add(vell::app::AddReplay);
    cli.Add(vell::app::AddTest);
    cli.Add(vell::app::AddPackLua);
    cli.Add(vell::app::AddPack);
    cli.Add(vell::app::AddServeLauncher);
    cli.Add(vell::app::AddApi);
    cli.Add(vell::app::AddEcho);
    cli.Add(vell::app::AddBundle);
    cli.AddHelpCommand();
    return cli.Run(std::vector<std::string>(argv + 1, argv + argc));
}
