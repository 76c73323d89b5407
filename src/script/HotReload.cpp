#include "script/HotReload.h"

#include <lua.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include "engine/FileWatcher.h"
#include "engine/Folders.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Scene.h"
#include "script/Lua.h"
#include "script/LuaMgr.h"
#include "script/LuaMono.h"

namespace vell {

namespace {

struct WatchedFile {
    std::vector<std::string> modules;
    std::map<std::string, std::string> components;  // text resource name -> the text its components hold
};

struct State {
    bool enabled = false;
    std::map<std::string, WatchedFile> files;      // by path, as watched
    std::map<std::string, size_t> moduleText;      // module -> hash of the text last read
};

State& St() {
    static State state;
    return state;
}

size_t Hash(const std::string& text) { return std::hash<std::string>{}(text); }

struct TopGuard {
    lua_State* L;
    int top;
    ~TopGuard() { lua_settop(L, top); }
};

std::string Count(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

HotReload::Result Failed(const std::string& file, const std::string& message, std::string traceback = {}) {
    return {false, "reload of " + file + " failed, the old code stays: " + message, std::move(traceback)};
}

void Report(const HotReload::Result& r) {
    if (r.ok)
        engine::Log::Info(r.line);
    else
        engine::Log::Write(engine::LogType::Error, r.line, r.traceback);
}

// Pushes a new table that reads through the table at `index`: a new run's environment, whose
// writes stay apart until they are merged.
void PushScratch(lua_State* L, int index) {
    index = lua_absindex(L, index);
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushvalue(L, index);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
}

// Makes the table at `env` the _ENV of the main chunk at `chunk`, and so of every function the
// chunk made: they share its upvalue.
void SetChunkEnv(lua_State* L, int chunk, int env) {
    lua_pushvalue(L, env);
    if (lua_setupvalue(L, chunk, 1) == nullptr) lua_pop(L, 1);
}

// Merges new tables into old ones by the reload rule, then binds the functions it put in to the
// old code's world (see HotReload.h). Works on the stack above where it was made.
class Merger {
public:
    explicit Merger(lua_State* L) : L_(L) {
        lua_newtable(L);
        map_ = lua_gettop(L);  // new table -> the old table it went into
        lua_newtable(L);
        installed_ = lua_gettop(L);  // { new function, old function or nil, table } per function put in
    }

    // The table at `from` into the table at `into` (absolute indices).
    void Merge(int into, int from) {
        lua_State* L = L_;
        if (lua_rawequal(L, into, from) || !lua_checkstack(L, 8)) return;
        lua_pushvalue(L, from);
        const bool seen = lua_rawget(L, map_) != LUA_TNIL;
        lua_pop(L, 1);
        if (seen) return;
        lua_pushvalue(L, from);
        lua_pushvalue(L, into);
        lua_rawset(L, map_);
        bool touched = false;
        lua_pushnil(L);
        while (lua_next(L, from) != 0) {
            const int key = lua_gettop(L) - 1, value = key + 1;
            lua_pushvalue(L, key);
            const int oldType = lua_rawget(L, into);
            const int old = value + 1;
            const int type = lua_type(L, value);
            if (type == LUA_TFUNCTION) {
                if (!lua_rawequal(L, value, old)) {
                    Record(value, oldType == LUA_TFUNCTION ? old : 0, into);
                    Set(into, key, value);
                    ++(oldType == LUA_TNIL ? added : replaced);
                    touched = true;
                }
            } else if (type == LUA_TTABLE && oldType == LUA_TTABLE) {
                Merge(old, value);
            } else if (oldType == LUA_TNIL) {
                Set(into, key, value);
                if (type == LUA_TTABLE) RecordFunctionsOf(value);
            }
            lua_settop(L, key);
        }
        if (touched) ++tables;
    }

    // Once every table is merged.
    void Bind() {
        lua_State* L = L_;
        lua_newtable(L);
        const int visited = lua_gettop(L);
        for (int i = 1; i <= count_; ++i) {
            lua_rawgeti(L, installed_, i);
            const int entry = lua_gettop(L);
            lua_rawgeti(L, entry, 1);
            const int fn = lua_gettop(L);
            // The old functions whose locals it may share: its own first, then the others the
            // same table held.
            lua_newtable(L);
            const int candidates = lua_gettop(L);
            int n = 0;
            if (lua_rawgeti(L, entry, 2) == LUA_TFUNCTION)
                lua_rawseti(L, candidates, ++n);
            else
                lua_pop(L, 1);
            lua_rawgeti(L, entry, 3);
            const int into = lua_gettop(L);
            for (int j = 1; j <= count_; ++j) {
                if (j == i) continue;
                lua_rawgeti(L, installed_, j);
                lua_rawgeti(L, -1, 3);
                if (lua_rawequal(L, -1, into) && lua_rawgeti(L, -2, 2) == LUA_TFUNCTION) lua_rawseti(L, candidates, ++n);
                lua_settop(L, into);
            }
            BindFunction(fn, candidates, visited);
            lua_settop(L, visited);
        }
        lua_pop(L, 1);
    }

    size_t replaced = 0, added = 0, tables = 0;

private:
    void Set(int table, int key, int value) {
        lua_pushvalue(L_, key);
        lua_pushvalue(L_, value);
        lua_rawset(L_, table);
    }

    void Record(int fn, int old, int into) {
        lua_State* L = L_;
        lua_createtable(L, 3, 0);
        lua_pushvalue(L, fn);
        lua_rawseti(L, -2, 1);
        if (old != 0) {
            lua_pushvalue(L, old);
            lua_rawseti(L, -2, 2);
        }
        lua_pushvalue(L, into);
        lua_rawseti(L, -2, 3);
        lua_rawseti(L, installed_, ++count_);
    }

    // A table only the new code has: its functions get bound too (they have no old ones).
    void RecordFunctionsOf(int table) {
        lua_State* L = L_;
        lua_pushnil(L);
        while (lua_next(L, table) != 0) {
            if (lua_type(L, -1) == LUA_TFUNCTION) Record(lua_gettop(L), 0, table);
            lua_pop(L, 1);
        }
    }

    // Binds the Lua function at `fn`; `candidates` lists old functions (an array) whose upvalue of
    // the same name a nil upvalue joins. Local functions it reaches are bound the same way, with
    // the old functions' locals of that name as their candidates.
    void BindFunction(int fn, int candidates, int visited) {
        lua_State* L = L_;
        if (lua_iscfunction(L, fn) || !lua_checkstack(L, 12)) return;
        lua_pushvalue(L, fn);
        if (lua_rawget(L, visited) != LUA_TNIL) {
            lua_pop(L, 1);
            return;
        }
        lua_pop(L, 1);
        lua_pushvalue(L, fn);
        lua_pushboolean(L, 1);
        lua_rawset(L, visited);
        for (int i = 1;; ++i) {
            const int top = lua_gettop(L);
            const char* name = lua_getupvalue(L, fn, i);
            if (name == nullptr) break;
            const int value = top + 1;
            const int type = lua_type(L, value);
            if (type == LUA_TTABLE) {
                lua_pushvalue(L, value);
                if (lua_rawget(L, map_) == LUA_TTABLE) lua_setupvalue(L, fn, i);
            } else if (type == LUA_TNIL && std::strcmp(name, "_ENV") != 0) {
                JoinByName(fn, i, name, candidates);
            } else if (type == LUA_TFUNCTION) {
                lua_newtable(L);
                const int inner = lua_gettop(L);
                int n = 0;
                for (int c = 1; lua_rawgeti(L, candidates, c) == LUA_TFUNCTION; ++c) {
                    const int cand = lua_gettop(L);
                    for (int j = 1;; ++j) {
                        const char* other = lua_getupvalue(L, cand, j);
                        if (other == nullptr) break;
                        if (std::strcmp(other, name) == 0 && lua_type(L, -1) == LUA_TFUNCTION) {
                            lua_rawseti(L, inner, ++n);
                            break;
                        }
                        lua_pop(L, 1);
                    }
                    lua_settop(L, cand - 1);
                }
                lua_settop(L, inner);
                BindFunction(value, inner, visited);
            }
            lua_settop(L, top);
        }
    }

    void JoinByName(int fn, int index, const char* name, int candidates) {
        lua_State* L = L_;
        const int top = lua_gettop(L);
        for (int c = 1; lua_rawgeti(L, candidates, c) == LUA_TFUNCTION; ++c) {
            const int cand = lua_gettop(L);
            if (!lua_iscfunction(L, cand)) {
                for (int j = 1;; ++j) {
                    const char* other = lua_getupvalue(L, cand, j);
                    if (other == nullptr) break;
                    lua_pop(L, 1);
                    if (std::strcmp(other, name) == 0) {
                        lua_upvaluejoin(L, fn, index, cand, j);
                        lua_settop(L, top);
                        return;
                    }
                }
            }
            lua_settop(L, top);
        }
        lua_settop(L, top);
    }

    lua_State* L_;
    int map_ = 0;
    int installed_ = 0;
    int count_ = 0;
};

std::string Shown(const std::string& path, const std::string& fallback) {
    return path.empty() ? fallback : engine::ShownPath(path);
}

std::string Summary(size_t replaced, size_t added, const std::string& where) {
    if (replaced + added == 0) return "no function changed";
    std::string s = Count(replaced, "function", "functions") + " replaced";
    if (added > 0) s += ", " + std::to_string(added) + " added";
    return s + " in " + where;
}

HotReload::Result RunModule(const std::string& module) {
    lua_State* L = LuaMgr::Inst().luaEnv();
    TopGuard guard{L, lua_gettop(L)};
    const std::string file = Shown(LuaMgr::ModuleFile(module), "module " + module);
    if (!lua_checkstack(L, 24)) return Failed(file, "Lua stack overflow");
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    const int loaded = lua_gettop(L);
    lua_pushlstring(L, module.data(), module.size());
    if (lua_rawget(L, loaded) == LUA_TNIL)
        return {true, file + " changed; module '" + module + "' has not finished loading, so nothing was reloaded", {}};
    const int old = lua_gettop(L);

    // The shell's searcher finds, reads and compiles the file as require does.
    lua_pushliteral(L, "package");
    if (lua_rawget(L, loaded) != LUA_TTABLE) return Failed(file, "the package library is gone");
    lua_pushliteral(L, "searchers");
    if (lua_rawget(L, -2) != LUA_TTABLE || lua_rawgeti(L, -1, 1) != LUA_TFUNCTION)
        return Failed(file, "package.searchers[1] is not the shell's searcher any more");
    lua_pushlstring(L, module.data(), module.size());
    try {
        PCall(L, 1, 2);
    } catch (const LuaError& e) {
        return Failed(file, e.what());  // a compile error: the searcher's frames say nothing
    }
    const int chunk = lua_gettop(L) - 1, extra = chunk + 1;
    if (!lua_isfunction(L, chunk)) {
        std::string why = lua_isstring(L, chunk) ? lua_tostring(L, chunk) : "";
        why.erase(0, why.find_first_not_of("\n\t"));
        return Failed(file, "the module is not found any more" + (why.empty() ? std::string() : " (" + why + ")"));
    }

    lua_pushglobaltable(L);
    const int globals = lua_gettop(L);
    PushScratch(L, globals);
    const int scratch = lua_gettop(L);
    SetChunkEnv(L, chunk, scratch);
    lua_pushvalue(L, chunk);
    lua_pushlstring(L, module.data(), module.size());
    lua_pushvalue(L, extra);
    try {
        PCall(L, 2, 1);
    } catch (const LuaError& e) {
        return Failed(file, e.what(), e.traceback());
    }
    const int result = lua_gettop(L);
    SetChunkEnv(L, chunk, globals);

    Merger m(L);
    m.Merge(globals, scratch);
    std::string whole;
    if (lua_istable(L, old) && lua_istable(L, result)) {
        m.Merge(old, result);
    } else {
        lua_pushlstring(L, module.data(), module.size());
        if (lua_isnil(L, result))
            lua_pushboolean(L, 1);  // as require stores a module that returns nothing
        else
            lua_pushvalue(L, result);
        lua_rawset(L, loaded);
        if (!lua_isnil(L, result) || !lua_isboolean(L, old))
            whole = std::string("; its value (") + luaL_typename(L, result) + ") replaces the old one";
    }
    m.Bind();
    return {true, "reloaded " + file + ": " + Summary(m.replaced, m.added, Count(m.tables, "table", "tables")) + whole, {}};
}

std::vector<LuaMono*> ComponentsHolding(const std::string& name, const std::string& text) {
    std::vector<LuaMono*> out;
    for (engine::GameObject* o : engine::Scene::AllObjects())
        for (const auto& c : o->components())
            if (auto* m = dynamic_cast<LuaMono*>(c.get());
                m && !m->IsDestroyed() && m->luaAsset && m->luaAsset->name == name && m->luaAsset->text == text)
                out.push_back(m);
    return out;
}

void OnFileChanged(const std::string& path) {
    auto it = St().files.find(path);
    if (it == St().files.end()) return;
    const WatchedFile watched = it->second;  // reloads may add records
    for (const std::string& module : watched.modules) {
        auto text = LuaMgr::Inst().ReadLuaFile(module);
        if (!text) {
            engine::Log::Warning(engine::ShownPath(path) + " changed but cannot be read; the old code stays");
            continue;
        }
        // Saved unchanged (vell pack-lua writes every file of the tree): nothing to run again.
        auto known = St().moduleText.find(module);
        if (known != St().moduleText.end() && known->second == Hash(*text)) continue;
        HotReload::ReloadModule(module);
    }
    for (const auto& [name, oldText] : watched.components) {
        auto now = engine::Resources::LoadText(name);
        if (!now) {
            engine::Log::Warning(engine::ShownPath(path) + " changed but cannot be read; the old code stays");
            continue;
        }
        if (now->text == oldText) continue;
        if (HotReload::ReloadComponents(name, oldText, now->text).ok) St().files[path].components[name] = now->text;
    }
}

void Watch(const std::string& file) {
    engine::FileWatcher* watcher = engine::FileWatcher::Active();
    if (watcher && !watcher->Watching(file)) watcher->Watch(file, OnFileChanged);
}

}  // namespace

bool HotReload::Enable() {
    if (St().enabled) return true;
    St().enabled = engine::FileWatcher::Start() != nullptr;
    if (St().enabled) engine::Log::Info("watching the game's scripts: a saved module or component script is reloaded");
    return St().enabled;
}

bool HotReload::Enabled() { return St().enabled; }

void HotReload::ResetForTests() {
    St() = State();
    engine::FileWatcher::Stop();
}

void HotReload::ModuleRead(const std::string& module, const std::string& text) {
    St().moduleText[module] = Hash(text);
    const std::string file = LuaMgr::ModuleFile(module);
    if (file.empty()) return;
    auto& modules = St().files[file].modules;
    if (std::find(modules.begin(), modules.end(), module) == modules.end()) modules.push_back(module);
    Watch(file);
}

void HotReload::ComponentScriptRead(const std::string& resource, const std::string& text) {
    auto file = engine::Resources::FindText(resource);
    if (!file) return;
    St().files[file->string()].components.emplace(resource, text);
    Watch(file->string());
}

HotReload::Result HotReload::ReloadModule(const std::string& module) {
    Result r = RunModule(module);
    Report(r);
    return r;
}

HotReload::Result HotReload::ReloadComponents(const std::string& name, const std::string& oldText,
                                              const std::string& newText) {
    auto place = engine::Resources::FindText(name);
    const std::string file = place ? engine::ShownPath(place->string()) : "text resource " + name;
    // A component's text is named as the resource's last part ("Hud" for "ui/Hud").
    const std::vector<LuaMono*> monos = ComponentsHolding(std::filesystem::path(name).filename().string(), oldText);
    std::vector<LuaMono*> units;
    for (LuaMono* m : monos)
        if (m->Loaded() && m->Table() && m->Table()->HasTable()) units.push_back(m);

    lua_State* L = LuaMgr::Inst().luaEnv();
    TopGuard guard{L, lua_gettop(L)};
    if (!lua_checkstack(L, 24)) return Failed(file, "Lua stack overflow");
    // Every unit's run comes first: one that fails leaves every unit as it was.
    lua_newtable(L);
    const int runs = lua_gettop(L);  // unit table, new environment, chunk: three slots per unit
    Result result;
    for (size_t i = 0; i < units.size() && result.line.empty(); ++i) {
        units[i]->Table()->PushTable(L);
        const int unit = lua_gettop(L);
        PushScratch(L, unit);
        const int scratch = lua_gettop(L);
        try {
            LoadChunk(L, newText, units[i]->sGlobalName + ".lua", scratch);
        } catch (const LuaError& e) {
            result = Failed(file, e.what());
            break;
        }
        const int chunk = lua_gettop(L);
        lua_pushvalue(L, chunk);
        try {
            PCall(L, 0, 0);
        } catch (const LuaError& e) {
            result = Failed(file, e.what(), e.traceback());
            break;
        }
        for (int slot = 0; slot < 3; ++slot) {
            lua_pushvalue(L, unit + slot);
            lua_rawseti(L, runs, static_cast<lua_Integer>(i) * 3 + slot + 1);
        }
        lua_settop(L, runs);
    }
    if (result.line.empty() && units.empty() && !monos.empty()) {
        try {
            LoadChunk(L, newText, monos.front()->sGlobalName + ".lua");
        } catch (const LuaError& e) {
            result = Failed(file, e.what());
        }
    }
    if (!result.line.empty()) {
        Report(result);
        return result;
    }
    lua_settop(L, runs);

    size_t replaced = 0, added = 0;
    std::vector<bool> onReload(units.size(), false);
    for (size_t i = 0; i < units.size(); ++i) {
        for (int slot = 1; slot <= 3; ++slot) lua_rawgeti(L, runs, static_cast<lua_Integer>(i) * 3 + slot);
        const int unit = runs + 1, scratch = runs + 2, chunk = runs + 3;
        SetChunkEnv(L, chunk, unit);
        lua_pushliteral(L, "OnReload");
        onReload[i] = lua_rawget(L, scratch) == LUA_TFUNCTION;  // the new code's own, not the old one
        lua_settop(L, chunk);
        Merger m(L);
        m.Merge(unit, scratch);
        m.Bind();
        // Every unit ran the same code: the line gives one unit's count.
        replaced = std::max(replaced, m.replaced);
        added = std::max(added, m.added);
        units[i]->FindHooks();
        lua_settop(L, runs);
    }
    for (LuaMono* m : monos) m->luaAsset->text = newText;

    if (monos.empty())
        result = {true, file + " changed; no component holds its script now", {}};
    else if (units.empty())
        result = {true, "reloaded " + file + ": no component has loaded it yet; they will load the new text", {}};
    else
        result = {true, "reloaded " + file + ": " + Summary(replaced, added, Count(units.size(), "unit", "units")), {}};
    Report(result);

    for (size_t i = 0; i < units.size(); ++i) {
        LuaMono* m = units[i];
        if (!onReload[i] || m->IsDestroyed() || !m->Table()) continue;
        try {
            m->Table()->ExcLuaAction("OnReload");
        } catch (const LuaError& e) {
            // As an error in any other hook of the component.
            engine::Log::Exception(e, "in OnReload" + (m->gameObject() ? " of " + m->gameObject()->name() : std::string()));
        }
    }
    return result;
}

}  // namespace vell
