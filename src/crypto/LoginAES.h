#pragma once

// The account server's cipher: AES in CBC mode whose initialisation vector is the key itself,
// PKCS #7 padding, Base64 texts, with the build's login key (the same key as the server's).
// Every account-server request and answer goes through it. Host-only.

#include <string>
#include <string_view>

namespace vell {

class LoginAES {
public:
    static std::string AESEncrypt(std::string_view encryptStr);
    static std::string AESDecrypt(std::string_view encryptStr);
    // The key doubles as the vector, so it must be 16 UTF-8 bytes. Failures throw CipherError.
    static std::string Encrypt(std::string_view encryptStr, std::string_view Key);
    static std::string Decrypt(std::string_view encryptStr, std::string_view Key);
};

}  // namespace vell
