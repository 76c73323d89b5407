#pragma once

// Fonts: a TrueType or OpenType file (of a collection, its first face) from a bundle or the
// application's resources, and the two the program brings: DejaVu Sans, and WenQuanYi Micro
// Hei for the characters DejaVu lacks (Chinese, Japanese, Korean). Faces are opened with
// SDL2_ttf at each pixel size on first use, so a run that shows and measures no text never
// loads it.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/Asset.h"

typedef struct _TTF_Font TTF_Font;

namespace engine {

class Font final : public Asset {
public:
    // Sizes outside this range are refused where scripts set them.
    static constexpr int kMinSize = 1;
    static constexpr int kMaxSize = 512;

    // Keeps the bytes; whether they are a font shows on the first face (logged once then).
    static std::shared_ptr<Font> FromBytes(std::string name, std::string bytes);
    // Resources/<name> with the extension .ttf, .otf or .ttc (given or found); none, logged with
    // what was looked for, when there is none.
    static std::shared_ptr<Font> FromResources(std::string_view name);
    // The program's own fonts, read from their files on the first face.
    static const std::shared_ptr<Font>& Default();
    static const std::shared_ptr<Font>& Fallback();

    ~Font() override;

    // The face `size` pixels high, or nullptr when SDL2_ttf or the font cannot give one (logged
    // once for the font).
    TTF_Font* Face(int size);
    // Whether the font has a glyph for the character (false when it gives no face).
    bool Provides(int size, char32_t c);
    // Tells one font from another for as long as the process runs (addresses are reused).
    uint64_t id() const { return id_; }

private:
    Font(std::string name, std::string bytes, std::filesystem::path file);

    std::string bytes_;           // the font's file, when it came from a bundle or resources
    std::filesystem::path file_;  // else the file opened by SDL2_ttf
    std::map<int, TTF_Font*> faces_;
    bool failed_ = false;
    uint64_t id_;
};

}  // namespace engine
