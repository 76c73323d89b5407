#pragma once

// A script unit: one script table whose missing names fall back to the globals, with
// host callbacks and values bound into it, through which host code and scripts call
// each other.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct lua_State;

namespace vell {

class LuaUnit {
public:
    using Action = std::function<void(const std::string&)>;
    using Func = std::function<std::string(const std::string&)>;
    // Bytes, or none (nil for the script).
    using ByteFunc = std::function<std::optional<std::vector<uint8_t>>(const std::string&)>;

    // A new unit with a new empty table of the script environment.
    static std::shared_ptr<LuaUnit> Builder();
    ~LuaUnit();
    LuaUnit(const LuaUnit&) = delete;
    LuaUnit& operator=(const LuaUnit&) = delete;

    // Makes the global table the fallback of the unit's table.
    void AddGlobal();
    bool HasTable() const { return tableRef_ >= 0 && !envAlive_.expired(); }
    // Pushes the unit's table (or nil after Dispose) onto the environment's stack.
    void PushTable(lua_State* L) const;

    bool SetLuaAction(const std::string& funcName, Action action);
    bool SetLuaFunc(const std::string& funcName, Func func);
    bool SetLuaBFunc(const std::string& funcName, ByteFunc func);

    bool SetLuaVariable(const std::string& varName, int32_t value);
    bool SetLuaVariable(const std::string& varName, float value);
    bool SetLuaVariable(const std::string& varName, const std::string& value);
    bool SetLuaVariable(const std::string& varName, const char* value) { return SetLuaVariable(varName, std::string(value)); }
    bool SetLuaVariable(const std::string& varName, int64_t value);
    bool SetLuaVariable(const std::string& varName, const std::map<std::string, std::string>& value);
    // Stores the value on top of the stack under `varName` (popping it); false without a table.
    bool SetLuaValueFromStack(const std::string& varName);

    void GetLuaVariable(const std::string& varName, int32_t& value) const;
    void GetLuaVariable(const std::string& varName, float& value) const;
    void GetLuaVariable(const std::string& varName, std::string& value) const;
    void GetLuaVariable(const std::string& varName, int64_t& value) const;

    // Errors raised by the script propagate as LuaError.
    bool ExcLuaAction(const std::string& funcName);
    bool ExcLuaAction(const std::string& funcName, const std::string& jsonParam);
    std::string ExcLuaFunc(const std::string& funcName, const std::string& jsonParam);
    // Pushes the function the name yields (fallback included); false (nothing pushed) when none.
    bool PushFunction(const std::string& funcName) const;

    void Dispose();

private:
    LuaUnit() = default;
    template <typename Fn>
    bool SetField(const std::string& name, Fn&& push);
    // Calls the function the name yields with `arg` (if any); stores a text result in `out`.
    bool CallByName(const std::string& funcName, const std::string* arg, std::string* out);

    lua_State* L_ = nullptr;
    std::weak_ptr<void> envAlive_;  // expires with the environment the table lives in
    int tableRef_ = -1;
    std::map<std::string, Action> dicLuaActions;
    std::map<std::string, Func> dicLuaFuncs;
    std::map<std::string, ByteFunc> dicLuaByteFuncs;
};

}  // namespace vell
