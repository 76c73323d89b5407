#pragma once

// The binding table: host classes and the members scripts may use, declared one row per member.
//
//   void BindThing(vell::bind::Registry& reg) {
//       auto cls = reg.Class<Thing>("Vell.Thing");
//       cls.StaticMethod("Make", {"name"}, [](std::string name) { return std::make_shared<Thing>(name); });
//       cls.Method("Size", &Thing::Size);
//       cls.Property("Name", [](const Thing& t) { return t.name; });
//   }
//
// Conversions are deduced from the C++ signature of each row's function. The same rows give the
// runtime binding (Registry::Install), the error texts, the API reference and the editor stubs.

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/GameObject.h"
#include "script/Lua.h"

namespace vell::bind {

class Registry;
struct ClassInfo;
class Callable;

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

template <class T>
void PushPointer(lua_State* L, T* p) {
    using U = std::remove_cv_t<T>;
    static_assert(std::is_class_v<U>, "only class types cross as host objects");
    if (p == nullptr) {
        lua_pushnil(L);
        return;
    }
    U* q = const_cast<U*>(p);
    ObjectDesc d;
    d.type = &typeid(U);
    d.key = KeyOf<U>();
    d.ptr = q;
    d.identity = q;
    if constexpr (std::is_polymorphic_v<U>) {
        d.dynType = &typeid(*q);
        d.dynPtr = dynamic_cast<void*>(q);
        d.identity = d.dynPtr;
    }
    if constexpr (std::is_base_of_v<engine::Object, U>) {
        d.engineObj = static_cast<engine::Object*>(q);
        d.weak = d.engineObj->weak_from_this();
    } else if constexpr (requires { q->weak_from_this(); }) {
        // An object already owned by a shared_ptr is kept alive by its script references.
        d.strong = std::static_pointer_cast<void>(q->weak_from_this().lock());
    }
    PushObject(L, d);
}

template <class T>
void PushShared(lua_State* L, const std::shared_ptr<T>& p) {
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_base_of_v<engine::Object, U>) {
        PushPointer(L, p.get());  // the scene owns engine objects; scripts only watch them
    } else {
        if (p == nullptr) {
            lua_pushnil(L);
            return;
        }
        ObjectDesc d;
        d.type = &typeid(U);
        d.key = KeyOf<U>();
        d.ptr = const_cast<U*>(p.get());
        d.identity = d.ptr;
        if constexpr (std::is_polymorphic_v<U>) {
            d.dynType = &typeid(*p);
            d.dynPtr = dynamic_cast<void*>(const_cast<U*>(p.get()));
            d.identity = d.dynPtr;
        }
        d.strong = std::const_pointer_cast<U>(p);
        PushObject(L, d);
    }
}

// Pushes a host callable as a Lua function; `what` names it in the argument error.
void PushCallable(lua_State* L, std::unique_ptr<Callable> callable, std::string what);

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

template <class... T>
struct Stack<std::tuple<T...>> {
    static constexpr bool kHostValue = false;
    template <class U>
    static int Push(lua_State* L, U&& v) {
        return std::apply(
            [L](auto&&... e) {
                int n = 0;
                ((n += detail::PushResult<T>(L, std::forward<decltype(e)>(e))), ...);
                return n;
            },
            std::forward<U>(v));
    }
};

template <class R, class... A>
struct Stack<std::function<R(A...)>>;

namespace detail {

// An argument as a row's function takes it: bound classes by reference are held by pointer.
template <class A, bool HostRef = std::is_reference_v<A>&& Stack<std::remove_cvref_t<A>>::kHostValue>
struct Param {
    using S = Stack<std::remove_cvref_t<A>>;
    static_assert(!std::is_lvalue_reference_v<A> || std::is_const_v<std::remove_reference_t<A>>,
                  "out parameters come back as extra results: return a std::tuple");
    using Holder = typename S::Holder;
    static bool Read(lua_State* L, int i, std::optional<Holder>& out) { return ReadVia<S>(L, i, out); }
    static A Pass(Holder& h) { return static_cast<A>(std::move(h)); }
    static std::string Name(const Registry& r, Style s) { return S::Name(r, s); }
};

template <class A>
struct Param<A, true> {
    using T = std::remove_reference_t<A>;
    using Holder = T*;
    static bool Read(lua_State* L, int i, std::optional<Holder>& out) {
        void* p = TryObject(L, i, KeyOf<T>());
        if (p == nullptr) return false;
        out.emplace(static_cast<T*>(p));
        return true;
    }
    static A Pass(Holder& h) { return static_cast<A>(*h); }
    static std::string Name(const Registry& r, Style s) { return Stack<std::remove_cv_t<T>>::Name(r, s); }
};

template <class R, class V>
int PushResult(lua_State* L, V&& v) {
    using D = std::remove_cvref_t<R>;
    if constexpr (std::is_lvalue_reference_v<R> && Stack<D>::kHostValue) {
        PushPointer(L, &v);  // a reference to a bound object: the object itself, not a copy
        return 1;
    } else {
        return Stack<D>::Push(L, std::forward<V>(v));
    }
}

template <class R>
std::string ResultName(const Registry& r, Style s) {
    return Stack<std::remove_cvref_t<R>>::Name(r, s);
}

template <class T>
struct IsTuple : std::false_type {};
template <class... T>
struct IsTuple<std::tuple<T...>> : std::true_type {};

template <class... T>
std::vector<std::string> TupleResultNames(const Registry& r, Style s, std::tuple<T...>*) {
    return {ResultName<T>(r, s)...};
}

// The Lua-facing types of a function's results: none, one, or one per tuple element.
template <class R>
std::vector<std::string> ResultList(const Registry& r, Style s) {
    using D = std::remove_cvref_t<R>;
    if constexpr (std::is_void_v<D>) {
        return {};
    } else if constexpr (IsTuple<D>::value) {
        return TupleResultNames(r, s, static_cast<D*>(nullptr));
    } else {
        return {ResultName<R>(r, s)};
    }
}

template <class R>
R CallbackResult(lua_State* L, int index) {
    using D = std::remove_cvref_t<R>;
    using S = Stack<D>;
    static_assert(!std::is_same_v<D, std::string_view> && !std::is_same_v<D, const char*>,
                  "a callback's text result must be owned: use std::string");
    if (S::Fits(L, index)) return static_cast<R>(S::Get(L, index));
    if constexpr (std::is_default_constructible_v<D>) {
        if (IsNone(L, index)) return D{};  // a script function that returns nothing
    }
    throw LuaError(std::string("script callback returned a ") + luaL_typename(L, index) +
                   " value of the wrong kind");
}

// Signature of a row's function.
template <class F>
struct CallOperator;
template <class C, class R, class... A>
struct CallOperator<R (C::*)(A...) const> {
    using Ret = R;
    using Args = std::tuple<A...>;
};
template <class C, class R, class... A>
struct CallOperator<R (C::*)(A...)> {
    using Ret = R;
    using Args = std::tuple<A...>;
};
template <class C, class R, class... A>
struct CallOperator<R (C::*)(A...) const noexcept> : CallOperator<R (C::*)(A...) const> {};
template <class C, class R, class... A>
struct CallOperator<R (C::*)(A...) noexcept> : CallOperator<R (C::*)(A...)> {};

template <class F>
struct FnTraits : CallOperator<decltype(&F::operator())> {};
template <class R, class... A>
struct FnTraits<R (*)(A...)> {
    using Ret = R;
    using Args = std::tuple<A...>;
};
template <class R, class... A>
struct FnTraits<R (*)(A...) noexcept> : FnTraits<R (*)(A...)> {};
// Member functions take the object first.
template <class C, class R, class... A>
struct FnTraits<R (C::*)(A...)> {
    using Ret = R;
    using Args = std::tuple<C&, A...>;
};
template <class C, class R, class... A>
struct FnTraits<R (C::*)(A...) const> {
    using Ret = R;
    using Args = std::tuple<const C&, A...>;
};
template <class C, class R, class... A>
struct FnTraits<R (C::*)(A...) noexcept> : FnTraits<R (C::*)(A...)> {};
template <class C, class R, class... A>
struct FnTraits<R (C::*)(A...) const noexcept> : FnTraits<R (C::*)(A...) const> {};

}  // namespace detail

// TryCall's answer when the script's arguments do not fit the overload.
inline constexpr int kNoFit = -2;

// One overload: converts the script's arguments when they fit, calls and pushes the results.
class Callable {
public:
    virtual ~Callable() = default;
    // The number of results pushed, or kNoFit (nothing called, nothing pushed). May throw.
    virtual int TryCall(lua_State* L, int nargs) const = 0;
    // A Lua function that calls this overload without dispatch, for a member with no other
    // overload; its upvalue is the Member (for the error text). nullptr when there is none.
    virtual lua_CFunction Direct() const { return nullptr; }
    virtual int Arity() const = 0;
    // Lua-facing types of the script's arguments (the object of a method excluded) and of the results.
    virtual std::vector<std::string> ParamTypes(const Registry& r, Style s) const = 0;
    virtual std::vector<std::string> ResultTypes(const Registry& r, Style s) const = 0;

    // Names of the script's arguments; arg1, arg2... where a row gives none.
    std::vector<std::string> names;
    // Leading C++ parameters the script passes as the object (1 for instance members).
    int hidden = 0;
};

namespace detail {

// The object of an instance member: taken as the bound class itself, then handed to the row as the
// row's own self type (which may be a base class that is not bound). Never nil.
template <class Self, class A>
struct SelfParam {
    using Holder = Self*;
    static bool Read(lua_State* L, int i, std::optional<Holder>& out) {
        void* p = TryObject(L, i, KeyOf<Self>());
        if (p == nullptr) return false;
        out.emplace(static_cast<Self*>(p));
        return true;
    }
    static A Pass(Holder& h) {
        if constexpr (std::is_pointer_v<std::remove_cvref_t<A>>)
            return h;
        else
            return *h;
    }
    static std::string Name(const Registry& r, Style) { return ClassName(r, typeid(Self)); }
};

// Raises the argument error of the Member in upvalue 1.
int RaiseNoFit(lua_State* L);

template <class Impl>
int DirectBody(lua_State* L) {
    const int r = Impl::RunStateless(L, lua_gettop(L));
    return r != kNoFit ? r : RaiseNoFit(L);
}

template <class Self, size_t I, class A>
using ParamAt = std::conditional_t<!std::is_void_v<Self> && I == 0, SelfParam<Self, A>, Param<A>>;

template <class F, class Self, class R, class... A>
class Overload final : public Callable {
public:
    explicit Overload(F fn) : fn_(std::move(fn)) {}

    int TryCall(lua_State* L, int nargs) const override { return Run(fn_, L, nargs); }
    // Captureless lambdas need no object: their members get a thunk of their own.
    lua_CFunction Direct() const override {
        if constexpr (std::is_empty_v<F> && std::is_default_constructible_v<F>)
            return &HostFunction<&DirectBody<Overload>>;
        else
            return nullptr;
    }
    static int RunStateless(lua_State* L, int nargs) { return Run(F{}, L, nargs); }
    int Arity() const override { return static_cast<int>(sizeof...(A)); }
    std::vector<std::string> ParamTypes(const Registry& r, Style s) const override {
        return Names(r, s, std::index_sequence_for<A...>{});
    }
    std::vector<std::string> ResultTypes(const Registry& r, Style s) const override {
        return ResultList<R>(r, s);
    }

private:
    template <size_t... I>
    std::vector<std::string> Names([[maybe_unused]] const Registry& r, [[maybe_unused]] Style s,
                                   std::index_sequence<I...>) const {
        std::vector<std::string> all{ParamAt<Self, I, A>::Name(r, s)...};
        return std::vector<std::string>(all.begin() + hidden, all.end());
    }
    static int Run(const F& fn, lua_State* L, int nargs) {
        if (nargs > static_cast<int>(sizeof...(A))) return kNoFit;
        return Invoke(fn, L, std::index_sequence_for<A...>{});
    }
    template <size_t... I>
    static int Invoke(const F& fn, [[maybe_unused]] lua_State* L, std::index_sequence<I...>) {
        // Converted left to right, stopping at the first that does not fit; whatever was converted
        // is released on every way out, an exception included.
        [[maybe_unused]] std::tuple<std::optional<typename ParamAt<Self, I, A>::Holder>...> held;
        if (!(ParamAt<Self, I, A>::Read(L, static_cast<int>(I) + 1, std::get<I>(held)) && ...)) return kNoFit;
        if constexpr (std::is_void_v<R>) {
            std::invoke(fn, ParamAt<Self, I, A>::Pass(*std::get<I>(held))...);
            return 0;
        } else {
            return PushResult<R>(L, std::invoke(fn, ParamAt<Self, I, A>::Pass(*std::get<I>(held))...));
        }
    }

    F fn_;
};

template <class F, class Self, class R, class Args>
struct OverloadFor;
template <class F, class Self, class R, class... A>
struct OverloadFor<F, Self, R, std::tuple<A...>> {
    using type = Overload<F, Self, R, A...>;
};

// Self is the bound class for instance members (their first parameter is the object), else void.
template <class Self, class F>
std::unique_ptr<Callable> MakeCallable(F fn, std::vector<std::string> names) {
    using Tr = FnTraits<F>;
    using Impl = typename OverloadFor<F, Self, typename Tr::Ret, typename Tr::Args>::type;
    auto c = std::make_unique<Impl>(std::move(fn));
    c->hidden = std::is_void_v<Self> ? 0 : 1;
    const int shown = c->Arity() - c->hidden;
    if (!names.empty() && static_cast<int>(names.size()) != shown)
        throw std::logic_error("binding row names " + std::to_string(names.size()) + " parameters for " +
                               std::to_string(shown));
    if (names.empty())
        for (int i = 1; i <= shown; ++i) names.push_back("arg" + std::to_string(i));
    c->names = std::move(names);
    return c;
}

template <class F>
constexpr int ArityOf() {
    return static_cast<int>(std::tuple_size_v<typename FnTraits<F>::Args>);
}
template <class F>
using FirstArg = std::tuple_element_t<0, typename FnTraits<F>::Args>;

}  // namespace detail

// A host function as a Lua function; a script function wrapped by the binding goes back as itself.
template <class R, class... A>
void PushFunction(lua_State* L, std::function<R(A...)> fn, std::string name = "host function") {
    if (!fn) {
        lua_pushnil(L);
        return;
    }
    if (const auto* lf = fn.template target<LuaFunction<R(A...)>>()) {
        lf->ref().Push(L);
        return;
    }
    detail::PushCallable(L, detail::MakeCallable<void>(std::move(fn), {}), std::move(name));
}

// Script functions become host callbacks (nil: an empty function); host functions become Lua ones.
template <class R, class... A>
struct Stack<std::function<R(A...)>> {
    static constexpr bool kHostValue = false;
    using Holder = std::function<R(A...)>;
    static bool Fits(lua_State* L, int i) { return detail::IsNone(L, i) || lua_type(L, i) == LUA_TFUNCTION; }
    static Holder Get(lua_State* L, int i) { return ToFunction<R(A...)>(L, i); }
    static int Push(lua_State* L, const Holder& f) {
        PushFunction(L, f);
        return 1;
    }
    static std::string Name(const Registry&, Style) { return "function"; }
};

// Pushes any value the binding can convert (host objects by pointer, reference or shared_ptr).
template <class T>
int Push(lua_State* L, T&& v) {
    return detail::PushResult<T>(L, std::forward<T>(v));
}

// Whether the value at `index` converts to T, and the conversion (throws BindError when it does
// not). A reference to a bound class refers to the object itself.
template <class T>
bool Fits(lua_State* L, int index) {
    return Stack<std::remove_cvref_t<T>>::Fits(L, index);
}
template <class T>
T Get(lua_State* L, int index) {
    static_assert(!std::is_reference_v<T> || Stack<std::remove_cvref_t<T>>::kHostValue,
                  "only bound classes are taken by reference");
    std::optional<typename detail::Param<T>::Holder> held;
    if (!detail::Param<T>::Read(L, index, held))
        throw BindError(std::string("cannot convert a ") + luaL_typename(L, index) + " value");
    return detail::Param<T>::Pass(*held);
}

enum class MemberKind {
    StaticMethod,
    Method,
    StaticProperty,
    Property,
    Field,
    StaticField,
    Constant,
    Constructor
};

struct Member {
    std::string name;
    MemberKind kind{};
    const ClassInfo* owner = nullptr;
    std::vector<std::unique_ptr<Callable>> overloads;  // methods and constructors
    std::unique_ptr<Callable> getter, setter;          // properties and fields
    std::function<int(lua_State*)> pushValue;          // constants
    std::function<std::string(const Registry&, Style)> valueType;
    std::string badArguments;  // the error text when no overload fits

    bool IsStatic() const {
        return kind == MemberKind::StaticMethod || kind == MemberKind::StaticProperty ||
               kind == MemberKind::StaticField || kind == MemberKind::Constant;
    }
};

struct ClassInfo {
    ClassInfo(std::string fullName, std::type_index t) : name(std::move(fullName)), type(t) {}

    std::string name;       // "Ferrox.Interpreter.InterKey"
    std::string shortName;  // "InterKey"
    std::type_index type;
    const void* key = nullptr;
    bool engineOwned = false;
    std::optional<std::type_index> baseType;
    void* (*toBase)(void*) = nullptr;
    mutable const ClassInfo* base = nullptr;  // resolved when the registry is used
    std::vector<std::unique_ptr<Member>> members;
    Member* constructor = nullptr;
    std::string noConstructor;  // "<name> does not have a constructor!"

    Member* Find(std::string_view member, bool isStatic) const;
};

template <class T>
class ClassBuilder {
public:
    explicit ClassBuilder(ClassInfo& cls) : cls_(&cls) {}

    // f(args...) -> results
    template <class F>
    ClassBuilder& StaticMethod(std::string name, F fn) {
        return StaticMethod(std::move(name), {}, std::move(fn));
    }
    template <class F>
    ClassBuilder& StaticMethod(std::string name, std::vector<std::string> params, F fn) {
        AddOverload(std::move(name), MemberKind::StaticMethod,
                    detail::MakeCallable<void>(std::move(fn), std::move(params)));
        return *this;
    }

    // f(T& self, args...) -> results, or a member function pointer.
    template <class F>
    ClassBuilder& Method(std::string name, F fn) {
        return Method(std::move(name), {}, std::move(fn));
    }
    template <class F>
    ClassBuilder& Method(std::string name, std::vector<std::string> params, F fn) {
        CheckSelf<F>();
        AddOverload(std::move(name), MemberKind::Method,
                    detail::MakeCallable<T>(std::move(fn), std::move(params)));
        return *this;
    }

    // get(const T& self) -> value [, set(T& self, value)]; member function pointers work too.
    template <class G>
    ClassBuilder& Property(std::string name, G get) {
        CheckSelf<G>();
        AddAccessors(std::move(name), MemberKind::Property, detail::MakeCallable<T>(std::move(get), {}),
                     nullptr);
        return *this;
    }
    template <class G, class S>
    ClassBuilder& Property(std::string name, G get, S set) {
        CheckSelf<G>();
        CheckSelf<S>();
        AddAccessors(std::move(name), MemberKind::Property, detail::MakeCallable<T>(std::move(get), {}),
                     detail::MakeCallable<T>(std::move(set), {}));
        return *this;
    }

    // get() -> value [, set(value)]
    template <class G>
    ClassBuilder& StaticProperty(std::string name, G get) {
        AddAccessors(std::move(name), MemberKind::StaticProperty,
                     detail::MakeCallable<void>(std::move(get), {}), nullptr);
        return *this;
    }
    template <class G, class S>
    ClassBuilder& StaticProperty(std::string name, G get, S set) {
        AddAccessors(std::move(name), MemberKind::StaticProperty,
                     detail::MakeCallable<void>(std::move(get), {}),
                     detail::MakeCallable<void>(std::move(set), {}));
        return *this;
    }

    // A data member, read and written by scripts (read only when const).
    template <class M, class C>
    ClassBuilder& Field(std::string name, M C::*field) {
        static_assert(std::is_base_of_v<C, T>, "the field belongs to another class");
        static_assert(!std::is_function_v<M>, "bind member functions with Method or Property");
        auto get = [field](const T& self) -> const M& { return self.*field; };
        std::unique_ptr<Callable> set;
        if constexpr (!std::is_const_v<M>) {
            set = detail::MakeCallable<T>([field](T& self, M v) { self.*field = std::move(v); }, {});
        }
        AddAccessors(std::move(name), MemberKind::Field, detail::MakeCallable<T>(std::move(get), {}),
                     std::move(set));
        return *this;
    }

    // A variable of the class (a static data member), read and written (read only when const).
    template <class V>
    ClassBuilder& StaticField(std::string name, V* variable) {
        auto get = [variable]() -> const V& { return *variable; };
        std::unique_ptr<Callable> set;
        if constexpr (!std::is_const_v<V>) {
            set = detail::MakeCallable<void>([variable](V v) { *variable = std::move(v); }, {});
        }
        AddAccessors(std::move(name), MemberKind::StaticField, detail::MakeCallable<void>(std::move(get), {}),
                     std::move(set));
        return *this;
    }

    // A plain value in the class table.
    template <class V>
    ClassBuilder& Constant(std::string name, V value) {
        using Stored = std::conditional_t<
            std::is_convertible_v<V, std::string_view> && !std::is_same_v<V, std::nullptr_t>, std::string, V>;
        Stored stored(std::move(value));
        auto& m = AddMember(std::move(name), MemberKind::Constant);
        m.pushValue = [stored](lua_State* L) { return detail::PushResult<const Stored&>(L, stored); };
        m.valueType = [](const Registry& r, Style s) { return detail::ResultName<Stored>(r, s); };
        return *this;
    }

    // Construction from scripts with make_shared<T>(args...).
    template <class... Args>
    ClassBuilder& Constructor(std::vector<std::string> params = {}) {
        static_assert(!std::is_base_of_v<engine::Object, T>,
                      "engine objects are made through a factory that attaches them to the scene");
        return Constructor(std::move(params),
                           [](Args... a) { return std::make_shared<T>(std::forward<Args>(a)...); });
    }
    // Construction through a factory: f(args...) -> shared_ptr<T> or T* (or T by value).
    template <class F>
    requires(!std::is_convertible_v<F, std::vector<std::string>>) ClassBuilder& Constructor(F factory) {
        return Constructor(std::vector<std::string>{}, std::move(factory));
    }
    template <class F>
    requires(!std::is_convertible_v<F, std::vector<std::string>>)
        ClassBuilder& Constructor(std::vector<std::string> params, F factory) {
        AddOverload("", MemberKind::Constructor,
                    detail::MakeCallable<void>(std::move(factory), std::move(params)));
        return *this;
    }

    ClassInfo& info() { return *cls_; }

private:
    template <class F>
    static void CheckSelf() {
        static_assert(detail::ArityOf<F>() >= 1, "an instance member takes the object first");
        using Self = std::remove_cvref_t<std::remove_pointer_t<std::remove_cvref_t<detail::FirstArg<F>>>>;
        static_assert(std::is_base_of_v<Self, T>, "an instance member takes the object (T& or T*) first");
    }

    Member& AddMember(std::string name, MemberKind kind);
    void AddOverload(std::string name, MemberKind kind, std::unique_ptr<Callable> c);
    void AddAccessors(std::string name, MemberKind kind, std::unique_ptr<Callable> get,
                      std::unique_ptr<Callable> set);

    ClassInfo* cls_;
};

// Every bound class. Install puts them into a state; the registry must outlive that state.
class Registry {
public:
    Registry();
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // Declares (or reopens) the class bound to T under its full name, with Base as its bound base.
    template <class T, class Base = void>
    ClassBuilder<T> Class(std::string fullName) {
        static_assert(std::is_class_v<T>);
        std::optional<std::type_index> base;
        void* (*toBase)(void*) = nullptr;
        if constexpr (!std::is_void_v<Base>) {
            static_assert(std::is_base_of_v<Base, T>, "Base must be a base class of T");
            base = std::type_index(typeid(Base));
            toBase = [](void* p) -> void* { return static_cast<Base*>(static_cast<T*>(p)); };
        }
        ClassInfo& c = Declare(std::move(fullName), typeid(T), detail::KeyOf<T>(),
                               std::is_base_of_v<engine::Object, T>, base, toBase);
        return ClassBuilder<T>(c);
    }

    // Roots (Vell, Ferrox, ...), class tables, metatables and members, in the state's globals.
    void Install(lua_State* L) const;

    // One line per member: class, kind, member, signature (tab separated).
    void WriteReference(std::ostream& os) const;
    // Annotation stubs for the Lua language server.
    void WriteLuaLS(std::ostream& os) const;

    const ClassInfo* Find(std::type_index type) const;
    const ClassInfo* FindByName(std::string_view fullName) const;
    // Classes ordered by full name, so an outer class comes before its nested ones.
    std::vector<const ClassInfo*> Sorted() const;

    // The registry installed into the state, or nullptr.
    static const Registry* Of(lua_State* L);

private:
    ClassInfo& Declare(std::string fullName, std::type_index type, const void* key, bool engineOwned,
                       std::optional<std::type_index> base, void* (*toBase)(void*));
    void ResolveBases() const;

    std::vector<std::unique_ptr<ClassInfo>> classes_;
    std::unordered_map<std::type_index, ClassInfo*> byType_;
    std::unordered_map<std::string, ClassInfo*> byName_;
};

template <class T>
Member& ClassBuilder<T>::AddMember(std::string name, MemberKind kind) {
    const bool isStatic = kind == MemberKind::StaticMethod || kind == MemberKind::StaticProperty ||
                          kind == MemberKind::StaticField || kind == MemberKind::Constant;
    if (kind != MemberKind::Constructor && cls_->Find(name, isStatic) != nullptr)
        throw std::logic_error(cls_->name + "." + name + " is bound twice");
    auto m = std::make_unique<Member>();
    m->name = std::move(name);
    m->kind = kind;
    m->owner = cls_;
    m->badArguments = kind == MemberKind::Constructor ? "invalid arguments to " + cls_->name + " constructor!"
                      : kind == MemberKind::Method || kind == MemberKind::StaticMethod
                          ? "invalid arguments to " + cls_->name + "." + m->name + "!"
                          : "invalid value for " + cls_->name + "." + m->name + "!";
    cls_->members.push_back(std::move(m));
    return *cls_->members.back();
}

template <class T>
void ClassBuilder<T>::AddOverload(std::string name, MemberKind kind, std::unique_ptr<Callable> c) {
    Member* m = kind == MemberKind::Constructor ? cls_->constructor
                                                : cls_->Find(name, kind == MemberKind::StaticMethod);
    if (m != nullptr && m->kind != kind)
        throw std::logic_error(cls_->name + "." + name + " is bound twice as different kinds");
    if (m == nullptr) {
        m = &AddMember(std::move(name), kind);
        if (kind == MemberKind::Constructor) cls_->constructor = m;
    }
    m->overloads.push_back(std::move(c));
}

template <class T>
void ClassBuilder<T>::AddAccessors(std::string name, MemberKind kind, std::unique_ptr<Callable> get,
                                   std::unique_ptr<Callable> set) {
    Member& m = AddMember(std::move(name), kind);
    m.getter = std::move(get);
    m.setter = std::move(set);
}

}  // namespace vell::bind
