#include "script/LuaMgr.h"

#include <lua.hpp>

#include <stdexcept>

#include "core/AppMgr.h"
#include "crypto/Interpreter.h"
#include "engine/Log.h"
#include "script/BindAll.h"
#include "script/Binding.h"
#include "script/Lua.h"
#include "sdk/GameHelperBridge.h"
#include "util/FileIO.h"

namespace vell {

namespace {

std::unique_ptr<LuaMgr>& Instance() {
    static std::unique_ptr<LuaMgr> inst;
    return inst;
}

void LogLuaLine(std::string_view line) noexcept {
    try {
        engine::Log::Info(std::string(line));
    } catch (...) {
    }
}

// print goes to the engine log, like every other message of the game.
int LuaPrint(lua_State* L) {
    int n = lua_gettop(L);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (int i = 1; i <= n; ++i) {
        luaL_tolstring(L, i, nullptr);
        luaL_addvalue(&b);
        if (i < n) luaL_addchar(&b, '\t');
    }
    luaL_pushresult(&b);
    size_t len = 0;
    const char* s = lua_tolstring(L, -1, &len);
    LogLuaLine(std::string_view(s, len));
    return 0;
}

// The searcher placed before the runtime's own: asks the custom loaders in order and
// compiles the first bytes returned (text chunks only).
constexpr const char* kSearcher = R"(
local loaders = ...
return function(name)
    for i = 1, #loaders do
        local bytes = loaders[i](name)
        if bytes ~= nil then
            local chunkname = "@" .. name:gsub("%.", "/") .. ".lua"
            local f, err = load(bytes, chunkname, "t")
            if not f then error(err, 0) end
            return f, chunkname
        end
    end
    return "\n\tno custom loader found '" .. name .. "'"
end
)";

int DefaultLoaderThunk(lua_State* L);

}  // namespace

LuaMgr& LuaMgr::Inst() {
    auto& inst = Instance();
    if (!inst) inst.reset(new LuaMgr());
    return *inst;
}

bool LuaMgr::Exists() { return Instance() != nullptr; }

void LuaMgr::ResetForTests() { Instance().reset(); }

LuaMgr::LuaMgr() {
    rootEnv_ = luaL_newstate();
    if (!rootEnv_) throw std::runtime_error("cannot create the script environment");
    lua_State* L = rootEnv_;
    luaL_openlibs(L);
    lua_pushcfunction(L, LuaPrint);
    lua_setglobal(L, "print");

    lua_newtable(L);
    loadersRef_ = luaL_ref(L, LUA_REGISTRYINDEX);

    // package.searchers: the custom searcher goes first.
    if (luaL_loadbuffer(L, kSearcher, std::char_traits<char>::length(kSearcher), "=searcher") != LUA_OK)
        throw std::runtime_error(lua_tostring(L, -1));
    PushLoaderList();
    PCall(L, 1, 1);
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "searchers");
    lua_getglobal(L, "table");
    lua_getfield(L, -1, "insert");
    lua_pushvalue(L, -3);      // searchers
    lua_pushinteger(L, 1);
    lua_pushvalue(L, -7);      // the searcher
    PCall(L, 3, 0);
    lua_pop(L, 4);

    bind::Registry registry;
    bind::RegisterAll(registry);
    registry.Install(L);
}

LuaMgr::~LuaMgr() {
    if (unit_) unit_->Dispose();
    unit_.reset();
    lua_State* L = rootEnv_;
    rootEnv_ = nullptr;
    Instance().release();  // units disposed from here on find no environment
    lua_close(L);
}

void LuaMgr::PushLoaderList() { lua_rawgeti(rootEnv_, LUA_REGISTRYINDEX, loadersRef_); }

int LuaMgr::PathCount() const {
    lua_rawgeti(rootEnv_, LUA_REGISTRYINDEX, loadersRef_);
    int n = static_cast<int>(lua_rawlen(rootEnv_, -1));
    lua_pop(rootEnv_, 1);
    return n;
}

void LuaMgr::DefalutLoader() {
    lua_pushcfunction(rootEnv_, DefaultLoaderThunk);
    SetPath(-1);
    lua_pop(rootEnv_, 1);
}

void LuaMgr::SetPath(int stackIndex) { InsertPath(PathCount(), stackIndex); }

void LuaMgr::InsertPath(int index, int stackIndex) {
    lua_State* L = rootEnv_;
    int n = PathCount();
    if (index < 0 || index > n) throw std::out_of_range("InsertPath: index " + std::to_string(index) + " is outside the loader list");
    int abs = lua_absindex(L, stackIndex);
    PushLoaderList();
    for (int i = n; i > index; --i) {
        lua_rawgeti(L, -1, i);
        lua_rawseti(L, -2, i + 1);
    }
    lua_pushvalue(L, abs);
    lua_rawseti(L, -2, index + 1);
    lua_pop(L, 1);
}

void LuaMgr::DelPath(int stackIndex) {
    lua_State* L = rootEnv_;
    int abs = lua_absindex(L, stackIndex);
    int n = PathCount();
    PushLoaderList();
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, -1, i);
        bool same = lua_rawequal(L, -1, abs);
        lua_pop(L, 1);
        if (!same) continue;
        for (int j = i; j < n; ++j) {
            lua_rawgeti(L, -1, j + 1);
            lua_rawseti(L, -2, j);
        }
        lua_pushnil(L);
        lua_rawseti(L, -2, n);
        break;
    }
    lua_pop(L, 1);
}

void LuaMgr::CleanWithPath() {
    lua_newtable(rootEnv_);
    lua_rawseti(rootEnv_, LUA_REGISTRYINDEX, loadersRef_);
    // The searcher captured the old list: refill it in place instead.
}

void LuaMgr::PushHostLoader(Loader loader) {
    PushCallback(rootEnv_, [loader = std::move(loader)](lua_State* L) -> int {
        size_t n = 0;
        const char* s = lua_tolstring(L, 1, &n);
        auto bytes = loader(s ? std::string(s, n) : std::string());
        if (!bytes) return 0;
        lua_pushlstring(L, reinterpret_cast<const char*>(bytes->data()), bytes->size());
        return 1;
    });
}

void LuaMgr::RunChunk(const std::string& content, const std::string& chunkName, int envIndex) {
    LoadChunk(rootEnv_, content, chunkName, envIndex);
    PCall(rootEnv_, 0, 0);
}

void LuaMgr::CreateLaunchUnit(const std::string& name, const std::string& content) {
    if (unit_) return;
    unit_ = LuaUnit::Builder();
    unit_->AddGlobal();
    lua_State* L = rootEnv_;
    unit_->PushTable(L);
    lua_pushvalue(L, -1);
    lua_setglobal(L, name.c_str());
    RunChunk(content, name + ".lua", -1);
    lua_pop(L, 1);
}

namespace {
LuaUnit& LaunchUnit(const std::shared_ptr<LuaUnit>& unit) {
    if (!unit) throw std::logic_error("the launch unit does not exist yet");
    return *unit;
}
}  // namespace

void LuaMgr::SetDelegate(const std::string& funcName, LuaUnit::Action action) {
    auto& u = LaunchUnit(unit_);
    if (action) u.SetLuaAction(funcName, std::move(action));
}
void LuaMgr::SetDelegate(const std::string& funcName, LuaUnit::Func func) {
    auto& u = LaunchUnit(unit_);
    if (func) u.SetLuaFunc(funcName, std::move(func));
}
void LuaMgr::SetDelegate(const std::string& funcName, LuaUnit::ByteFunc func) {
    auto& u = LaunchUnit(unit_);
    if (func) u.SetLuaBFunc(funcName, std::move(func));
}
void LuaMgr::SetVariable(const std::string& varName, int32_t value) { LaunchUnit(unit_).SetLuaVariable(varName, value); }
void LuaMgr::SetVariable(const std::string& varName, float value) { LaunchUnit(unit_).SetLuaVariable(varName, value); }
void LuaMgr::SetVariable(const std::string& varName, const std::string& value) {
    LaunchUnit(unit_).SetLuaVariable(varName, value);
}
void LuaMgr::SetVariable(const std::string& varName, int64_t value) { LaunchUnit(unit_).SetLuaVariable(varName, value); }

std::string LuaMgr::ParseLuaPath(std::string filepath) {
    for (char& c : filepath)
        if (c == '.') c = '/';
    return filepath;
}

std::optional<std::vector<uint8_t>> LuaMgr::ReadLuaStream(const std::string& filename) {
    try {
        std::string filePath = ParseLuaPath(filename) + ".lua";
        AppMgr& app = AppMgr::Inst();
        std::string path;
        std::vector<uint8_t> bytes;
        if (app.LuaPath(filePath, path)) {
            auto text = ReadWholeFile(path);
            if (!text) return std::nullopt;
            bytes.assign(text->begin(), text->end());
        } else {
            PluginValue v = GameHelperBridge::AndroidCall("NSReadAssetFileByByte", {path});
            auto* b = std::get_if<std::vector<uint8_t>>(&v);
            if (!b) return std::nullopt;
            bytes = std::move(*b);
        }
        if (app.GetAppBoolDefinition("bloadluaDecrypt")) {
            if (bytes.empty()) return std::nullopt;  // nothing to decrypt
            Ferrox::Interpreter::Decrypt(bytes, app.ByteKey());
        }
        return bytes;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> LuaMgr::ReadLuaFile(const std::string& filename) {
    auto bytes = ReadLuaStream(filename);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

namespace {
int DefaultLoaderThunk(lua_State* L) {
    size_t n = 0;
    const char* s = lua_tolstring(L, 1, &n);
    if (!s) return 0;
    auto text = LuaMgr::Inst().ReadLuaFile(std::string(s, n));
    if (!text) return 0;
    lua_pushlstring(L, text->data(), text->size());
    return 1;
}
}  // namespace

}  // namespace vell
