#pragma once

// Callables and overload choice: a row's C++ function as an overload that reads the script's
// arguments, calls and pushes the results; overload sets; host functions pushed as Lua functions
// and script functions taken as host callbacks.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "script/Lua.h"
#include "script/Stack.h"

namespace vell::bind {

// Callbacks cross as values too; the kind is defined at the end, after PushFunction.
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

}  // namespace detail

// A tuple result pushes one value per element: out parameters come back as extra results.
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

namespace detail {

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
    // overload; its upvalue is the OverloadSet (for the error text). nullptr when there is none.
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

// The overloads bound under one name, tried in order.
struct OverloadSet {
    std::vector<std::unique_ptr<Callable>> overloads;
    std::string badArguments;  // the error text when no overload fits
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

// Leaves `text` as the error a host function body raises (see HostFunction); returns kRaiseError.
int Raise(lua_State* L, const std::string& text);
// Calls the first overload that fits the arguments on the stack, else raises set.badArguments.
int Dispatch(lua_State* L, const OverloadSet& set);
// Pushes the set as a Lua function (its one overload's own thunk where there is one).
void PushOverloads(lua_State* L, const OverloadSet& set);
// Raises the argument error of the OverloadSet in upvalue 1.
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

// Pushes a host callable as a Lua function; `what` names it in the argument error.
void PushCallable(lua_State* L, std::unique_ptr<Callable> callable, std::string what);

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

}  // namespace vell::bind
