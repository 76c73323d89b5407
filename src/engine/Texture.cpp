#include "engine/Texture.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/Log.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS (engine::Texture2D::kMaxSide)
// A decoded image's buffer becomes the texture's PixelBuffer, which frees with std::free.
#define STBI_MALLOC(size) std::malloc(size)
#define STBI_REALLOC(p, size) std::realloc(p, size)
#define STBI_FREE(p) std::free(p)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace engine {

namespace {

// Grey, grey and alpha, or RGB pixels at the front of `p` (room for `count` RGBA pixels) become
// RGBA where they are: from the last pixel back, each one's four bytes only cover pixels already
// moved.
void ExpandToRgba(uint8_t* p, size_t count, int channels) {
    for (size_t i = count; i-- > 0;) {
        const uint8_t* src = p + i * static_cast<size_t>(channels);
        uint8_t rgba[4];
        if (channels < 3) {
            rgba[0] = rgba[1] = rgba[2] = src[0];
            rgba[3] = channels == 2 ? src[1] : 255;
        } else {
            std::memcpy(rgba, src, 3);
            rgba[3] = 255;
        }
        std::memcpy(p + i * 4, rgba, 4);
    }
}

}  // namespace

MemoryBudget& Texture2D::PixelBudget() {
    static MemoryBudget budget(kDefaultPixelBudget);
    return budget;
}

std::shared_ptr<Texture2D> Texture2D::Decode(std::span<const uint8_t> bytes, std::string_view source) {
    auto fail = [&](const std::string& reason) {
        Log::Error("Texture2D: cannot decode " + std::string(source) + ": " + reason);
        return nullptr;
    };
    if (bytes.empty() || bytes.size() > static_cast<size_t>(INT32_MAX)) return fail("no image data");
    int w = 0, h = 0, channels = 0;
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int len = static_cast<int>(bytes.size());
    if (!stbi_info_from_memory(data, len, &w, &h, &channels))
        return fail(std::string("not a PNG or JPEG image (") + stbi_failure_reason() + ")");
    const uint64_t area = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    MemoryBudget& budget = PixelBudget();
    auto share = budget.Take(area);
    if (!share) {
        const uint64_t limit = budget.Limit(), taken = budget.Taken();
        return fail(std::to_string(w) + "x" + std::to_string(h) + " is " + std::to_string(area) +
                    " pixels, more than the texture pixel budget has left (" +
                    std::to_string(taken < limit ? limit - taken : 0) + " of " + std::to_string(limit) + ")");
    }
    // In the image's own channels: stb_image's conversion to four would hold both copies at once.
    stbi_uc* pixels = stbi_load_from_memory(data, len, &w, &h, &channels, 0);
    if (!pixels) return fail(std::string("cannot decode image (") + stbi_failure_reason() + ")");
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    if (channels != 4) {
        auto* grown = static_cast<stbi_uc*>(std::realloc(pixels, count * 4));
        if (!grown) {
            std::free(pixels);
            return fail("out of memory");
        }
        pixels = grown;
        ExpandToRgba(pixels, count, channels);
    }
    auto tex = std::make_shared<Texture2D>();
    tex->width = w;
    tex->height = h;
    // stb_image allocates with malloc, and its buffer is the texture's.
    tex->pixels = PixelBuffer::Adopt(pixels, count * 4);
    tex->budgetShare_ = std::move(*share);
    return tex;
}

std::shared_ptr<Texture2D> Texture2D::Load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        Log::Error("Texture2D: cannot read " + file.string());
        return nullptr;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        Log::Error("Texture2D: cannot read " + file.string());
        return nullptr;
    }
    return Decode(bytes, file.string());
}

Color Texture2D::GetPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {};
    const uint8_t* p =
        &pixels[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
    return Color{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

bool Texture2D::SavePng(const std::filesystem::path& file, std::string& error) const {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
        pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
        error = "no image to write";
        return false;
    }
    std::vector<uint8_t> png;
    auto append = [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<uint8_t>*>(context);
        out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    };
    if (!stbi_write_png_to_func(append, &png, width, height, 4, pixels.data(), width * 4)) {
        error = "cannot encode the image";
        return false;
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    out.close();
    if (!out) {
        error = "cannot write " + file.string();
        return false;
    }
    return true;
}

}  // namespace engine
