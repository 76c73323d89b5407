/*
 * Converts between Lua values and what the UI toolkit stores in events. The Get functions wrap a
 * script value or function in a shared LuaRef; PushAny unwraps it again, or converts the native
 * kinds that host code stores. Handlers built here run through CallScript, which gives the script
 * its own copy of the context.
 */
#include "ui/ScriptValues.h"

#include <cstdint>

namespace vell::ui {

namespace {

using NodePtr = std::shared_ptr<engine::ui::Node>;
using ScriptRef = std::shared_ptr<const LuaRef>;

// The handler's context as a shared object, so a script may keep it; what the script decided
// goes back to the toolkit's context.
void CallScript(const LuaFunction<void(std::shared_ptr<engine::ui::EventContext>)>& fn,
                engine::ui::EventContext& ctx) {
    // The two flags are copied back once, after the call; changes to a kept copy later do not
    // reach the toolkit.
    auto held = std::make_shared<engine::ui::EventContext>(ctx);
    fn(held);
    if (held->isDefaultPrevented()) ctx.PreventDefault();
    if (held->propagationStopped()) ctx.StopPropagation();
}

}  // namespace

// Pushes exactly one value on each path. std::any_cast needs the exact stored type, so a const
// char* or an unsigned int ends up as nil.
int PushAny(lua_State* L, const std::any& v) {
    if (!v.has_value()) {
        lua_pushnil(L);
    } else if (const auto* ref = std::any_cast<ScriptRef>(&v)) {
        (*ref)->Push(L);
    } else if (const auto* node = std::any_cast<NodePtr>(&v)) {
        bind::Push(L, *node);
    } else if (const auto* s = std::any_cast<std::string>(&v)) {
        lua_pushlstring(L, s->data(), s->size());
    } else if (const auto* b = std::any_cast<bool>(&v)) {
        lua_pushboolean(L, *b ? 1 : 0);
    } else if (const auto* i = std::any_cast<int>(&v)) {
        lua_pushinteger(L, *i);
    } else if (const auto* l = std::any_cast<int64_t>(&v)) {
        lua_pushinteger(L, *l);
    } else if (const auto* d = std::any_cast<double>(&v)) {
        lua_pushnumber(L, *d);
    } else if (const auto* f = std::any_cast<float>(&v)) {
        lua_pushnumber(L, *f);
    } else {
        lua_pushnil(L);
    }
    return 1;
}

}  // namespace vell::ui

namespace vell::bind {

ui::AnyValue Stack<ui::AnyValue>::Get(lua_State* L, int i) {
    if (detail::IsNone(L, i)) return {};
    // The type stored must stay identical to ScriptRef, or PushAny would not recognise it.
    return {std::make_shared<const LuaRef>(L, i)};
}

// The function's address is the key, so a second ScriptHandler made from the same function can
// remove the first. The lambda holds the LuaRef along with it.
ui::ScriptHandler Stack<ui::ScriptHandler>::Get(lua_State* L, int i) {
    LuaFunction<void(std::shared_ptr<engine::ui::EventContext>)> fn(std::make_shared<const LuaRef>(L, i));
    return {lua_topointer(L, i), [fn](engine::ui::EventContext& ctx) { ui::CallScript(fn, ctx); }};
}

bool Stack<ui::LiveNode>::Read(lua_State* L, int i, std::optional<ui::LiveNode>& out) {
    if (detail::IsNone(L, i)) return false;
    std::optional<std::shared_ptr<engine::ui::Node>> node;
    if (!Stack<std::shared_ptr<engine::ui::Node>>::Read(L, i, node) || !*node || (*node)->isDisposed())
        return false;
    out.emplace(ui::LiveNode{std::move(*node)});
    return true;
}

}  // namespace vell::bind
