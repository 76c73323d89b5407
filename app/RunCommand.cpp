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
    run->add_option("--record", o->record, "Record the session into FILE, for vell replay")->type_name("FILE");
    run->add_option("--record-cap", o->recordCapMiB, "The largest data folder a session file keeps, in MiB (default 64)")
        ->type_name("MIB")
        ->check(AtLeast(1));
    o->window.showWhenDisplay = true;  // a game runner shows the game where it can
    return [o] { return LaunchGame(*o, "vell run"); };
}

}  // namespace vell::app
