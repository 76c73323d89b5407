#pragma once

// The window of a run without one: draws nothing, delivers no input, loads nothing.

#include "engine/window/Window.h"

namespace engine {

class HeadlessWindow final : public Window {
public:
    bool headless() const override { return true; }
    void Draw() override {}
    std::shared_ptr<Texture2D> Capture() override { return nullptr; }
};

}  // namespace engine
