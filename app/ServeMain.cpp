// vell-serve: the development HTTP server that `vell serve` starts.
#include <algorithm>
#include <string>
#include <vector>

#include "Commands.h"

int main(int argc, char** argv) {
    CLI::App cli{"vell serve: a static HTTP server for development"};
    cli.require_subcommand(1);
    vell::app::Action serve = vell::app::AddServe(cli);
    std::vector<std::string> args = {"serve"};
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    std::reverse(args.begin(), args.end());  // CLI11 parses a vector from its back
    try {
        cli.parse(args);
    } catch (const CLI::ParseError& e) {
        return cli.exit(e);
    }
    return serve();
}
