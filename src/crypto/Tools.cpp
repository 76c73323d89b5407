#include "crypto/Tools.h"

#include <cctype>

#include "engine/Encoding.h"
#include "engine/Text.h"
#include "util/Digest.h"

namespace Ferrox {

namespace {

// UTF-8 needs no converter: spare the default charset the loading of ICU.
bool NamesUtf8(std::string_view charset) {
    std::string s;
    for (char c : charset)
        if (c != '-' && c != '_') s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s == "utf8";
}

// 32 lower-case hexadecimal digits.
std::string HexDigestIn(std::string_view text, std::string_view charset) {
    if (!NamesUtf8(charset)) {
        if (auto enc = engine::Encoding::Find(charset)) {
            if (auto bytes = enc->TryGetBytes(engine::Utf8ToUtf16(text)))
                return vell::Md5Hex(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        }
    }
    if (engine::IsValidUtf8(text)) return vell::Md5Hex(text);
    return vell::Md5Hex(engine::SanitizeUtf8(text));
}

}  // namespace

std::string Tools::Md5(std::string_view encypStr, std::string_view charset, bool lowercase, bool connector) {
    std::string hex = HexDigestIn(encypStr, charset);
    if (!lowercase)
        for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!connector) return hex;
    std::string joined;
    joined.reserve(47);
    for (size_t i = 0; i < hex.size(); i += 2) {
        if (i) joined += '-';
        joined.append(hex, i, 2);
    }
    return joined;
}

}  // namespace Ferrox
