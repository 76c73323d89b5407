#pragma once

// Developer overlays (the frame-rate meter): drawn over the display tree in every frame a
// window draws, in the order they were added. The headless window never calls them.

#include <functional>

#include "engine/ui/Canvas.h"

namespace engine {

class Overlay {
public:
    using Drawer = std::function<void(ui::Canvas&)>;
    // Returns an id for Remove.
    static int Add(Drawer drawer);
    static void Remove(int id);
    static void DrawAll(ui::Canvas& canvas);
};

}  // namespace engine
