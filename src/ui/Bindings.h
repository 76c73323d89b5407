#pragma once

// Script rows of this folder's classes and of the engine's UI toolkit (UI.*), one function per
// bind_<Class>.cpp; the shell calls them.

namespace vell::bind {

class Registry;

void BindNode(Registry& reg);
void BindTextField(Registry& reg);
void BindStage(Registry& reg);
void BindEventContext(Registry& reg);
void BindDragGObjManager(Registry& reg);

}  // namespace vell::bind
