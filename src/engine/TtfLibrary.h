#pragma once

// SDL2_ttf, opened on the first text that is measured or drawn (engine::Font). Its errors are
// SDL's (SdlLibrary::GetError).

#include <SDL2/SDL_ttf.h>

#include <string>

namespace engine {

struct TtfLibrary {
    int (*Init)();
    int (*WasInit)();
    TTF_Font* (*OpenFont)(const char* file, int ptsize);
    TTF_Font* (*OpenFontRW)(SDL_RWops* src, int freesrc, int ptsize);
    void (*CloseFont)(TTF_Font* font);
    int (*GlyphIsProvided32)(TTF_Font* font, Uint32 ch);
    int (*FontAscent)(const TTF_Font* font);
    int (*FontHeight)(const TTF_Font* font);
    int (*FontLineSkip)(const TTF_Font* font);
    int (*SizeUTF8)(TTF_Font* font, const char* text, int* w, int* h);
    SDL_Surface* (*RenderUTF8_Blended)(TTF_Font* font, const char* text, SDL_Color fg);

    // The loaded library, or nullptr when it cannot be loaded (see Error()).
    static const TtfLibrary* Get();
    static const std::string& Error();
};

}  // namespace engine
