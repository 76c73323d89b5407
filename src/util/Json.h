#pragma once

// The shell's JSON texts: one writer and one member reader, used by every flow.
//
// Writing: compact, members in insertion order (setting an existing member keeps its
// place), every UTF-16 unit outside printable ASCII as \u with four upper-case hexadecimal
// digits (a surrogate pair above U+FFFF), the short escapes for quote, backslash, \b \f
// \n \r \t. Ill-formed UTF-8 in a text (scripts can hand over any bytes) is written as
// \uFFFD instead of failing, so no report is lost.
//
// Reading a member: its value's text, parsed for the numeric kinds, so 7 and "7" read
// alike; an absent member (or null) reads as 0 or the empty text.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vell::json {

using Value = nlohmann::ordered_json;

// Malformed JSON, or a member that does not read as the kind asked for.
class JsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Escape {
    NonAscii,  // the shell's rule: only printable ASCII is written as it is
    Utf8,      // UTF-8 as it is; only what JSON requires is escaped
};

std::string Write(const Value& value, Escape escape = Escape::NonAscii);
void WriteTo(std::string& out, const Value& value, Escape escape = Escape::NonAscii);

// Strict parse (duplicate members: the last value wins, in the first one's place). Throws
// JsonError for malformed text (naming the line, the column and the reason, never the text's
// bytes: payloads carry tokens) or nesting deeper than 512 levels.
Value Parse(std::string_view text);

// A value's text: a string itself, an integer its digits, a real its shortest form, null the
// empty text, booleans true/false, objects and arrays their compact JSON.
std::string AsText(const Value& value);

// Members of an object (null reads as an object without members; other kinds throw).
// Integers: an optional sign, digits and blanks around them; a value outside the type,
// a fraction ("7.0") or a boolean throws. Reals: a decimal number (for floats, one inside the
// float's range). The empty text reads as 0.
std::string ReadText(const Value& object, std::string_view member);
int32_t ReadInt32(const Value& object, std::string_view member);
int64_t ReadInt64(const Value& object, std::string_view member);
float ReadFloat(const Value& object, std::string_view member);
double ReadDouble(const Value& object, std::string_view member);

// Lines by JSON pointer, the pointers kept one after another in one text: a file has an entry
// for each of its values, and an allocation or two apiece would cost more than reading it.
class PointerLines {
public:
    // Sets the line of `pointer` (again, for a member given twice).
    void Set(std::string_view pointer, int line);
    // The line of `pointer`, or 0 when it has none.
    int Find(std::string_view pointer) const;
    void Reserve(size_t pointers);

private:
    struct Entry {
        size_t offset, length;
        int line;
    };
    struct Slot {
        uint32_t entry = 0;  // an entry's index + 1, or 0 when empty
        uint32_t hash = 0;   // the entry's hash, high bits: most misses need not read the entry
    };
    // The slot of `pointer`: the one that holds it, or the empty one where it would go.
    size_t SlotOf(std::string_view pointer, size_t hash) const;
    std::string_view PointerOf(const Entry& e) const { return std::string_view(text_).substr(e.offset, e.length); }
    void Rehash(size_t slots);

    std::string text_;
    std::vector<Entry> entries_;
    std::vector<Slot> slots_;  // open addressing
};

// A parsed file that can name the line of each member: for error messages about files that
// people write (the desktop SDK's answers).
struct Located {
    Value value;
    // Line (from 1) of each member's key and of each array element, by JSON pointer ("/rules/0/method").
    PointerLines lines;
    // The line of the pointer, or of its closest enclosing value that has one (1 when none has).
    int LineOf(std::string_view pointer) const;
};
// A syntax error of ParseLocated, with its line.
class JsonSyntaxError : public JsonError {
public:
    JsonSyntaxError(int line, const std::string& message) : JsonError(message), line_(line) {}
    int line() const { return line_; }

private:
    int line_;
};
// Throws JsonSyntaxError for malformed text, JsonError for nesting too deep.
Located ParseLocated(std::string_view text);

}  // namespace vell::json
