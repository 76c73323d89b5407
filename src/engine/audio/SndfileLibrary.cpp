/*
 * Fills a table of libsndfile functions by symbol name. Get and Error both go through Library(),
 * which hands Resolve to OpenOnce, so either may be called first and both report on the same
 * table.
 */
#include "engine/audio/SndfileLibrary.h"

#include "engine/SharedLibrary.h"

namespace engine {

namespace {

void Resolve(SharedLibrary& lib, SndfileLibrary& a) {
    lib.Resolve("sf_open_virtual", a.open_virtual);
    lib.Resolve("sf_readf_float", a.readf_float);
    lib.Resolve("sf_close", a.close);
    lib.Resolve("sf_strerror", a.strerror);
}

const LibraryTable<SndfileLibrary>& Library() {
    return OpenOnce<SndfileLibrary>("libsndfile", {"libsndfile.so.1"}, Resolve);
}

}  // namespace

const SndfileLibrary* SndfileLibrary::Get() {
    return Library().Usable();
}

const std::string& SndfileLibrary::Error() {
    return Library().error;
}

}  // namespace engine
