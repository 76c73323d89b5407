#include "script/LuaUnit.h"

#include <lua.hpp>

#include "script/Binding.h"
#include "script/Lua.h"
#include "script/LuaMgr.h"

namespace vell {



std::shared_ptr<LuaUnit> LuaUnit::Builder() {
    std::shared_ptr<LuaUnit> unit(new LuaUnit());
    LuaMgr& mgr = LuaMgr::Inst();
    lua_State* L = mgr.luaEnv();
    unit->L_ = L;
    unit->envAlive_ = mgr.AliveToken();
    lua_newtable(L);
    unit->tableRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
    return unit;
}

LuaUnit::~LuaUnit() { Dispose(); }

void LuaUnit::PushTable(lua_State* L) const {
    if (tableRef_ >= 0)
        lua_rawgeti(L, LUA_REGISTRYINDEX, tableRef_);
    else
        lua_pushnil(L);
}

void LuaUnit::AddGlobal() {
    if (!HasTable()) return;
    lua_State* L = L_;
    PushTable(L);
    lua_newtable(L);
    lua_pushglobaltable(L);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
}

template <typename Fn>
bool LuaUnit::SetField(const std::string& name, Fn&& push) {
    if (!HasTable()) return false;
    lua_State* L = L_;
    PushTable(L);
    push(L);
    lua_setfield(L, -2, name.c_str());
    lua_pop(L, 1);
    return true;
}

bool LuaUnit::SetLuaAction(const std::string& funcName, Action action) {
    if (!action || !HasTable()) return false;
    SetField(funcName, [&](lua_State* L) { bind::PushFunction(L, action, funcName); });
    dicLuaActions[funcName] = std::move(action);
    return true;
}

bool LuaUnit::SetLuaFunc(const std::string& funcName, Func func) {
    if (!func || !HasTable()) return false;
    SetField(funcName, [&](lua_State* L) { bind::PushFunction(L, func, funcName); });
    dicLuaFuncs[funcName] = std::move(func);
    return true;
}

bool LuaUnit::SetLuaBFunc(const std::string& funcName, ByteFunc func) {
    if (!func || !HasTable()) return false;
    SetField(funcName, [&](lua_State* L) { bind::PushFunction(L, func, funcName); });
    dicLuaByteFuncs[funcName] = std::move(func);
    return true;
}

bool LuaUnit::SetLuaVariable(const std::string& varName, int32_t value) {
    return SetField(varName, [&](lua_State* L) { lua_pushinteger(L, value); });
}
bool LuaUnit::SetLuaVariable(const std::string& varName, float value) {
    return SetField(varName, [&](lua_State* L) { lua_pushnumber(L, value); });
}
bool LuaUnit::SetLuaVariable(const std::string& varName, const std::string& value) {
    return SetField(varName, [&](lua_State* L) { lua_pushlstring(L, value.data(), value.size()); });
}
bool LuaUnit::SetLuaVariable(const std::string& varName, int64_t value) {
    return SetField(varName, [&](lua_State* L) { lua_pushinteger(L, value); });
}
bool LuaUnit::SetLuaVariable(const std::string& varName, const std::map<std::string, std::string>& value) {
    // Scripts see a map as a table of its entries.
    return SetField(varName, [&](lua_State* L) {
        lua_createtable(L, 0, static_cast<int>(value.size()));
        for (auto& [k, v] : value) {
            lua_pushlstring(L, v.data(), v.size());
            lua_setfield(L, -2, k.c_str());
        }
    });
}

bool LuaUnit::SetLuaValueFromStack(const std::string& varName) {
    lua_State* L = L_;
    if (!HasTable()) {
        lua_pop(L, 1);
        return false;
    }
    PushTable(L);
    lua_insert(L, -2);
    lua_setfield(L, -2, varName.c_str());
    lua_pop(L, 1);
    return true;
}

namespace {
int GetFieldThunk(lua_State* L) {
    lua_gettable(L, 1);
    return 1;
}

// Reads t[k] without metamethods when that gives the full answer: the key is in the table,
// or the table's fallback is a plain table (the globals) that holds it or has no fallback of
// its own. Leaves the value on top and returns true; otherwise leaves nothing.
bool RawLookup(lua_State* L, int t, int k) {
    lua_pushvalue(L, k);
    if (lua_rawget(L, t) != LUA_TNIL) return true;
    lua_pop(L, 1);
    if (!lua_getmetatable(L, t)) {
        lua_pushnil(L);
        return true;
    }
    lua_pushliteral(L, "__index");
    if (lua_rawget(L, -2) != LUA_TTABLE) {
        lua_pop(L, 2);
        return false;
    }
    lua_pushvalue(L, k);
    if (lua_rawget(L, -2) != LUA_TNIL || !lua_getmetatable(L, -2)) {
        lua_replace(L, -3);  // the value replaces the metatable
        lua_pop(L, 1);
        return true;
    }
    lua_pop(L, 4);
    return false;
}

// Pushes unit[name] (fallback included) and returns its type; the caller pops it. A lookup
// that needs metamethods runs protected, since they may raise (LuaError).
int GetEntry(lua_State* L, const LuaUnit& u, const std::string& name) {
    u.PushTable(L);
    lua_pushlstring(L, name.data(), name.size());
    const int t = lua_gettop(L) - 1;
    if (RawLookup(L, t, t + 1)) {
        lua_replace(L, -3);
        lua_pop(L, 1);
        return lua_type(L, -1);
    }
    lua_pushcfunction(L, GetFieldThunk);
    lua_insert(L, -3);
    PCall(L, 2, 1);
    return lua_type(L, -1);
}
}  // namespace

void LuaUnit::GetLuaVariable(const std::string& varName, int32_t& value) const {
    value = 0;
    if (!HasTable()) return;
    lua_State* L = L_;
    GetEntry(L_, *this, varName);
    value = static_cast<int32_t>(lua_tointeger(L, -1));
    lua_pop(L, 1);
}
void LuaUnit::GetLuaVariable(const std::string& varName, float& value) const {
    value = 0;
    if (!HasTable()) return;
    lua_State* L = L_;
    GetEntry(L_, *this, varName);
    value = static_cast<float>(lua_tonumber(L, -1));
    lua_pop(L, 1);
}
void LuaUnit::GetLuaVariable(const std::string& varName, std::string& value) const {
    value.clear();
    if (!HasTable()) return;
    lua_State* L = L_;
    GetEntry(L_, *this, varName);
    if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
        size_t n = 0;
        const char* s = lua_tolstring(L, -1, &n);
        value.assign(s, n);
    }
    lua_pop(L, 1);
}
void LuaUnit::GetLuaVariable(const std::string& varName, int64_t& value) const {
    value = 0;
    if (!HasTable()) return;
    lua_State* L = L_;
    GetEntry(L_, *this, varName);
    value = static_cast<int64_t>(lua_tointeger(L, -1));
    lua_pop(L, 1);
}

bool LuaUnit::PushFunction(const std::string& funcName) const {
    if (!HasTable()) return false;
    lua_State* L = L_;
    if (GetEntry(L_, *this, funcName) != LUA_TFUNCTION) {
        lua_pop(L, 1);
        return false;
    }
    return true;
}

bool LuaUnit::CallByName(const std::string& funcName, const std::string* arg, std::string* out) {
    if (!HasTable()) return false;
    lua_State* L = L_;
    struct Restore {
        lua_State* L;
        int top;
        ~Restore() { lua_settop(L, top); }
    } restore{L, lua_gettop(L)};
    if (!lua_checkstack(L, 5)) throw LuaError("Lua stack overflow");
    const int handler = restore.top + 1;
    PushMessageHandlerUnchecked(L);
    // The unit's own function is the common case: one raw read. The table may stay below
    // the function, the call leaves it alone.
    lua_rawgeti(L, LUA_REGISTRYINDEX, tableRef_);
    // Through Lua's cache of recent C strings, unless the name holds a NUL.
    if (funcName.find('\0') == std::string::npos)
        lua_pushstring(L, funcName.c_str());
    else
        lua_pushlstring(L, funcName.data(), funcName.size());
    int type = lua_rawget(L, -2);
    if (type == LUA_TNIL) {
        lua_pop(L, 1);
        type = GetEntry(L, *this, funcName);
    }
    if (type != LUA_TFUNCTION) return false;
    if (arg) lua_pushlstring(L, arg->data(), arg->size());
    PCallAt(L, arg ? 1 : 0, out ? 1 : 0, handler);
    if (out && (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER)) {
        size_t n = 0;
        const char* s = lua_tolstring(L, -1, &n);
        out->assign(s, n);
    }
    return true;
}

bool LuaUnit::ExcLuaAction(const std::string& funcName) { return CallByName(funcName, nullptr, nullptr); }

bool LuaUnit::ExcLuaAction(const std::string& funcName, const std::string& jsonParam) {
    return CallByName(funcName, &jsonParam, nullptr);
}

std::string LuaUnit::ExcLuaFunc(const std::string& funcName, const std::string& jsonParam) {
    std::string out;
    CallByName(funcName, &jsonParam, &out);
    return out;
}

void LuaUnit::Dispose() {
    if (HasTable()) luaL_unref(L_, LUA_REGISTRYINDEX, tableRef_);
    tableRef_ = -1;
    dicLuaActions.clear();
    dicLuaFuncs.clear();
    dicLuaByteFuncs.clear();
}

}  // namespace vell
