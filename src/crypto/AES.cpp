#include "crypto/AES.h"

#include "crypto/BlockCipher.h"
#include "vell/BuildSettings.h"

namespace Ferrox::Core {

namespace {
// A build setting, shared with every party that reads or writes texts under it.
constexpr std::string_view defalutKey = vell::build::AesDefaultKey;
}  // namespace

std::string AES::Encrypt(std::string_view encryptStr) { return Encrypt(encryptStr, defalutKey); }

std::string AES::Encrypt(std::string_view encryptStr, std::string_view Key) {
    return EncryptText(BlockMode::ECB, encryptStr, Key, {});
}

std::string AES::Decrypt(std::string_view encryptStr) { return Decrypt(encryptStr, defalutKey); }

std::string AES::Decrypt(std::string_view encryptStr, std::string_view Key) {
    return DecryptText(BlockMode::ECB, encryptStr, Key, {});
}

}  // namespace Ferrox::Core
