#include "script/Lua.h"

#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "script/Interrupt.h"

namespace vell {

namespace {

// Registry slot where the message handler leaves the traceback of the error it handled.
const char kTracebackKey = 0;
// Registry slot of the state's liveness token.
const char kTokenKey = 0;

// The traceback at the error without the frames of C functions (the host's and Lua's own, such
// as error and require) and of the shell's own chunks (named "=[...]", as the searcher): a game's
// developer reads the file and line of each script frame.
void PushScriptTraceback(lua_State* L) {
    luaL_traceback(L, L, nullptr, 1);
    size_t len = 0;
    const char* text = lua_tolstring(L, -1, &len);
    const char* const end = text + len;
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    bool first = true;
    for (const char* p = text; p < end;) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* lineEnd = nl ? nl : end;
        const std::string_view line(p, static_cast<size_t>(lineEnd - p));
        if (!line.starts_with("\t[")) {
            if (!first) luaL_addchar(&b, '\n');
            luaL_addlstring(&b, line.data(), line.size());
            first = false;
        }
        p = nl ? nl + 1 : end;
    }
    luaL_pushresult(&b);
    lua_remove(L, -2);
}

// Message handler of PCall: makes the error value a string (as the stand-alone interpreter does)
// and records the traceback beside it, so message and traceback stay apart.
int MessageHandler(lua_State* L) {
    const int t = lua_type(L, 1);
    if (t != LUA_TSTRING && t != LUA_TNUMBER) {
        if (!(luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING)) {
            lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
        }
        lua_replace(L, 1);
    }
    lua_settop(L, 1);
    PushScriptTraceback(L);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kTracebackKey);
    return 1;
}

int PushTextBody(lua_State* L) {
    lua_pushstring(L, static_cast<const char*>(lua_touserdata(L, 1)));
    return 1;
}

}  // namespace

namespace detail {

void PushErrorValue(lua_State* L, const char* text) noexcept {
    // The error is being raised anyway, so whatever the body left may go if space is short.
    if (!lua_checkstack(L, 2)) lua_settop(L, 0);
    lua_pushcfunction(L, PushTextBody);
    lua_pushlightuserdata(L, const_cast<char*>(text));
    // Protected, so that a failed allocation cannot jump out of the caller's catch block.
    lua_pcall(L, 1, 1, 0);
}

// Lives in a userdata of its state; the userdata's finalizer marks the state closed.
struct StateToken {
    lua_State* main = nullptr;
    bool alive = true;
};

}  // namespace detail

namespace {

struct TokenHolder {
    std::shared_ptr<detail::StateToken> token;
};

int TokenGc(lua_State* L) {
    auto* h = static_cast<TokenHolder*>(lua_touserdata(L, 1));
    if (h->token) {
        h->token->alive = false;
        h->token.reset();
    }
    return 0;
}

std::shared_ptr<detail::StateToken> TokenOf(lua_State* L) {
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kTokenKey) == LUA_TUSERDATA) {
        auto token = static_cast<TokenHolder*>(lua_touserdata(L, -1))->token;
        lua_pop(L, 1);
        return token;
    }
    lua_pop(L, 1);
    auto* h = new (lua_newuserdatauv(L, sizeof(TokenHolder), 0)) TokenHolder{};
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, TokenGc);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kTokenKey);
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
    lua_State* main = lua_tothread(L, -1);
    lua_pop(L, 1);
    h->token = std::make_shared<detail::StateToken>(detail::StateToken{main, true});
    return h->token;
}

}  // namespace

namespace {
[[noreturn]] void ThrowLuaError(lua_State* L) {
    size_t len = 0;
    const char* text = lua_tolstring(L, -1, &len);
    std::string message = text ? std::string(text, len) : std::string("(error object is not a string)");
    lua_pop(L, 1);
    std::string traceback;
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kTracebackKey) == LUA_TSTRING) traceback = lua_tostring(L, -1);
    lua_pop(L, 1);
    lua_pushnil(L);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kTracebackKey);
    throw LuaError(message, std::move(traceback));
}
}  // namespace

void PCall(lua_State* L, int nargs, int nresults) {
    if (!lua_checkstack(L, 2)) {
        lua_pop(L, nargs + 1);
        throw LuaError("Lua stack overflow");
    }
    const int base = lua_gettop(L) - nargs;
    lua_pushcfunction(L, MessageHandler);
    lua_insert(L, base);
    int status;
    {
        ScriptCall mark(L);
        status = lua_pcall(L, nargs, nresults, base);
    }
    lua_remove(L, base);
    if (status != LUA_OK) ThrowLuaError(L);
}

void PushMessageHandlerUnchecked(lua_State* L) { lua_pushcfunction(L, MessageHandler); }

int PushMessageHandler(lua_State* L, int room) {
    if (!lua_checkstack(L, room)) throw LuaError("Lua stack overflow");
    lua_pushcfunction(L, MessageHandler);
    return lua_gettop(L);
}

void PCallAt(lua_State* L, int nargs, int nresults, int handlerIndex) {
    int status;
    {
        ScriptCall mark(L);
        status = lua_pcall(L, nargs, nresults, handlerIndex);
    }
    if (status != LUA_OK) ThrowLuaError(L);
}

void LoadChunk(lua_State* L, std::string_view bytes, std::string_view chunkName, int envTableIndex) {
    if (envTableIndex != 0) envTableIndex = lua_absindex(L, envTableIndex);
    // A name already in Lua's own form ("=stdin", "@file") is kept as it is.
    std::string name;
    if (chunkName.empty() || (chunkName.front() != '=' && chunkName.front() != '@')) name = '@';
    name += chunkName;
    if (luaL_loadbufferx(L, bytes.data(), bytes.size(), name.c_str(), "t") != LUA_OK) {
        size_t len = 0;
        const char* text = lua_tolstring(L, -1, &len);
        std::string message = text ? std::string(text, len) : std::string("cannot load ") + name;
        lua_pop(L, 1);
        throw LuaError(message);
    }
    if (envTableIndex != 0) {
        lua_pushvalue(L, envTableIndex);
        // A main chunk's only upvalue is its _ENV.
        if (lua_setupvalue(L, -2, 1) == nullptr) lua_pop(L, 1);
    }
}

LuaRef::LuaRef(lua_State* L, int index) {
    index = lua_absindex(L, index);
    token_ = TokenOf(L);
    lua_pushvalue(L, index);
    ref_ = luaL_ref(L, LUA_REGISTRYINDEX);
}

LuaRef::~LuaRef() {
    Reset();
}

LuaRef::LuaRef(LuaRef&& o) noexcept : token_(std::move(o.token_)), ref_(std::exchange(o.ref_, LUA_NOREF)) {}

LuaRef& LuaRef::operator=(LuaRef&& o) noexcept {
    if (this != &o) {
        Reset();
        token_ = std::move(o.token_);
        ref_ = std::exchange(o.ref_, LUA_NOREF);
    }
    return *this;
}

void LuaRef::Reset() noexcept {
    if (token_ && token_->alive && ref_ != LUA_NOREF) luaL_unref(token_->main, LUA_REGISTRYINDEX, ref_);
    token_.reset();
    ref_ = LUA_NOREF;
}

lua_State* LuaRef::state() const {
    return token_ && token_->alive ? token_->main : nullptr;
}

void LuaRef::Push(lua_State* L) const {
    if (state() == nullptr || ref_ == LUA_NOREF) {
        lua_pushnil(L);
        return;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
}

ScriptHook::ScriptHook(lua_State* L, int index) {
    const int t = lua_type(L, index);
    if (t == LUA_TNIL || t == LUA_TNONE) return;
    if (t != LUA_TFUNCTION) throw LuaError(std::string("a function was expected, got ") + lua_typename(L, t));
    fn_ = LuaRef(L, index);
}

void ScriptHook::operator()() const {
    lua_State* L = fn_.state();
    if (L == nullptr) throw LuaError("script hook called after its Lua state was closed");
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, 3)) throw LuaError("Lua stack overflow");
    lua_pushcfunction(L, MessageHandler);
    lua_rawgeti(L, LUA_REGISTRYINDEX, fn_.ref_);
    int status;
    {
        ScriptCall mark(L);
        status = lua_pcall(L, 0, 0, top + 1);
    }
    if (status != LUA_OK) {
        lua_remove(L, top + 1);
        ThrowLuaError(L);
    }
    lua_settop(L, top);
}

}  // namespace vell
