/*
 * Draws rectangles, images and text through an SDL renderer and keeps the textures it makes in two
 * caches. Images are found by address, with a weak pointer to tell whether the entry still holds;
 * text runs are found by font, size, colour and content. EndFrame has to follow each frame's
 * drawing, since it drops the runs not drawn since its last call. The canvas destroys its textures
 * itself, so it must go before the renderer does.
 */
#include "engine/window/SdlCanvas.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "engine/Log.h"
#include "engine/TtfLibrary.h"

namespace engine {

namespace {

// Clamped first, since a value above 1 would wrap in eight bits. 0.5 gives 127.5, which rounds to
// 128.
Uint8 Channel(float v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

SDL_FRect ToSdl(const ui::Rect& r) { return SDL_FRect{r.x, r.y, r.width, r.height}; }

}  // namespace

SdlCanvas::SdlCanvas(const SdlLibrary& sdl, SDL_Renderer* renderer) : sdl_(sdl), renderer_(renderer) {
    // SDL's default draw mode ignores alpha, so without this a translucent fill would come out
    // solid.
    sdl_.SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
}

SdlCanvas::~SdlCanvas() {
    for (auto& [key, image] : images_)
        if (image.texture != nullptr) sdl_.DestroyTexture(image.texture);
    for (auto& [key, text] : texts_)
        if (text.texture != nullptr) sdl_.DestroyTexture(text.texture);
}

void SdlCanvas::FillRect(const ui::Rect& rect, Color c) {
    const SDL_FRect r = ToSdl(rect);
    sdl_.SetRenderDrawColor(renderer_, Channel(c.r), Channel(c.g), Channel(c.b), Channel(c.a));
    sdl_.RenderFillRectF(renderer_, &r);
}

SDL_Texture* SdlCanvas::ImageTexture(const std::shared_ptr<Texture2D>& texture) {
    auto it = images_.find(texture.get());
    // An expired entry was another image at the same address.
    if (it != images_.end() && !it->second.source.expired()) return it->second.texture;
    if (it != images_.end() && it->second.texture != nullptr) sdl_.DestroyTexture(it->second.texture);

    Image image{texture, nullptr};
    const Texture2D& t = *texture;
    // UpdateTexture reads width * 4 bytes for each row, so a pixel buffer of another size is
    // refused: a 2x3 image needs exactly 24 bytes.
    if (t.width > 0 && t.height > 0 && t.pixels.size() == static_cast<size_t>(t.width) * t.height * 4) {
        image.texture = sdl_.CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, t.width, t.height);
        if (image.texture != nullptr) {
            sdl_.UpdateTexture(image.texture, nullptr, t.pixels.data(), t.width * 4);
            sdl_.SetTextureBlendMode(image.texture, SDL_BLENDMODE_BLEND);
        }
    }
    if (image.texture == nullptr)
        Log::Error(fmt::format("Window: cannot draw a {}x{} image: {}", t.width, t.height,
                               t.pixels.empty() ? "no pixels" : sdl_.GetError()));
    // A failure is stored as well, so the same image is not tried and logged again on each draw.
    // The assignment also replaces an expired entry at this address.
    images_[texture.get()] = image;
    return image.texture;
}

void SdlCanvas::DrawTexture(const std::shared_ptr<Texture2D>& texture, const ui::Rect& rect) {
    if (!texture) return;
    SDL_Texture* t = ImageTexture(texture);
    if (t == nullptr) return;
    const SDL_FRect r = ToSdl(rect);
    sdl_.RenderCopyF(renderer_, t, nullptr, &r);
}

SdlCanvas::Text* SdlCanvas::RunTexture(const ui::TextRun& run, Color c) {
    const SDL_Color color{Channel(c.r), Channel(c.g), Channel(c.b), Channel(c.a)};
    // The colour is part of the key because it is rendered into the texture: a text that fades
    // gets a new texture at each step of its alpha.
    const std::string key =
        fmt::format("{}|{}|{}|{}|{}|{}|{}", run.font->id(), run.size, color.r, color.g, color.b, color.a, run.text);
    auto it = texts_.find(key);
    if (it == texts_.end()) {
        TTF_Font* face = run.font->Face(run.size);
        if (face == nullptr) return nullptr;
        // A run that does not render (nothing to show, or too large) is kept as nothing.
        Text t;
        if (SDL_Surface* s = TtfLibrary::Get()->RenderUTF8_Blended(face, run.text.c_str(), color)) {
            t = Text{sdl_.CreateTextureFromSurface(renderer_, s), s->w, s->h};
            sdl_.FreeSurface(s);
        }
        it = texts_.emplace(key, t).first;
    }
    // Keeps the entry through the next EndFrame, which clears the mark again.
    it->second.drawn = true;
    return &it->second;
}

void SdlCanvas::DrawTextLayout(const ui::TextLayout& layout, const ui::Placement& box, Color color) {
    for (const ui::TextRun& run : layout.runs) {
        if (run.text.empty() || !run.font) continue;
        const Text* t = RunTexture(run, color);
        if (t == nullptr || t->texture == nullptr) continue;
        const ui::Vector2 at = box.Apply({run.x, run.y});
        // Sized from the rendered texture and not from the run's measured width, so the box's
        // scale is all that stretches the glyphs.
        const SDL_FRect r{at.x, at.y, static_cast<float>(t->width) * box.scale.x,
                          static_cast<float>(t->height) * box.scale.y};
        sdl_.RenderCopyF(renderer_, t->texture, nullptr, &r);
    }
}

void SdlCanvas::EndFrame() {
    for (auto it = texts_.begin(); it != texts_.end();) {
        // A run drawn in this frame only loses its mark here; if the next frame does not draw it,
        // that frame's sweep erases it.
        if (it->second.drawn) {
            it->second.drawn = false;
            ++it;
        } else {
            if (it->second.texture != nullptr) sdl_.DestroyTexture(it->second.texture);
            it = texts_.erase(it);
        }
    }
    // Images are swept now and then: a scan per frame would cost more than it frees.
    if (++frames_ % 60 != 0) return;
    for (auto it = images_.begin(); it != images_.end();) {
        if (it->second.source.expired()) {
            if (it->second.texture != nullptr) sdl_.DestroyTexture(it->second.texture);
            it = images_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace engine
