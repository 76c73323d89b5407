#include "engine/window/SdlCanvas.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "engine/Log.h"
#include "engine/TtfLibrary.h"

namespace engine {

namespace {

Uint8 Channel(float v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

SDL_FRect ToSdl(const ui::Rect& r) { return SDL_FRect{r.x, r.y, r.width, r.height}; }

}  // namespace

SdlCanvas::SdlCanvas(const SdlLibrary& sdl, SDL_Renderer* renderer) : sdl_(sdl), renderer_(renderer) {
    sdl_.SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
}

SdlCanvas::~SdlCanvas() {
    for (auto& [key, image] : images_)
        if (image.texture != nullptr) sdl_.DestroyTexture(image.texture);
    for (auto& [key, text] : texts_) sdl_.DestroyTexture(text.texture);
    if (const TtfLibrary* ttf = TtfLibrary::Get())
        for (auto& [size, font] : fonts_) ttf->CloseFont(font);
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

TTF_Font* SdlCanvas::Font(int size) {
    if (auto it = fonts_.find(size); it != fonts_.end()) return it->second;
    const TtfLibrary* ttf = TtfLibrary::Get();
    TTF_Font* font = nullptr;
    if (ttf == nullptr) {
        Log::Error("Window: no text: " + TtfLibrary::Error());
    } else if (ttf->WasInit() == 0 && ttf->Init() != 0) {
        Log::Error(std::string("Window: no text: cannot start SDL2_ttf: ") + sdl_.GetError());
    } else {
        font = ttf->OpenFont(VELL_UI_FONT, size);
        if (font == nullptr) Log::Error(std::string("Window: no text: ") + sdl_.GetError());
    }
    if (font == nullptr) {
        textFailed_ = true;  // said once; the run goes on without text
        return nullptr;
    }
    fonts_[size] = font;
    return font;
}

void SdlCanvas::DrawText(std::string_view text, ui::Vector2 at, const ui::TextStyle& style) {
    if (text.empty() || textFailed_) return;
    const int size = style.fontSize > 0 ? style.fontSize : kDefaultFontSize;
    const Color c = style.textColor;
    const std::string key = fmt::format("{}|{}|{}|{}|{}|{}", size, Channel(c.r), Channel(c.g), Channel(c.b),
                                        Channel(c.a), text);
    auto it = texts_.find(key);
    if (it == texts_.end()) {
        TTF_Font* font = Font(size);
        if (font == nullptr) return;
        const std::string owned(text);
        SDL_Surface* s = TtfLibrary::Get()->RenderUTF8_Blended(font, owned.c_str(),
                                                              SDL_Color{Channel(c.r), Channel(c.g), Channel(c.b), Channel(c.a)});
        if (s == nullptr) return;
        Text t{sdl_.CreateTextureFromSurface(renderer_, s), s->w, s->h};
        sdl_.FreeSurface(s);
        if (t.texture == nullptr) return;
        it = texts_.emplace(key, t).first;
    }
    Text& t = it->second;
    t.drawn = true;
    const ui::Rect box{at.x, at.y, static_cast<float>(t.width), static_cast<float>(t.height)};
    if (style.background) FillRect(box, Color{0, 0, 0, 0.6f});
    const SDL_FRect r = ToSdl(box);
    sdl_.RenderCopyF(renderer_, t.texture, nullptr, &r);
}

void SdlCanvas::EndFrame() {
    for (auto it = texts_.begin(); it != texts_.end();) {
        if (it->second.drawn) {
            it->second.drawn = false;
            ++it;
        } else {
            sdl_.DestroyTexture(it->second.texture);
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
