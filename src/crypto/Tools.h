#pragma once

// Ferrox.Tools: the MD5 digest of a text in a chosen character set, as hexadecimal text.

#include <string>
#include <string_view>

namespace Ferrox {

class Tools {
public:
    // The text is encoded in `charset` (ICU's names and aliases, any case; "utf-16" and
    // "unicode" mean UTF-16LE; no byte-order mark). An unknown charset, or one that cannot
    // hold every character of the text, falls back to UTF-8. The 16 bytes are written as
    // upper-case hex pairs joined by "-" when `connector` is set, then lowered when
    // `lowercase` is set.
    static std::string Md5(std::string_view encypStr, std::string_view charset = "utf-8", bool lowercase = true,
                           bool connector = false);
};

}  // namespace Ferrox
