#pragma once

// The composition point: the one place that knows every folder. Lower layers offer hooks
// (the script environment's binding table, the launcher's start-up steps); Install() fills
// them. The program and the tests call it once before the shell starts.

#include <string>
#include <vector>

namespace vell::bind {
class Registry;
}

namespace vell::shell {

// Every class that scripts can reach, in one fixed order.
void RegisterAll(bind::Registry& reg);

// The descriptions of every class, member and script global (src/shell/api/descriptions.tsv), for
// the reference and the editor stubs. Returns a line for each row that names nothing bound.
std::vector<std::string> DescribeAll(bind::Registry& reg);

// Installs the hooks of every layer. Safe to call again.
void Install();

}  // namespace vell::shell
