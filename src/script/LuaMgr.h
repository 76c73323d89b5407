#pragma once

// The one script environment of the process: its module loaders, the launch unit and the
// reading of script files (writable copy or packaged copy, decrypted with the byte key).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "script/LuaUnit.h"

struct lua_State;

namespace vell {

class LuaMgr {
public:
    using Loader = std::function<std::optional<std::vector<uint8_t>>(const std::string& name)>;

    static LuaMgr& Inst();
    static bool Exists();
    ~LuaMgr();

    lua_State* luaEnv() const { return rootEnv_; }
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

    // The custom loader list: Lua functions that get a module name and return its bytes
    // or nothing, asked in order before the runtime's own searchers. The loader is the
    // value at `stackIndex` of the environment's stack.
    void SetPath(int stackIndex);
    void DelPath(int stackIndex);
    // Throws std::out_of_range for an index outside 0..count, changing nothing.
    void InsertPath(int index, int stackIndex);
    void CleanWithPath();
    int PathCount() const;
    // Pushes a Lua function that calls a host loader.
    void PushHostLoader(Loader loader);

    // Runs `content` as chunk `chunkName` with the table at `envIndex` as its environment.
    void RunChunk(const std::string& content, const std::string& chunkName, int envIndex);

    // Drops the environment and the launch unit (tests).
    static void ResetForTests();

private:
    LuaMgr();
    static std::optional<std::vector<uint8_t>> ReadLuaStream(const std::string& filename);
    static std::string ParseLuaPath(std::string filepath);
    void PushLoaderList();

    lua_State* rootEnv_ = nullptr;
    std::shared_ptr<LuaUnit> unit_;
    int loadersRef_ = -1;
};

}  // namespace vell
