#pragma once

// The stage: touches by id, the drags that follow them, and the input sources that feed it.
// The mouse is touch 0; fingers take ids from 1. With the loop's multi-touch switch off, a
// finger that comes down while another is down is ignored until it lifts.
//
// Events (dispatched on the main thread, while an input source is pumped at frame start):
//   "onTouchBegin", "onTouchMove", "onTouchEnd", "onClick" bubble from the node the touch
//   began on ("onClick" when it also ends on it, or inside it, without a drag);
//   "onDragStart" (preventable), "onDragMove", "onDragEnd" go to the dragged node.

#include <memory>
#include <vector>

#include "engine/ui/Node.h"

namespace engine::ui {

enum class TouchPhase { Begin, Move, End, Cancel };

struct TouchEvent {
    TouchPhase phase = TouchPhase::Move;
    int id = 0;
    Vector2 position;  // stage coordinates
};

class Stage;

// Something that delivers touches to the stage when pumped (a window, a script).
class InputSource {
public:
    virtual ~InputSource() = default;
    virtual void Pump(Stage& stage) = 0;
};

// Touches queued by host code or scripts, delivered at the next pump.
class ScriptedInput final : public InputSource {
public:
    void Add(TouchPhase phase, int id, float x, float y) { queue_.push_back({phase, id, {x, y}}); }
    void Pump(Stage& stage) override;
    size_t pending() const { return queue_.size(); }

private:
    std::vector<TouchEvent> queue_;
};

class Stage {
public:
    static constexpr int kMouse = 0;
    // How far (stage pixels) a touch on a draggable node moves before the node drags.
    static constexpr float kDragThreshold = 4;

    static Stage& Inst();

    float width() const { return width_; }
    float height() const { return height_; }
    // Also sizes the root container.
    void SetSize(float width, float height);

    void HandleTouch(const TouchEvent& e);

    // Where the touch is (or was last); for an id never seen (or -1), the latest touch's position.
    Vector2 GetTouchPosition(int touchId) const;
    bool IsTouchDown(int touchId) const;
    // Touches down now.
    int touchCount() const;

    // Sources are pumped at the start of every frame, in the order they were added.
    void AddInput(std::shared_ptr<InputSource> source);
    void RemoveInput(const InputSource* source);
    void Pump();

    // Drags (Node::StartDrag and friends).
    void StartDrag(Node& node, int touchId);
    void StopDrag(const Node& node);
    bool IsDragging(const Node& node) const;

    // Back to a new process's stage: no touches, drags or inputs, the root's children disposed.
    void Reset();

private:
    struct Touch {
        int id = 0;
        Vector2 position;
        bool down = false;
        bool dragged = false;  // a drag followed this touch since it came down
        std::weak_ptr<Node> began;
        std::weak_ptr<Node> candidate;  // draggable node waiting for the threshold
        Vector2 downAt;
    };
    struct Drag {
        std::weak_ptr<Node> node;
        int touchId = 0;
        Vector2 last;  // stage position the node was last moved to follow
    };

    Stage() = default;
    Touch* Find(int id) const;
    std::shared_ptr<Touch> Get(int id);
    bool Ignored(const TouchEvent& e) const;
    void Begin(Touch& t);
    void Move(Touch& t);
    void End(Touch& t, bool cancelled);
    void Follow(Node& node, int touchId, Vector2 from);
    void FollowDrags(Touch& t);
    bool Following(int touchId) const;
    void EndDrags(Touch& t);
    void HookLoop();

    float width_ = 960, height_ = 640;
    // Shared: a touch being handled stays valid while handlers add touches.
    std::vector<std::shared_ptr<Touch>> touches_;
    std::vector<Drag> drags_;
    int latest_ = kMouse;  // the latest touch, and where it was
    Vector2 latestPosition_;
    std::vector<std::shared_ptr<InputSource>> inputs_;
    // Held by the loop's frame-start service: a count of 1 means the loop dropped it.
    std::shared_ptr<int> serviceToken_ = std::make_shared<int>(0);
};

}  // namespace engine::ui
