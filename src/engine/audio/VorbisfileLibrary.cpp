/*
 * Binds the four libvorbisfile functions used for decoding to typed pointers. Get returns the
 * table and Error its message; both read the one that Library() obtains from OpenOnce, whichever
 * is called first.
 */
#include "engine/audio/VorbisfileLibrary.h"

#include "engine/SharedLibrary.h"

namespace engine {

namespace {

void Resolve(SharedLibrary& lib, VorbisfileLibrary& a) {
    lib.Resolve("ov_open_callbacks", a.open_callbacks);
    lib.Resolve("ov_info", a.info);
    lib.Resolve("ov_read_float", a.read_float);
    lib.Resolve("ov_clear", a.clear);
}

const LibraryTable<VorbisfileLibrary>& Library() {
    return OpenOnce<VorbisfileLibrary>("libvorbisfile", {"libvorbisfile.so.3"}, Resolve);
}

}  // namespace

const VorbisfileLibrary* VorbisfileLibrary::Get() {
    return Library().Usable();
}

const std::string& VorbisfileLibrary::Error() {
    return Library().error;
}

}  // namespace engine
