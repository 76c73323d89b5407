#pragma once

// Value conversions: how one C++ type crosses the Lua boundary (the Stack kinds), and host objects
// pushed into and read from a state. Results, parameters and callbacks build on these in
// script/Callable.h.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/GameObject.h"
#include "script/Lua.h"

namespace vell::bind {

class Registry;
struct ClassInfo;

// A misuse of a binding detected by host code (a destroyed object, an unbound type).
class BindError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Which text the type names are for: the reference listing or the language server's stubs.
enum class Style { Reference, LuaLS };

namespace detail {

// One address per C++ type, used as a registry key.
template <class T>
struct TypeKey {
    static inline const char key = 0;
};
template <class T>
const void* KeyOf() {
    return &TypeKey<std::remove_cv_t<T>>::key;
}

// What a push needs to know about a host object; filled by the templates below.
struct ObjectDesc {
    const std::type_info* type = nullptr;  // static type
    const void* key = nullptr;
    void* ptr = nullptr;                      // typed as the static type
    const std::type_info* dynType = nullptr;  // dynamic type of a polymorphic object
    void* dynPtr = nullptr;                   // the most derived object
    void* identity = nullptr;                 // address the object is known by
    engine::Object* engineObj = nullptr;      // engine objects are held weakly
    std::weak_ptr<engine::Object> weak;
    std::shared_ptr<void> strong;  // shared objects are held strongly
};

void PushObject(lua_State* L, ObjectDesc& d);
// True when the value is a host object of the class bound to `key` or of a class derived from it.
bool IsObject(lua_State* L, int index, const void* key);
// The object as the class bound to `key` (after IsObject); throws BindError for a destroyed one.
void* ObjectAt(lua_State* L, int index, const void* key);
// The owner of the object (null for a process-lifetime object), for shared_ptr parameters.
std::shared_ptr<void> OwnerAt(lua_State* L, int index);
// IsObject and ObjectAt in one step: nullptr when the value is no such object.
void* TryObject(lua_State* L, int index, const void* key);

// What a push needs to know of the object at `q` (not null), held weakly when it is an engine object.
template <class T>
ObjectDesc Describe(T* q) {
    using U = std::remove_cv_t<T>;
    ObjectDesc d;
    d.type = &typeid(U);
    d.key = KeyOf<U>();
    d.ptr = const_cast<U*>(q);
    d.identity = d.ptr;
    if constexpr (std::is_polymorphic_v<U>) {
        d.dynType = &typeid(*q);
        d.dynPtr = dynamic_cast<void*>(const_cast<U*>(q));
        d.identity = d.dynPtr;
    }
    if constexpr (std::is_base_of_v<engine::Object, U>) {
        d.engineObj = static_cast<engine::Object*>(const_cast<U*>(q));
        d.weak = d.engineObj->weak_from_this();
    }
    return d;
}

template <class T>
void PushPointer(lua_State* L, T* p) {
    using U = std::remove_cv_t<T>;
    static_assert(std::is_class_v<U>, "only class types cross as host objects");
    if (p == nullptr) {
        lua_pushnil(L);
        return;
    }
    ObjectDesc d = Describe(p);
    if constexpr (!std::is_base_of_v<engine::Object, U> && requires { p->weak_from_this(); }) {
        // An object already owned by a shared_ptr is kept alive by its script references.
        d.strong = std::static_pointer_cast<void>(const_cast<U*>(p)->weak_from_this().lock());
    }
    PushObject(L, d);
}

// A share handed to the script keeps the object alive while the script holds it. An engine
// object's owner still decides when it is gone: the script then sees it destroyed.
template <class T>
void PushShared(lua_State* L, const std::shared_ptr<T>& p) {
    using U = std::remove_cv_t<T>;
    if (p == nullptr) {
        lua_pushnil(L);
        return;
    }
    ObjectDesc d = Describe(p.get());
    d.strong = std::const_pointer_cast<U>(p);
    PushObject(L, d);
}

// Install's part for host objects: the state's cache of pushed objects, made once.
void InstallObjectCache(lua_State* L);
// Makes the table at `meta` the metatable of c's objects (finalizer, equality, name, locked), and
// the one their pushes find from now on.
void AdoptObjectMeta(lua_State* L, const ClassInfo& c, int meta);
// Scripts can neither read nor replace the metatable at `meta` (getmetatable gives false).
void LockMetatable(lua_State* L, int meta);

// The full name of the class bound to `type`, or "userdata" for a type the registry does not bind.
std::string ClassName(const Registry& r, std::type_index type);

inline bool IsNone(lua_State* L, int i) {
    return lua_type(L, i) <= LUA_TNIL;
}

// Fit test and conversion in one step; kinds without a Read of their own use Fits, then Get.
template <class S, class H>
bool ReadVia(lua_State* L, int i, std::optional<H>& out) {
    if constexpr (requires { S::Read(L, i, out); }) {
        return S::Read(L, i, out);
    } else {
        if (!S::Fits(L, i)) return false;
        out.emplace(S::Get(L, i));
        return true;
    }
}

}  // namespace detail

// How one C++ type crosses the boundary. Each specialization gives:
//   kHostValue (a bound class), Holder (what an argument is held as during a call), Fits (does
//   the Lua value fit; a missing argument reads as none), Get (after Fits), optionally Read (both
//   in one step), Push (returns the number of values pushed) and Name (the Lua-facing type name).
// Host code may add kinds by specializing Stack. The primary template is a bound class passed
// by value (copied in, shared out).
template <class T>
struct Stack {
    static_assert(std::is_class_v<T>, "this type cannot cross the Lua boundary");
    static constexpr bool kHostValue = true;
    using Holder = T;
    static bool Fits(lua_State* L, int i) { return detail::IsObject(L, i, detail::KeyOf<T>()); }
    static T Get(lua_State* L, int i) {
        static_assert(std::is_copy_constructible_v<T>, "take a bound class by reference or pointer");
        return *static_cast<T*>(detail::ObjectAt(L, i, detail::KeyOf<T>()));
    }
    static bool Read(lua_State* L, int i, std::optional<T>& out) {
        static_assert(std::is_copy_constructible_v<T>, "take a bound class by reference or pointer");
        void* p = detail::TryObject(L, i, detail::KeyOf<T>());
        if (p == nullptr) return false;
        out.emplace(*static_cast<T*>(p));
        return true;
    }
    template <class U>
    static int Push(lua_State* L, U&& v) {
        static_assert(!std::is_base_of_v<engine::Object, T>, "engine objects are pushed by pointer");
        detail::PushShared(L, std::make_shared<T>(std::forward<U>(v)));
        return 1;
    }
    static std::string Name(const Registry& r, Style) { return detail::ClassName(r, typeid(T)); }
};

template <class T>
struct Stack<T*> {
    static_assert(std::is_class_v<T>, "only pointers to bound classes cross the Lua boundary");
    static constexpr bool kHostValue = false;
    using Holder = T*;
    static bool Fits(lua_State* L, int i) {
        return detail::IsNone(L, i) || detail::IsObject(L, i, detail::KeyOf<T>());
    }
    static T* Get(lua_State* L, int i) {
        return detail::IsNone(L, i) ? nullptr : static_cast<T*>(detail::ObjectAt(L, i, detail::KeyOf<T>()));
    }
    static bool Read(lua_State* L, int i, std::optional<T*>& out) {
        if (detail::IsNone(L, i)) {
            out.emplace(nullptr);
            return true;
        }
        void* p = detail::TryObject(L, i, detail::KeyOf<T>());
        if (p == nullptr) return false;
        out.emplace(static_cast<T*>(p));
        return true;
    }
    static int Push(lua_State* L, T* p) {
        detail::PushPointer(L, p);
        return 1;
    }
    static std::string Name(const Registry& r, Style) { return detail::ClassName(r, typeid(T)) + "?"; }
};

// Any script value, taken as the bound object when it is one (`object` null otherwise): for
// members such as Equals that compare with whatever a script passes.
template <class T>
struct ObjectOrOther {
    T* object = nullptr;
};

template <class T>
struct Stack<ObjectOrOther<T>> {
    static constexpr bool kHostValue = false;
    using Holder = ObjectOrOther<T>;
    static bool Fits(lua_State*, int) { return true; }
    static ObjectOrOther<T> Get(lua_State* L, int i) {
        return {static_cast<T*>(detail::TryObject(L, i, detail::KeyOf<T>()))};
    }
    static std::string Name(const Registry&, Style) { return "any"; }
};

// A weak reference to an engine object (a field that names a component): nil, or the object.
template <class T>
struct Stack<engine::Ref<T>> {
    static constexpr bool kHostValue = false;
    using Holder = engine::Ref<T>;
    static bool Fits(lua_State* L, int i) { return Stack<T*>::Fits(L, i); }
    static engine::Ref<T> Get(lua_State* L, int i) { return engine::Ref<T>(Stack<T*>::Get(L, i)); }
    static int Push(lua_State* L, const engine::Ref<T>& r) { return Stack<T*>::Push(L, r.Get()); }
    static std::string Name(const Registry& r, Style s) { return Stack<T*>::Name(r, s); }
};

template <class T>
struct Stack<std::shared_ptr<T>> {
    static constexpr bool kHostValue = false;
    using Holder = std::shared_ptr<T>;
    static bool Fits(lua_State* L, int i) {
        return detail::IsNone(L, i) || detail::IsObject(L, i, detail::KeyOf<T>());
    }
    static std::shared_ptr<T> Get(lua_State* L, int i) {
        if (detail::IsNone(L, i)) return nullptr;
        T* p = static_cast<T*>(detail::ObjectAt(L, i, detail::KeyOf<T>()));
        return std::shared_ptr<T>(detail::OwnerAt(L, i), p);
    }
    static bool Read(lua_State* L, int i, std::optional<std::shared_ptr<T>>& out) {
        if (detail::IsNone(L, i)) {
            out.emplace();
            return true;
        }
        void* p = detail::TryObject(L, i, detail::KeyOf<T>());
        if (p == nullptr) return false;
        out.emplace(detail::OwnerAt(L, i), static_cast<T*>(p));
        return true;
    }
    static int Push(lua_State* L, const std::shared_ptr<T>& p) {
        detail::PushShared(L, p);
        return 1;
    }
    static std::string Name(const Registry& r, Style) { return detail::ClassName(r, typeid(T)) + "?"; }
};

// A pointer that is never nil where it is bound (a service's `Inst`): the editor stubs type it
// without "?", so a script need not test it. `return NotNull{Service::Inst()};`
template <class P>
struct NotNull {
    P value;
};

template <class P>
struct Stack<NotNull<P>> {
    static constexpr bool kHostValue = false;
    using Holder = NotNull<P>;
    static int Push(lua_State* L, const NotNull<P>& v) { return Stack<P>::Push(L, v.value); }
    static std::string Name(const Registry& r, Style s) {
        std::string name = Stack<P>::Name(r, s);
        if (!name.empty() && name.back() == '?') name.pop_back();
        return name;
    }
};

template <>
struct Stack<bool> {
    static constexpr bool kHostValue = false;
    using Holder = bool;
    static bool Fits(lua_State* L, int i) { return lua_type(L, i) == LUA_TBOOLEAN; }
    static bool Get(lua_State* L, int i) { return lua_toboolean(L, i) != 0; }
    static bool Read(lua_State* L, int i, std::optional<bool>& out) {
        if (lua_type(L, i) != LUA_TBOOLEAN) return false;
        out.emplace(lua_toboolean(L, i) != 0);
        return true;
    }
    static int Push(lua_State* L, bool v) {
        lua_pushboolean(L, v ? 1 : 0);
        return 1;
    }
    static std::string Name(const Registry&, Style) { return "boolean"; }
};

// Integers: an integer-valued number fits when the parameter's range holds it.
template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) struct Stack<T> {
    static constexpr bool kHostValue = false;
    using Holder = T;
    static bool Fits(lua_State* L, int i) {
        if (lua_type(L, i) != LUA_TNUMBER) return false;
        int isnum = 0;
        const lua_Integer v = lua_tointegerx(L, i, &isnum);
        return isnum != 0 && std::in_range<T>(v);
    }
    static T Get(lua_State* L, int i) { return static_cast<T>(lua_tointegerx(L, i, nullptr)); }
    static bool Read(lua_State* L, int i, std::optional<T>& out) {
        if (lua_type(L, i) != LUA_TNUMBER) return false;
        int isnum = 0;
        const lua_Integer v = lua_tointegerx(L, i, &isnum);
        if (isnum == 0 || !std::in_range<T>(v)) return false;
        out.emplace(static_cast<T>(v));
        return true;
    }
    static int Push(lua_State* L, T v) {
        lua_pushinteger(L, static_cast<lua_Integer>(v));
        return 1;
    }
    static std::string Name(const Registry&, Style) { return "integer"; }
};

template <class T>
requires std::is_enum_v<T>
struct Stack<T> {
    using U = std::underlying_type_t<T>;
    static constexpr bool kHostValue = false;
    using Holder = T;
    static bool Fits(lua_State* L, int i) { return Stack<U>::Fits(L, i); }
    static T Get(lua_State* L, int i) { return static_cast<T>(Stack<U>::Get(L, i)); }
    static int Push(lua_State* L, T v) { return Stack<U>::Push(L, static_cast<U>(v)); }
    static std::string Name(const Registry&, Style) { return "integer"; }
};

template <std::floating_point T>
struct Stack<T> {
    static constexpr bool kHostValue = false;
    using Holder = T;
    static bool Fits(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
    static T Get(lua_State* L, int i) { return static_cast<T>(lua_tonumber(L, i)); }
    static bool Read(lua_State* L, int i, std::optional<T>& out) {
        if (lua_type(L, i) != LUA_TNUMBER) return false;
        out.emplace(static_cast<T>(lua_tonumber(L, i)));
        return true;
    }
    static int Push(lua_State* L, T v) {
        lua_pushnumber(L, static_cast<lua_Number>(v));
        return 1;
    }
    static std::string Name(const Registry&, Style) { return "number"; }
};

template <>
struct Stack<std::string> {
    static constexpr bool kHostValue = false;
    using Holder = std::string;
    static bool Fits(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
    static std::string Get(lua_State* L, int i) {
        size_t n = 0;
        const char* s = lua_tolstring(L, i, &n);
        return std::string(s, n);
    }
    static int Push(lua_State* L, const std::string& v) {
        lua_pushlstring(L, v.data(), v.size());
        return 1;
    }
    static std::string Name(const Registry&, Style) { return "string"; }
};

// Views into the Lua string itself: valid for the call, no copy.
template <>
struct Stack<std::string_view> {
    static constexpr bool kHostValue = false;
    using Holder = std::string_view;
    static bool Fits(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
    static std::string_view Get(lua_State* L, int i) {
        size_t n = 0;
        const char* s = lua_tolstring(L, i, &n);
        return std::string_view(s, n);
    }
    static int Push(lua_State* L, std::string_view v) {
        lua_pushlstring(L, v.data(), v.size());
        return 1;
    }
    static std::string Name(const Registry&, Style) { return "string"; }
};

template <>
struct Stack<const char*> {
    static constexpr bool kHostValue = false;
    using Holder = const char*;
    static bool Fits(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
    static const char* Get(lua_State* L, int i) { return lua_tostring(L, i); }
    static int Push(lua_State* L, const char* v) {
        if (v == nullptr)
            lua_pushnil(L);
        else
            lua_pushstring(L, v);
        return 1;
    }
    static std::string Name(const Registry&, Style) { return "string"; }
};

// Byte arrays cross as Lua strings, both ways.
template <>
struct Stack<std::vector<uint8_t>> {
    static constexpr bool kHostValue = false;
    using Holder = std::vector<uint8_t>;
    static bool Fits(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
    static std::vector<uint8_t> Get(lua_State* L, int i) {
        size_t n = 0;
        const auto* s = reinterpret_cast<const uint8_t*>(lua_tolstring(L, i, &n));
        return std::vector<uint8_t>(s, s + n);
    }
    static int Push(lua_State* L, const std::vector<uint8_t>& v) {
        lua_pushlstring(L, reinterpret_cast<const char*>(v.data()), v.size());
        return 1;
    }
    static std::string Name(const Registry&, Style) { return "string"; }
};

template <>
struct Stack<std::span<const uint8_t>> {
    static constexpr bool kHostValue = false;
    using Holder = std::span<const uint8_t>;
    static bool Fits(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
    static std::span<const uint8_t> Get(lua_State* L, int i) {
        size_t n = 0;
        const auto* s = reinterpret_cast<const uint8_t*>(lua_tolstring(L, i, &n));
        return {s, n};
    }
    static int Push(lua_State* L, std::span<const uint8_t> v) {
        lua_pushlstring(L, reinterpret_cast<const char*>(v.data()), v.size());
        return 1;
    }
    static std::string Name(const Registry&, Style) { return "string"; }
};

// UTF-16 unit arrays (the text encodings' chars) cross as Lua arrays of integers 0-65535.
template <>
struct Stack<std::u16string> {
    static constexpr bool kHostValue = false;
    using Holder = std::u16string;
    static bool Read(lua_State* L, int i, std::optional<std::u16string>& out) {
        if (lua_type(L, i) != LUA_TTABLE) return false;
        const lua_Unsigned n = lua_rawlen(L, i);
        std::u16string s;
        s.reserve(static_cast<size_t>(n));
        for (lua_Unsigned k = 1; k <= n; ++k) {
            lua_rawgeti(L, i, static_cast<lua_Integer>(k));
            int isnum = 0;
            const lua_Integer v = lua_tointegerx(L, -1, &isnum);
            const bool ok = lua_type(L, -1) == LUA_TNUMBER && isnum != 0 && v >= 0 && v <= 0xFFFF;
            lua_pop(L, 1);
            if (!ok) return false;
            s.push_back(static_cast<char16_t>(v));
        }
        out.emplace(std::move(s));
        return true;
    }
    static bool Fits(lua_State* L, int i) {
        std::optional<std::u16string> s;
        return Read(L, i, s);
    }
    static std::u16string Get(lua_State* L, int i) {
        std::optional<std::u16string> s;
        Read(L, i, s);
        return s ? std::move(*s) : std::u16string();
    }
    static int Push(lua_State* L, const std::u16string& v) {
        lua_createtable(L, static_cast<int>(v.size()), 0);
        for (size_t k = 0; k < v.size(); ++k) {
            lua_pushinteger(L, v[k]);
            lua_rawseti(L, -2, static_cast<lua_Integer>(k + 1));
        }
        return 1;
    }
    static std::string Name(const Registry&, Style s) { return s == Style::LuaLS ? "integer[]" : "chars"; }
};

// A map of texts that a host object holds, handed to scripts as one live value (a field of that
// type crosses so): what a script writes into it lands in the host's map, and every read sees
// what is there now. Scripts index it, assign to it (nil removes a member) and walk it with
// pairs; every read of the field gives the same value. Once its owner is destroyed, using it is
// a script error.
struct LiveTextMap {
    using Map = std::map<std::string, std::string>;
    Map* map = nullptr;
    std::weak_ptr<const void> owner;
    const engine::Object* engineObj = nullptr;  // owners that the scene destroys

    // The map `map` of `owner`, an engine object or one owned by a shared_ptr.
    template <class Owner>
    static LiveTextMap Of(Owner& owner, Map& map) {
        LiveTextMap m;
        m.map = &map;
        if constexpr (std::is_base_of_v<engine::Object, Owner>) {
            m.engineObj = &owner;
            m.owner = static_cast<engine::Object&>(owner).weak_from_this();
        } else {
            static_assert(requires { owner.weak_from_this(); },
                          "a live map needs an owner that knows when it is gone");
            m.owner = owner.weak_from_this();
        }
        return m;
    }
};

namespace detail {
// The live map at `index`, or nullptr when the value is none; throws BindError once its owner is gone.
const LiveTextMap::Map* LiveTextMapAt(lua_State* L, int index);
void PushLiveTextMap(lua_State* L, const LiveTextMap& m);
}  // namespace detail

template <>
struct Stack<LiveTextMap> {
    static constexpr bool kHostValue = false;
    static int Push(lua_State* L, const LiveTextMap& m) {
        detail::PushLiveTextMap(L, m);
        return 1;
    }
    static std::string Name(const Registry&, Style) { return "table<string, string>"; }
};

// Maps of texts cross as tables of strings by string keys, copied each way; a live map is
// taken as a copy of what it holds.
template <>
struct Stack<std::map<std::string, std::string>> {
    static constexpr bool kHostValue = false;
    using Holder = std::map<std::string, std::string>;
    static bool Read(lua_State* L, int i, std::optional<Holder>& out) {
        if (const auto* live = detail::LiveTextMapAt(L, i)) {
            out.emplace(*live);
            return true;
        }
        if (lua_type(L, i) != LUA_TTABLE) return false;
        const int t = lua_absindex(L, i);
        Holder m;
        lua_pushnil(L);
        while (lua_next(L, t) != 0) {
            // lua_type, not lua_isstring: a number key would be converted in place and break lua_next.
            if (lua_type(L, -2) != LUA_TSTRING || lua_type(L, -1) != LUA_TSTRING) {
                lua_pop(L, 2);
                return false;
            }
            size_t kn = 0, vn = 0;
            const char* k = lua_tolstring(L, -2, &kn);
            const char* v = lua_tolstring(L, -1, &vn);
            m.emplace(std::string(k, kn), std::string(v, vn));
            lua_pop(L, 1);
        }
        out.emplace(std::move(m));
        return true;
    }
    static bool Fits(lua_State* L, int i) {
        std::optional<Holder> m;
        return Read(L, i, m);
    }
    static Holder Get(lua_State* L, int i) {
        std::optional<Holder> m;
        Read(L, i, m);
        return m ? std::move(*m) : Holder();
    }
    static int Push(lua_State* L, const Holder& v) {
        lua_createtable(L, 0, static_cast<int>(v.size()));
        for (const auto& [k, val] : v) {
            lua_pushlstring(L, k.data(), k.size());
            lua_pushlstring(L, val.data(), val.size());
            lua_rawset(L, -3);
        }
        return 1;
    }
    static std::string Name(const Registry&, Style) { return "table<string, string>"; }
};

template <class T>
struct Stack<std::optional<T>> {
    using S = Stack<T>;
    static constexpr bool kHostValue = false;
    using Holder = std::optional<T>;
    static bool Fits(lua_State* L, int i) { return detail::IsNone(L, i) || S::Fits(L, i); }
    static std::optional<T> Get(lua_State* L, int i) {
        if (detail::IsNone(L, i)) return std::nullopt;
        return std::optional<T>(S::Get(L, i));
    }
    static bool Read(lua_State* L, int i, std::optional<std::optional<T>>& out) {
        if (detail::IsNone(L, i)) {
            out.emplace(std::nullopt);
            return true;
        }
        std::optional<typename S::Holder> inner;
        if (!detail::ReadVia<S>(L, i, inner)) return false;
        out.emplace(std::move(*inner));
        return true;
    }
    template <class U>
    static int Push(lua_State* L, U&& v) {
        if (!v) {
            lua_pushnil(L);
            return 1;
        }
        return S::Push(L, *std::forward<U>(v));
    }
    static std::string Name(const Registry& r, Style s) { return S::Name(r, s) + "?"; }
};

}  // namespace vell::bind
