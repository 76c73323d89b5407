#pragma once

// Ferrox.Association: the scripts' front end of the text cipher AES; it only forwards.

#include <string>
#include <string_view>

namespace Ferrox {

class Association {
public:
    static std::string Encrypt(std::string_view content);
    static std::string Encrypt(std::string_view content, std::string_view Key);
    static std::string Decrypt(std::string_view content);
    static std::string Decrypt(std::string_view content, std::string_view Key);
};

}  // namespace Ferrox
