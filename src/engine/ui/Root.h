#pragma once

// The root container: the top of the display tree, as large as the stage, with the object
// under the current touch and the focused object.

#include <memory>

#include "engine/ui/Container.h"

namespace engine::ui {

class Root final : public Container {
public:
    // The one root, made on first use and kept for the whole process.
    static Root& Inst();
    std::shared_ptr<Root> Shared() { return std::static_pointer_cast<Root>(shared_from_this()); }

    // What the stage's latest touch begin or end hit; none when that was off the stage or the
    // object is gone.
    std::shared_ptr<Node> touchTarget() const;
    void SetTouchTarget(Node* target);

    std::shared_ptr<Node> focus() const;
    void SetFocus(Node* node);

    // The top-most touchable node under a stage point, or nullptr.
    Node* HitTestStage(Vector2 global) { return HitTest(GlobalToLocal(global)); }

    // Disposes the children; the root itself stays.
    void Dispose() override;

    Root() { name = "Root"; }

private:
    std::weak_ptr<Node> touchTarget_;
    std::weak_ptr<Node> focus_;
};

}  // namespace engine::ui
