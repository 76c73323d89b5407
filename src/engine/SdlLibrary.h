#pragma once

// SDL2, opened on the first sound or the first window (audio output and the window share
// it). A headless run that plays nothing never loads it.

#include <SDL2/SDL.h>

#include <string>

namespace engine {

struct SdlLibrary {
    // Subsystems and errors.
    int (*InitSubSystem)(Uint32 flags);
    void (*QuitSubSystem)(Uint32 flags);
    Uint32 (*WasInit)(Uint32 flags);
    const char* (*GetError)();
    SDL_bool (*SetHint)(const char* name, const char* value);
    const char* (*GetCurrentVideoDriver)();

    // Audio output.
    SDL_AudioDeviceID (*OpenAudioDevice)(const char* device, int iscapture, const SDL_AudioSpec* desired,
                                         SDL_AudioSpec* obtained, int allowed_changes);
    void (*CloseAudioDevice)(SDL_AudioDeviceID dev);
    void (*PauseAudioDevice)(SDL_AudioDeviceID dev, int pause_on);
    const char* (*GetCurrentAudioDriver)();

    // Window, events and drawing.
    SDL_Window* (*CreateWindow)(const char* title, int x, int y, int w, int h, Uint32 flags);
    void (*DestroyWindow)(SDL_Window* window);
    SDL_Renderer* (*CreateRenderer)(SDL_Window* window, int index, Uint32 flags);
    void (*DestroyRenderer)(SDL_Renderer* renderer);
    int (*PollEvent)(SDL_Event* event);
    void (*GetWindowSize)(SDL_Window* window, int* w, int* h);
    int (*GetRendererOutputSize)(SDL_Renderer* renderer, int* w, int* h);
    int (*SetRenderDrawColor)(SDL_Renderer* renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a);
    int (*SetRenderDrawBlendMode)(SDL_Renderer* renderer, SDL_BlendMode mode);
    int (*RenderClear)(SDL_Renderer* renderer);
    int (*RenderFillRectF)(SDL_Renderer* renderer, const SDL_FRect* rect);
    int (*RenderCopyF)(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* src, const SDL_FRect* dst);
    void (*RenderPresent)(SDL_Renderer* renderer);
    int (*RenderReadPixels)(SDL_Renderer* renderer, const SDL_Rect* rect, Uint32 format, void* pixels, int pitch);
    SDL_Texture* (*CreateTexture)(SDL_Renderer* renderer, Uint32 format, int access, int w, int h);
    SDL_Texture* (*CreateTextureFromSurface)(SDL_Renderer* renderer, SDL_Surface* surface);
    int (*UpdateTexture)(SDL_Texture* texture, const SDL_Rect* rect, const void* pixels, int pitch);
    int (*SetTextureBlendMode)(SDL_Texture* texture, SDL_BlendMode mode);
    void (*DestroyTexture)(SDL_Texture* texture);
    void (*FreeSurface)(SDL_Surface* surface);
    SDL_RWops* (*RWFromConstMem)(const void* mem, int size);  // fonts held in memory

    // The loaded library, or nullptr when it cannot be loaded (see Error()).
    static const SdlLibrary* Get();
    static const std::string& Error();
};

}  // namespace engine
