#include "engine/ui/Root.h"

#include "engine/ui/Stage.h"

namespace engine::ui {

Root& Root::Inst() {
    // Never destroyed: handlers in the tree may hold script references that must not be
    // released during static destruction.
    static std::shared_ptr<Root>* root = [] {
        auto* held = new std::shared_ptr<Root>(std::make_shared<Root>());
        (*held)->SetSize(Stage::Inst().width(), Stage::Inst().height());
        return held;
    }();
    return **root;
}

std::shared_ptr<Node> Root::touchTarget() const {
    auto t = touchTarget_.lock();
    return t && !t->isDisposed() ? t : nullptr;
}

void Root::SetTouchTarget(Node* target) {
    touchTarget_ = target != nullptr ? target->weak_from_this() : std::weak_ptr<Node>();
}

std::shared_ptr<Node> Root::focus() const {
    auto f = focus_.lock();
    return f && !f->isDisposed() ? f : nullptr;
}

void Root::SetFocus(Node* node) { focus_ = node != nullptr ? node->weak_from_this() : std::weak_ptr<Node>(); }

void Root::Dispose() {
    RemoveChildren(true);
    touchTarget_.reset();
    focus_.reset();
}

}  // namespace engine::ui
