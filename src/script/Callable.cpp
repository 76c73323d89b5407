// Host functions in a Lua state, and the choice among the overloads of one name.
#include "script/Callable.h"

#include <new>

namespace vell::bind {

namespace {

// Registry slot (light userdata key) of the metatable of the userdata that owns a pushed host
// function.
const char kHostFnMetaKey = 0;

struct HostFn {
    std::unique_ptr<Callable> fn;
    std::string badArguments;
};

// Closures of an overload set: upvalue 1 is the OverloadSet.
int OverloadsBody(lua_State* L) {
    return detail::Dispatch(L, *static_cast<const OverloadSet*>(lua_touserdata(L, lua_upvalueindex(1))));
}

int HostFnBody(lua_State* L) {
    const auto* h = static_cast<const HostFn*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (h->fn == nullptr) return detail::Raise(L, "attempt to call a released host function");
    const int r = h->fn->TryCall(L, lua_gettop(L));
    return r == kNoFit ? detail::Raise(L, h->badArguments) : r;
}

int HostFnGcBody(lua_State* L) {
    auto* h = static_cast<HostFn*>(lua_touserdata(L, 1));
    if (h != nullptr && h->fn != nullptr) {
        h->~HostFn();
        new (h) HostFn{};
    }
    return 0;
}

}  // namespace

namespace detail {

int Raise(lua_State* L, const std::string& text) {
    lua_pushlstring(L, text.data(), text.size());
    return kRaiseError;
}

int Dispatch(lua_State* L, const OverloadSet& set) {
    const int n = lua_gettop(L);
    for (const auto& o : set.overloads) {
        const int r = o->TryCall(L, n);
        if (r != kNoFit) return r;
    }
    return Raise(L, set.badArguments);
}

void PushOverloads(lua_State* L, const OverloadSet& set) {
    lua_CFunction direct = set.overloads.size() == 1 ? set.overloads.front()->Direct() : nullptr;
    lua_pushlightuserdata(L, const_cast<OverloadSet*>(&set));
    lua_pushcclosure(L, direct != nullptr ? direct : &HostFunction<OverloadsBody>, 1);
}

int RaiseNoFit(lua_State* L) {
    return Raise(L, static_cast<const OverloadSet*>(lua_touserdata(L, lua_upvalueindex(1)))->badArguments);
}

void PushCallable(lua_State* L, std::unique_ptr<Callable> callable, std::string what) {
    auto* h = new (lua_newuserdatauv(L, sizeof(HostFn), 0)) HostFn{};
    h->fn = std::move(callable);
    h->badArguments = "invalid arguments to " + what + "!";
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kHostFnMetaKey) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_createtable(L, 0, 2);
        lua_pushcfunction(L, &HostFunction<HostFnGcBody>);
        lua_setfield(L, -2, "__gc");
        LockMetatable(L, lua_gettop(L));
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &kHostFnMetaKey);
    }
    lua_setmetatable(L, -2);
    lua_pushcclosure(L, &HostFunction<HostFnBody>, 1);
}

}  // namespace detail

}  // namespace vell::bind
