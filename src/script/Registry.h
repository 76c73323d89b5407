#pragma once

// Classes and the registry: the class builder whose rows declare what scripts may use, the
// registry of every bound class, its installation into a state and the API listing it gives.

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/GameObject.h"
#include "script/Callable.h"
#include "script/Lua.h"
#include "script/Stack.h"

namespace vell::bind {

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

// Methods and constructors fill the overload set; an accessor that refuses a value raises its
// badArguments too.
struct Member : OverloadSet {
    std::string name;
    MemberKind kind{};
    const ClassInfo* owner = nullptr;
    std::unique_ptr<Callable> getter, setter;  // properties and fields
    std::function<int(lua_State*)> pushValue;  // constants
    std::function<std::string(const Registry&, Style)> valueType;
    std::string description;  // one line for the reference and the editor stubs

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
    std::string description;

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
        std::unique_ptr<Callable> get, set;
        if constexpr (std::is_same_v<M, LiveTextMap::Map>) {
            // One live value rather than a fresh copy per read, so scripts can fill it in place.
            get = detail::MakeCallable<T>([field](T& self) { return LiveTextMap::Of(self, self.*field); }, {});
        } else {
            get = detail::MakeCallable<T>([field](const T& self) -> const M& { return self.*field; }, {});
        }
        if constexpr (!std::is_const_v<M>) {
            set = detail::MakeCallable<T>([field](T& self, M v) { self.*field = std::move(v); }, {});
        }
        AddAccessors(std::move(name), MemberKind::Field, std::move(get), std::move(set));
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

namespace detail {

// The parts of a full class name: "Vell.UI.Button" gives Vell, UI and Button.
std::vector<std::string> NameParts(const std::string& fullName);

}  // namespace detail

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

    // A global that host code stores into a script unit (not a bound class): its editor type
    // ("fun(json: string): string", "integer") and what it is for.
    struct ScriptGlobal {
        std::string owner;  // the global table that holds it ("GameHelper"), or empty for a global
        std::string name, luaType, description;
    };

    // Reads the one-line descriptions of classes, members and script globals, tab separated:
    //   Class<TAB><TAB>text          Class<TAB>member<TAB>text
    //   @global<TAB>[Owner.]name<TAB>lua type<TAB>text
    // Returns a line for each row that names nothing bound (empty when all is well).
    std::vector<std::string> Describe(std::string_view rows);
    // "Class" or "Class.member" for each class and member without a description.
    std::vector<std::string> Undescribed() const;
    const std::vector<ScriptGlobal>& Globals() const { return globals_; }

    // One line per member: class, kind, member, signature (tab separated).
    void WriteReference(std::ostream& os) const;
    // Annotation stubs for the Lua language server.
    void WriteLuaLS(std::ostream& os) const;
    // The same reference as a Markdown page: one section per class, a table of its members.
    void WriteMarkdown(std::ostream& os) const;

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
    std::vector<ScriptGlobal> globals_;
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
