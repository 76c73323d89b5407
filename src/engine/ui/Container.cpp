#include "engine/ui/Container.h"

#include <algorithm>

#include "engine/Log.h"
#include "engine/ui/Root.h"

namespace engine::ui {

Container::~Container() {
    for (auto& c : children_) c->parent_ = nullptr;
}

void Container::AddChild(const std::shared_ptr<Node>& child) {
    if (!child) return;
    if (child->isDisposed() || isDisposed()) {
        Log::Error("UI: cannot add " + child->name + " to " + name + ": disposed");
        return;
    }
    if (dynamic_cast<Root*>(child.get()) != nullptr || IsDescendantOf(child.get())) {
        Log::Error("UI: cannot add " + child->name + " to " + name + ": it would contain itself");
        return;
    }
    if (child->parent_ == this) {
        // Already here: to the top of its sorting order, as a new child would go.
        Resort(child.get());
        return;
    }
    std::shared_ptr<Node> held = child;  // the old parent may hold the last reference
    held->RemoveFromParent();
    Place(held);
}

void Container::Place(const std::shared_ptr<Node>& child) {
    auto at = std::upper_bound(children_.begin(), children_.end(), child->sortingOrder_,
                               [](int order, const std::shared_ptr<Node>& c) { return order < c->sortingOrder_; });
    children_.insert(at, child);
    child->parent_ = this;
}

void Container::Resort(Node* child) {
    auto it = std::find_if(children_.begin(), children_.end(),
                           [&](const std::shared_ptr<Node>& c) { return c.get() == child; });
    if (it == children_.end()) return;
    std::shared_ptr<Node> held = std::move(*it);
    children_.erase(it);
    Place(held);
}

void Container::RemoveChild(Node* child, bool dispose) {
    auto it = std::find_if(children_.begin(), children_.end(),
                           [&](const std::shared_ptr<Node>& c) { return c.get() == child; });
    if (it == children_.end()) return;
    std::shared_ptr<Node> held = std::move(*it);
    children_.erase(it);
    held->parent_ = nullptr;
    if (dispose) held->Dispose();
}

void Container::RemoveChildren(bool dispose) {
    std::vector<std::shared_ptr<Node>> old;
    old.swap(children_);
    for (auto& c : old) c->parent_ = nullptr;
    if (dispose)
        for (auto& c : old) c->Dispose();
}

std::shared_ptr<Node> Container::GetChildAt(int index) const {
    if (index < 0 || index >= numChildren()) return nullptr;
    return children_[static_cast<size_t>(index)];
}

std::shared_ptr<Node> Container::GetChild(std::string_view childName) const {
    for (const auto& c : children_)
        if (c->name == childName) return c;
    return nullptr;
}

Node* Container::HitTest(Vector2 local) {
    // Top-most first. Children may reach outside the container, so each is asked.
    for (size_t i = children_.size(); i-- > 0;) {
        Node* c = children_[i].get();
        if (!c->visible || !c->touchable) continue;
        if (Node* hit = c->HitTest(c->ParentToLocal(local))) return hit;
    }
    return Contains(local) ? this : nullptr;
}

void Container::Draw(Canvas& canvas, const Placement& at) const {
    if (!visible) return;
    const Placement placed = PlacedIn(at);
    DrawSelf(canvas, placed);
    for (const auto& c : children_) c->Draw(canvas, placed);
}

void Container::Dispose() {
    if (isDisposed()) return;
    RemoveChildren(true);
    Node::Dispose();
}

}  // namespace engine::ui
