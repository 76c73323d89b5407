/*
 * Keeps one Lua state for the program and decides how its scripts find modules, print and read the
 * time. The loaders sit in a Lua table in the registry, which the searcher behind require and the
 * path methods share, so edits count from the next module search. With the default loader, a
 * module name goes from the searcher through DefaultLoaderThunk and ReadLuaFile to the reader the
 * host has set. The host callbacks live outside the manager and outlast it. Registration must be
 * set before the first Inst(), and CreateLaunchUnit must come before SetDelegate or SetVariable.
 */
#include "script/LuaMgr.h"

#include <lua.hpp>

#include <cmath>
#include <ctime>
#include <stdexcept>
#include <utility>

#include "engine/Log.h"
#include "engine/Session.h"
#include "script/Binding.h"
#include "script/HotReload.h"
#include "script/Interrupt.h"
#include "script/Lua.h"

namespace vell {

namespace {

// Function-local, like the callback slots below: each is built at its first use, so the setters
// work before a manager exists.
std::unique_ptr<LuaMgr>& Instance() {
    static std::unique_ptr<LuaMgr> inst;
    return inst;
}

LuaMgr::ScriptReader& Reader() {
    static LuaMgr::ScriptReader reader;
    return reader;
}

LuaMgr::CompileHint& Hint() {
    static LuaMgr::CompileHint hint;
    return hint;
}

LuaMgr::ScriptPlace& Place() {
    static LuaMgr::ScriptPlace place;
    return place;
}

LuaMgr::Registration& Registrar() {
    static LuaMgr::Registration registration;
    return registration;
}

// Under a session the clock and the dice of the standard library come from it: os.time() and
// os.date(format) read the session's date, os.clock() its processor time, and math.random starts
// from its seed. Each wrapper keeps the library's own function as its upvalue.
int SessionTime(lua_State* L) {
    // With an argument this is a date conversion, not a clock reading, so the library does it. The
    // function goes below the arguments: for one argument the top is then 2, and the call passes 2
    // - 1 = 1.
    if (!lua_isnoneornil(L, 1)) {
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_insert(L, 1);
        lua_call(L, lua_gettop(L) - 1, 1);
        return 1;
    }
    lua_pushinteger(L, static_cast<lua_Integer>(std::floor(engine::WallClockNow())));
    return 1;
}

int SessionDate(lua_State* L) {
    // Counted before anything is pushed: with one argument, slot 2 will hold the library function,
    // so testing slot 2 alone would take that for a time.
    const int args = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    if (args >= 1)
        lua_pushvalue(L, 1);
    else
        lua_pushnil(L);
    // The library would read the real clock if the time were left out, so it gets one on every
    // path. A nil format still selects its default format.
    if (args >= 2 && !lua_isnil(L, 2))
        lua_pushvalue(L, 2);
    else
        lua_pushinteger(L, static_cast<lua_Integer>(std::floor(engine::WallClockNow())));
    lua_call(L, 2, 1);
    return 1;
}

int SessionClock(lua_State* L) {
    lua_pushnumber(L, engine::SessionValue<double>(engine::SessionChannel::WallClock, [] {
        return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
    }));
    return 1;
}

void ServeLibrariesFromSession(lua_State* L) {
    lua_getglobal(L, "os");
    for (auto [name, fn] : {std::pair{"time", &SessionTime}, std::pair{"date", &SessionDate}}) {
        lua_getfield(L, -1, name);
        // Takes the library function just fetched off the stack as the upvalue, which leaves the
        // closure on top for the setfield. SessionClock below needs no upvalue, as it never calls
        // the library.
        lua_pushcclosure(L, fn, 1);
        lua_setfield(L, -2, name);
    }
    lua_pushcfunction(L, SessionClock);
    lua_setfield(L, -2, "clock");
    lua_pop(L, 1);
    lua_getglobal(L, "math");
    lua_getfield(L, -1, "randomseed");
    lua_pushinteger(L, static_cast<lua_Integer>(engine::Entropy()));
    lua_call(L, 1, 0);
    lua_pop(L, 1);
}

// print goes to the engine log, like every other message of the game. The texts are made
// in Lua (tostring may run script code); the host part only logs the joined line.
constexpr const char* kPrint = R"(
local log, select, tostring, concat = ...
return function(...)
    local n = select('#', ...)
    local parts = { ... }
    for i = 1, n do parts[i] = tostring(parts[i]) end
    log(concat(parts, '\t', 1, n))
end
)";

// Gets one string, already joined by the Lua part. The explicit length keeps zero bytes inside the
// text.
int LogLine(lua_State* L) {
    size_t len = 0;
    const char* s = lua_tolstring(L, 1, &len);
    engine::Log::Info(std::string(s ? s : "", len));
    return 0;
}

// The custom searcher: asks the custom loaders in order and
// compiles the first bytes returned (text chunks only). A file of the default loader that does
// not compile gets the reader's hint; a module that none gives is reported with the file the
// default loader looked for.
constexpr const char* kSearcher = R"lua(
local loaders, default, hint, place = ...
return function(name)
    local tried, custom = {}, false
    for i = 1, #loaders do
        local loader = loaders[i]
        local bytes = loader(name)
        if bytes ~= nil then
            local chunkname = "@" .. name:gsub("%.", "/") .. ".lua"
            local f, err = load(bytes, chunkname, "t")
            if not f then
                local h = loader == default and hint() or ""
                error(h ~= "" and err .. " (" .. h .. ")" or err, 0)
            end
            return f, chunkname
        end
        local where = loader == default and place(name) or ""
        if where ~= "" then tried[#tried + 1] = "no file '" .. where .. "'" else custom = true end
    end
    if custom or #tried == 0 then tried[#tried + 1] = "no custom loader found '" .. name .. "'" end
    return table.concat(tried, "\n\t")
end
)lua";

// package.searchers becomes the custom searcher, then package.preload. Lua's own path and C
// searchers would load plain or native modules from the working folder or LUA_PATH and
// LUA_CPATH, around the shell's (encrypted) script tree, so they are off.
constexpr const char* kSearchers = R"(
local custom = ...
local searchers = package.searchers
local preload = searchers[1]
for i = #searchers, 1, -1 do searchers[i] = nil end
searchers[1], searchers[2] = custom, preload
package.path, package.cpath, package.loadlib = '', '', nil
)";

int DefaultLoaderThunk(lua_State* L);

// Without a hint this gives an empty string and not nil: the searcher tests for "" and would
// otherwise try to concatenate nil.
int CompileHintThunk(lua_State* L) {
    const std::string hint = Hint() ? Hint()() : std::string();
    lua_pushlstring(L, hint.data(), hint.size());
    return 1;
}

// For "ui.main" the callback is asked about "ui/main.lua". An empty answer makes the searcher
// leave out its "no file" line and report that no custom loader found the module.
int ScriptPlaceThunk(lua_State* L) {
    size_t n = 0;
    const char* s = lua_tolstring(L, 1, &n);
    const std::string place =
        s && Place() ? Place()(LuaMgr::ParseLuaPath(std::string(s, n)) + ".lua") : std::string();
    lua_pushlstring(L, place.data(), place.size());
    return 1;
}

}  // namespace

// The first call builds the manager and thereby chooses the script thread. The slot is filled
// after the constructor returns, so registration code must not call Inst(): it would start
// building another manager. If the constructor throws, the slot stays empty and the next call
// tries again.
LuaMgr& LuaMgr::Inst() {
    auto& inst = Instance();
    if (!inst) inst.reset(new LuaMgr());
    return *inst;
}

bool LuaMgr::Exists() { return Instance() != nullptr; }

// The slot is already empty while the destructor runs, so Exists() is false there and a call to
// Inst() would open a new environment.
void LuaMgr::ResetForTests() { Instance().reset(); }

// Replaces all three together. They are looked up at each use, so a running manager follows the
// change; an empty one switches its part off.
void LuaMgr::SetScriptReader(ScriptReader reader, CompileHint hint, ScriptPlace place) {
    Reader() = std::move(reader);
    Hint() = std::move(hint);
    Place() = std::move(place);
}

// Read once, in the constructor: a later change reaches only a manager built after a reset.
void LuaMgr::SetRegistration(Registration registration) { Registrar() = std::move(registration); }

LuaMgr::LuaMgr() {
    rootEnv_ = luaL_newstate();
    if (!rootEnv_) throw std::runtime_error("cannot create the script environment");
    lua_State* L = rootEnv_;
    // Has to precede the steps below, which replace entries of the library tables or pass library
    // functions on.
    luaL_openlibs(L);
    // Scripts run on this thread; a stop or a time limit can interrupt them, coroutines included.
    BindScriptThread();
    MarkCoroutines(L);
    if (engine::Session::Active()) ServeLibrariesFromSession(L);
    // The chunk is a factory: called with its four helpers, it returns the real print. That keeps
    // them as upvalues, so a script that later redefines tostring does not change print.
    LoadChunk(L, kPrint, "=[print]");
    lua_pushcfunction(L, HostFunction<LogLine>);
    lua_getglobal(L, "select");
    lua_getglobal(L, "tostring");
    lua_getglobal(L, "table");
    lua_getfield(L, -1, "concat");
    lua_remove(L, -2);
    PCall(L, 4, 1);
    lua_setglobal(L, "print");

    lua_newtable(L);
    // The list starts empty. The reference keeps this one table reachable for the path methods,
    // and the searcher receives the same table below.
    loadersRef_ = luaL_ref(L, LUA_REGISTRYINDEX);

    LoadChunk(L, kSearcher, "=[searcher]");
    PushLoaderList();
    // Serves as the searcher's `default`. A C function without upvalues equals another push of the
    // same function, so the entry that DefalutLoader adds is recognised by `loader == default`.
    lua_pushcfunction(L, HostFunction<DefaultLoaderThunk>);
    lua_pushcfunction(L, HostFunction<CompileHintThunk>);
    lua_pushcfunction(L, HostFunction<ScriptPlaceThunk>);
    PCall(L, 4, 1);
    LoadChunk(L, kSearchers, "=[searchers]");
    // The previous call left the searcher on the stack; the new chunk has to go below it, as
    // function below argument.
    lua_insert(L, -2);
    PCall(L, 1, 0);

    registry_ = std::make_unique<bind::Registry>();
    if (Registrar()) Registrar()(*registry_);
    registry_->Install(L);
}

LuaMgr::~LuaMgr() {
    // Disposed explicitly while the state is still open, since reset() gives up just this pointer
    // and the unit may have other holders.
    if (unit_) unit_->Dispose();
    unit_.reset();
    alive_.reset();  // units disposed from here on leave the closed environment alone
    lua_close(rootEnv_);
    rootEnv_ = nullptr;
}

void LuaMgr::PushLoaderList() { lua_rawgeti(rootEnv_, LUA_REGISTRYINDEX, loadersRef_); }

// The raw length is a reliable count because the methods that edit the list leave no holes in it.
int LuaMgr::PathCount() const {
    lua_rawgeti(rootEnv_, LUA_REGISTRYINDEX, loadersRef_);
    int n = static_cast<int>(lua_rawlen(rootEnv_, -1));
    lua_pop(rootEnv_, 1);
    return n;
}

void LuaMgr::DefalutLoader() {
    lua_pushcfunction(rootEnv_, HostFunction<DefaultLoaderThunk>);
    InsertValue(PathCount(), -1);
    lua_pop(rootEnv_, 1);
}

void LuaMgr::SetPath(const Loader& loader) { InsertPath(PathCount(), loader); }

// The index counts from 0, and the current count appends. It is checked before the empty loader is
// ignored, so a bad index throws in either case.
void LuaMgr::InsertPath(int index, const Loader& loader) {
    int n = PathCount();
    if (index < 0 || index > n)
        throw std::out_of_range("InsertPath: index " + std::to_string(index) + " is outside the loader list");
    if (!loader) return;
    bind::PushFunction(rootEnv_, loader, "module loader");
    InsertValue(index, -1);
    lua_pop(rootEnv_, 1);
}

void LuaMgr::InsertValue(int index, int stackIndex) {
    lua_State* L = rootEnv_;
    int n = PathCount();
    // Made absolute before the list is pushed, which would shift what a negative index means.
    int abs = lua_absindex(L, stackIndex);
    PushLoaderList();
    // Moves from the end so that nothing is overwritten: with 3 entries and index 1, slot 3 goes
    // to 4 and 2 to 3, then the value takes slot 2.
    for (int i = n; i > index; --i) {
        lua_rawgeti(L, -1, i);
        lua_rawseti(L, -2, i + 1);
    }
    lua_pushvalue(L, abs);
    lua_rawseti(L, -2, index + 1);
    lua_pop(L, 1);
}

void LuaMgr::DelPath(const Loader& loader) {
    if (!loader) return;
    lua_State* L = rootEnv_;
    bind::PushFunction(L, loader, "module loader");
    int abs = lua_gettop(L);
    int n = PathCount();
    PushLoaderList();
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, -1, i);
        // Finds the loader by raw equality with the value PushFunction gives for it now. The first
        // match is removed and later duplicates stay.
        bool same = lua_rawequal(L, -1, abs);
        lua_pop(L, 1);
        if (!same) continue;
        // Closes the gap: removing slot 2 of 3 copies slot 3 down to 2, then slot 3 is cleared.
        // For the last slot the loop does nothing.
        for (int j = i; j < n; ++j) {
            lua_rawgeti(L, -1, j + 1);
            lua_rawseti(L, -2, j);
        }
        lua_pushnil(L);
        lua_rawseti(L, -2, n);
        break;
    }
    lua_pop(L, 2);
}

void LuaMgr::CleanWithPath() {
    // The searcher holds the list itself: empty it in place.
    lua_State* L = rootEnv_;
    int n = PathCount();
    PushLoaderList();
    // Clearing from the end keeps the list free of holes at each step. Modules that were already
    // required stay in package.loaded.
    for (int i = n; i >= 1; --i) {
        lua_pushnil(L);
        lua_rawseti(L, -2, i);
    }
    lua_pop(L, 1);
}

void LuaMgr::RunChunk(const std::string& content, const std::string& chunkName, int envIndex) {
    LoadChunk(rootEnv_, content, chunkName, envIndex);
    PCall(rootEnv_, 0, 0);
}

void LuaMgr::CreateLaunchUnit(const std::string& name, const std::string& content) {
    // Once a unit exists, further calls do nothing, whatever name and content they bring.
    if (unit_) return;
    unit_ = LuaUnit::Builder();
    unit_->AddGlobal();
    lua_State* L = rootEnv_;
    unit_->PushTable(L);
    // setglobal consumes this copy; the original stays on top as the -1 that RunChunk takes for
    // the chunk's _ENV.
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

// The unit is looked up first, so a missing one throws even for an empty callback. With a unit, an
// empty callback changes nothing. The overloads below do the same.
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

// Replaces every dot, so names must come without an extension: "ui.main" becomes "ui/main", but
// "main.lua" would become "main/lua".
std::string LuaMgr::ParseLuaPath(std::string filepath) {
    for (char& c : filepath)
        if (c == '.') c = '/';
    return filepath;
}

// An exception from the reader counts as not found, so a require goes on to the next loader
// instead of failing here.
std::optional<std::vector<uint8_t>> LuaMgr::ReadLuaStream(const std::string& filename) {
    if (!Reader()) return std::nullopt;
    try {
        return Reader()(ParseLuaPath(filename) + ".lua");
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string LuaMgr::ModuleFile(const std::string& moduleName) {
    return Place() ? Place()(ParseLuaPath(moduleName) + ".lua") : std::string();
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
    const std::string name(s, n);
    auto text = LuaMgr::Inst().ReadLuaFile(name);
    // No result reads as nil in the searcher, which then tries the next loader. An empty file is
    // still found and compiles to an empty chunk.
    if (!text) return 0;
    // Reported before the searcher compiles the text, so a module with a syntax error is passed on
    // as well.
    if (HotReload::Enabled()) HotReload::ModuleRead(name, *text);
    lua_pushlstring(L, text->data(), text->size());
    return 1;
}
}  // namespace

}  // namespace vell
