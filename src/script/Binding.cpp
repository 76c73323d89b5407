#include "script/Binding.h"

#include <algorithm>
#include <new>
#include <sstream>

namespace vell::bind {

namespace {

// Registry slots (light userdata keys).
const char kRegistryKey = 0;    // the installed Registry
const char kCacheKey = 0;       // weak-valued table: object address -> its userdata
const char kHostFnMetaKey = 0;  // metatable of the userdata that owns a pushed host function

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

struct HostFn {
    std::unique_ptr<Callable> fn;
    std::string badArguments;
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

int Raise(lua_State* L, const std::string& text) {
    lua_pushlstring(L, text.data(), text.size());
    return kRaiseError;
}

// Text for a table key in a message.
const char* KeyText(lua_State* L, int index) {
    const int t = lua_type(L, index);
    if (t == LUA_TSTRING || t == LUA_TNUMBER) return lua_tostring(L, index);
    return luaL_typename(L, index);
}

int RaiseReadOnly(lua_State* L, const ClassInfo* c, int keyIndex) {
    lua_pushfstring(L, "%s.%s is read-only!", c->name.c_str(), KeyText(L, keyIndex));
    return kRaiseError;
}

int RaiseUnknown(lua_State* L, const ClassInfo* c, int keyIndex) {
    lua_pushfstring(L, "%s has no member '%s'!", c->name.c_str(), KeyText(L, keyIndex));
    return kRaiseError;
}

int Dispatch(lua_State* L, const Member* m) {
    const int n = lua_gettop(L);
    for (const auto& o : m->overloads) {
        const int r = o->TryCall(L, n);
        if (r != kNoFit) return r;
    }
    return Raise(L, m->badArguments);
}

// Method closures: upvalue 1 is the Member.
int MethodBody(lua_State* L) {
    return Dispatch(L, static_cast<const Member*>(lua_touserdata(L, lua_upvalueindex(1))));
}

// __call of a class table: upvalue 1 is the ClassInfo.
int ConstructBody(lua_State* L) {
    const auto* c = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
    lua_remove(L, 1);
    if (c->constructor == nullptr) return Raise(L, c->noConstructor);
    return Dispatch(L, c->constructor);
}

int CallGetter(lua_State* L, const Member* m, int nargs) {
    const int r = m->getter->TryCall(L, nargs);
    return r == kNoFit ? Raise(L, m->badArguments) : r;
}

int CallSetter(lua_State* L, const Member* m, int nargs) {
    return m->setter->TryCall(L, nargs) == kNoFit ? Raise(L, m->badArguments) : 0;
}

// __index of a class with properties or fields: upvalues are the methods and the accessors.
int InstanceIndex(lua_State* L) {
    lua_settop(L, 2);
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL) return 1;
    lua_pop(L, 1);
    if (lua_rawget(L, lua_upvalueindex(2)) != LUA_TLIGHTUSERDATA) return 1;  // nil
    const auto* m = static_cast<const Member*>(lua_touserdata(L, -1));
    lua_settop(L, 1);
    return CallGetter(L, m, 1);
}

// __newindex of a host object: upvalues are the accessors, the methods and the ClassInfo.
int InstanceNewIndex(lua_State* L) {
    const auto* c = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(3)));
    lua_settop(L, 3);
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TLIGHTUSERDATA) {
        const auto* m = static_cast<const Member*>(lua_touserdata(L, -1));
        lua_pop(L, 1);
        if (m->setter == nullptr) return RaiseReadOnly(L, c, 2);
        lua_remove(L, 2);
        return CallSetter(L, m, 2);
    }
    lua_pop(L, 1);
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(2)) != LUA_TNIL) return RaiseReadOnly(L, c, 2);
    return RaiseUnknown(L, c, 2);
}

// __index of a class table: upvalue 1 holds the static accessors.
int StaticIndex(lua_State* L) {
    lua_settop(L, 2);
    if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TLIGHTUSERDATA) return 1;
    const auto* m = static_cast<const Member*>(lua_touserdata(L, -1));
    lua_settop(L, 0);
    return CallGetter(L, m, 0);
}

// __newindex of a class table: upvalues are the static accessors and the ClassInfo.
int StaticNewIndex(lua_State* L) {
    const auto* c = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(2)));
    lua_settop(L, 3);
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TLIGHTUSERDATA) return RaiseUnknown(L, c, 2);
    const auto* m = static_cast<const Member*>(lua_touserdata(L, -1));
    if (m->setter == nullptr) return RaiseReadOnly(L, c, 2);
    lua_copy(L, 3, 1);
    lua_settop(L, 1);
    return CallSetter(L, m, 1);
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

int HostFnBody(lua_State* L) {
    const auto* h = static_cast<const HostFn*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (h->fn == nullptr) return Raise(L, "attempt to call a released host function");
    const int r = h->fn->TryCall(L, lua_gettop(L));
    return r == kNoFit ? Raise(L, h->badArguments) : r;
}

int HostFnGcBody(lua_State* L) {
    auto* h = static_cast<HostFn*>(lua_touserdata(L, 1));
    if (h != nullptr && h->fn != nullptr) {
        h->~HostFn();
        new (h) HostFn{};
    }
    return 0;
}

const ClassInfo* ClassForKey(lua_State* L, const void* key) {
    const int t = lua_rawgetp(L, LUA_REGISTRYINDEX, key);
    const auto* c = t == LUA_TLIGHTUSERDATA ? static_cast<const ClassInfo*>(lua_touserdata(L, -1)) : nullptr;
    lua_pop(L, 1);
    return c;
}

std::vector<std::string> Split(const std::string& name) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t dot = name.find('.', start);
        parts.push_back(name.substr(start, dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts;
}

bool Empty(lua_State* L, int table) {
    lua_pushnil(L);
    if (lua_next(L, table) == 0) return true;
    lua_pop(L, 2);
    return false;
}

void SetMarker(lua_State* L, int table, const char* field, bool value) {
    lua_pushboolean(L, value ? 1 : 0);
    lua_setfield(L, table, field);
}

void PushMethod(lua_State* L, const Member& m) {
    lua_CFunction direct = m.overloads.size() == 1 ? m.overloads.front()->Direct() : nullptr;
    lua_pushlightuserdata(L, const_cast<Member*>(&m));
    lua_pushcclosure(L, direct != nullptr ? direct : &HostFunction<MethodBody>, 1);
}

// Builds the metatable of c's objects and c's class table; leaves the class table on the stack.
void BuildClass(lua_State* L, const ClassInfo& c) {
    std::vector<const ClassInfo*> chain;
    for (const ClassInfo* p = &c; p != nullptr; p = p->base) chain.insert(chain.begin(), p);

    lua_newtable(L);
    const int methods = lua_gettop(L);
    lua_newtable(L);
    const int accessors = lua_gettop(L);
    lua_newtable(L);
    const int statics = lua_gettop(L);
    lua_newtable(L);
    const int table = lua_gettop(L);

    for (const ClassInfo* p : chain) {
        for (const auto& m : p->members) {
            switch (m->kind) {
                case MemberKind::Method:
                    PushMethod(L, *m);
                    lua_setfield(L, methods, m->name.c_str());
                    break;
                case MemberKind::Property:
                case MemberKind::Field:
                    lua_pushlightuserdata(L, m.get());
                    lua_setfield(L, accessors, m->name.c_str());
                    break;
                case MemberKind::StaticMethod:
                    PushMethod(L, *m);
                    lua_setfield(L, table, m->name.c_str());
                    break;
                case MemberKind::StaticProperty:
                case MemberKind::StaticField:
                    lua_pushlightuserdata(L, m.get());
                    lua_setfield(L, statics, m->name.c_str());
                    break;
                case MemberKind::Constant:
                    m->pushValue(L);
                    lua_setfield(L, table, m->name.c_str());
                    break;
                case MemberKind::Constructor:
                    break;  // not inherited
            }
        }
    }

    // Metatable of the objects. A class without accessors indexes its method table directly, so a
    // method call costs one table lookup; otherwise __index looks in the methods, then the accessors.
    lua_newtable(L);
    const int meta = lua_gettop(L);
    if (Empty(L, accessors)) {
        lua_pushvalue(L, methods);
    } else {
        lua_pushvalue(L, methods);
        lua_pushvalue(L, accessors);
        lua_pushcclosure(L, &HostFunction<InstanceIndex>, 2);
    }
    lua_setfield(L, meta, "__index");
    lua_pushvalue(L, accessors);
    lua_pushvalue(L, methods);
    lua_pushlightuserdata(L, const_cast<ClassInfo*>(&c));
    lua_pushcclosure(L, &HostFunction<InstanceNewIndex>, 3);
    lua_setfield(L, meta, "__newindex");
    lua_pushcfunction(L, &HostFunction<BoxGcBody>);
    lua_setfield(L, meta, "__gc");
    lua_pushcfunction(L, BoxEq);
    lua_setfield(L, meta, "__eq");
    lua_pushstring(L, c.name.c_str());
    lua_setfield(L, meta, "__name");
    // Scripts must not reach the finalizer or swap the metatable.
    SetMarker(L, meta, "__metatable", false);
    lua_pushvalue(L, meta);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &c);
    lua_pushlightuserdata(L, const_cast<ClassInfo*>(&c));
    lua_rawsetp(L, LUA_REGISTRYINDEX, c.key);
    lua_pop(L, 1);

    // Metatable of the class table: static accessors, construction, no stray writes.
    lua_newtable(L);
    const int classMeta = lua_gettop(L);
    if (!Empty(L, statics)) {
        lua_pushvalue(L, statics);
        lua_pushcclosure(L, &HostFunction<StaticIndex>, 1);
        lua_setfield(L, classMeta, "__index");
    }
    lua_pushvalue(L, statics);
    lua_pushlightuserdata(L, const_cast<ClassInfo*>(&c));
    lua_pushcclosure(L, &HostFunction<StaticNewIndex>, 2);
    lua_setfield(L, classMeta, "__newindex");
    lua_pushlightuserdata(L, const_cast<ClassInfo*>(&c));
    lua_pushcclosure(L, &HostFunction<ConstructBody>, 1);
    lua_setfield(L, classMeta, "__call");
    SetMarker(L, classMeta, "__metatable", false);
    lua_setmetatable(L, table);

    lua_replace(L, methods);  // the class table takes the first slot
    lua_settop(L, methods);
}

int InstallBody(lua_State* L) {
    const auto* reg = static_cast<const Registry*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    lua_pushlightuserdata(L, const_cast<Registry*>(reg));
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kRegistryKey);
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kCacheKey) != LUA_TTABLE) {
        lua_newtable(L);
        lua_createtable(L, 0, 1);
        lua_pushliteral(L, "v");
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &kCacheKey);
    }
    lua_settop(L, 0);

    const auto classes = reg->Sorted();
    lua_newtable(L);  // 1: class tables by full name
    for (const ClassInfo* c : classes) {
        BuildClass(L, *c);
        lua_setfield(L, 1, c->name.c_str());
    }
    lua_pushglobaltable(L);  // 2
    for (const ClassInfo* c : classes) {
        const auto parts = Split(c->name);
        lua_pushvalue(L, 2);
        std::string prefix;
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            prefix += (i == 0 ? "" : ".") + parts[i];
            // An outer class holds its nested classes; other names are plain namespace tables.
            if (lua_getfield(L, 1, prefix.c_str()) == LUA_TTABLE) {
                lua_replace(L, -2);
                continue;
            }
            lua_pop(L, 1);
            lua_pushlstring(L, parts[i].data(), parts[i].size());
            if (lua_rawget(L, -2) != LUA_TTABLE) {
                lua_pop(L, 1);
                lua_newtable(L);
                lua_pushlstring(L, parts[i].data(), parts[i].size());
                lua_pushvalue(L, -2);
                lua_rawset(L, -4);
            }
            lua_replace(L, -2);
        }
        lua_pushlstring(L, parts.back().data(), parts.back().size());
        lua_getfield(L, 1, c->name.c_str());
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
    return 0;
}

const char* KindName(MemberKind k) {
    switch (k) {
        case MemberKind::StaticMethod:
            return "static method";
        case MemberKind::Method:
            return "method";
        case MemberKind::StaticProperty:
            return "static property";
        case MemberKind::Property:
            return "property";
        case MemberKind::Field:
            return "field";
        case MemberKind::StaticField:
            return "static field";
        case MemberKind::Constant:
            return "constant";
        case MemberKind::Constructor:
            return "constructor";
    }
    return "";
}

std::string Join(const std::vector<std::string>& v, const char* sep) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (i) out += sep;
        out += v[i];
    }
    return out;
}

// "(name: type, ...)" with ": results" when there are any. A constructor gives its class.
std::string Signature(const Registry& r, const Callable& c, Style s, const ClassInfo* constructs = nullptr) {
    const auto types = c.ParamTypes(r, s);
    std::vector<std::string> params;
    for (size_t i = 0; i < types.size(); ++i) params.push_back(c.names[i] + ": " + types[i]);
    std::string sig(1, '(');
    sig += Join(params, ", ");
    sig += ')';
    const auto results =
        constructs != nullptr ? std::vector<std::string>{constructs->name} : c.ResultTypes(r, s);
    if (!results.empty()) sig += ": " + Join(results, ", ");
    return sig;
}

std::string AccessorType(const Registry& r, const Member& m, Style s) {
    const auto results = m.getter->ResultTypes(r, s);
    return results.empty() ? "nil" : results.front();
}

std::vector<const ClassInfo*> NestedIn(const std::vector<const ClassInfo*>& all, const ClassInfo& outer) {
    std::vector<const ClassInfo*> out;
    for (const ClassInfo* c : all)
        if (c->name == outer.name + "." + c->shortName) out.push_back(c);
    return out;
}

}  // namespace

namespace detail {

bool IsObject(lua_State* L, int index, const void* key) {
    const Box* b = BoxAt(L, index);
    // A collected object still fits, so that its use reports it instead of a mismatch.
    return b != nullptr && (b->cls == nullptr || IsA(b->cls, key));
}

namespace {

// The object of a box that holds `key`'s class (or a derived one), converted to that class.
void* Live(const Box& b, const void* key) {
    if (b.cls == nullptr) throw BindError("attempt to use a collected host object");
    if (Dead(b)) throw BindError("attempt to use a destroyed " + b.cls->name);
    void* p = b.ptr;
    for (const ClassInfo* c = b.cls; c != nullptr && c->key != key; c = c->base) p = c->toBase(p);
    return p;
}

}  // namespace

void* ObjectAt(lua_State* L, int index, const void* key) {
    return Live(*static_cast<const Box*>(lua_touserdata(L, index)), key);
}

void* TryObject(lua_State* L, int index, const void* key) {
    const Box* b = BoxAt(L, index);
    if (b == nullptr || (b->cls != nullptr && !IsA(b->cls, key))) return nullptr;
    return Live(*b, key);
}

int RaiseNoFit(lua_State* L) {
    return Raise(L, static_cast<const Member*>(lua_touserdata(L, lua_upvalueindex(1)))->badArguments);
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

void PushCallable(lua_State* L, std::unique_ptr<Callable> callable, std::string what) {
    auto* h = new (lua_newuserdatauv(L, sizeof(HostFn), 0)) HostFn{};
    h->fn = std::move(callable);
    h->badArguments = "invalid arguments to " + what + "!";
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kHostFnMetaKey) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_createtable(L, 0, 2);
        lua_pushcfunction(L, &HostFunction<HostFnGcBody>);
        lua_setfield(L, -2, "__gc");
        SetMarker(L, lua_gettop(L), "__metatable", false);
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &kHostFnMetaKey);
    }
    lua_setmetatable(L, -2);
    lua_pushcclosure(L, &HostFunction<HostFnBody>, 1);
}

std::string ClassName(const Registry& r, std::type_index type) {
    const ClassInfo* c = r.Find(type);
    return c != nullptr ? c->name : "userdata";
}

}  // namespace detail

Member* ClassInfo::Find(std::string_view member, bool isStatic) const {
    for (const auto& m : members)
        if (m->kind != MemberKind::Constructor && m->IsStatic() == isStatic && m->name == member)
            return m.get();
    return nullptr;
}

Registry::Registry() = default;
Registry::~Registry() = default;

ClassInfo& Registry::Declare(std::string fullName, std::type_index type, const void* key, bool engineOwned,
                             std::optional<std::type_index> base, void* (*toBase)(void*)) {
    if (auto it = byType_.find(type); it != byType_.end()) {
        if (it->second->name != fullName)
            throw std::logic_error("one C++ type bound as " + it->second->name + " and " + fullName);
        return *it->second;
    }
    const auto parts = Split(fullName);
    if (std::any_of(parts.begin(), parts.end(), [](const std::string& p) { return p.empty(); }))
        throw std::logic_error("bad class name '" + fullName + "'");
    if (byName_.count(fullName) != 0) throw std::logic_error(fullName + " is bound to two C++ types");
    auto c = std::make_unique<ClassInfo>(fullName, type);
    c->shortName = parts.back();
    c->key = key;
    c->engineOwned = engineOwned;
    c->baseType = base;
    c->toBase = toBase;
    c->noConstructor = fullName + " does not have a constructor!";
    ClassInfo& ref = *c;
    byType_.emplace(type, c.get());
    byName_.emplace(fullName, c.get());
    classes_.push_back(std::move(c));
    return ref;
}

void Registry::ResolveBases() const {
    for (const auto& c : classes_) {
        if (!c->baseType) continue;
        const ClassInfo* b = Find(*c->baseType);
        if (b == nullptr) throw std::logic_error(c->name + " derives from a class that is not bound");
        c->base = b;
    }
}

const ClassInfo* Registry::Find(std::type_index type) const {
    auto it = byType_.find(type);
    return it == byType_.end() ? nullptr : it->second;
}

const ClassInfo* Registry::FindByName(std::string_view fullName) const {
    auto it = byName_.find(std::string(fullName));
    return it == byName_.end() ? nullptr : it->second;
}

std::vector<const ClassInfo*> Registry::Sorted() const {
    std::vector<const ClassInfo*> out;
    for (const auto& c : classes_) out.push_back(c.get());
    std::sort(out.begin(), out.end(),
              [](const ClassInfo* a, const ClassInfo* b) { return a->name < b->name; });
    return out;
}

const Registry* Registry::Of(lua_State* L) {
    const int t = lua_rawgetp(L, LUA_REGISTRYINDEX, &kRegistryKey);
    const auto* r = t == LUA_TLIGHTUSERDATA ? static_cast<const Registry*>(lua_touserdata(L, -1)) : nullptr;
    lua_pop(L, 1);
    return r;
}

void Registry::Install(lua_State* L) const {
    ResolveBases();
    lua_pushcfunction(L, &HostFunction<InstallBody>);
    lua_pushlightuserdata(L, const_cast<Registry*>(this));
    PCall(L, 1, 0);
}

void Registry::WriteReference(std::ostream& os) const {
    ResolveBases();
    const auto all = Sorted();
    for (const ClassInfo* c : all) {
        std::string about;
        if (c->base != nullptr) about = "extends " + c->base->name + ", ";
        about += c->constructor != nullptr ? "constructible" : "no constructor";
        os << c->name << "\tclass\t" << c->shortName << "\t" << about << "\n";
        for (const auto& m : c->members) {
            const char* kind = KindName(m->kind);
            switch (m->kind) {
                case MemberKind::StaticMethod:
                case MemberKind::Method:
                    for (const auto& o : m->overloads)
                        os << c->name << "\t" << kind << "\t" << m->name << "\t"
                           << Signature(*this, *o, Style::Reference) << "\n";
                    break;
                case MemberKind::Constructor:
                    for (const auto& o : m->overloads)
                        os << c->name << "\t" << kind << "\t" << c->shortName << "\t"
                           << Signature(*this, *o, Style::Reference, c) << "\n";
                    break;
                case MemberKind::StaticProperty:
                case MemberKind::Property:
                case MemberKind::Field:
                case MemberKind::StaticField:
                    os << c->name << "\t" << kind << "\t" << m->name << "\t"
                       << AccessorType(*this, *m, Style::Reference) << (m->setter ? " (get/set)" : " (get)")
                       << "\n";
                    break;
                case MemberKind::Constant:
                    os << c->name << "\t" << kind << "\t" << m->name << "\t"
                       << m->valueType(*this, Style::Reference) << "\n";
                    break;
            }
        }
        for (const ClassInfo* n : NestedIn(all, *c))
            os << c->name << "\tnested class\t" << n->shortName << "\t" << n->name << "\n";
    }
}

void Registry::WriteLuaLS(std::ostream& os) const {
    ResolveBases();
    const auto all = Sorted();
    os << "---@meta\n";
    std::vector<std::string> declared;
    auto known = [&](const std::string& name) {
        return std::find(declared.begin(), declared.end(), name) != declared.end();
    };
    for (const ClassInfo* c : all) {
        // Namespace tables that no class stands for.
        const auto parts = Split(c->name);
        std::string prefix;
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            prefix += (i == 0 ? "" : ".") + parts[i];
            if (FindByName(prefix) != nullptr || known(prefix)) continue;
            declared.push_back(prefix);
            os << "\n" << prefix << " = " << prefix << " or {}\n";
        }

        os << "\n---@class " << c->name;
        if (c->base != nullptr) os << " : " << c->base->name;
        os << "\n";
        for (const auto& m : c->members) {
            switch (m->kind) {
                case MemberKind::StaticProperty:
                case MemberKind::Property:
                case MemberKind::Field:
                case MemberKind::StaticField:
                    os << "---@field " << m->name << " " << AccessorType(*this, *m, Style::LuaLS) << "\n";
                    break;
                case MemberKind::Constant:
                    os << "---@field " << m->name << " " << m->valueType(*this, Style::LuaLS) << "\n";
                    break;
                default:
                    break;
            }
        }
        for (const ClassInfo* n : NestedIn(all, *c))
            os << "---@field " << n->shortName << " " << n->name << "\n";
        if (c->constructor != nullptr)
            for (const auto& o : c->constructor->overloads)
                os << "---@overload fun" << Signature(*this, *o, Style::LuaLS, c) << "\n";
        os << c->name << " = {}\n";

        for (const auto& m : c->members) {
            if (m->kind != MemberKind::StaticMethod && m->kind != MemberKind::Method) continue;
            const Callable& first = *m->overloads.front();
            os << "\n";
            const auto types = first.ParamTypes(*this, Style::LuaLS);
            for (size_t i = 0; i < types.size(); ++i)
                os << "---@param " << first.names[i] << " " << types[i] << "\n";
            for (const auto& r : first.ResultTypes(*this, Style::LuaLS)) os << "---@return " << r << "\n";
            for (size_t i = 1; i < m->overloads.size(); ++i)
                os << "---@overload fun" << Signature(*this, *m->overloads[i], Style::LuaLS) << "\n";
            os << "function " << c->name << (m->kind == MemberKind::Method ? ":" : ".") << m->name << "("
               << Join(first.names, ", ") << ") end\n";
        }
    }
}

}  // namespace vell::bind
