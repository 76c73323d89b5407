// Script rows of UI.DragGObjManager.
#include <memory>

#include "script/Binding.h"
#include "ui/Bindings.h"
#include "ui/DragGObjManager.h"
#include "ui/ScriptValues.h"

namespace vell::bind {

using engine::ui::Node;

// Scripts normally share inst, but the constructor gives them a separate manager with its own
// agent and payload.
void BindDragGObjManager(Registry& reg) {
    auto cls = reg.Class<DragGObjManager>("UI.DragGObjManager");
    // Must be make_shared: StartDrag's listener takes weak_from_this, which would be empty for an
    // unshared manager, and the drag end would be ignored.
    cls.Constructor([] { return std::make_shared<DragGObjManager>(); });
    cls.StaticProperty("inst", [] { return NotNull{DragGObjManager::inst()}; });
    // A disposed agent reads as none here, even if a script still holds it.
    cls.Property("dragAgent", [](const DragGObjManager& m) { return m.dragAgent(); });
    cls.Property("dragging", [](const DragGObjManager& m) { return m.dragging(); });
    // A nil or disposed agent fits no overload, so nothing changes.
    cls.Method("StartDrag", {"source", "agent", "sourceData", "touchPointID"},
               [](DragGObjManager& m, std::shared_ptr<Node> source, ui::LiveNode agent, ui::AnyValue sourceData,
                  int32_t touchPointID) { m.StartDrag(source, agent.node, std::move(sourceData.value), touchPointID); });
    cls.Method("Cancel", [](DragGObjManager& m) { m.Cancel(); });
}

}  // namespace vell::bind
