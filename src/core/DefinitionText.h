#pragma once

// Reader of definition texts: lines of KEY ":" VALUE ending in CR LF. It matches every
// occurrence of the pattern (.*?):(.*?)\r\n left to right, where "." never matches a line
// feed: a line counts only when it holds a ":" and ends in CR LF; KEY runs to the first
// ":", VALUE to the CR LF. A last line without CR LF is not read.

#include <functional>
#include <string>
#include <string_view>

namespace vell {

// Calls `onLine(key, value)` for every matching line, in order. Nothing is trimmed. A line that
// holds a ":" but does not end in CR LF (a line feed alone, or the end of the text) is not read;
// `onUnended(key)` hears of it when given.
void ScanDefinitionLines(std::string_view text, const std::function<void(std::string_view, std::string_view)>& onLine,
                         const std::function<void(std::string_view)>& onUnended = {});

// The lines of ScanDefinitionLines that give a definition: a leading UTF-8 byte-order mark is
// dropped (editors leave one, which would become part of the first key), and a line whose key or
// value is blank, or whose key is one UTF-16 unit long, gives none.
void ReadDefinitionEntries(std::string_view text,
                           const std::function<void(std::string_view, std::string_view)>& onEntry,
                           const std::function<void(std::string_view)>& onUnended = {});

// Number parsing of definition values: white space around the number and one sign are
// allowed; the point is the decimal separator.
bool ParseDefinitionInt(std::string_view text, int& out);
bool ParseDefinitionFloat(std::string_view text, float& out);

}  // namespace vell
