#include "update/Structure.h"

#include "update/Manifest.h"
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
    return ManifestLine(*this);
}

}  // namespace vell
