#include "engine/TtfLibrary.h"

#include "engine/SharedLibrary.h"

namespace engine {

namespace {

struct Loaded {
    TtfLibrary api{};
    bool ok = false;
    std::string error;
};

Loaded Load() {
    static SharedLibrary lib("SDL2_ttf", {"libSDL2_ttf-2.0.so.0"});
    Loaded l;
    TtfLibrary& a = l.api;
    lib.Resolve("TTF_Init", a.Init);
    lib.Resolve("TTF_WasInit", a.WasInit);
    lib.Resolve("TTF_OpenFont", a.OpenFont);
    lib.Resolve("TTF_CloseFont", a.CloseFont);
    lib.Resolve("TTF_RenderUTF8_Blended", a.RenderUTF8_Blended);
    l.ok = lib.Ok();
    l.error = lib.Error();
    return l;
}

const Loaded& Library() {
    static const Loaded loaded = Load();
    return loaded;
}

}  // namespace

const TtfLibrary* TtfLibrary::Get() { return Library().ok ? &Library().api : nullptr; }

const std::string& TtfLibrary::Error() { return Library().error; }

}  // namespace engine
