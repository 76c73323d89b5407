#include "engine/ui/Container.h"

#include <algorithm>
#include <limits>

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
    Insert(held);
}

Container::Hit Container::HitOf(const Node& c) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    if (!c.visible_ || !c.touchable_ || c.scaleX_ == 0 || c.scaleY_ == 0) return {inf, inf, -inf, -inf, nullptr};
    return {c.x0_, c.y0_, c.x1_, c.y1_, c.container_ ? static_cast<const Container*>(&c) : nullptr};
}

void Container::Insert(const std::shared_ptr<Node>& child) {
    auto at = std::upper_bound(children_.begin(), children_.end(), child->sortingOrder_,
                               [](int order, const std::shared_ptr<Node>& c) { return order < c->sortingOrder_; });
    const size_t index = static_cast<size_t>(at - children_.begin());
    children_.insert(at, child);
    hits_.insert(hits_.begin() + static_cast<std::ptrdiff_t>(index), HitOf(*child));
    child->parent_ = this;
    Renumber(index);
}

void Container::Erase(size_t index) {
    children_[index]->parent_ = nullptr;
    children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(index));
    hits_.erase(hits_.begin() + static_cast<std::ptrdiff_t>(index));
    Renumber(index);
}

void Container::Renumber(size_t from) {
    for (size_t i = from; i < children_.size(); ++i) children_[i]->index_ = i;
}

void Container::Refresh(const Node& child) { hits_[child.index_] = HitOf(child); }

void Container::Resort(Node* child) {
    if (child->parent_ != this) return;
    std::shared_ptr<Node> held = children_[child->index_];
    Erase(child->index_);
    Insert(held);
}

void Container::RemoveChild(Node* child, bool dispose) {
    if (child == nullptr || child->parent_ != this) return;
    std::shared_ptr<Node> held = children_[child->index_];
    Erase(child->index_);
    if (dispose) held->Dispose();
}

void Container::RemoveChildren(bool dispose) {
    std::vector<std::shared_ptr<Node>> old;
    old.swap(children_);
    hits_.clear();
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

Node* Container::Search(const Container& c, Vector2 local) {
    // Top-most first. Children may reach outside their container, so each is asked.
    for (size_t i = c.hits_.size(); i-- > 0;) {
        const Hit& h = c.hits_[i];
        const bool inside = local.x >= h.x0 && local.x < h.x1 && local.y >= h.y0 && local.y < h.y1;
        if (const Container* k = h.container) {
            const Vector2 inner{(local.x - k->origin_.x) * k->inverseScale_.x,
                                (local.y - k->origin_.y) * k->inverseScale_.y};
            if (Node* hit = Search(*k, inner)) return hit;
        }
        if (inside) return c.children_[i].get();
    }
    return nullptr;
}

Node* Container::HitTest(Vector2 local) {
    if (Node* hit = Search(*this, local)) return hit;
    return Contains(local) ? this : nullptr;
}

void Container::Draw(Canvas& canvas, const Placement& at) const {
    if (!visible()) return;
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
