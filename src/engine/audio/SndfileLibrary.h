#pragma once

// libsndfile, opened on the first clip decoded. A run that plays nothing never loads it (nor the
// codec libraries it pulls in).

#include <sndfile.h>

#include <string>

namespace engine {

struct SndfileLibrary {
    SNDFILE* (*open_virtual)(SF_VIRTUAL_IO* io, int mode, SF_INFO* info, void* user);
    sf_count_t (*readf_float)(SNDFILE* file, float* ptr, sf_count_t frames);
    int (*close)(SNDFILE* file);
    const char* (*strerror)(SNDFILE* file);

    // The loaded library, or nullptr when it cannot be loaded (see Error()).
    static const SndfileLibrary* Get();
    static const std::string& Error();
};

}  // namespace engine
