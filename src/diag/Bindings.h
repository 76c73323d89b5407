#pragma once

// Script rows of this folder's classes, one function per bind_<Class>.cpp; the shell calls them.

namespace vell::bind {

class Registry;

void BindLogTools(Registry& reg);
void BindUserStatisticMgr(Registry& reg);

}  // namespace vell::bind
