#pragma once

// libvorbisfile, opened on the first Ogg Vorbis clip decoded. Those clips are decoded with it
// rather than through libsndfile, whose Ogg Vorbis reader (1.2.0) leaks the stream's
// vorbis_info, about 6 KB, for every clip whose headers it fails to read.

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <string>

namespace engine {

struct VorbisfileLibrary {
    int (*open_callbacks)(void* source, OggVorbis_File* vf, const char* initial, long ibytes, ov_callbacks callbacks);
    vorbis_info* (*info)(OggVorbis_File* vf, int link);
    long (*read_float)(OggVorbis_File* vf, float*** pcm, int samples, int* bitstream);
    int (*clear)(OggVorbis_File* vf);

    // The loaded library, or nullptr when it cannot be loaded (see Error()).
    static const VorbisfileLibrary* Get();
    static const std::string& Error();
};

}  // namespace engine
