#pragma once

// How the UI toolkit's values cross to scripts: any script value as an event's data, script
// functions as event handlers, and live nodes.

#include <any>
#include <memory>
#include <string>

#include "engine/ui/Events.h"
#include "engine/ui/Node.h"
#include "script/Binding.h"

namespace vell::ui {

// Any script value, nil as an empty std::any; tables, functions and host objects are held by
// reference, so the same value comes back.
struct AnyValue {
    std::any value;
};

// Pushes a value host code put into an event (a script value, a text, a number, a node...);
// values of other kinds read as nil.
int PushAny(lua_State* L, const std::any& value);

// A script function as an event handler, keyed by the function so adding it twice counts once.
struct ScriptHandler {
    const void* key = nullptr;
    engine::ui::EventHandler handler;
};

// A node that is there and not disposed.
struct LiveNode {
    std::shared_ptr<engine::ui::Node> node;
};

}  // namespace vell::ui

namespace vell::bind {

template <>
struct Stack<ui::AnyValue> {
    static constexpr bool kHostValue = false;
    using Holder = ui::AnyValue;
    static bool Fits(lua_State*, int) { return true; }
    static ui::AnyValue Get(lua_State* L, int i);
    static int Push(lua_State* L, const ui::AnyValue& v) { return ui::PushAny(L, v.value); }
    static std::string Name(const Registry&, Style) { return "any"; }
};

template <>
struct Stack<ui::ScriptHandler> {
    static constexpr bool kHostValue = false;
    using Holder = ui::ScriptHandler;
    static bool Fits(lua_State* L, int i) { return lua_type(L, i) == LUA_TFUNCTION; }
    static ui::ScriptHandler Get(lua_State* L, int i);
    static std::string Name(const Registry&, Style) { return "function"; }
};

template <>
struct Stack<ui::LiveNode> {
    static constexpr bool kHostValue = false;
    using Holder = ui::LiveNode;
    static bool Read(lua_State* L, int i, std::optional<ui::LiveNode>& out);
    static std::string Name(const Registry& r, Style) { return detail::ClassName(r, typeid(engine::ui::Node)); }
};

}  // namespace vell::bind
