#pragma once

// Decimal number texts as the shell reads them from JSON members and script arguments:
// blanks (space, tab, CR, LF) around the number and one leading sign are allowed, nothing
// else. A value outside the target type is refused, never wrapped.

#include <charconv>
#include <concepts>
#include <limits>
#include <type_traits>
#include <optional>
#include <string_view>

namespace vell {

std::string_view TrimBlanks(std::string_view text);

template <std::integral T>
std::optional<T> ParseInteger(std::string_view text) {
    std::string_view s = TrimBlanks(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // from_chars takes no sign of its own here: a second one ("+-1") stays an error.
    if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
    unsigned long long magnitude = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    if (negative) {
        if constexpr (std::is_unsigned_v<T>) {
            if (magnitude != 0) return std::nullopt;
            return T{0};
        } else {
            // |min| is one more than max.
            if (magnitude > static_cast<unsigned long long>(std::numeric_limits<T>::max()) + 1) return std::nullopt;
            return static_cast<T>(-static_cast<long long>(magnitude - 1) - 1);
        }
    }
    if (magnitude > static_cast<unsigned long long>(std::numeric_limits<T>::max())) return std::nullopt;
    return static_cast<T>(magnitude);
}

// A decimal number with an optional fraction and exponent ("12", "-4.99", "1e3"); no
// infinities, NaN or hexadecimal forms.
std::optional<double> ParseReal(std::string_view text);

}  // namespace vell
