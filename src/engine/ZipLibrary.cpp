/*
 * Fills a table of libzip function pointers at run time, so that callers reach the library through
 * the table. Get and Error both go through Library, which has OpenOnce load libzip with Resolve as
 * the step that fills the table.
 */
#include "engine/ZipLibrary.h"

#include "engine/SharedLibrary.h"

namespace engine {

namespace {

void Resolve(SharedLibrary& lib, ZipLibrary& a) {
    lib.Resolve("zip_source_buffer_create", a.source_buffer_create);
    // Needed when zip_open_from_source fails: it takes over the source only on success.
    lib.Resolve("zip_source_free", a.source_free);
    lib.Resolve("zip_open_from_source", a.open_from_source);
    lib.Resolve("zip_get_num_entries", a.get_num_entries);
    lib.Resolve("zip_stat_init", a.stat_init);
    lib.Resolve("zip_stat_index", a.stat_index);
    lib.Resolve("zip_get_archive_comment", a.get_archive_comment);
    lib.Resolve("zip_fopen_index", a.fopen_index);
    lib.Resolve("zip_fread", a.fread);
    lib.Resolve("zip_fclose", a.fclose);
    lib.Resolve("zip_file_strerror", a.file_strerror);
    lib.Resolve("zip_discard", a.discard);

    lib.Resolve("zip_open", a.open);
    lib.Resolve("zip_source_buffer", a.source_buffer);
    lib.Resolve("zip_file_add", a.file_add);
    lib.Resolve("zip_set_file_compression", a.set_file_compression);
    lib.Resolve("zip_file_set_mtime", a.file_set_mtime);
    lib.Resolve("zip_set_archive_comment", a.set_archive_comment);
    lib.Resolve("zip_close", a.close);
    lib.Resolve("zip_strerror", a.strerror);

    // zip_open reports failure as a bare code with no archive to ask; these turn the code into
    // text, and zip_error_fini frees it afterwards.
    lib.Resolve("zip_error_init_with_code", a.error_init_with_code);
    lib.Resolve("zip_error_fini", a.error_fini);
    lib.Resolve("zip_error_strerror", a.error_strerror);
}

const LibraryTable<ZipLibrary>& Library() {
    return OpenOnce<ZipLibrary>("libzip", {"libzip.so.4", "libzip.so.5"}, Resolve);
}

}  // namespace

const ZipLibrary* ZipLibrary::Get() {
    return Library().Usable();
}

const std::string& ZipLibrary::Error() {
    return Library().error;
}

}  // namespace engine
