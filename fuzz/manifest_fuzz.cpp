// libFuzzer target for the manifest reader (server manifests and local ones alike).
//
//   cmake --preset fuzz && cmake --build --preset fuzz --target manifest_fuzz
//   build/fuzz/fuzz/manifest_fuzz -max_total_time=60
//
// The input is a manifest text. Three checks, any failure aborts:
//  - ReadManifestText against a model that reads every line with the full JSON reader alone and
//    keeps the first entry of each name: the fast path must never change an answer;
//  - every entry is found under its name, and no other;
//  - the entries whose name and digest a manifest line can hold read back unchanged from the text
//    the local manifest would be written with.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "update/Manifest.h"

namespace {

using Row = std::tuple<std::string, std::string, int64_t>;

void Fail(const char* what) {
    std::fprintf(stderr, "manifest_fuzz: %s\n", what);
    std::abort();
}

std::vector<Row> Rows(const vell::ManifestDic& dic) {
    std::vector<Row> rows;
    for (const auto& e : dic) rows.emplace_back(e->fileName, e->md5, e->fileSize);
    return rows;
}

std::vector<Row> Model(std::string_view text) {
    std::vector<Row> rows;
    std::set<std::string> seen;
    size_t start = 0;
    for (;;) {
        const size_t nl = text.find('\n', start);
        const std::string_view line = text.substr(start, nl == std::string_view::npos ? nl : nl - start);
        vell::manifest_detail::LineFields f;
        if (vell::manifest_detail::ReadLineJson(line, f) == vell::manifest_detail::LineResult::kEntry &&
            seen.insert(f.fileName).second)
            rows.emplace_back(f.fileName, f.md5, f.fileSize);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return rows;
}

// What ManifestLine writes unescaped and still reads back.
bool Plain(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == '"' || c == '\\') return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const vell::ManifestDic dic = vell::ParseManifest(text);
    const std::vector<Row> rows = Rows(dic);
    if (rows != Model(text)) Fail("entries differ from the full reader's");

    std::set<std::string> names;
    for (const auto& e : dic) {
        if (dic.Find(e->fileName) != e) Fail("an entry is not found under its name");
        names.insert(e->fileName);
    }
    for (const auto& e : dic) {
        const std::string other = e->fileName + "~";
        if (names.count(other) == 0 && dic.Find(other) != nullptr) Fail("a name never read is found");
    }

    vell::ManifestDic writable;
    for (const auto& e : dic)
        if (vell::IsWritableManifestName(e->fileName) && Plain(e->md5)) writable.Add(e);
    if (Rows(vell::ParseManifest(vell::ManifestText(writable))) != Rows(writable))
        Fail("a written manifest does not read back");
    return 0;
}
