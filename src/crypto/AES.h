#pragma once

// AES in ECB mode with PKCS #7 padding and the build's default key: texts to Base64 and back.
// Host-only; scripts reach it through Ferrox.Association.

#include <string>
#include <string_view>

namespace Ferrox::Core {

class AES {
public:
    // The key's UTF-8 bytes are the AES key: 16, 24 or 32 of them. Failures throw CipherError.
    static std::string Encrypt(std::string_view encryptStr);
    static std::string Encrypt(std::string_view encryptStr, std::string_view Key);
    static std::string Decrypt(std::string_view encryptStr);
    static std::string Decrypt(std::string_view encryptStr, std::string_view Key);
};

}  // namespace Ferrox::Core
