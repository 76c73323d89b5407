/*
 * Fills a table of SDL2_ttf function pointers at run time; Get and Error both go through Library,
 * so either may be the first to ask for the load.
 */
#include "engine/TtfLibrary.h"

#include "engine/SharedLibrary.h"

namespace engine {

namespace {

// A new function needs a line here and a field whose signature matches SDL2_ttf's own.
void Resolve(SharedLibrary& lib, TtfLibrary& a) {
    lib.Resolve("TTF_Init", a.Init);
    lib.Resolve("TTF_WasInit", a.WasInit);
    lib.Resolve("TTF_OpenFont", a.OpenFont);
    lib.Resolve("TTF_OpenFontRW", a.OpenFontRW);
    lib.Resolve("TTF_CloseFont", a.CloseFont);
    lib.Resolve("TTF_GlyphIsProvided32", a.GlyphIsProvided32);
    lib.Resolve("TTF_FontAscent", a.FontAscent);
    lib.Resolve("TTF_FontHeight", a.FontHeight);
    lib.Resolve("TTF_FontLineSkip", a.FontLineSkip);
    lib.Resolve("TTF_SizeUTF8", a.SizeUTF8);
    lib.Resolve("TTF_RenderUTF8_Blended", a.RenderUTF8_Blended);
}

const LibraryTable<TtfLibrary>& Library() {
    return OpenOnce<TtfLibrary>("SDL2_ttf", {"libSDL2_ttf-2.0.so.0"}, Resolve);
}

}  // namespace

const TtfLibrary* TtfLibrary::Get() {
    return Library().Usable();
}

// Refers to the string inside the shared table, not a copy.
const std::string& TtfLibrary::Error() {
    return Library().error;
}

}  // namespace engine
