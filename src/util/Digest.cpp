#include "util/Digest.h"

#include <stdexcept>

#include "util/CryptoLibrary.h"

namespace vell {

std::string Md5Hex(std::string_view bytes) {
    // Fetched once: OpenSSL would otherwise look the algorithm up on every call, which costs
    // about as much as the digest of a short text.
    const CryptoLibrary& crypto = CryptoLibrary::Get();
    static EVP_MD* const md5 = crypto.MD_fetch(nullptr, "MD5", nullptr);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (md5 == nullptr || crypto.Digest(bytes.data(), bytes.size(), digest, &len, md5, nullptr) != 1)
        throw std::runtime_error("MD5 digest failed");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(len * 2, '0');
    for (unsigned int i = 0; i < len; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 0x0F];
    }
    return out;
}

}  // namespace vell
