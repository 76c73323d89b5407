#pragma once

// The boundary between host code and Lua.
//
// Lua is the system's C build: its errors are longjmps. Two rules keep C++ sound across it:
// a C++ exception never unwinds through a Lua frame, and a Lua error never jumps over a live
// C++ object. Every host function goes through HostFunction<> (exceptions become Lua errors,
// raised only once the C++ frame is gone); every call into Lua goes through PCall (Lua errors
// become LuaError).

#include <functional>
#include <lua.hpp>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/Log.h"

namespace vell {

// A failed call into Lua: what() is the error message, traceback() the script's frames at the
// error ("stack traceback:", then a line per Lua function, file and line).
class LuaError : public engine::ScriptError {
public:
    using engine::ScriptError::ScriptError;
};

// Calls the function below the `nargs` arguments on top of the stack. On success its results
// (nresults, or all with LUA_MULTRET) replace function and arguments; on failure both are gone and
// LuaError carries the message and a traceback.
void PCall(lua_State* L, int nargs, int nresults);

// The same for hot paths that make several calls: push the message handler once (below the
// function) and call with it. PCallAt leaves the handler where it is.
int PushMessageHandler(lua_State* L, int room = 4);
// The handler alone, for callers that checked the stack themselves.
void PushMessageHandlerUnchecked(lua_State* L);
void PCallAt(lua_State* L, int nargs, int nresults, int handlerIndex);

// Compiles a text chunk (binary chunks are refused: scripts arrive from the network) named
// "@" + chunkName, so messages read "chunkName:line: ...", and leaves the function on the stack
// (a name that starts with "=" or "@" is taken as Lua's own chunk name).
// A non-zero envTableIndex makes the table there the chunk's _ENV. A syntax error throws LuaError
// and leaves nothing.
void LoadChunk(lua_State* L, std::string_view bytes, std::string_view chunkName, int envTableIndex = 0);

// Host function bodies run C++ and may throw. They return the number of results pushed, or
// kRaiseError after pushing an error value that is to be raised as it is (no position prefix).
inline constexpr int kRaiseError = -1;
using HostBody = int (*)(lua_State*);

namespace detail {

// Leaves `text` on the stack. Never raises: if the string cannot be made, Lua's own
// out-of-memory message is left instead.
void PushErrorValue(lua_State* L, const char* text) noexcept;

template <HostBody Body>
int GuardedBody(lua_State* L) noexcept {
    try {
        return Body(L);
    } catch (const std::exception& e) {
        PushErrorValue(L, e.what());
    } catch (...) {
        PushErrorValue(L, "unknown C++ exception");
    }
    return kRaiseError;
}

}  // namespace detail

// The one wrapper for host functions: push it with lua_pushcfunction / lua_pushcclosure.
template <HostBody Body>
int HostFunction(lua_State* L) {
    const int n = detail::GuardedBody<Body>(L);
    // Every C++ object of the body, the caught exception included, is gone at this point.
    if (n < 0) return lua_error(L);
    return n;
}

namespace detail {
struct StateToken;
}

// A registry reference to one Lua value. Copies are not allowed; share it through a shared_ptr.
// The reference is dropped on destruction unless the state was closed first. Use on the main
// thread only.
class LuaRef {
public:
    LuaRef() = default;
    // References the value at `index` (which stays on the stack).
    LuaRef(lua_State* L, int index);
    ~LuaRef();
    LuaRef(LuaRef&& o) noexcept;
    LuaRef& operator=(LuaRef&& o) noexcept;
    LuaRef(const LuaRef&) = delete;
    LuaRef& operator=(const LuaRef&) = delete;

    // The main thread of the state while it is open, else nullptr.
    lua_State* state() const;
    bool valid() const { return state() != nullptr && ref_ != LUA_NOREF; }
    // Pushes the value onto L (any thread of the same state); nil when the state was closed.
    void Push(lua_State* L) const;

private:
    friend class ScriptHook;
    void Reset() noexcept;

    std::shared_ptr<detail::StateToken> token_;
    int ref_ = LUA_NOREF;
};

// Conversions come from the binding table (script/Callable.h, through script/Binding.h); calling a
// LuaFunction needs it.
namespace bind {
template <class T>
struct Stack;
namespace detail {
template <class R, class V>
int PushResult(lua_State* L, V&& v);
template <class R>
R CallbackResult(lua_State* L, int index);
}  // namespace detail
}  // namespace bind

template <class Sig>
class LuaFunction;

// A script function held as a host callback. Calling it pushes the arguments, calls through PCall
// and converts the result; a script error comes back as LuaError. Main thread only.
template <class R, class... Args>
class LuaFunction<R(Args...)> {
public:
    explicit LuaFunction(std::shared_ptr<const LuaRef> fn) : fn_(std::move(fn)) {}

    R operator()(Args... args) const {
        lua_State* L = fn_ ? fn_->state() : nullptr;
        if (L == nullptr) throw LuaError("script callback called after its Lua state was closed");
        struct TopGuard {
            lua_State* L;
            int top;
            ~TopGuard() { lua_settop(L, top); }
        } guard{L, lua_gettop(L)};
        // Script components call their hooks through here every frame: the handler goes first,
        // so nothing has to be moved under the function.
        const int handler = PushMessageHandler(L, static_cast<int>(sizeof...(Args)) + 4);
        fn_->Push(L);
        int nargs = 0;
        ((nargs += bind::detail::PushResult<Args>(L, std::forward<Args>(args))), ...);
        PCallAt(L, nargs, std::is_void_v<R> ? 0 : 1, handler);
        if constexpr (!std::is_void_v<R>) return bind::detail::CallbackResult<R>(L, -1);
    }

    const LuaRef& ref() const { return *fn_; }

private:
    std::shared_ptr<const LuaRef> fn_;
};

// A script function that a component calls as a hook, with no arguments and no results. It is
// held inline (no std::function, no shared reference) because components call their hooks
// every frame, one after another: each indirection there is a cache miss. Empty when made
// from nil. A script error comes back as LuaError. Main thread only.
class ScriptHook {
public:
    ScriptHook() = default;
    // The function at `index`; nil gives an empty hook, any other value throws LuaError.
    ScriptHook(lua_State* L, int index);

    explicit operator bool() const { return fn_.ref_ != LUA_NOREF; }
    void operator()() const;

private:
    LuaRef fn_;
};

// Whether two callbacks call the same script function, so that a copy of one can stand for the
// other. Two empty callbacks do; host callables cannot be told apart and never count as the same.
template <class Sig>
bool SameScriptFunction(const std::function<Sig>& a, const std::function<Sig>& b) {
    if (!a || !b) return !a && !b;
    const auto* fa = a.template target<LuaFunction<Sig>>();
    const auto* fb = b.template target<LuaFunction<Sig>>();
    return fa && fb && &fa->ref() == &fb->ref();
}

// The function at `index` as a host callback; nil gives an empty function. Any other value throws.
template <class Sig>
std::function<Sig> ToFunction(lua_State* L, int index) {
    const int t = lua_type(L, index);
    if (t == LUA_TNIL || t == LUA_TNONE) return {};
    if (t != LUA_TFUNCTION) throw LuaError(std::string("a function was expected, got ") + lua_typename(L, t));
    return LuaFunction<Sig>(std::make_shared<const LuaRef>(L, index));
}

}  // namespace vell
