// Script rows of Vell.ToolBar: the scripts start the frame-rate overlay.
#include "core/ToolBar.h"
#include "core/Bindings.h"
#include "script/Binding.h"

namespace vell::bind {

void BindToolBar(Registry& reg) {
    auto cls = reg.Class<ToolBar>("Vell.ToolBar");
    cls.StaticMethod("RunToolBar", [] { ToolBar::RunToolBar(); });
}

}  // namespace vell::bind
