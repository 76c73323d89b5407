// Script rows of the stage and of the scripted input: UI.Stage, UI.ScriptedInput.
#include <memory>
#include <tuple>

#include "engine/ui/Stage.h"
#include "script/Binding.h"
#include "ui/Bindings.h"

namespace vell::bind {

using engine::ui::ScriptedInput;
using engine::ui::Stage;
using engine::ui::TouchPhase;

// Registers the stage, which scripts reach through inst and cannot construct, and the input source
// they can build, fill with touches and hand to it.
void BindStage(Registry& reg) {
    auto stage = reg.Class<Stage>("UI.Stage");
    // The return type is spelled out because a plain lambda would deduce Stage by value and try to
    // copy it.
    stage.StaticProperty("inst", []() -> Stage& { return Stage::Inst(); });
    stage.Property("width", [](const Stage& s) { return s.width(); });
    stage.Property("height", [](const Stage& s) { return s.height(); });
    stage.Property("touchCount", [](const Stage& s) { return s.touchCount(); });
    stage.Method("GetTouchPosition", {"touchId"}, [](const Stage& s, int32_t touchId) {
        const auto p = s.GetTouchPosition(touchId);
        return std::tuple(p.x, p.y);
    });
    stage.Method("IsTouchDown", {"touchId"}, [](const Stage& s, int32_t touchId) { return s.IsTouchDown(touchId); });
    // The stage receives a shared pointer, while RemoveInput goes by address, so a script must
    // keep the object it added in order to remove it.
    stage.Method("AddInput", {"input"},
                 [](Stage& s, std::shared_ptr<ScriptedInput> input) { s.AddInput(std::move(input)); });
    stage.Method("RemoveInput", {"input"}, [](Stage& s, const ScriptedInput& input) { s.RemoveInput(&input); });

    auto input = reg.Class<ScriptedInput>("UI.ScriptedInput");
    input.Constructor([] { return std::make_shared<ScriptedInput>(); });
    // Widened to a signed 64-bit integer for Lua.
    input.Property("pending", [](const ScriptedInput& in) { return static_cast<int64_t>(in.pending()); });
    // Each call adds one step. A swipe with touch 0 is Begin(0, 10, 10), Move(0, 50, 10), End(0,
    // 50, 10): three steps in call order.
    input.Method("Begin", {"touchId", "x", "y"},
                 [](ScriptedInput& in, int32_t id, float x, float y) { in.Add(TouchPhase::Begin, id, x, y); });
    input.Method("Move", {"touchId", "x", "y"},
                 [](ScriptedInput& in, int32_t id, float x, float y) { in.Add(TouchPhase::Move, id, x, y); });
    input.Method("End", {"touchId", "x", "y"},
                 [](ScriptedInput& in, int32_t id, float x, float y) { in.Add(TouchPhase::End, id, x, y); });
    // A cancelled touch has no position to give, so zeros fill the coordinates.
    input.Method("Cancel", {"touchId"}, [](ScriptedInput& in, int32_t id) { in.Add(TouchPhase::Cancel, id, 0, 0); });
}

}  // namespace vell::bind
