#pragma once

// Points, rectangles and placements of the UI toolkit, in pixels: x to the right, y down.

namespace engine::ui {

struct Vector2 {
    float x = 0, y = 0;
    bool operator==(const Vector2&) const = default;
};

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    bool Contains(Vector2 p) const { return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height; }
};

// A node's position and scale composed down the tree: global = offset + local * scale.
struct Placement {
    Vector2 offset;
    Vector2 scale{1, 1};
    Vector2 Apply(Vector2 p) const { return {offset.x + p.x * scale.x, offset.y + p.y * scale.y}; }
};

}  // namespace engine::ui
