// vell-serve: the development HTTP server that `vell serve` starts.
#include <string>
#include <vector>

#include "Commands.h"

int main(int argc, char** argv) {
    vell::app::CommandLine cli("vell serve: HTTP servers for development");
    cli.Add(vell::app::AddServe);
    std::vector<std::string> args = {"serve"};
    args.insert(args.end(), argv + 1, argv + argc);
    return cli.Run(std::move(args));
}
