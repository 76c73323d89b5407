#pragma once

// Registration of every class scripts can reach. Each class keeps its rows in a bind_<Class>.cpp
// beside its header; RegisterAll calls them in turn.

#include "script/Binding.h"

namespace vell::bind {

void BindAppMgr(Registry& reg);
void BindGameHelper(Registry& reg);
void BindLanguageManager(Registry& reg);
void BindLuaMgr(Registry& reg);
void BindLuaMono(Registry& reg);
void BindLogTools(Registry& reg);
void BindInterpreter(Registry& reg);
void BindHotUpdate(Registry& reg);
void BindNetWork(Registry& reg);

// Fills `reg` with every bound class.
void RegisterAll(Registry& reg);

}  // namespace vell::bind
