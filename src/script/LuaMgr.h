#pragma once

// The one script environment of the process: its module loaders, the launch unit and the
// reading of script files. Where script files come from (writable or packaged copy, the
// byte key) is the launch code's business: it installs a ScriptReader when the application
// manager is created.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "script/LuaUnit.h"

struct lua_State;

namespace vell {

namespace bind {
class Registry;
}

class LuaMgr {
public:
    // A module loader: gets a module name, returns the module's bytes or nothing. Loaders that
    // came from scripts are kept as the script functions themselves.
    using Loader = std::function<std::optional<std::string>(std::string name)>;
    // Reads one script file ("game/mod.lua") as the bytes to compile, or nothing.
    using ScriptReader = std::function<std::optional<std::vector<uint8_t>>(const std::string& filePath)>;
    // Fills the binding table of a new environment.
    using Registration = std::function<void(bind::Registry&)>;

    // Added to the compile error of a file the reader gave (why its bytes may not be a script);
    // empty for nothing.
    using CompileHint = std::function<std::string()>;
    // Where the reader looks for a script file ("game/mod.lua"): the path a "module not found"
    // error names. Empty for nothing.
    using ScriptPlace = std::function<std::string(const std::string& filePath)>;

    // Hooks of the layers above: without a reader no script file is found; without a
    // registration scripts see no bound class. Both stay installed across ResetForTests.
    static void SetScriptReader(ScriptReader reader, CompileHint hint = {}, ScriptPlace place = {});
    static void SetRegistration(Registration registration);

    static LuaMgr& Inst();
    static bool Exists();
    ~LuaMgr();

    lua_State* luaEnv() const { return rootEnv_; }
    // Expires when the environment is closed.
    std::weak_ptr<void> AliveToken() const { return alive_; }
    LuaUnit* Unit() const { return unit_.get(); }

    void DefalutLoader();
    void CreateLaunchUnit(const std::string& name, const std::string& content);

    void SetDelegate(const std::string& funcName, LuaUnit::Action action);
    void SetDelegate(const std::string& funcName, LuaUnit::Func func);
    void SetDelegate(const std::string& funcName, LuaUnit::ByteFunc func);
    void SetVariable(const std::string& varName, int32_t value);
    void SetVariable(const std::string& varName, float value);
    void SetVariable(const std::string& varName, const std::string& value);
    void SetVariable(const std::string& varName, int64_t value);

    std::optional<std::string> ReadLuaFile(const std::string& filename);
    // The file the reader reads for a module (the reader's place of "game/mod.lua" for game.mod);
    // empty when the reader names none.
    static std::string ModuleFile(const std::string& moduleName);

    // The custom loader list, asked in order before the runtime's own searchers.
    void SetPath(const Loader& loader);
    // Removes a script loader given back by a script (the same function); others are ignored.
    void DelPath(const Loader& loader);
    // Throws std::out_of_range for an index outside 0..count, changing nothing.
    void InsertPath(int index, const Loader& loader);
    void CleanWithPath();
    int PathCount() const;

    // Runs `content` as chunk `chunkName` with the table at `envIndex` as its environment.
    void RunChunk(const std::string& content, const std::string& chunkName, int envIndex);

    // Drops the environment and the launch unit (tests).
    static void ResetForTests();

    // A module name's file path without ".lua": every "." becomes "/".
    static std::string ParseLuaPath(std::string filepath);

private:
    LuaMgr();
    static std::optional<std::vector<uint8_t>> ReadLuaStream(const std::string& filename);
    void PushLoaderList();
    void InsertValue(int index, int stackIndex);

    std::unique_ptr<bind::Registry> registry_;  // outlives the environment it is installed in
    lua_State* rootEnv_ = nullptr;
    std::shared_ptr<LuaUnit> unit_;
    int loadersRef_ = -1;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace vell
