#include "util/Json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "util/Number.h"
#include "engine/Text.h"

namespace vell::json {

namespace {

constexpr int kMaxDepth = 512;
constexpr char kHex[] = "0123456789ABCDEF";

void AppendUnit(std::string& out, unsigned u) {
    const char esc[6] = {'\\', 'u', kHex[(u >> 12) & 15], kHex[(u >> 8) & 15], kHex[(u >> 4) & 15], kHex[u & 15]};
    out.append(esc, 6);
}

void WriteString(std::string& out, std::string_view s, Escape escape) {
    out.push_back('"');
    size_t start = 0;
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        out.append(s.data() + start, i - start);
        if (c < 0x80) {
            switch (c) {
                case '"': out.append("\\\""); break;
                case '\\': out.append("\\\\"); break;
                case '\b': out.append("\\b"); break;
                case '\f': out.append("\\f"); break;
                case '\n': out.append("\\n"); break;
                case '\r': out.append("\\r"); break;
                case '\t': out.append("\\t"); break;
                default:
                    // Other control characters, and DEL, which is not printable either.
                    if (escape == Escape::Utf8 && c == 0x7F)
                        out.push_back(static_cast<char>(c));
                    else
                        AppendUnit(out, c);
            }
            ++i;
        } else {
            const size_t at = i;
            const engine::Utf8Char ch = engine::DecodeUtf8(s, i, engine::Utf8Malformed::Replace);
            const char32_t cp = ch.codePoint;
            i += ch.size;
            if (escape == Escape::Utf8) {
                // A replacement, or a U+FFFD of the text: the same three bytes either way.
                if (cp == 0xFFFD)
                    out.append("\xEF\xBF\xBD");
                else
                    out.append(s.data() + at, i - at);
            } else if (cp >= 0x10000) {
                AppendUnit(out, 0xD800 + ((cp - 0x10000) >> 10));
                AppendUnit(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                AppendUnit(out, static_cast<unsigned>(cp));
            }
        }
        start = i;
    }
    out.append(s.data() + start, s.size() - start);
    out.push_back('"');
}

template <class T>
void AppendInteger(std::string& out, T v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// The shortest text that reads back as the same double, with ".0" on whole numbers so a
// real stays a real when read again.
void AppendReal(std::string& out, double v) {
    if (!std::isfinite(v)) {
        out.append("null");
        return;
    }
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
    out.append(s);
    if (s.find_first_of(".e") == std::string_view::npos) out.append(".0");
}

void WriteValue(std::string& out, const Value& v, Escape escape) {
    switch (v.type()) {
        case Value::value_t::object: {
            out.push_back('{');
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out.push_back(',');
                first = false;
                WriteString(out, it.key(), escape);
                out.push_back(':');
                WriteValue(out, it.value(), escape);
            }
            out.push_back('}');
            break;
        }
        case Value::value_t::array: {
            out.push_back('[');
            bool first = true;
            for (const Value& e : v) {
                if (!first) out.push_back(',');
                first = false;
                WriteValue(out, e, escape);
            }
            out.push_back(']');
            break;
        }
        case Value::value_t::string: WriteString(out, v.get_ref<const std::string&>(), escape); break;
        case Value::value_t::boolean: out.append(v.get<bool>() ? "true" : "false"); break;
        case Value::value_t::number_integer: AppendInteger(out, v.get<int64_t>()); break;
        case Value::value_t::number_unsigned: AppendInteger(out, v.get<uint64_t>()); break;
        case Value::value_t::number_float: AppendReal(out, v.get<double>()); break;
        default: out.append("null"); break;  // null, discarded, binary (never parsed from text)
    }
}

// Deepest nesting of objects and arrays, counted outside strings.
int Depth(std::string_view text) {
    int depth = 0, deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            deepest = std::max(deepest, ++depth);
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return deepest;
}

void CheckDepth(std::string_view text) {
    if (Depth(text) > kMaxDepth)
        throw JsonError("invalid JSON: nested deeper than " + std::to_string(kMaxDepth) + " levels");
}

std::string WithoutPrefix(const char* what) {
    // nlohmann's messages start with "[json.exception.parse_error.101] ".
    std::string_view s(what);
    if (!s.empty() && s.front() == '[') {
        if (size_t end = s.find("] "); end != std::string_view::npos) s.remove_prefix(end + 2);
    }
    return std::string(s);
}

const Value* Member(const Value& object, std::string_view member) {
    if (object.is_null()) return nullptr;
    if (!object.is_object()) throw JsonError("a member \"" + std::string(member) + "\" was read from a JSON " +
                                             object.type_name() + ", not an object");
    auto it = object.find(member);
    return it == object.end() ? nullptr : &*it;
}

template <class T>
T ReadIntegerMember(const Value& object, std::string_view member, const char* kind) {
    const Value* m = Member(object, member);
    if (m == nullptr || m->is_null()) return 0;
    // The values themselves are left out: members may carry tokens.
    if (m->is_boolean()) throw JsonError("member \"" + std::string(member) + "\" is a boolean, not " + kind);
    const std::string text = AsText(*m);
    if (text.empty()) return 0;
    auto v = ParseInteger<T>(text);
    if (!v) throw JsonError("member \"" + std::string(member) + "\" is not " + kind);
    return *v;
}

double ReadRealMember(const Value& object, std::string_view member) {
    const Value* m = Member(object, member);
    if (m == nullptr || m->is_null()) return 0;
    if (m->is_boolean()) throw JsonError("member \"" + std::string(member) + "\" is a boolean, not a number");
    if (m->is_number()) return m->get<double>();
    const std::string text = AsText(*m);
    if (text.empty()) return 0;
    auto v = ParseReal(text);
    if (!v) throw JsonError("member \"" + std::string(member) + "\" is not a number");
    return *v;
}

// Builds the document and notes the line of every member and element. SAX events come in
// text order, so the k-th string event is the k-th string literal of the text, and the k-th
// object or array start its k-th opening bracket.
class LocatingBuilder {
public:
    LocatingBuilder(std::string_view text, Located& out) : text_(text), out_(out) { Scan(); }

    bool null() { return Add(Value(nullptr), line_); }
    bool boolean(bool b) { return Add(Value(b), line_); }
    bool number_integer(Value::number_integer_t v) { return Add(Value(v), line_); }
    bool number_unsigned(Value::number_unsigned_t v) { return Add(Value(v), line_); }
    bool number_float(Value::number_float_t v, const std::string&) { return Add(Value(v), line_); }
    bool string(std::string& s) { return Add(Value(std::move(s)), NextLine(strings_, nextString_)); }
    bool binary(Value::binary_t&) { return false; }
    bool key(std::string& k) {
        frames_.back().key = std::move(k);
        const int line = NextLine(strings_, nextString_);
        out_.lines[Pointer()] = line;
        return true;
    }
    bool start_object(std::size_t) { return Open(Value::object(), NextLine(opens_, nextOpen_)); }
    bool start_array(std::size_t) { return Open(Value::array(), NextLine(opens_, nextOpen_)); }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
        errorLine_ = LineAt(position == 0 ? 0 : position - 1);
        error_ = WithoutPrefix(e.what());
        // The line is given apart; the message's own position would repeat it.
        if (error_.rfind("parse error at line", 0) == 0) {
            if (size_t colon = error_.find(": "); colon != std::string::npos) error_.erase(0, colon + 2);
        }
        return false;
    }

    const std::string& error() const { return error_; }
    int errorLine() const { return errorLine_; }

private:
    struct Frame {
        Value* container;
        std::string key;  // objects: the member being read
        long index = -1;  // arrays: the element being read
    };

    void Scan() {
        bool inString = false;
        for (size_t i = 0; i < text_.size(); ++i) {
            const char c = text_[i];
            if (inString) {
                if (c == '\\') ++i;
                else if (c == '"') inString = false;
            } else if (c == '"') {
                inString = true;
                strings_.push_back(i);
            } else if (c == '{' || c == '[') {
                opens_.push_back(i);
            }
        }
    }
    int LineAt(size_t offset) const {
        const size_t end = std::min(offset, text_.size());
        return 1 + static_cast<int>(std::count(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
    }
    int NextLine(const std::vector<size_t>& offsets, size_t& next) {
        if (next < offsets.size()) line_ = LineAt(offsets[next++]);
        return line_;
    }
    static std::string Escaped(const std::string& key) {
        std::string s;
        for (char c : key) {
            if (c == '~') s += "~0";
            else if (c == '/') s += "~1";
            else s += c;
        }
        return s;
    }
    std::string Pointer() const {
        std::string p;
        for (const Frame& f : frames_) {
            p += '/';
            p += Segment(f);
        }
        return p;
    }
    static std::string Segment(const Frame& f) {
        return f.container->is_array() ? std::to_string(f.index) : Escaped(f.key);
    }
    // Puts `v` in place and returns where it landed.
    Value* Place(Value v, int line) {
        if (frames_.empty()) {
            out_.value = std::move(v);
            return &out_.value;
        }
        Frame& f = frames_.back();
        if (f.container->is_array()) {
            ++f.index;
            out_.lines[Pointer()] = line;
            f.container->push_back(std::move(v));
            return &f.container->back();
        }
        Value& slot = (*f.container)[f.key];
        slot = std::move(v);
        return &slot;
    }
    bool Add(Value v, int line) {
        Place(std::move(v), line);
        return true;
    }
    bool Open(Value v, int line) {
        frames_.push_back({Place(std::move(v), line), {}, -1});
        return true;
    }
    bool Close() {
        frames_.pop_back();
        return true;
    }

    std::string_view text_;
    Located& out_;
    std::vector<Frame> frames_;
    std::vector<size_t> strings_, opens_;
    size_t nextString_ = 0, nextOpen_ = 0;
    int line_ = 1;
    std::string error_;
    int errorLine_ = 1;
};

}  // namespace

void WriteTo(std::string& out, const Value& value, Escape escape) { WriteValue(out, value, escape); }

std::string Write(const Value& value, Escape escape) {
    std::string out;
    WriteValue(out, value, escape);
    return out;
}

Value Parse(std::string_view text) {
    CheckDepth(text);
    try {
        return Value::parse(text);
    } catch (const Value::exception& e) {
        throw JsonError("invalid JSON: " + WithoutPrefix(e.what()));
    }
}

std::string AsText(const Value& value) {
    switch (value.type()) {
        case Value::value_t::string: return value.get<std::string>();
        case Value::value_t::null: return {};
        default: return Write(value);
    }
}

std::string ReadText(const Value& object, std::string_view member) {
    const Value* m = Member(object, member);
    return m == nullptr ? std::string() : AsText(*m);
}

int32_t ReadInt32(const Value& object, std::string_view member) {
    return ReadIntegerMember<int32_t>(object, member, "a 32-bit integer");
}

int64_t ReadInt64(const Value& object, std::string_view member) {
    return ReadIntegerMember<int64_t>(object, member, "a 64-bit integer");
}

float ReadFloat(const Value& object, std::string_view member) {
    const double v = ReadRealMember(object, member);
    // A number past the float's range (or one that read as infinite) has no float to become.
    if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max())
        throw JsonError("member \"" + std::string(member) + "\" is not a 32-bit real");
    return static_cast<float>(v);
}

double ReadDouble(const Value& object, std::string_view member) { return ReadRealMember(object, member); }

int Located::LineOf(std::string pointer) const {
    for (;;) {
        if (auto it = lines.find(pointer); it != lines.end()) return it->second;
        const size_t slash = pointer.rfind('/');
        if (slash == std::string::npos) return 1;
        pointer.resize(slash);
    }
}

Located ParseLocated(std::string_view text) {
    CheckDepth(text);
    Located out;
    LocatingBuilder builder(text, out);
    if (!Value::sax_parse(text, &builder))
        throw JsonSyntaxError(builder.errorLine(), builder.error().empty() ? "invalid JSON" : builder.error());
    return out;
}

}  // namespace vell::json
