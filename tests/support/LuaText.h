#pragma once

// Runs a chunk in a test and gives its one result as text: strings and numbers as Lua writes
// them, anything else as "<type>" (so a nil result reads "<nil>").

#include <lua.hpp>

#include <string>

#include "script/Lua.h"

namespace vell::test {

inline std::string RunToText(lua_State* L, const std::string& code) {
    LoadChunk(L, code, "test.lua");
    PCall(L, 0, 1);
    size_t n = 0;
    const char* s = lua_tolstring(L, -1, &n);
    std::string out = s ? std::string(s, n) : "<" + std::string(luaL_typename(L, -1)) + ">";
    lua_pop(L, 1);
    return out;
}

}  // namespace vell::test
