#pragma once

// Script rows of this folder's classes, one function per bind_<Class>.cpp; the shell calls them.

namespace vell::bind {

class Registry;

void BindTools(Registry& reg);
void BindEncoding(Registry& reg);

}  // namespace vell::bind
