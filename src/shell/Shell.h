#pragma once

// The composition point: the one place that knows every folder. Lower layers offer hooks
// (the script environment's binding table, the launcher's start-up steps); Install() fills
// them. The program and the tests call it once before the shell starts.

namespace vell::bind {
class Registry;
}

namespace vell::shell {

// Every class that scripts can reach, in one fixed order.
void RegisterAll(bind::Registry& reg);

// Installs the hooks of every layer. Safe to call again.
void Install();

}  // namespace vell::shell
