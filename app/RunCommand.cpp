// vell run APP: starts a game's application folder.
#include <memory>

#include "Commands.h"
#include "GameLaunch.h"

namespace vell::app {

Action AddRun(CLI::App& cli) {
    auto o = std::make_shared<LaunchOptions>();
    CLI::App* run = cli.add_subcommand("run", "Start a game from its application folder");
    run->add_flag("--watch", o->watch,
                  "Reload a saved module, component script or texture while the game runs, its state kept");
    AddLaunchOptions(*run, *o);
    run->add_flag("--strict", o->strict, "End the run with exit code 1 at the first script error nothing handled");
    o->window.showWhenDisplay = true;  // a game runner shows the game where it can
    return [o] { return LaunchGame(*o, "vell run"); };
}

}  // namespace vell::app
