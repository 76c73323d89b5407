// Host objects in a Lua state: the userdata that holds each one, its push and read, and the
// metatable parts that Install leaves to it.
#include "script/Stack.h"

#include <new>

#include "script/Registry.h"

namespace vell::bind {

namespace {

// Registry slot (light userdata key) of the weak-valued table: object address -> its userdata.
const char kCacheKey = 0;

// Marks the userdata of host objects; scripts cannot make userdata, and other libraries' userdata
// do not begin with it.
constexpr uint64_t kBoxMagic = 0x76656c6c2e626f78;  // "vell.box"

// The userdata of a host object. `ptr` is typed as `cls`'s C++ type.
struct Box {
    uint64_t magic = kBoxMagic;
    const ClassInfo* cls = nullptr;  // nullptr once collected
    void* ptr = nullptr;
    void* identity = nullptr;
    engine::Object* engineObj = nullptr;
    std::weak_ptr<engine::Object> weak;
    std::shared_ptr<void> strong;
};

bool IsA(const ClassInfo* c, const void* key) {
    for (; c != nullptr; c = c->base)
        if (c->key == key) return true;
    return false;
}

bool IsA(const ClassInfo* c, const ClassInfo* base) {
    return IsA(c, base->key);
}

// Two API calls: this runs for every object argument and every method call's object.
Box* BoxAt(lua_State* L, int index) {
    void* p = lua_touserdata(L, index);
    // A light userdata has no length, so it never reaches the magic.
    if (p == nullptr || lua_rawlen(L, index) < sizeof(Box)) return nullptr;
    Box* b = static_cast<Box*>(p);
    return b->magic == kBoxMagic ? b : nullptr;
}

bool Dead(const Box& b) {
    return b.engineObj != nullptr && (b.weak.expired() || b.engineObj->IsDestroyed());
}

bool SameOwner(const std::weak_ptr<engine::Object>& a, const std::weak_ptr<engine::Object>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

// The object of a box that holds `key`'s class (or a derived one), converted to that class.
void* Live(const Box& b, const void* key) {
    if (b.cls == nullptr) throw BindError("attempt to use a collected host object");
    if (Dead(b)) throw BindError("attempt to use a destroyed " + b.cls->name);
    void* p = b.ptr;
    for (const ClassInfo* c = b.cls; c != nullptr && c->key != key; c = c->base) p = c->toBase(p);
    return p;
}

int BoxGcBody(lua_State* L) {
    auto* b = static_cast<Box*>(lua_touserdata(L, 1));
    if (b != nullptr && b->cls != nullptr) {
        b->~Box();
        new (b) Box{};
    }
    return 0;
}

int BoxEq(lua_State* L) {
    const Box* a = BoxAt(L, 1);
    const Box* b = BoxAt(L, 2);
    lua_pushboolean(L, a != nullptr && b != nullptr && a->identity != nullptr && a->identity == b->identity);
    return 1;
}

const ClassInfo* ClassForKey(lua_State* L, const void* key) {
    const int t = lua_rawgetp(L, LUA_REGISTRYINDEX, key);
    const auto* c = t == LUA_TLIGHTUSERDATA ? static_cast<const ClassInfo*>(lua_touserdata(L, -1)) : nullptr;
    lua_pop(L, 1);
    return c;
}

}  // namespace

namespace detail {

bool IsObject(lua_State* L, int index, const void* key) {
    const Box* b = BoxAt(L, index);
    // A collected object still fits, so that its use reports it instead of a mismatch.
    return b != nullptr && (b->cls == nullptr || IsA(b->cls, key));
}

void* ObjectAt(lua_State* L, int index, const void* key) {
    return Live(*static_cast<const Box*>(lua_touserdata(L, index)), key);
}

void* TryObject(lua_State* L, int index, const void* key) {
    const Box* b = BoxAt(L, index);
    if (b == nullptr || (b->cls != nullptr && !IsA(b->cls, key))) return nullptr;
    return Live(*b, key);
}

std::shared_ptr<void> OwnerAt(lua_State* L, int index) {
    const auto* b = static_cast<const Box*>(lua_touserdata(L, index));
    if (b->strong) return b->strong;
    return b->weak.lock();
}

void PushObject(lua_State* L, ObjectDesc& d) {
    const ClassInfo* cls = ClassForKey(L, d.key);
    if (cls == nullptr) throw BindError(std::string("no Lua class is bound to ") + d.type->name());
    void* ptr = d.ptr;
    if (d.dynType != nullptr && *d.dynType != *d.type) {
        // Scripts see the most derived bound class of the object.
        if (const Registry* reg = Registry::Of(L)) {
            const ClassInfo* dyn = reg->Find(*d.dynType);
            if (dyn != nullptr && IsA(dyn, cls)) {
                cls = dyn;
                ptr = d.dynPtr;
            }
        }
    }
    if (d.engineObj != nullptr && d.weak.expired())
        throw BindError(cls->name + " object is not owned by the scene");

    lua_rawgetp(L, LUA_REGISTRYINDEX, &kCacheKey);
    const int cache = lua_gettop(L);
    if (lua_rawgetp(L, cache, d.identity) == LUA_TUSERDATA) {
        Box* b = static_cast<Box*>(lua_touserdata(L, -1));
        // The address may have been reused by another object since: reuse only the same one.
        const bool same = b->cls != nullptr && (IsA(b->cls, cls) || IsA(cls, b->cls)) &&
                          b->engineObj == d.engineObj &&
                          (d.engineObj == nullptr || SameOwner(b->weak, d.weak));
        if (same) {
            if (b->cls != cls && IsA(cls, b->cls)) {
                b->cls = cls;
                b->ptr = ptr;
                lua_rawgetp(L, LUA_REGISTRYINDEX, cls);
                lua_setmetatable(L, -2);
            }
            if (!b->strong && d.strong) b->strong = std::move(d.strong);
            lua_remove(L, cache);
            return;
        }
    }
    lua_pop(L, 1);
    Box* b = new (lua_newuserdatauv(L, sizeof(Box), 0)) Box{};
    b->cls = cls;
    b->ptr = ptr;
    b->identity = d.identity;
    b->engineObj = d.engineObj;
    b->weak = std::move(d.weak);
    b->strong = std::move(d.strong);
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, cls) != LUA_TTABLE) {
        lua_pop(L, 1);  // the box is collected as a plain userdata; a registry mix-up, not expected
        throw BindError(cls->name + " is not installed in this Lua state");
    }
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, cache, d.identity);
    lua_remove(L, cache);
}

namespace {

// Registry slots (light userdata keys): the live maps' metatable, and the weak-valued table of
// their userdata by map address.
const char kLiveMapMetaKey = 0;
const char kLiveMapCacheKey = 0;
constexpr uint64_t kLiveMapMagic = 0x76656c6c2e6d6170;  // "vell.map"

struct LiveMapBox {
    uint64_t magic = kLiveMapMagic;
    LiveTextMap live;
};

LiveMapBox* LiveMapBoxAt(lua_State* L, int index) {
    void* p = lua_touserdata(L, index);
    if (p == nullptr || lua_rawlen(L, index) < sizeof(LiveMapBox)) return nullptr;
    auto* b = static_cast<LiveMapBox*>(p);
    return b->magic == kLiveMapMagic ? b : nullptr;
}

bool Gone(const LiveTextMap& m) {
    return m.map == nullptr || m.owner.expired() || (m.engineObj != nullptr && m.engineObj->IsDestroyed());
}

// The map of the box at `index` (the metamethods' first argument).
LiveTextMap::Map& MapOf(lua_State* L, int index) {
    LiveMapBox* b = LiveMapBoxAt(L, index);
    if (b == nullptr) throw BindError("a map of texts was expected");
    if (Gone(b->live)) throw BindError("attempt to use a map of texts whose owner is destroyed");
    return *b->live.map;
}

int LiveMapIndex(lua_State* L) {
    const LiveTextMap::Map& m = MapOf(L, 1);
    if (lua_type(L, 2) != LUA_TSTRING) {
        lua_pushnil(L);
        return 1;
    }
    size_t n = 0;
    const char* k = lua_tolstring(L, 2, &n);
    const auto it = m.find(std::string(k, n));
    if (it == m.end()) lua_pushnil(L);
    else lua_pushlstring(L, it->second.data(), it->second.size());
    return 1;
}

int LiveMapNewIndex(lua_State* L) {
    LiveTextMap::Map& m = MapOf(L, 1);
    const int vt = lua_type(L, 3);
    if (lua_type(L, 2) != LUA_TSTRING || (vt != LUA_TSTRING && vt != LUA_TNIL))
        throw BindError("a map of texts takes string keys and string values (nil removes one)");
    size_t kn = 0;
    const char* k = lua_tolstring(L, 2, &kn);
    std::string key(k, kn);
    if (vt == LUA_TNIL) {
        m.erase(key);
    } else {
        size_t vn = 0;
        const char* v = lua_tolstring(L, 3, &vn);
        m[std::move(key)] = std::string(v, vn);
    }
    return 0;
}

// next(map, key): the member after `key` in key order, so members may be removed while a
// loop walks the map.
int LiveMapNext(lua_State* L) {
    const LiveTextMap::Map& m = MapOf(L, 1);
    auto it = m.begin();
    if (lua_type(L, 2) == LUA_TSTRING) {
        size_t n = 0;
        const char* k = lua_tolstring(L, 2, &n);
        it = m.upper_bound(std::string(k, n));
    } else if (lua_type(L, 2) != LUA_TNIL) {
        throw BindError("a map of texts has only string keys");
    }
    if (it == m.end()) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushlstring(L, it->first.data(), it->first.size());
    lua_pushlstring(L, it->second.data(), it->second.size());
    return 2;
}

int LiveMapPairs(lua_State* L) {
    MapOf(L, 1);
    lua_pushcfunction(L, &HostFunction<LiveMapNext>);
    lua_pushvalue(L, 1);
    lua_pushnil(L);
    return 3;
}

int LiveMapGc(lua_State* L) {
    if (LiveMapBox* b = LiveMapBoxAt(L, 1)) {
        b->~LiveMapBox();
        new (b) LiveMapBox{};
        b->magic = 0;
    }
    return 0;
}

int LiveMapEq(lua_State* L) {
    const LiveMapBox* a = LiveMapBoxAt(L, 1);
    const LiveMapBox* b = LiveMapBoxAt(L, 2);
    lua_pushboolean(L, a != nullptr && b != nullptr && a->live.map == b->live.map && !Gone(a->live) &&
                           !Gone(b->live));
    return 1;
}

// The metatable, made on first use in each state.
void PushLiveMapMeta(lua_State* L) {
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kLiveMapMetaKey) == LUA_TTABLE) return;
    lua_pop(L, 1);
    lua_createtable(L, 0, 8);
    const int meta = lua_gettop(L);
    const luaL_Reg fns[] = {{"__index", &HostFunction<LiveMapIndex>},   {"__newindex", &HostFunction<LiveMapNewIndex>},
                            {"__pairs", &HostFunction<LiveMapPairs>},   {"__gc", &HostFunction<LiveMapGc>},
                            {"__eq", &HostFunction<LiveMapEq>},         {nullptr, nullptr}};
    luaL_setfuncs(L, fns, 0);
    lua_pushliteral(L, "Vell.TextMap");
    lua_setfield(L, meta, "__name");
    LockMetatable(L, meta);
    lua_pushvalue(L, meta);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kLiveMapMetaKey);
}

}  // namespace

const LiveTextMap::Map* LiveTextMapAt(lua_State* L, int index) {
    const LiveMapBox* b = LiveMapBoxAt(L, index);
    if (b == nullptr) return nullptr;
    if (Gone(b->live)) throw BindError("attempt to use a map of texts whose owner is destroyed");
    return b->live.map;
}

void PushLiveTextMap(lua_State* L, const LiveTextMap& m) {
    if (Gone(m)) throw BindError("attempt to use a map of texts whose owner is destroyed");
    luaL_checkstack(L, 4, "pushing a map of texts");
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kLiveMapCacheKey) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_createtable(L, 0, 1);
        lua_pushliteral(L, "v");
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &kLiveMapCacheKey);
    }
    const int cache = lua_gettop(L);
    // The same value for every read of the same map, unless its address now serves another owner.
    if (lua_rawgetp(L, cache, m.map) == LUA_TUSERDATA) {
        const LiveMapBox* b = LiveMapBoxAt(L, -1);
        if (b != nullptr && !Gone(b->live) && !b->live.owner.owner_before(m.owner) &&
            !m.owner.owner_before(b->live.owner)) {
            lua_remove(L, cache);
            return;
        }
    }
    lua_pop(L, 1);
    auto* b = new (lua_newuserdatauv(L, sizeof(LiveMapBox), 0)) LiveMapBox{};
    b->live = m;
    PushLiveMapMeta(L);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, cache, m.map);
    lua_remove(L, cache);
}

std::string ClassName(const Registry& r, std::type_index type) {
    const ClassInfo* c = r.Find(type);
    return c != nullptr ? c->name : "userdata";
}

void InstallObjectCache(lua_State* L) {
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kCacheKey) != LUA_TTABLE) {
        lua_newtable(L);
        lua_createtable(L, 0, 1);
        lua_pushliteral(L, "v");
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &kCacheKey);
    }
    lua_pop(L, 1);
}

void AdoptObjectMeta(lua_State* L, const ClassInfo& c, int meta) {
    lua_pushcfunction(L, &HostFunction<BoxGcBody>);
    lua_setfield(L, meta, "__gc");
    lua_pushcfunction(L, BoxEq);
    lua_setfield(L, meta, "__eq");
    lua_pushstring(L, c.name.c_str());
    lua_setfield(L, meta, "__name");
    // Scripts must not reach the finalizer or swap the metatable.
    LockMetatable(L, meta);
    lua_pushvalue(L, meta);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &c);
    lua_pushlightuserdata(L, const_cast<ClassInfo*>(&c));
    lua_rawsetp(L, LUA_REGISTRYINDEX, c.key);
}

void LockMetatable(lua_State* L, int meta) {
    lua_pushboolean(L, 0);
    lua_setfield(L, meta, "__metatable");
}

}  // namespace detail

}  // namespace vell::bind
