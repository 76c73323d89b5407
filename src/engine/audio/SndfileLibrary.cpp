#include "engine/audio/SndfileLibrary.h"

#include "engine/SharedLibrary.h"

namespace engine {

namespace {

struct Loaded {
    SndfileLibrary api{};
    bool ok = false;
    std::string error;
};

Loaded Load() {
    static SharedLibrary lib("libsndfile", {"libsndfile.so.1"});
    Loaded l;
    SndfileLibrary& a = l.api;
    lib.Resolve("sf_open_virtual", a.open_virtual);
    lib.Resolve("sf_readf_float", a.readf_float);
    lib.Resolve("sf_close", a.close);
    lib.Resolve("sf_strerror", a.strerror);
    l.ok = lib.Ok();
    l.error = lib.Error();
    return l;
}

const Loaded& Library() {
    static const Loaded loaded = Load();
    return loaded;
}

}  // namespace

const SndfileLibrary* SndfileLibrary::Get() { return Library().ok ? &Library().api : nullptr; }

const std::string& SndfileLibrary::Error() { return Library().error; }

}  // namespace engine
