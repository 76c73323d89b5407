#pragma once

// Colours and textures. A texture is its decoded pixels: width x height RGBA8, rows top to
// bottom (a window makes its own copy on the first draw).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/Asset.h"

namespace engine {

struct Color {
    float r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Color&) const = default;
};

class Texture2D : public Asset {
public:
    // Images larger than this on either side are refused before any pixel is decoded.
    static constexpr int kMaxSide = 16384;

    // Decodes a PNG or JPEG image; none (logged) when the bytes are not one or are too large.
    static std::shared_ptr<Texture2D> Decode(std::span<const uint8_t> bytes);
    // Reads and decodes an image file; none (logged) when it cannot be read or decoded.
    static std::shared_ptr<Texture2D> Load(const std::filesystem::path& file);

    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // width * height * 4 bytes

    Color GetPixel(int x, int y) const;

    // Writes the pixels as a PNG file; false with `error` when they or the file cannot be.
    bool SavePng(const std::filesystem::path& file, std::string& error) const;
};

}  // namespace engine
