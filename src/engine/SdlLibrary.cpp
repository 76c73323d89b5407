#include "engine/SdlLibrary.h"

#include "engine/SharedLibrary.h"

namespace engine {

namespace {

void Resolve(SharedLibrary& lib, SdlLibrary& a) {
    lib.Resolve("SDL_InitSubSystem", a.InitSubSystem);
    lib.Resolve("SDL_QuitSubSystem", a.QuitSubSystem);
    lib.Resolve("SDL_WasInit", a.WasInit);
    lib.Resolve("SDL_GetError", a.GetError);
    lib.Resolve("SDL_SetHint", a.SetHint);
    lib.Resolve("SDL_GetCurrentVideoDriver", a.GetCurrentVideoDriver);

    lib.Resolve("SDL_OpenAudioDevice", a.OpenAudioDevice);
    lib.Resolve("SDL_CloseAudioDevice", a.CloseAudioDevice);
    lib.Resolve("SDL_PauseAudioDevice", a.PauseAudioDevice);
    lib.Resolve("SDL_GetCurrentAudioDriver", a.GetCurrentAudioDriver);

    lib.Resolve("SDL_CreateWindow", a.CreateWindow);
    lib.Resolve("SDL_DestroyWindow", a.DestroyWindow);
    lib.Resolve("SDL_CreateRenderer", a.CreateRenderer);
    lib.Resolve("SDL_DestroyRenderer", a.DestroyRenderer);
    lib.Resolve("SDL_PollEvent", a.PollEvent);
    lib.Resolve("SDL_GetWindowSize", a.GetWindowSize);
    lib.Resolve("SDL_GetRendererOutputSize", a.GetRendererOutputSize);
    lib.Resolve("SDL_SetRenderDrawColor", a.SetRenderDrawColor);
    lib.Resolve("SDL_SetRenderDrawBlendMode", a.SetRenderDrawBlendMode);
    lib.Resolve("SDL_RenderClear", a.RenderClear);
    lib.Resolve("SDL_RenderFillRectF", a.RenderFillRectF);
    lib.Resolve("SDL_RenderCopyF", a.RenderCopyF);
    lib.Resolve("SDL_RenderPresent", a.RenderPresent);
    lib.Resolve("SDL_RenderReadPixels", a.RenderReadPixels);
    lib.Resolve("SDL_CreateTexture", a.CreateTexture);
    lib.Resolve("SDL_CreateTextureFromSurface", a.CreateTextureFromSurface);
    lib.Resolve("SDL_UpdateTexture", a.UpdateTexture);
    lib.Resolve("SDL_SetTextureBlendMode", a.SetTextureBlendMode);
    lib.Resolve("SDL_DestroyTexture", a.DestroyTexture);
    lib.Resolve("SDL_FreeSurface", a.FreeSurface);
    lib.Resolve("SDL_RWFromConstMem", a.RWFromConstMem);
}

const LibraryTable<SdlLibrary>& Library() {
    return OpenOnce<SdlLibrary>("SDL2", {"libSDL2-2.0.so.0"}, Resolve);
}

}  // namespace

const SdlLibrary* SdlLibrary::Get() {
    return Library().Usable();
}

const std::string& SdlLibrary::Error() {
    return Library().error;
}

}  // namespace engine
