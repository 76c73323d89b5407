// vell api: the script-visible API as a reference, or as annotation stubs for the Lua language server.
#include <fstream>
#include <iostream>
#include <memory>

#include "Commands.h"
#include "script/Binding.h"
#include "shell/Shell.h"

namespace vell::app {

namespace {
struct ApiOptions {
    bool luals = false;
    bool markdown = false;
    std::string output;
};

int Api(const ApiOptions& o) {
    bind::Registry registry;
    shell::RegisterAll(registry);
    shell::DescribeAll(registry);  // a row naming nothing bound fails the API test, not the command
    std::ofstream file;
    if (!o.output.empty()) {
        file.open(o.output, std::ios::binary);
        if (!file) {
            std::cerr << "vell api: cannot write " << o.output << "\n";
            return kFailed;
        }
    }
    std::ostream& out = o.output.empty() ? std::cout : file;
    if (o.luals)
        registry.WriteLuaLS(out);
    else if (o.markdown)
        registry.WriteMarkdown(out);
    else
        registry.WriteReference(out);
    return out ? kDone : kFailed;
}
}  // namespace

Action AddApi(CLI::App& cli) {
    auto o = std::make_shared<ApiOptions>();
    CLI::App* cmd = cli.add_subcommand("api", "Print the script-visible API");
    auto* luals =
        cmd->add_flag("--luals", o->luals, "Annotation stubs for the Lua language server (put them in the workspace library)");
    cmd->add_flag("--markdown", o->markdown, "The reference as a Markdown page (docs/api.md)")->excludes(luals);
    cmd->add_option("-o,--output", o->output, "Write to this file instead of standard output");
    return [o] { return Api(*o); };
}

}  // namespace vell::app
