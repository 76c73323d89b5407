#pragma once

// Drawing on an SDL renderer. Images get a renderer texture on first draw, kept while the image
// lives; each run of a text is rendered with SDL2_ttf and kept while it is drawn every frame.

#include <memory>
#include <string>
#include <unordered_map>

#include "engine/SdlLibrary.h"
#include "engine/ui/Canvas.h"

namespace engine {

class SdlCanvas final : public ui::Canvas {
public:
    SdlCanvas(const SdlLibrary& sdl, SDL_Renderer* renderer);
    ~SdlCanvas() override;
    SdlCanvas(const SdlCanvas&) = delete;
    SdlCanvas& operator=(const SdlCanvas&) = delete;

    void FillRect(const ui::Rect& rect, Color color) override;
    void DrawTexture(const std::shared_ptr<Texture2D>& texture, const ui::Rect& rect) override;
    void DrawTextLayout(const ui::TextLayout& layout, const ui::Placement& box, Color color) override;

    // After each frame: releases textures of images that are gone and of texts not drawn.
    void EndFrame();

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
    Text* RunTexture(const ui::TextRun& run, Color color);

    const SdlLibrary& sdl_;
    SDL_Renderer* renderer_;
    std::unordered_map<const Texture2D*, Image> images_;
    std::unordered_map<std::string, Text> texts_;
    int frames_ = 0;
};

}  // namespace engine
