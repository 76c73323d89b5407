#include "script/LuaMono.h"

#include <lua.hpp>

#include <map>
#include <string_view>
#include <utility>

#include "engine/Log.h"
#include "engine/Text.h"
#include "script/Binding.h"
#include "script/Lua.h"
#include "script/LuaMgr.h"

namespace vell {

namespace {

// Builds a table of the usable injections on top of the stack: a later name replaces an earlier
// one. `self` goes in first as "this", so an injection of that name replaces it.
void PushInjections(lua_State* L, const std::vector<Injection>& injections, engine::GameObject* self = nullptr) {
    lua_newtable(L);
    if (self) {
        bind::Push(L, self);
        lua_setfield(L, -2, "this");
    }
    for (const Injection& inj : injections) {
        if (engine::Utf16Length(inj.name, engine::Utf8Malformed::TrustLeadByte) < 3) continue;
        engine::GameObject* obj = inj.value.Get();
        if (!obj) continue;
        bind::Push(L, obj);
        lua_setfield(L, -2, inj.name.c_str());
    }
}

// Components running the same script compile it once: later ones load its compiled form, which
// skips the parser and gives the same functions with the same debug information (line numbers,
// the chunk's name). The text is kept beside it, so a changed script is compiled again.
struct CompiledScript {
    std::string text;
    std::string binary;
};

std::map<std::string, CompiledScript, std::less<>>& CompiledScripts() {
    static auto* scripts = new std::map<std::string, CompiledScript, std::less<>>();
    return *scripts;
}

// Runs the script with the table on top of the stack as its environment.
void RunScript(lua_State* L, const std::string& text, const std::string& chunkName) {
    auto& scripts = CompiledScripts();
    auto it = scripts.find(chunkName);
    if (it != scripts.end() && it->second.text == text) {
        const std::string& binary = it->second.binary;
        if (luaL_loadbufferx(L, binary.data(), binary.size(), ("@" + chunkName).c_str(), "b") != LUA_OK)
            throw LuaError(lua_tostring(L, -1));
        lua_pushvalue(L, -2);
        if (lua_setupvalue(L, -2, 1) == nullptr) lua_pop(L, 1);  // the chunk's _ENV
    } else {
        LoadChunk(L, text, chunkName, -1);
        std::string binary;
        lua_dump(
            L,
            [](lua_State*, const void* p, size_t n, void* out) {
                static_cast<std::string*>(out)->append(static_cast<const char*>(p), n);
                return 0;
            },
            &binary, 0);
        scripts[chunkName] = CompiledScript{text, std::move(binary)};
    }
    PCall(L, 0, 0);
}

LuaMono::Hook FindHook(lua_State* L, LuaUnit& unit, const char* name) {
    if (!unit.PushFunction(name)) return {};
    LuaMono::Hook hook(L, -1);
    lua_pop(L, 1);
    return hook;
}

}  // namespace

void LuaMono::Awake() {
    if (bAwake) LoadFromScene();
}

void LuaMono::Start() {
    if (bStart) LoadFromScene();
    if (luaStart) luaStart();
}

void LuaMono::Update() {
    if (bUpdateState && luaUpdate) luaUpdate();
}

void LuaMono::FixedUpdate() {
    if (bFixedUpdateState && luaFixedUpdate) luaFixedUpdate();
}

void LuaMono::LateUpdate() {
    if (bLatedUpdateState && luaLatedFixedUpdate) luaLatedFixedUpdate();
}

void LuaMono::OnDisable() {
    if (bDisable && luaDisable) luaDisable();
}

void LuaMono::OnDestroy() {
    engine::Log::Info("销毁了这个 LuaMono");
    if (luaUnit) luaUnit->Dispose();
    luaUnit.reset();
    DropHooks();
}

void LuaMono::DropHooks() {
    for (Hook* hook : {&luaStart, &luaUpdate, &luaFixedUpdate, &luaLatedFixedUpdate, &luaDisable}) *hook = Hook();
}

void LuaMono::FindHooks() {
    if (!luaUnit) return;
    lua_State* L = LuaMgr::Inst().luaEnv();
    luaStart = FindHook(L, *luaUnit, "OnStart");
    luaUpdate = FindHook(L, *luaUnit, "OnUpdate");
    luaFixedUpdate = FindHook(L, *luaUnit, "OnFixedUpdate");
    luaLatedFixedUpdate = FindHook(L, *luaUnit, "OnLatedUpdate");
    luaDisable = FindHook(L, *luaUnit, "OnDisable");
    // Passes without a script hook have nothing to call, whatever the switches say.
    SetFrameHooks((luaFixedUpdate ? kFixedUpdate : 0) | (luaUpdate ? kUpdate : 0) |
                  (luaLatedFixedUpdate ? kLateUpdate : 0));
}

void LuaMono::LoadFromScene() {
    sGlobalName = luaAsset ? luaAsset->name : std::string();
    Load(luaAsset ? luaAsset->text : std::string());
}

void LuaMono::LoadLua(const std::string& filename, const std::string& fileContent) {
    sGlobalName = filename;
    if (!bLoadSuc) Load(fileContent);
}

void LuaMono::Load(const std::string& content) {
    // 1.
    if (content.empty() || sGlobalName.empty() || bInit) return;
    // 2-3.
    bInit = true;
    luaUnit = LuaUnit::Builder();
    luaUnit->AddGlobal();
    lua_State* L = LuaMgr::Inst().luaEnv();
    // 4. "this": the component.
    bind::Push(L, this);
    luaUnit->SetLuaValueFromStack("this");
    // 5-6. "self": the injected scene objects.
    PushInjections(L, injectionArray);
    luaUnit->SetLuaValueFromStack("self");
    // 7. One table per usable TableMono.
    for (const auto& ref : tableArray) {
        TableMono* t = ref.Get();
        if (!t || t->tableName.empty() || t->InjArray.empty()) continue;
        PushInjections(L, t->InjArray, t->gameObject());
        luaUnit->SetLuaValueFromStack(t->tableName);
    }
    // 8. The global of the unit's table.
    luaUnit->PushTable(L);
    lua_pushvalue(L, -1);
    lua_setglobal(L, sGlobalName.c_str());
    // 9. Run the script in the unit's table; errors propagate to whoever started the load.
    struct Pop {
        lua_State* L;
        ~Pop() { lua_pop(L, 1); }
    } pop{L};
    RunScript(L, content, sGlobalName + ".lua");
    // 10.
    FindHooks();
    // 11-12.
    bLoadSuc = true;
    if (!engine::IsBlank(sLaunchFuncName)) luaUnit->ExcLuaAction(sLaunchFuncName);
}

std::string LuaMono::HookWhere(const char* hook) const {
    const std::string_view h = hook;
    const std::string of = gameObject() ? " of " + gameObject()->name() : std::string();
    if (!bLoadSuc && (h == "Awake" || h == "Start")) return "in the script " + sGlobalName + ".lua" + of;
    for (auto [engineHook, scriptHook] : {std::pair{"Start", "OnStart"}, std::pair{"Update", "OnUpdate"},
                                          std::pair{"FixedUpdate", "OnFixedUpdate"},
                                          std::pair{"LateUpdate", "OnLatedUpdate"}}) {
        if (h == engineHook) return std::string("in ") + scriptHook + of;
    }
    return Behaviour::HookWhere(hook);
}

void LuaMono::Delete() { engine::GameObject::Destroy(gameObject(), 0.5); }

bool LuaMono::SetLuaBFunc(const std::string& funcName, LuaUnit::ByteFunc func) {
    return func && luaUnit ? luaUnit->SetLuaBFunc(funcName, std::move(func)) : false;
}
bool LuaMono::SetLuaFunc(const std::string& funcName, LuaUnit::Func func) {
    return func && luaUnit ? luaUnit->SetLuaFunc(funcName, std::move(func)) : false;
}
bool LuaMono::SetLuaAction(const std::string& funcName, LuaUnit::Action action) {
    return action && luaUnit ? luaUnit->SetLuaAction(funcName, std::move(action)) : false;
}
bool LuaMono::ExcLuaAction(const std::string& funcName) { return luaUnit ? luaUnit->ExcLuaAction(funcName) : false; }
bool LuaMono::ExcLuaAction(const std::string& funcName, const std::string& jsonParam) {
    return luaUnit ? luaUnit->ExcLuaAction(funcName, jsonParam) : false;
}
std::string LuaMono::ExcLuaFunc(const std::string& funcName, const std::string& jsonParam) {
    return luaUnit ? luaUnit->ExcLuaFunc(funcName, jsonParam) : std::string();
}

}  // namespace vell
