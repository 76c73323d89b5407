/*
 * Turns JSON values into text, parses text into values, and reads typed members from objects. Both
 * parse functions check the nesting first and then feed SAX events to a builder: Parse uses
 * DomBuilder and reports an error's line and column, while ParseLocated uses LocatingBuilder,
 * which also records source lines under JSON pointers. PointerLines keeps those lines in a hash
 * table, and LineOf climbs to the nearest recorded ancestor. The numeric readers share Member and
 * AsText, so a number and its quoted text take much the same path, and a missing, null or empty
 * member reads as zero.
 */
#include "util/Json.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "util/Number.h"
#include "engine/Text.h"

namespace vell::json {

namespace {

// WriteValue calls itself once per level, so this limit also bounds the stack needed to write a
// parsed document back. A depth of exactly 512 is accepted.
constexpr int kMaxDepth = 512;
constexpr char kHex[] = "0123456789ABCDEF";

void AppendUnit(std::string& out, unsigned u) {
    const char esc[6] = {'\\', 'u', kHex[(u >> 12) & 15], kHex[(u >> 8) & 15], kHex[(u >> 4) & 15], kHex[u & 15]};
    out.append(esc, 6);
}

// Copies plain characters in runs, not one by one: `start` marks the first byte not yet copied and
// `i` looks ahead for one that needs treatment. Then the run is appended, the special character is
// written, and `start` moves past it.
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
            // Malformed bytes come back as a replacement character instead of an error, so writing
            // does not fail on bad text. The loop relies on ch.size being at least 1.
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
                // Code points past 0xFFFF need a surrogate pair. For U+1F600 the remainder is
                // 0xF600: its upper bits, 0x3D, give D83D and its low ten bits, 0x200, give DE00.
                AppendUnit(out, 0xD800 + ((cp - 0x10000) >> 10));
                AppendUnit(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                AppendUnit(out, static_cast<unsigned>(cp));
            }
        }
        start = i;
    }
    // Copies the last run, which the loop leaves behind when the text ends in plain characters.
    out.append(s.data() + start, s.size() - start);
    out.push_back('"');
}

template <class T>
void AppendInteger(std::string& out, T v) {
    // The longest 64-bit values, signed or unsigned, take 20 characters, so the conversion cannot
    // run out of room and its error code is not checked.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// The shortest text that reads back as the same double, with ".0" on whole numbers so a
// real stays a real when read again.
void AppendReal(std::string& out, double v) {
    // JSON has no notation for infinity or NaN. ReadRealMember reads the null written here as 0,
    // so such a value does not survive a round trip.
    if (!std::isfinite(v)) {
        out.append("null");
        return;
    }
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
    out.append(s);
    // 3 is written as "3.0", while 0.5 and 1e+30 already read back as reals and stay as they are.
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
        // Kept apart from the signed case so that values above the signed 64-bit maximum keep
        // their value.
        case Value::value_t::number_unsigned: AppendInteger(out, v.get<uint64_t>()); break;
        case Value::value_t::number_float: AppendReal(out, v.get<double>()); break;
        default: out.append("null"); break;  // null, discarded, binary (never parsed from text)
    }
}

// Deepest nesting of objects and arrays, counted outside strings.
int Depth(std::string_view text) {
    // For [{"a":"["}] the result is 2, since the bracket in the string does not count. Stray
    // closing brackets can take `depth` below zero; refusing such text is left to the parser.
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

// Must run before the parser, so that text nested too deep is refused before any of the document
// is built.
void CheckDepth(std::string_view text) {
    if (Depth(text) > kMaxDepth)
        throw JsonError("invalid JSON: nested deeper than " + std::to_string(kMaxDepth) + " levels");
}

std::string WithoutPrefix(const char* what) {
    // nlohmann's messages start with "[json.exception.parse_error.101] ".
    std::string_view s(what);
    // Text without a bracketed prefix, or without its closing "] ", is returned unchanged.
    if (!s.empty() && s.front() == '[') {
        if (size_t end = s.find("] "); end != std::string_view::npos) s.remove_prefix(end + 2);
    }
    return std::string(s);
}

// The token names that nlohmann's messages use after "; expected ".
bool IsTokenName(std::string_view s) {
    constexpr std::string_view kNames[] = {
        "<uninitialized>", "true literal", "false literal", "null literal", "string literal", "number literal",
        "'['", "'{'", "']'", "'}'", "':'", "','", "<parse error>", "end of input", "'[', '{', or a literal",
        "unknown token"};
    // The whole text must match. A name missing from this list merely loses the "expected" part of
    // the message.
    return std::find(std::begin(kNames), std::end(kNames), s) != std::end(kNames);
}

// Why nlohmann refused a text, without the bytes it quotes from it ("last read: '...'", the
// number that overflowed): the texts parsed here carry purchase tokens and signatures.
std::string Reason(const nlohmann::detail::exception& e) {
    if (e.id == 406) return "number overflow";
    std::string s = WithoutPrefix(e.what());
    // The position is given apart, counted the same way for every text.
    if (s.rfind("parse error", 0) == 0) {
        if (size_t colon = s.find(": "); colon != std::string::npos) s.erase(0, colon + 2);
    }
    constexpr std::string_view kLastRead = "; last read: '";
    if (size_t at = s.find(kLastRead); at != std::string::npos) {
        // What was expected follows the quoted token; kept only when it is one of the names.
        std::string expected;
        constexpr std::string_view kExpected = "'; expected ";
        // Searched from the end, because the quoted input may hold the same words. The lower bound
        // keeps the match behind the start of the quote; it may still lie inside the input, which
        // is why the name is checked next.
        if (size_t e2 = s.rfind(kExpected); e2 != std::string::npos && e2 >= at + kLastRead.size()) {
            const std::string_view name = std::string_view(s).substr(e2 + kExpected.size());
            if (IsTokenName(name)) expected = "; expected " + std::string(name);
        }
        s = s.substr(0, at) + expected;
    }
    return s;
}

// Lines of offsets asked in text order, counted once: the SAX events and the error come in
// that order, so reading a document stays linear in its size.
class LineCounter {
public:
    explicit LineCounter(std::string_view text) : text_(text) {}
    int LineAt(size_t offset) {
        offset = std::min(offset, text_.size());
        if (offset < counted_) {  // not in text order: count again from the start
            counted_ = 0;
            line_ = 1;
        }
        line_ += static_cast<int>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(counted_),
                                             text_.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
        counted_ = offset;
        return line_;
    }
    // Column (from 1) of the byte at `offset`.
    int ColumnAt(size_t offset) const {
        offset = std::min(offset, text_.size());
        // The search starts before `offset`, so a newline at that byte is not taken for the start
        // of its own line. In "ab\ncd", offset 4 gives column 2. Columns count bytes, not
        // characters.
        const size_t newline = offset == 0 ? std::string_view::npos : text_.rfind('\n', offset - 1);
        return static_cast<int>(offset - (newline == std::string_view::npos ? 0 : newline + 1)) + 1;
    }

private:
    std::string_view text_;
    size_t counted_ = 0;
    int line_ = 1;
};

// The byte that a SAX parse error's position (bytes read so far) points at.
size_t ErrorOffset(std::size_t position) { return position == 0 ? 0 : position - 1; }

// nlohmann's own document builder, with errors recorded by position and reason.
class DomBuilder : public nlohmann::detail::json_sax_dom_parser<Value> {
public:
    // With false the base class does not throw on errors; a failure shows as sax_parse returning
    // false.
    explicit DomBuilder(Value& root) : json_sax_dom_parser(root, false) {}
    // Hides the base's function and is not a virtual override. sax_parse is a template over the
    // handler's type, so it must be given a DomBuilder pointer for this one to run.
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
        position_ = position;
        reason_ = Reason(e);
        return false;
    }
    std::size_t position() const { return position_; }
    const std::string& reason() const { return reason_; }

private:
    std::size_t position_ = 0;
    std::string reason_;
};

// A null object counts as one without members, while other types throw. The result points into
// `object`, so it lasts only while that is alive and unchanged; a member that holds null gives a
// pointer to the null, not nullptr.
const Value* Member(const Value& object, std::string_view member) {
    if (object.is_null()) return nullptr;
    if (!object.is_object()) throw JsonError("a member \"" + std::string(member) + "\" was read from a JSON " +
                                             object.type_name() + ", not an object");
    auto it = object.find(member);
    return it == object.end() ? nullptr : &*it;
}

// Goes through text, so 42 and "42" are read by the same ParseInteger call, which decides what is
// an integer of type T. Missing, null and empty string give 0. Booleans are refused first, to be
// named as such in the error.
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
    // Numbers are converted directly, without the detour through text that strings take.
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
    LocatingBuilder(std::string_view text, Located& out) : text_(text), out_(out) {
        // Offsets are collected before parsing because the SAX events carry none. The string count
        // is just a first guess at the table's size: elements that are numbers or objects are not
        // in it, and Set grows the table as needed.
        Scan();
        out_.lines.Reserve(strings_.size());
    }

    // Null, booleans and numbers are not among the scanned offsets, so they take line_, the line
    // of the latest string or bracket.
    bool null() { return Add(Value(nullptr), line_); }
    bool boolean(bool b) { return Add(Value(b), line_); }
    bool number_integer(Value::number_integer_t v) { return Add(Value(v), line_); }
    bool number_unsigned(Value::number_unsigned_t v) { return Add(Value(v), line_); }
    bool number_float(Value::number_float_t v, const std::string&) { return Add(Value(v), line_); }
    // Place ignores the line for an object's member, but NextLine must still run here, or the
    // later strings would be matched with the wrong offsets.
    bool string(std::string& s) { return Add(Value(std::move(s)), NextLine(strings_, nextString_)); }
    // Ends the parse without setting error_; ParseLocated has a general message for that case.
    bool binary(Value::binary_t&) { return false; }
    // Records the line of the key, under which the member is later found, and leaves path_ at the
    // member for its value. The key is escaped before it is moved into the frame.
    bool key(std::string& k) {
        Frame& f = frames_.back();
        SetSegment(f, Escaped(k));
        f.key = std::move(k);
        out_.lines.Set(path_, NextLine(strings_, nextString_));
        return true;
    }
    bool start_object(std::size_t) { return Open(Value::object(), NextLine(opens_, nextOpen_)); }
    bool start_array(std::size_t) { return Open(Value::array(), NextLine(opens_, nextOpen_)); }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
        errorLine_ = lineCounter_.LineAt(ErrorOffset(position));
        error_ = Reason(e);
        return false;
    }

    const std::string& error() const { return error_; }
    int errorLine() const { return errorLine_; }

private:
    struct Frame {
        // Points into the tree under out_.value. It stays valid because values are added just to
        // the innermost open container: an array can move its elements only once the frames inside
        // them are closed.
        Value* container;
        size_t pathLength;  // of the container's own pointer within path_
        std::string key;    // objects: the member being read
        long index = -1;    // arrays: the element being read
    };

    // Follows strings and escapes the same way as Depth. For {"a":["b"]} it collects string
    // offsets 1 and 6 and bracket offsets 0 and 5.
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
    // Takes one offset per event, so each string, key and opening bracket must call it exactly
    // once. Past the end of the list the last line is kept.
    int NextLine(const std::vector<size_t>& offsets, size_t& next) {
        if (next < offsets.size()) line_ = lineCounter_.LineAt(offsets[next++]);
        return line_;
    }
    // The escapes of JSON Pointer: the key "a/b~c" becomes "a~1b~0c". Without them a key "a/b"
    // could not be told from member "b" inside "a".
    static std::string Escaped(const std::string& key) {
        std::string s;
        for (char c : key) {
            if (c == '~') s += "~0";
            else if (c == '/') s += "~1";
            else s += c;
        }
        return s;
    }
    // path_ becomes the pointer of the frame's member or element `segment`.
    void SetSegment(const Frame& f, const std::string& segment) {
        // Cuts off the previous sibling and whatever was below it. In a container at "/items",
        // length 6, element 2 gives "/items/2".
        path_.resize(f.pathLength);
        path_ += '/';
        path_ += segment;
    }
    // Puts `v` in place and returns where it landed.
    Value* Place(Value v, int line) {
        // The root gets no line of its own; LineOf answers 1 for it.
        if (frames_.empty()) {
            out_.value = std::move(v);
            return &out_.value;
        }
        Frame& f = frames_.back();
        if (f.container->is_array()) {
            ++f.index;
            SetSegment(f, std::to_string(f.index));
            out_.lines.Set(path_, line);
            f.container->push_back(std::move(v));
            return &f.container->back();
        }
        // A repeated key overwrites the earlier value, just as key() has overwritten its line, so
        // the two stay matched.
        Value& slot = (*f.container)[f.key];
        slot = std::move(v);
        return &slot;
    }
    bool Add(Value v, int line) {
        Place(std::move(v), line);
        return true;
    }
    bool Open(Value v, int line) {
        Value* container = Place(std::move(v), line);
        // path_ is measured after Place, when it names the new container: key() set it for a
        // member, Place for an element, and for the root it is empty.
        frames_.push_back({container, path_.size(), {}, -1});
        return true;
    }
    bool Close() {
        // path_ may stay longer than the outer container's pointer, since the next SetSegment cuts
        // it back.
        frames_.pop_back();
        return true;
    }

    std::string_view text_;
    // Initialized from text_, so it must stay declared after it.
    LineCounter lineCounter_{text_};
    Located& out_;
    std::vector<Frame> frames_;
    std::string path_;  // the pointer of the value being read
    std::vector<size_t> strings_, opens_;
    size_t nextString_ = 0, nextOpen_ = 0;
    int line_ = 1;
    std::string error_;
    int errorLine_ = 1;
};

}  // namespace

// Appends to `out` and keeps what is already there.
void WriteTo(std::string& out, const Value& value, Escape escape) { WriteValue(out, value, escape); }

std::string Write(const Value& value, Escape escape) {
    std::string out;
    WriteValue(out, value, escape);
    return out;
}

Value Parse(std::string_view text) {
    CheckDepth(text);
    Value root;
    DomBuilder builder(root);
    if (!Value::sax_parse(text, &builder)) {
        const size_t at = ErrorOffset(builder.position());
        // Made on failure, so text that parses pays nothing for line counting.
        LineCounter lines(text);
        throw JsonError("invalid JSON at line " + std::to_string(lines.LineAt(at)) + ", column " +
                        std::to_string(lines.ColumnAt(at)) + ": " + builder.reason());
    }
    return root;
}

// A string comes back bare, without quotes or escapes, and null as empty text; other values come
// back as JSON, such as true or [1,2].
std::string AsText(const Value& value) {
    switch (value.type()) {
        case Value::value_t::string: return value.get<std::string>();
        case Value::value_t::null: return {};
        default: return Write(value);
    }
}

// Missing, null and empty string all read as empty text, so a caller cannot tell them apart here.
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
    // Small values are not refused: 1e-60 passes the check and becomes 0.
    return static_cast<float>(v);
}

double ReadDouble(const Value& object, std::string_view member) { return ReadRealMember(object, member); }

namespace {
size_t HashOf(std::string_view pointer) { return std::hash<std::string_view>{}(pointer); }
// The low bits of the hash choose the slot, so the upper half is kept to tell apart pointers that
// land close together. Equal bits are just a hint, and SlotOf then compares the text.
uint32_t HashBits(size_t hash) { return static_cast<uint32_t>(static_cast<uint64_t>(hash) >> 32) | 1u; }
}  // namespace

// Room for twice as many slots as pointers, rounded up to a power of two for SlotOf's mask: 100
// pointers need 200 and get 256. Zero leaves the table empty for Set to grow.
void PointerLines::Reserve(size_t pointers) {
    entries_.reserve(pointers);
    if (pointers * 2 > slots_.size()) Rehash(std::bit_ceil(pointers * 2));
}

// Returns the pointer's slot, or the empty one where it belongs, stepping on by one and wrapping
// at the end. The slot count must be a nonzero power of two and at least one slot must be empty,
// or the search would not end. An entry is stored as its index plus 1, so 0 marks an empty slot.
size_t PointerLines::SlotOf(std::string_view pointer, size_t hash) const {
    const size_t mask = slots_.size() - 1;
    const uint32_t bits = HashBits(hash);
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& s = slots_[i];
        if (s.entry == 0 || (s.hash == bits && PointerOf(entries_[s.entry - 1]) == pointer)) return i;
    }
}

void PointerLines::Rehash(size_t slots) {
    slots_.assign(slots, Slot{});
    for (size_t k = 0; k < entries_.size(); ++k) {
        // Computed again from the text, because a slot keeps just part of the hash and the new
        // mask may need other bits.
        const size_t hash = HashOf(PointerOf(entries_[k]));
        slots_[SlotOf(PointerOf(entries_[k]), hash)] = {static_cast<uint32_t>(k + 1), HashBits(hash)};
    }
}

// The table grows before the slot is looked up, since Rehash would leave a reference into the old
// slots. It starts at 16 slots, and with eight entries stored the next call doubles it to 32.
void PointerLines::Set(std::string_view pointer, int line) {
    // At most half the slots in use, so a look-up ends soon at an empty one.
    if ((entries_.size() + 1) * 2 > slots_.size()) Rehash(std::max<size_t>(16, slots_.size() * 2));
    const size_t hash = HashOf(pointer);
    Slot& slot = slots_[SlotOf(pointer, hash)];
    if (slot.entry != 0) {
        entries_[slot.entry - 1].line = line;
        return;
    }
    // Slots hold the index plus 1 in 32 bits, so the number of entries must fit there as well.
    if (entries_.size() >= std::numeric_limits<uint32_t>::max()) throw JsonError("too many values to locate");
    // The offset is taken before the append, so it marks where this pointer's text begins in
    // text_.
    entries_.push_back({text_.size(), pointer.size(), line});
    text_.append(pointer);
    slot = {static_cast<uint32_t>(entries_.size()), HashBits(hash)};
}

int PointerLines::Find(std::string_view pointer) const {
    // SlotOf cannot search a table without slots. 0 means not recorded, which is unambiguous
    // because lines count from 1.
    if (slots_.empty()) return 0;
    const Slot& slot = slots_[SlotOf(pointer, HashOf(pointer))];
    return slot.entry == 0 ? 0 : entries_[slot.entry - 1].line;
}

int Located::LineOf(std::string_view pointer) const {
    for (;;) {
        if (const int line = lines.Find(pointer); line != 0) return line;
        const size_t slash = pointer.rfind('/');
        if (slash == std::string_view::npos) return 1;
        pointer = pointer.substr(0, slash);
    }
}

Located ParseLocated(std::string_view text) {
    CheckDepth(text);
    Located out;
    LocatingBuilder builder(text, out);
    // The builder writes straight into `out`, so a failure leaves a partial document there; the
    // throw discards it. The line travels as its own argument, apart from the reason.
    if (!Value::sax_parse(text, &builder))
        throw JsonSyntaxError(builder.errorLine(), builder.error().empty() ? "invalid JSON" : builder.error());
    return out;
}

}  // namespace vell::json
