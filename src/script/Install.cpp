// Registry::Install: the class tables, object metatables and namespace tables in a state, and the
// metamethods scripts reach through them.
#include "script/Registry.h"

#include <string>
#include <vector>

#include "script/Callable.h"
#include "script/Lua.h"
#include "script/Stack.h"

namespace vell::bind {

namespace {

// Registry slot (light userdata key) of the installed Registry.
const char kRegistryKey = 0;

using detail::Raise;

// Text for a table key in a message.
const char* KeyText(lua_State* L, int index) {
    const int t = lua_type(L, index);
    if (t == LUA_TSTRING || t == LUA_TNUMBER) return lua_tostring(L, index);
    return luaL_typename(L, index);
}

int RaiseReadOnly(lua_State* L, const ClassInfo* c, int keyIndex) {
    lua_pushfstring(L, "%s.%s is read-only!", c->name.c_str(), KeyText(L, keyIndex));
    return kRaiseError;
}

int RaiseUnknown(lua_State* L, const ClassInfo* c, int keyIndex) {
    lua_pushfstring(L, "%s has no member '%s'!", c->name.c_str(), KeyText(L, keyIndex));
    return kRaiseError;
}

// __call of a class table: upvalue 1 is the ClassInfo.
int ConstructBody(lua_State* L) {
    const auto* c = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
    lua_remove(L, 1);
    if (c->constructor == nullptr) return Raise(L, c->noConstructor);
    return detail::Dispatch(L, *c->constructor);
}

int CallGetter(lua_State* L, const Member* m, int nargs) {
    const int r = m->getter->TryCall(L, nargs);
    return r == kNoFit ? Raise(L, m->badArguments) : r;
}

int CallSetter(lua_State* L, const Member* m, int nargs) {
    return m->setter->TryCall(L, nargs) == kNoFit ? Raise(L, m->badArguments) : 0;
}

// __index of a class with properties or fields: upvalues are the methods and the accessors.
int InstanceIndex(lua_State* L) {
    lua_settop(L, 2);
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL) return 1;
    lua_pop(L, 1);
    if (lua_rawget(L, lua_upvalueindex(2)) != LUA_TLIGHTUSERDATA) return 1;  // nil
    const auto* m = static_cast<const Member*>(lua_touserdata(L, -1));
    lua_settop(L, 1);
    return CallGetter(L, m, 1);
}

// __newindex of a host object: upvalues are the accessors, the methods and the ClassInfo.
int InstanceNewIndex(lua_State* L) {
    const auto* c = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(3)));
    lua_settop(L, 3);
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TLIGHTUSERDATA) {
        const auto* m = static_cast<const Member*>(lua_touserdata(L, -1));
        lua_pop(L, 1);
        if (m->setter == nullptr) return RaiseReadOnly(L, c, 2);
        lua_remove(L, 2);
        return CallSetter(L, m, 2);
    }
    lua_pop(L, 1);
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(2)) != LUA_TNIL) return RaiseReadOnly(L, c, 2);
    return RaiseUnknown(L, c, 2);
}

// __index of a class's members table: upvalue 1 holds the static accessors.
int StaticIndex(lua_State* L) {
    lua_settop(L, 2);
    if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TLIGHTUSERDATA) return 1;
    const auto* m = static_cast<const Member*>(lua_touserdata(L, -1));
    lua_settop(L, 0);
    return CallGetter(L, m, 0);
}

// __newindex of a class table: upvalues are the static accessors, the ClassInfo and the members
// table (static methods, constants, nested classes).
int StaticNewIndex(lua_State* L) {
    const auto* c = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(2)));
    lua_settop(L, 3);
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TLIGHTUSERDATA) {
        lua_pop(L, 1);
        lua_pushvalue(L, 2);
        if (lua_rawget(L, lua_upvalueindex(3)) != LUA_TNIL) return RaiseReadOnly(L, c, 2);
        return RaiseUnknown(L, c, 2);
    }
    const auto* m = static_cast<const Member*>(lua_touserdata(L, -1));
    if (m->setter == nullptr) return RaiseReadOnly(L, c, 2);
    lua_copy(L, 3, 1);
    lua_settop(L, 1);
    return CallSetter(L, m, 1);
}

bool Empty(lua_State* L, int table) {
    lua_pushnil(L);
    if (lua_next(L, table) == 0) return true;
    lua_pop(L, 2);
    return false;
}

// Builds the metatable of c's objects, c's class table and its members table; leaves the class
// table and then the members table on the stack.
//
// The class table stays empty, so that every write to it reaches __newindex: a write to a key
// the table held would succeed unseen. Its reads go to the members table, a plain table as the
// class's __index, so a static method or a constant costs one table lookup more than a raw
// field and no call; static accessors are the members table's own fallback.
void BuildClass(lua_State* L, const ClassInfo& c) {
    std::vector<const ClassInfo*> chain;
    for (const ClassInfo* p = &c; p != nullptr; p = p->base) chain.insert(chain.begin(), p);

    lua_newtable(L);
    const int methods = lua_gettop(L);
    lua_newtable(L);
    const int accessors = lua_gettop(L);
    lua_newtable(L);
    const int statics = lua_gettop(L);
    lua_newtable(L);
    const int members = lua_gettop(L);

    for (const ClassInfo* p : chain) {
        for (const auto& m : p->members) {
            switch (m->kind) {
                case MemberKind::Method:
                    detail::PushOverloads(L, *m);
                    lua_setfield(L, methods, m->name.c_str());
                    break;
                case MemberKind::Property:
                case MemberKind::Field:
                    lua_pushlightuserdata(L, m.get());
                    lua_setfield(L, accessors, m->name.c_str());
                    break;
                case MemberKind::StaticMethod:
                    detail::PushOverloads(L, *m);
                    lua_setfield(L, members, m->name.c_str());
                    break;
                case MemberKind::StaticProperty:
                case MemberKind::StaticField:
                    lua_pushlightuserdata(L, m.get());
                    lua_setfield(L, statics, m->name.c_str());
                    break;
                case MemberKind::Constant:
                    m->pushValue(L);
                    lua_setfield(L, members, m->name.c_str());
                    break;
                case MemberKind::Constructor:
                    break;  // not inherited
            }
        }
    }

    // Metatable of the objects. A class without accessors indexes its method table directly, so a
    // method call costs one table lookup; otherwise __index looks in the methods, then the accessors.
    lua_newtable(L);
    const int meta = lua_gettop(L);
    if (Empty(L, accessors)) {
        lua_pushvalue(L, methods);
    } else {
        lua_pushvalue(L, methods);
        lua_pushvalue(L, accessors);
        lua_pushcclosure(L, &HostFunction<InstanceIndex>, 2);
    }
    lua_setfield(L, meta, "__index");
    lua_pushvalue(L, accessors);
    lua_pushvalue(L, methods);
    lua_pushlightuserdata(L, const_cast<ClassInfo*>(&c));
    lua_pushcclosure(L, &HostFunction<InstanceNewIndex>, 3);
    lua_setfield(L, meta, "__newindex");
    detail::AdoptObjectMeta(L, c, meta);
    lua_pop(L, 1);

    if (!Empty(L, statics)) {
        lua_newtable(L);
        lua_pushvalue(L, statics);
        lua_pushcclosure(L, &HostFunction<StaticIndex>, 1);
        lua_setfield(L, -2, "__index");
        lua_setmetatable(L, members);
    }

    // The class table and its metatable: the members, construction, no writes but to setters.
    lua_newtable(L);
    const int table = lua_gettop(L);
    lua_newtable(L);
    const int classMeta = lua_gettop(L);
    lua_pushvalue(L, members);
    lua_setfield(L, classMeta, "__index");
    lua_pushvalue(L, statics);
    lua_pushlightuserdata(L, const_cast<ClassInfo*>(&c));
    lua_pushvalue(L, members);
    lua_pushcclosure(L, &HostFunction<StaticNewIndex>, 3);
    lua_setfield(L, classMeta, "__newindex");
    lua_pushlightuserdata(L, const_cast<ClassInfo*>(&c));
    lua_pushcclosure(L, &HostFunction<ConstructBody>, 1);
    lua_setfield(L, classMeta, "__call");
    detail::LockMetatable(L, classMeta);
    lua_setmetatable(L, table);

    // The class table takes the first slot, the members table the second.
    lua_replace(L, methods);
    lua_replace(L, methods + 1);
    lua_settop(L, methods + 1);
}

int InstallBody(lua_State* L) {
    const auto* reg = static_cast<const Registry*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    lua_pushlightuserdata(L, const_cast<Registry*>(reg));
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kRegistryKey);
    detail::InstallObjectCache(L);

    const auto classes = reg->Sorted();
    lua_newtable(L);  // 1: class tables by full name
    lua_newtable(L);  // 2: their members tables
    for (const ClassInfo* c : classes) {
        BuildClass(L, *c);
        lua_setfield(L, 2, c->name.c_str());
        lua_setfield(L, 1, c->name.c_str());
    }
    lua_pushglobaltable(L);  // 3
    for (const ClassInfo* c : classes) {
        const auto parts = detail::NameParts(c->name);
        lua_pushvalue(L, 3);
        std::string prefix;
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            prefix += (i == 0 ? "" : ".") + parts[i];
            // An outer class holds its nested classes among its members; other names are plain
            // namespace tables.
            if (lua_getfield(L, 2, prefix.c_str()) == LUA_TTABLE) {
                lua_replace(L, -2);
                continue;
            }
            lua_pop(L, 1);
            lua_pushlstring(L, parts[i].data(), parts[i].size());
            if (lua_rawget(L, -2) != LUA_TTABLE) {
                lua_pop(L, 1);
                lua_newtable(L);
                lua_pushlstring(L, parts[i].data(), parts[i].size());
                lua_pushvalue(L, -2);
                lua_rawset(L, -4);
            }
            lua_replace(L, -2);
        }
        lua_pushlstring(L, parts.back().data(), parts.back().size());
        lua_getfield(L, 1, c->name.c_str());
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
    return 0;
}

}  // namespace

const Registry* Registry::Of(lua_State* L) {
    const int t = lua_rawgetp(L, LUA_REGISTRYINDEX, &kRegistryKey);
    const auto* r = t == LUA_TLIGHTUSERDATA ? static_cast<const Registry*>(lua_touserdata(L, -1)) : nullptr;
    lua_pop(L, 1);
    return r;
}

void Registry::Install(lua_State* L) const {
    ResolveBases();
    // Everything made here lives as long as the state: a collection meanwhile would only walk it.
    const bool collecting = lua_gc(L, LUA_GCISRUNNING) != 0;
    if (collecting) lua_gc(L, LUA_GCSTOP);
    struct Restart {
        lua_State* L;
        bool on;
        ~Restart() {
            if (on) lua_gc(L, LUA_GCRESTART);
        }
    } restart{L, collecting};
    lua_pushcfunction(L, &HostFunction<InstallBody>);
    lua_pushlightuserdata(L, const_cast<Registry*>(this));
    PCall(L, 1, 0);
}

}  // namespace vell::bind
