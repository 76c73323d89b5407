// The registry as data: classes declared by the rows, and the listings made from them.
#include "script/Registry.h"

#include <algorithm>
#include <cctype>
#include <ostream>

namespace vell::bind {

namespace {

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

// A description after an annotation's type, where the language server shows it.
std::string Trailing(const std::string& description) { return description.empty() ? "" : " " + description; }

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

std::vector<std::string> NameParts(const std::string& name) {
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
        ClassInfo& c = *it->second;
        if (c.name != fullName) throw std::logic_error("one C++ type bound as " + c.name + " and " + fullName);
        // A folder above may give a class its bound base (the engine's assets share one).
        if (base) {
            if (c.baseType && *c.baseType != *base) throw std::logic_error(fullName + " is bound with two bases");
            c.baseType = base;
            c.toBase = toBase;
        }
        return c;
    }
    const auto parts = detail::NameParts(fullName);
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

namespace {
std::vector<std::string_view> SplitTabs(std::string_view line) {
    std::vector<std::string_view> parts;
    for (size_t tab; (tab = line.find('\t')) != std::string_view::npos; line.remove_prefix(tab + 1))
        parts.push_back(line.substr(0, tab));
    parts.push_back(line);
    return parts;
}
}  // namespace

std::vector<std::string> Registry::Describe(std::string_view rows) {
    std::vector<std::string> problems;
    int number = 0;
    while (!rows.empty()) {
        const size_t end = rows.find('\n');
        std::string_view line = rows.substr(0, end);
        rows.remove_prefix(end == std::string_view::npos ? rows.size() : end + 1);
        ++number;
        if (line.empty() || line[0] == '#') continue;
        const auto parts = SplitTabs(line);
        const std::string where = "line " + std::to_string(number) + ": ";
        if (parts[0] == "@global") {
            if (parts.size() != 4 || parts[1].empty() || parts[2].empty() || parts[3].empty()) {
                problems.push_back(where + "a global takes a name, a type and a text");
                continue;
            }
            ScriptGlobal g;
            const std::string_view name = parts[1];
            if (const size_t dot = name.rfind('.'); dot != std::string_view::npos) {
                g.owner = name.substr(0, dot);
                g.name = name.substr(dot + 1);
            } else {
                g.name = name;
            }
            g.luaType = parts[2];
            g.description = parts[3];
            globals_.push_back(std::move(g));
            continue;
        }
        if (parts.size() != 3 || parts[2].empty()) {
            problems.push_back(where + "a row is class, member (or nothing) and a text");
            continue;
        }
        ClassInfo* c = nullptr;
        if (auto it = byName_.find(std::string(parts[0])); it != byName_.end()) c = it->second;
        if (c == nullptr) {
            problems.push_back(where + "no class " + std::string(parts[0]));
            continue;
        }
        if (parts[1].empty()) {
            c->description = parts[2];
            continue;
        }
        bool found = false;
        for (auto& m : c->members)
            if (m->kind != MemberKind::Constructor ? m->name == parts[1] : parts[1] == c->shortName) {
                m->description = parts[2];
                found = true;
            }
        if (!found) problems.push_back(where + "no member " + std::string(parts[0]) + "." + std::string(parts[1]));
    }
    for (const ScriptGlobal& g : globals_)
        if (!g.owner.empty() && std::none_of(globals_.begin(), globals_.end(), [&](const ScriptGlobal& o) {
                return o.owner.empty() && o.name == g.owner;
            }))
            problems.push_back("the global " + g.owner + "." + g.name + " names an undeclared table " + g.owner);
    return problems;
}

std::vector<std::string> Registry::Undescribed() const {
    std::vector<std::string> out;
    for (const ClassInfo* c : Sorted()) {
        if (c->description.empty()) out.push_back(c->name);
        for (const auto& m : c->members)
            if (m->description.empty())
                out.push_back(c->name + "." + (m->kind == MemberKind::Constructor ? c->shortName : m->name));
    }
    return out;
}

namespace {
// A table cell: pipes would end it.
std::string Cell(std::string s) {
    for (size_t at = s.find('|'); at != std::string::npos; at = s.find('|', at + 2)) s.replace(at, 1, "\\|");
    return s;
}
// The heading's anchor as the common Markdown renderers make it: lower case, points dropped.
std::string Anchor(const std::string& name) {
    std::string a;
    for (char c : name)
        if (c != '.') a += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return a;
}
}  // namespace

void Registry::WriteMarkdown(std::ostream& os) const {
    ResolveBases();
    const auto all = Sorted();
    os << "# The script API\n\n"
       << "Every class and member that scripts reach, generated by `vell api --markdown` from the binding\n"
       << "table and its descriptions (do not edit by hand). Editor stubs: [vell.lua](vell.lua). How the\n"
       << "pieces fit, with examples: [guide.md](guide.md).\n\n";
    for (const ClassInfo* c : all) os << "- [" << c->name << "](#" << Anchor(c->name) << ")\n";
    if (!globals_.empty()) os << "- [Script globals](#script-globals)\n";
    for (const ClassInfo* c : all) {
        os << "\n## " << c->name << "\n\n";
        if (!c->description.empty()) os << c->description << " ";
        if (c->base != nullptr) os << "Extends [" << c->base->name << "](#" << Anchor(c->base->name) << "). ";
        os << (c->constructor != nullptr ? "Constructible." : "No constructor.") << "\n";
        if (c->members.empty() && NestedIn(all, *c).empty()) continue;
        os << "\n| Kind | Member | Signature | Description |\n|---|---|---|---|\n";
        for (const auto& m : c->members) {
            const char* kind = KindName(m->kind);
            const std::string name = m->kind == MemberKind::Constructor ? c->shortName : m->name;
            switch (m->kind) {
                case MemberKind::StaticMethod:
                case MemberKind::Method:
                case MemberKind::Constructor:
                    // Overloads share one description, given on the first.
                    for (size_t i = 0; i < m->overloads.size(); ++i)
                        os << "| " << kind << " | `" << name << "` | `"
                           << Cell(Signature(*this, *m->overloads[i], Style::Reference,
                                             m->kind == MemberKind::Constructor ? c : nullptr))
                           << "` | " << (i == 0 ? Cell(m->description) : "") << " |\n";
                    break;
                case MemberKind::StaticProperty:
                case MemberKind::Property:
                case MemberKind::Field:
                case MemberKind::StaticField:
                    os << "| " << kind << " | `" << name << "` | `" << Cell(AccessorType(*this, *m, Style::Reference))
                       << "` " << (m->setter ? "(get/set)" : "(get)") << " | " << Cell(m->description) << " |\n";
                    break;
                case MemberKind::Constant:
                    os << "| " << kind << " | `" << name << "` | `" << Cell(m->valueType(*this, Style::Reference))
                       << "` | " << Cell(m->description) << " |\n";
                    break;
            }
        }
        for (const ClassInfo* n : NestedIn(all, *c))
            os << "| nested class | `" << n->shortName << "` | [" << n->name << "](#" << Anchor(n->name) << ") | "
               << Cell(n->description) << " |\n";
    }
    if (globals_.empty()) return;
    os << "\n## Script globals\n\n"
       << "Not classes: values that the shell stores into a script's environment.\n\n"
       << "| Global | Type | Description |\n|---|---|---|\n";
    for (const ScriptGlobal& g : globals_)
        os << "| `" << (g.owner.empty() ? "" : g.owner + ".") << g.name << "` | `" << Cell(g.luaType) << "` | "
           << Cell(g.description) << " |\n";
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
        const auto parts = detail::NameParts(c->name);
        std::string prefix;
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            prefix += (i == 0 ? "" : ".") + parts[i];
            if (FindByName(prefix) != nullptr || known(prefix)) continue;
            declared.push_back(prefix);
            os << "\n" << prefix << " = " << prefix << " or {}\n";
        }

        os << "\n";
        if (!c->description.empty()) os << "--- " << c->description << "\n";
        os << "---@class " << c->name;
        if (c->base != nullptr) os << " : " << c->base->name;
        os << "\n";
        for (const auto& m : c->members) {
            switch (m->kind) {
                case MemberKind::StaticProperty:
                case MemberKind::Property:
                case MemberKind::Field:
                case MemberKind::StaticField:
                    os << "---@field " << m->name << " " << AccessorType(*this, *m, Style::LuaLS) << Trailing(m->description)
                       << "\n";
                    break;
                case MemberKind::Constant:
                    os << "---@field " << m->name << " " << m->valueType(*this, Style::LuaLS) << Trailing(m->description)
                       << "\n";
                    break;
                default:
                    break;
            }
        }
        for (const ClassInfo* n : NestedIn(all, *c))
            os << "---@field " << n->shortName << " " << n->name << Trailing(n->description) << "\n";
        if (c->constructor != nullptr)
            for (const auto& o : c->constructor->overloads)
                os << "---@overload fun" << Signature(*this, *o, Style::LuaLS, c) << "\n";
        os << c->name << " = {}\n";

        for (const auto& m : c->members) {
            if (m->kind != MemberKind::StaticMethod && m->kind != MemberKind::Method) continue;
            const Callable& first = *m->overloads.front();
            os << "\n";
            if (!m->description.empty()) os << "--- " << m->description << "\n";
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

    // Script globals: a table whose members are listed becomes a class of its own type.
    for (const ScriptGlobal& g : globals_) {
        if (!g.owner.empty()) continue;
        os << "\n--- " << g.description << "\n";
        bool table = false;
        for (const ScriptGlobal& f : globals_) {
            if (f.owner != g.name) continue;
            if (!table) os << "---@class " << g.luaType << "\n";
            table = true;
            os << "---@field " << f.name << " " << f.luaType << Trailing(f.description) << "\n";
        }
        if (table)
            os << g.name << " = {}\n";
        else
            os << "---@type " << g.luaType << "\n" << g.name << " = nil\n";
    }
}

}  // namespace vell::bind
