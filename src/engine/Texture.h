#pragma once

// Colours and textures. A texture is its decoded pixels: width x height RGBA8, rows top to
// bottom (a window makes its own copy on the first draw).

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/Asset.h"
#include "engine/MemoryBudget.h"

namespace engine {

struct Color {
    float r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Color&) const = default;
};

// Pixel bytes in one block from malloc: the decoder's own buffer is kept as it is, never copied.
class PixelBuffer {
public:
    PixelBuffer() = default;
    // Takes over `data`, `size` bytes from malloc.
    static PixelBuffer Adopt(uint8_t* data, size_t size) {
        PixelBuffer b;
        b.data_.reset(data);
        b.size_ = data ? size : 0;
        return b;
    }
    // `size` zero bytes; what was held is dropped.
    void resize(size_t size) {
        data_.reset(static_cast<uint8_t*>(std::calloc(size ? size : 1, 1)));
        size_ = data_ ? size : 0;
    }

    uint8_t* data() { return data_.get(); }
    const uint8_t* data() const { return data_.get(); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const uint8_t* begin() const { return data_.get(); }
    const uint8_t* end() const { return data_.get() + size_; }
    uint8_t& operator[](size_t i) { return data_.get()[i]; }
    const uint8_t& operator[](size_t i) const { return data_.get()[i]; }
    bool operator==(const PixelBuffer& o) const {
        return size_ == o.size_ && (size_ == 0 || std::memcmp(data_.get(), o.data_.get(), size_) == 0);
    }

private:
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, Free> data_;
    size_t size_ = 0;
};

class Texture2D : public Asset {
public:
    // Images larger than this on either side are refused before any pixel is decoded.
    static constexpr int kMaxSide = 16384;
    // The pixels of every decoded texture alive, together (512 MB as RGBA): an image is refused
    // before it is decoded when it would pass what is left. A 260 KB file can hold 16384 x 16384.
    static constexpr uint64_t kDefaultPixelBudget = 128'000'000;
    static MemoryBudget& PixelBudget();

    // Decodes a PNG or JPEG image; none (one line naming `source` and the reason) when the bytes
    // are not one, are too large or pass the pixel budget.
    static std::shared_ptr<Texture2D> Decode(std::span<const uint8_t> bytes, std::string_view source = "image");
    // Reads and decodes an image file; none (logged) when it cannot be read or decoded.
    static std::shared_ptr<Texture2D> Load(const std::filesystem::path& file);

    int width = 0;
    int height = 0;
    PixelBuffer pixels;  // width * height * 4 bytes

    Color GetPixel(int x, int y) const;

    // Writes the pixels as a PNG file; false with `error` when they or the file cannot be.
    bool SavePng(const std::filesystem::path& file, std::string& error) const;

private:
    MemoryBudget::Share budgetShare_;  // decoded textures only
};

}  // namespace engine
