#pragma once

// Script components. A LuaMono attaches one Lua script to a scene object: it loads the
// script into a unit of its own, publishes the unit's table as a script global, hands the
// script the scene objects wired to it, and calls the script's hooks from the component's
// lifecycle, each under its own switch. A TableMono gathers a named group of scene objects
// for a LuaMono; an Injection is one named scene-object reference.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Folders.h"
#include "engine/GameObject.h"
#include "script/Lua.h"
#include "script/LuaUnit.h"

namespace vell {

struct Injection {
    std::string name;  // names shorter than 3 characters are not given to the script
    engine::Ref<engine::GameObject> value;
};

class TableMono : public engine::Behaviour {
public:
    std::string tableName;
    std::vector<Injection> InjArray;
};

class LuaMono : public engine::Behaviour {
public:
    using Hook = ScriptHook;

    // Scene data.
    std::string sGlobalName;
    std::optional<engine::TextAsset> luaAsset;
    std::string sLaunchFuncName;
    bool bAwake = false;
    bool bStart = false;
    bool bDisable = false;
    std::vector<Injection> injectionArray;
    std::vector<engine::Ref<TableMono>> tableArray;
    bool bUpdateState = false;
    bool bFixedUpdateState = false;
    bool bLatedUpdateState = false;

    // Script-visible.
    void LoadLua(const std::string& filename, const std::string& fileContent);
    void Delete();
    const std::string& TheTableGlobalName() const { return sGlobalName; }

    // Host-side forwarders to the unit.
    bool SetLuaBFunc(const std::string& funcName, LuaUnit::ByteFunc func);
    bool SetLuaFunc(const std::string& funcName, LuaUnit::Func func);
    bool SetLuaAction(const std::string& funcName, LuaUnit::Action action);
    template <typename V>
    bool SetLuaVariable(const std::string& varName, const V& value) {
        return luaUnit ? luaUnit->SetLuaVariable(varName, value) : false;
    }
    template <typename V>
    void GetLuaVariable(const std::string& varName, V& value) const {
        value = V{};
        if (luaUnit) luaUnit->GetLuaVariable(varName, value);
    }
    bool ExcLuaAction(const std::string& funcName);
    bool ExcLuaAction(const std::string& funcName, const std::string& jsonParam);
    std::string ExcLuaFunc(const std::string& funcName, const std::string& jsonParam);
    // Looks the five hooks up in the unit (fallback included), as the load does: again after
    // the unit's functions were replaced.
    void FindHooks();

    LuaUnit* Table() const { return luaUnit.get(); }
    const Hook& LuaStart() const { return luaStart; }
    const Hook& LuaUpdate() const { return luaUpdate; }
    const Hook& LuaFixedUpdate() const { return luaFixedUpdate; }
    const Hook& LuaLatedFixedUpdate() const { return luaLatedFixedUpdate; }
    const Hook& LuaDisable() const { return luaDisable; }
    bool Loaded() const { return bLoadSuc; }

    // In the script's words: "in OnUpdate of Pulse", or the script's load.
    std::string HookWhere(const char* hook) const override;

protected:
    void Awake() override;
    void Start() override;
    void Update() override;
    void FixedUpdate() override;
    void LateUpdate() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    void LoadFromScene();
    void Load(const std::string& content);
    void DropHooks();

    bool bInit = false;
    bool bLoadSuc = false;
    std::shared_ptr<LuaUnit> luaUnit;
    Hook luaStart, luaUpdate, luaFixedUpdate, luaLatedFixedUpdate, luaDisable;
};

}  // namespace vell
