#pragma once

// libzip, opened on the first asset bundle read or written. A run that loads no bundle never
// loads it.

#include <zip.h>

#include <string>

namespace engine {

struct ZipLibrary {
    // Reading an archive held in memory.
    zip_source_t* (*source_buffer_create)(const void* data, zip_uint64_t len, int freep, zip_error_t* error);
    void (*source_free)(zip_source_t* source);
    zip_t* (*open_from_source)(zip_source_t* source, int flags, zip_error_t* error);
    zip_int64_t (*get_num_entries)(zip_t* za, zip_flags_t flags);
    void (*stat_init)(zip_stat_t* st);
    int (*stat_index)(zip_t* za, zip_uint64_t index, zip_flags_t flags, zip_stat_t* st);
    const char* (*get_archive_comment)(zip_t* za, int* lenp, zip_flags_t flags);
    zip_file_t* (*fopen_index)(zip_t* za, zip_uint64_t index, zip_flags_t flags);
    zip_int64_t (*fread)(zip_file_t* zf, void* buf, zip_uint64_t nbytes);
    int (*fclose)(zip_file_t* zf);
    const char* (*file_strerror)(zip_file_t* zf);
    void (*discard)(zip_t* za);

    // Writing an archive file.
    zip_t* (*open)(const char* path, int flags, int* errorp);
    zip_source_t* (*source_buffer)(zip_t* za, const void* data, zip_uint64_t len, int freep);
    zip_int64_t (*file_add)(zip_t* za, const char* name, zip_source_t* source, zip_flags_t flags);
    int (*set_file_compression)(zip_t* za, zip_uint64_t index, zip_int32_t comp, zip_uint32_t flags);
    int (*file_set_mtime)(zip_t* za, zip_uint64_t index, time_t mtime, zip_flags_t flags);
    int (*set_archive_comment)(zip_t* za, const char* comment, zip_uint16_t len);
    int (*close)(zip_t* za);
    const char* (*strerror)(zip_t* za);

    // Errors.
    void (*error_init_with_code)(zip_error_t* error, int code);
    void (*error_fini)(zip_error_t* error);
    const char* (*error_strerror)(zip_error_t* error);

    // The loaded library, or nullptr when it cannot be loaded (see Error()).
    static const ZipLibrary* Get();
    static const std::string& Error();
};

}  // namespace engine
