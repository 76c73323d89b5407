#pragma once

// Drawing on an SDL renderer. Images get a renderer texture on first draw, kept while the image
// lives; texts are rendered with SDL2_ttf (opened on the first text) and kept while they are
// drawn every frame.

#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/SdlLibrary.h"
#include "engine/ui/Canvas.h"

typedef struct _TTF_Font TTF_Font;

namespace engine {

class SdlCanvas final : public ui::Canvas {
public:
    SdlCanvas(const SdlLibrary& sdl, SDL_Renderer* renderer);
    ~SdlCanvas() override;
    SdlCanvas(const SdlCanvas&) = delete;
    SdlCanvas& operator=(const SdlCanvas&) = delete;

    void FillRect(const ui::Rect& rect, Color color) override;
    void DrawTexture(const std::shared_ptr<Texture2D>& texture, const ui::Rect& rect) override;
    void DrawText(std::string_view text, ui::Vector2 at, const ui::TextStyle& style) override;

    // After each frame: releases textures of images that are gone and of texts not drawn.
    void EndFrame();

    static constexpr int kDefaultFontSize = 16;

private:
    struct Image {
        std::weak_ptr<Texture2D> source;
        SDL_Texture* texture = nullptr;  // nullptr: the renderer refused it (logged once)
    };
    struct Text {
        SDL_Texture* texture = nullptr;
        int width = 0, height = 0;
        bool drawn = true;
    };
    SDL_Texture* ImageTexture(const std::shared_ptr<Texture2D>& texture);
    TTF_Font* Font(int size);

    const SdlLibrary& sdl_;
    SDL_Renderer* renderer_;
    std::unordered_map<const Texture2D*, Image> images_;
    std::unordered_map<std::string, Text> texts_;
    std::map<int, TTF_Font*> fonts_;
    bool textFailed_ = false;
    int frames_ = 0;
};

}  // namespace engine
