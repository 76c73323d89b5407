#include "update/Structure.h"

#include <openssl/evp.h>

#include <charconv>
#include <stdexcept>

namespace vell {

Structure::StreamingNMS::StreamingNMS(std::string fileName, std::string md5, int64_t size)
    : fileName(std::move(fileName)), md5(std::move(md5)), fileSize(size) {}

std::string Structure::StreamingNMS::GetMD5(std::string_view fileName, int64_t size) {
    std::string text;
    text.reserve(fileName.size() + 21);
    text.append(fileName);
    text.push_back('_');
    text.append(std::to_string(size));

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr) != 1) {
        throw std::runtime_error("MD5 digest failed");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(len * 2, '0');
    for (unsigned int i = 0; i < len; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 0x0F];
    }
    return out;
}

std::string Structure::StreamingNMS::ToJson() const {
    static constexpr std::string_view kHead = "{\"fileName\":\"";
    static constexpr std::string_view kMd5 = "\", \"md5\":\"";
    static constexpr std::string_view kSize = "\", \"fileSize\":";
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, fileSize);
    (void)ec;  // 24 characters always hold an int64_t

    std::string line;
    line.reserve(kHead.size() + fileName.size() + kMd5.size() + md5.size() + kSize.size() + 21);
    line.append(kHead).append(fileName).append(kMd5).append(md5).append(kSize);
    line.append(digits, end);
    line.push_back('}');
    return line;
}

}  // namespace vell
