#pragma once

// How scripts give a date and time to host functions (Vell.Tools.GetUnixTime and
// Vell.UserStatisticMgr.GetUnixTime): the conversion rows of their bind files share it.

#include <optional>
#include <string>

#include "script/Binding.h"
#include "util/Tools.h"

namespace vell::bind {

// A date and time is a table shaped like os.date("*t"): year, month and day are required,
// hour and min default to 0, sec (0 by default) may hold a fraction.
template <>
struct Stack<DateTime> {
    static constexpr bool kHostValue = false;
    using Holder = DateTime;
    static bool Read(lua_State* L, int i, std::optional<DateTime>& out) {
        if (lua_type(L, i) != LUA_TTABLE) return false;
        const int t = lua_absindex(L, i);
        // Raw reads: a metamethod could raise an error through this C++ frame.
        auto field = [&](const char* key, bool required, bool integral, double& value) {
            lua_pushstring(L, key);
            const int type = lua_rawget(L, t);
            bool ok = type == LUA_TNIL ? !required : type == LUA_TNUMBER;
            if (ok && type == LUA_TNUMBER) {
                int isnum = 0;
                if (integral) {
                    value = static_cast<double>(lua_tointegerx(L, -1, &isnum));
                    ok = isnum != 0 && value >= -1e9 && value <= 1e9;
                } else {
                    value = lua_tonumber(L, -1);
                }
            }
            lua_pop(L, 1);
            return ok;
        };
        double y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
        if (!field("year", true, true, y) || !field("month", true, true, mo) || !field("day", true, true, d) ||
            !field("hour", false, true, h) || !field("min", false, true, mi) || !field("sec", false, false, s))
            return false;
        out.emplace(DateTime{static_cast<int>(y), static_cast<int>(mo), static_cast<int>(d), static_cast<int>(h),
                             static_cast<int>(mi), s});
        return true;
    }
    static bool Fits(lua_State* L, int i) {
        std::optional<DateTime> t;
        return Read(L, i, t);
    }
    static DateTime Get(lua_State* L, int i) {
        std::optional<DateTime> t;
        Read(L, i, t);
        return t.value_or(DateTime{});
    }
    static std::string Name(const Registry&, Style s) { return s == Style::LuaLS ? "osdate" : "datetime"; }
};

}  // namespace vell::bind
