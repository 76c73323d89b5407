#pragma once

// AES (FIPS 197) with PKCS #7 padding on OpenSSL's EVP, and its text form: the UTF-8 bytes of
// a text in, Base64 out, and back. The shell's text ciphers (AES, LoginAES) are this with a
// mode and a key of their own. Error texts never hold key bytes.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Ferrox::Core {

class CipherError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class BlockMode { ECB, CBC };

// `key` is 16, 24 or 32 bytes; `iv` is one block in CBC mode and unused in ECB mode.
std::vector<uint8_t> AesEncrypt(BlockMode mode, std::string_view key, std::string_view iv,
                                std::span<const uint8_t> plain);
// Throws CipherError for a length that is not whole blocks and for wrong padding (the usual
// sign of a wrong key).
std::vector<uint8_t> AesDecrypt(BlockMode mode, std::string_view key, std::string_view iv,
                                std::span<const uint8_t> cipher);

// Texts are read and made as UTF-8 (ill-formed bytes become U+FFFD); cipher texts are Base64.
std::string EncryptText(BlockMode mode, std::string_view text, std::string_view key, std::string_view iv);
std::string DecryptText(BlockMode mode, std::string_view base64, std::string_view key, std::string_view iv);

}  // namespace Ferrox::Core
