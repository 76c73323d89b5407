// Script rows of what event handlers receive: UI.EventContext.
#include <string>

#include "engine/ui/Events.h"
#include "script/Binding.h"
#include "ui/Bindings.h"
#include "ui/ScriptValues.h"

namespace vell::bind {

using engine::ui::EventContext;

// The properties have no setters, so a handler answers through the two methods at the end. They
// act on the copy that CallScript made, which passes both flags on to the toolkit when the handler
// returns.
void BindEventContext(Registry& reg) {
    auto ctx = reg.Class<EventContext>("UI.EventContext");
    ctx.Property("type", [](const EventContext& c) { return c.type; });
    ctx.Property("sender", [](const EventContext& c) { return c.sender; });
    ctx.Property("initiator", [](const EventContext& c) { return c.initiator; });
    // Wrapped so that PushAny converts it: a table given to DispatchEvent comes back as the same
    // table, not a copy.
    ctx.Property("data", [](const EventContext& c) { return ui::AnyValue{c.data}; });
    ctx.Property("touchId", [](const EventContext& c) { return c.touchId; });
    ctx.Property("x", [](const EventContext& c) { return c.position.x; });
    ctx.Property("y", [](const EventContext& c) { return c.position.y; });
    ctx.Property("isDefaultPrevented", [](const EventContext& c) { return c.isDefaultPrevented(); });
    ctx.Method("PreventDefault", [](EventContext& c) { c.PreventDefault(); });
    ctx.Method("StopPropagation", [](EventContext& c) { c.StopPropagation(); });
}

}  // namespace vell::bind
