#pragma once

// SDL2_ttf, opened on the first text a window draws (the frame-rate overlay). Its errors are
// SDL's (SdlLibrary::GetError).

#include <SDL2/SDL_ttf.h>

#include <string>

namespace engine {

struct TtfLibrary {
    int (*Init)();
    int (*WasInit)();
    TTF_Font* (*OpenFont)(const char* file, int ptsize);
    void (*CloseFont)(TTF_Font* font);
    SDL_Surface* (*RenderUTF8_Blended)(TTF_Font* font, const char* text, SDL_Color fg);

    // The loaded library, or nullptr when it cannot be loaded (see Error()).
    static const TtfLibrary* Get();
    static const std::string& Error();
};

}  // namespace engine
