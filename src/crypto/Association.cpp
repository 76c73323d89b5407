#include "crypto/Association.h"

#include "crypto/AES.h"

namespace Ferrox {

std::string Association::Encrypt(std::string_view content) { return Core::AES::Encrypt(content); }
std::string Association::Encrypt(std::string_view content, std::string_view Key) {
    return Core::AES::Encrypt(content, Key);
}
std::string Association::Decrypt(std::string_view content) { return Core::AES::Decrypt(content); }
std::string Association::Decrypt(std::string_view content, std::string_view Key) {
    return Core::AES::Decrypt(content, Key);
}

}  // namespace Ferrox
