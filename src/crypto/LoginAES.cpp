#include "crypto/LoginAES.h"

#include "crypto/BlockCipher.h"
#include "vell/BuildSettings.h"

namespace vell {

namespace {
// The key bytes are the 16 characters of the hex text, not the 8 bytes it spells.
constexpr std::string_view defalutKey = build::LoginAesKey;

void CheckKey(std::string_view key) {
    // AES alone would take 24 or 32 bytes; the vector must be one block.
    if (key.size() != 16)
        throw Ferrox::Core::CipherError("the LoginAES key must be 16 bytes, not " + std::to_string(key.size()));
}
}  // namespace

std::string LoginAES::AESEncrypt(std::string_view encryptStr) { return Encrypt(encryptStr, defalutKey); }
std::string LoginAES::AESDecrypt(std::string_view encryptStr) { return Decrypt(encryptStr, defalutKey); }

std::string LoginAES::Encrypt(std::string_view encryptStr, std::string_view Key) {
    CheckKey(Key);
    return Ferrox::Core::EncryptText(Ferrox::Core::BlockMode::CBC, encryptStr, Key, Key);
}

std::string LoginAES::Decrypt(std::string_view encryptStr, std::string_view Key) {
    CheckKey(Key);
    return Ferrox::Core::DecryptText(Ferrox::Core::BlockMode::CBC, encryptStr, Key, Key);
}

}  // namespace vell
