#pragma once

// Script rows of this folder's classes, one function per bind_<Class>.cpp; the shell calls them.

namespace vell::bind {

class Registry;

void BindAppMgr(Registry& reg);
void BindApplication(Registry& reg);
void BindGameHelper(Registry& reg);
void BindLanguageManager(Registry& reg);
void BindToolBar(Registry& reg);
void BindGameTools(Registry& reg);

}  // namespace vell::bind
