#include "update/Structure.h"

#include <charconv>

#include "util/Digest.h"

namespace vell {

Structure::StreamingNMS::StreamingNMS(std::string fileName, std::string md5, int64_t size)
    : fileName(std::move(fileName)), md5(std::move(md5)), fileSize(size) {}

std::string Structure::StreamingNMS::GetMD5(std::string_view fileName, int64_t size) {
    std::string text;
    text.reserve(fileName.size() + 21);
    text.append(fileName);
    text.push_back('_');
    text.append(std::to_string(size));
    return Md5Hex(text);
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
