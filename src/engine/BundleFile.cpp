#include "engine/BundleFile.h"

#include <cctype>
#include <fstream>
#include <memory>

#include "engine/ReadFile.h"
#include "engine/ZipLibrary.h"

namespace engine {

namespace {

// 1980-01-01, the first time a zip entry can carry.
constexpr time_t kFixedTime = 315532800;

std::string ZipErrorText(const ZipLibrary& z, int code) {
    zip_error_t e;
    z.error_init_with_code(&e, code);
    std::string text = z.error_strerror(&e);
    z.error_fini(&e);
    return text;
}

bool AlreadyCompressed(std::string_view path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string ext(path.substr(dot));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".ogg" || ext == ".mp3" || ext == ".flac";
}

struct ArchiveCloser {
    const ZipLibrary* z;
    void operator()(zip_t* za) const { z->discard(za); }
};
struct FileCloser {
    const ZipLibrary* z;
    void operator()(zip_file_t* zf) const { z->fclose(zf); }
};

// Inflates entry `index` of `size` bytes; false with `error` set when it is damaged.
bool ReadEntry(const ZipLibrary& z, zip_t* za, zip_uint64_t index, const std::string& path, uint64_t size,
               std::string& out, std::string& error) {
    std::unique_ptr<zip_file_t, FileCloser> zf(z.fopen_index(za, index, 0), FileCloser{&z});
    if (!zf) {
        error = "entry " + path + ": " + z.strerror(za);
        return false;
    }
    out.resize(size);
    uint64_t got = 0;
    while (got < size) {
        const zip_int64_t n = z.fread(zf.get(), out.data() + got, size - got);
        if (n < 0) {
            error = "entry " + path + ": " + z.file_strerror(zf.get());
            return false;
        }
        if (n == 0) break;
        got += static_cast<uint64_t>(n);
    }
    // One more read reaches the end of the entry, where the checksum is compared; it must
    // also find nothing beyond the size the directory gave.
    char extra;
    const zip_int64_t tail = got == size ? z.fread(zf.get(), &extra, 1) : 0;
    if (got != size || tail != 0) {
        error = "entry " + path + (tail < 0 ? ": " + std::string(z.file_strerror(zf.get()))
                                            : ": its size differs from the directory's");
        return false;
    }
    return true;
}

// libzip writes no archive without entries, but a bundle may hold none (one that only gathers
// dependencies): the end record alone, with the comment.
bool WriteEmptyArchive(const std::filesystem::path& file, std::string_view name, std::string& error) {
    std::string bytes = {'P', 'K', 5, 6};
    bytes.append(16, '\0');  // disk numbers, entry counts, directory size and offset: all 0
    bytes.push_back(static_cast<char>(name.size() & 0xFF));
    bytes.push_back(static_cast<char>(name.size() >> 8));
    bytes.append(name);
    std::filesystem::path tmp = file;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            error = tmp.string() + ": cannot write";
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, file, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        error = file.string() + ": " + ec.message();
        return false;
    }
    return true;
}

}  // namespace

MemoryBudget& BundleMemory() {
    static MemoryBudget budget(kDefaultBundleMemory);
    return budget;
}

std::optional<BundleContents> ReadBundle(std::string_view archive, const BundleLimits& limits, std::string& error) {
    const ZipLibrary* z = ZipLibrary::Get();
    if (z == nullptr) {
        error = ZipLibrary::Error();
        return std::nullopt;
    }
    if (archive.size() > limits.maxFileSize) {
        error = "larger than " + std::to_string(limits.maxFileSize) + " bytes";
        return std::nullopt;
    }
    // libzip takes an empty buffer for an archive without entries.
    if (archive.empty()) {
        error = "not a zip archive (the file is empty)";
        return std::nullopt;
    }
    zip_error_t zerr;
    z->error_init_with_code(&zerr, ZIP_ER_OK);
    zip_source_t* src = z->source_buffer_create(archive.data(), archive.size(), 0, &zerr);
    if (src == nullptr) {
        error = z->error_strerror(&zerr);
        z->error_fini(&zerr);
        return std::nullopt;
    }
    std::unique_ptr<zip_t, ArchiveCloser> za(z->open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &zerr),
                                             ArchiveCloser{z});
    if (!za) {
        z->source_free(src);  // not taken over by a failed open
        error = std::string("not a readable zip archive (") + z->error_strerror(&zerr) + ")";
        z->error_fini(&zerr);
        return std::nullopt;
    }
    z->error_fini(&zerr);

    const zip_int64_t count = z->get_num_entries(za.get(), 0);
    if (count < 0 || static_cast<uint64_t>(count) > limits.maxEntries) {
        error = std::to_string(count) + " entries, more than " + std::to_string(limits.maxEntries);
        return std::nullopt;
    }

    BundleContents contents;
    int commentLen = 0;
    if (const char* c = z->get_archive_comment(za.get(), &commentLen, 0); c && commentLen > 0)
        contents.name.assign(c, static_cast<size_t>(commentLen));

    // Sizes come from the central directory; every one is checked before anything is inflated.
    struct Item {
        zip_uint64_t index;
        std::string path;
        uint64_t size;
    };
    std::vector<Item> items;
    uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        z->stat_init(&st);
        if (z->stat_index(za.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
            !(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE)) {
            error = "entry " + std::to_string(i) + ": " + z->strerror(za.get());
            return std::nullopt;
        }
        std::string path = st.name;
        if (path.empty() || path.back() == '/') continue;  // a folder
        if (st.size > limits.maxEntrySize) {
            error = "entry " + path + " inflates to " + std::to_string(st.size) + " bytes, more than " +
                    std::to_string(limits.maxEntrySize);
            return std::nullopt;
        }
        if (st.size > limits.ratioFloor && st.size / std::max<uint64_t>(st.comp_size, 1) > limits.maxRatio) {
            error = "entry " + path + " inflates more than " + std::to_string(limits.maxRatio) + " times";
            return std::nullopt;
        }
        total += st.size;
        if (total > limits.maxTotalSize) {
            error = "entries inflate to more than " + std::to_string(limits.maxTotalSize) + " bytes";
            return std::nullopt;
        }
        items.push_back({static_cast<zip_uint64_t>(i), std::move(path), st.size});
    }
    MemoryBudget& budget = BundleMemory();
    auto share = budget.Take(total);
    if (!share) {
        const uint64_t limit = budget.Limit(), taken = budget.Taken();
        error = "entries inflate to " + std::to_string(total) + " bytes, more than the bundle memory budget has left (" +
                std::to_string(taken < limit ? limit - taken : 0) + " of " + std::to_string(limit) + " bytes)";
        return std::nullopt;
    }
    contents.held = std::move(*share);

    contents.entries.reserve(items.size());
    for (Item& it : items) {
        BundleEntry e;
        if (!ReadEntry(*z, za.get(), it.index, it.path, it.size, e.bytes, error)) return std::nullopt;
        e.path = std::move(it.path);
        contents.entries.push_back(std::move(e));
    }
    return contents;
}

std::optional<BundleContents> ReadBundleFile(const std::filesystem::path& file, const BundleLimits& limits,
                                             std::string& error) {
    auto bytes = ReadFileCapped(file, limits.maxFileSize, error);
    if (!bytes) return std::nullopt;
    return ReadBundle(*bytes, limits, error);
}

bool WriteBundleFile(const std::filesystem::path& file, std::string_view name,
                     const std::vector<BundleEntry>& entries, std::string& error) {
    const ZipLibrary* z = ZipLibrary::Get();
    if (z == nullptr) {
        error = ZipLibrary::Error();
        return false;
    }
    if (name.size() > 0xFFFF) {
        error = "the bundle name is too long";
        return false;
    }
    if (entries.empty()) return WriteEmptyArchive(file, name, error);
    int code = 0;
    // libzip writes a temporary file beside `file` and renames it into place on close.
    zip_t* za = z->open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (za == nullptr) {
        error = file.string() + ": " + ZipErrorText(*z, code);
        return false;
    }
    auto fail = [&](const std::string& what) {
        error = file.string() + ": " + what + ": " + z->strerror(za);
        z->discard(za);
        return false;
    };
    for (const BundleEntry& e : entries) {
        zip_source_t* src = z->source_buffer(za, e.bytes.data(), e.bytes.size(), 0);
        if (src == nullptr) return fail(e.path);
        const zip_int64_t idx = z->file_add(za, e.path.c_str(), src, ZIP_FL_ENC_UTF_8);
        if (idx < 0) {
            z->source_free(src);
            return fail(e.path);
        }
        const auto i = static_cast<zip_uint64_t>(idx);
        if (z->set_file_compression(za, i, AlreadyCompressed(e.path) ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9) != 0 ||
            z->file_set_mtime(za, i, kFixedTime, 0) != 0)
            return fail(e.path);
    }
    if (z->set_archive_comment(za, name.data(), static_cast<zip_uint16_t>(name.size())) != 0)
        return fail("comment");
    if (z->close(za) != 0) return fail("write");
    return true;
}

}  // namespace engine
