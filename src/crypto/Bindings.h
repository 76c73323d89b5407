#pragma once

// Script rows of this folder's classes, one function per bind_<Class>.cpp; the shell calls them.

namespace vell::bind {

class Registry;

void BindInterpreter(Registry& reg);
void BindVision(Registry& reg);
void BindAssociation(Registry& reg);
void BindFerroxTools(Registry& reg);

}  // namespace vell::bind
