#pragma once

// Helpers for the scripts: colours from HTML-style colour texts and textures packed with
// the application.

#include <memory>
#include <optional>
#include <string_view>

#include "engine/Texture.h"

namespace vell::GameTools {

class Tools {
public:
    // The colour named by "#RGB", "#RGBA", "#RRGGBB", "#RRGGBBAA" (hexadecimal digits in
    // either case) or a CSS colour name (any case). A text that names no colour gives
    // transparent black (0, 0, 0, 0).
    static engine::Color GetColorByCode(std::string_view code);
    // The same, with none for a text that names no colour.
    static std::optional<engine::Color> ParseHtmlColor(std::string_view code);

    // The PNG or JPEG image APP/Resources/<path>, the extension given or not; none when
    // there is no such image or it does not decode.
    static std::shared_ptr<engine::Texture2D> ResourcesLoadTexture(std::string_view path);
};

}  // namespace vell::GameTools
