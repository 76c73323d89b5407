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

    // The loaded library, or nullptr when it cannot be loaded (see Error()).
    static const SdlLibrary* Get();
    static const std::string& Error();
};

}  // namespace engine
