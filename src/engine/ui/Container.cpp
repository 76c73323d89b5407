/*
 * Keeps a container's children sorted for drawing and answers which node lies under a point
 * without visiting every child. children_, hits_ and containers_ describe the same list, so
 * Insert, Erase and RemoveChildren change them together. Geometry and flag changes arrive through
 * Refresh, which updates one hit rectangle and marks the reach stale up the tree. Search later
 * recomputes the reach it needs and looks inside a child container only when the point falls
 * within it.
 */
#include "engine/ui/Container.h"

#include <algorithm>
#include <cmath>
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
    // Infinite bounds in reverse order fail both the point test and the x0 <= x1 test, so a child
    // that cannot be hit keeps its slot and the indices stay aligned.
    if (!c.visible_ || !c.touchable_ || c.scaleX_ == 0 || c.scaleY_ == 0) return {inf, inf, -inf, -inf};
    return {c.x0_, c.y0_, c.x1_, c.y1_};
}

void Container::Insert(const std::shared_ptr<Node>& child) {
    // Goes after the last child of equal order: with orders 0, 0, 5 a new 0 lands at index 2. The
    // index is taken before the insertion invalidates the iterator.
    auto at = std::upper_bound(children_.begin(), children_.end(), child->sortingOrder_,
                               [](int order, const std::shared_ptr<Node>& c) { return order < c->sortingOrder_; });
    const size_t index = static_cast<size_t>(at - children_.begin());
    children_.insert(at, child);
    hits_.insert(hits_.begin() + static_cast<std::ptrdiff_t>(index), HitOf(*child));
    child->parent_ = this;
    Renumber(index);
    MarkStale();
}

// The vector may hold the last reference, so callers that still need the child take their own
// before calling.
void Container::Erase(size_t index) {
    children_[index]->parent_ = nullptr;
    children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(index));
    hits_.erase(hits_.begin() + static_cast<std::ptrdiff_t>(index));
    Renumber(index);
    MarkStale();
}

void Container::Renumber(size_t from) {
    for (size_t i = from; i < children_.size(); ++i) children_[i]->index_ = i;
    containers_.clear();
    for (size_t i = 0; i < children_.size(); ++i)
        if (children_[i]->container_) containers_.push_back(i);
}

void Container::Refresh(const Node& child) {
    hits_[child.index_] = HitOf(child);
    MarkStale();
}

void Container::MarkStale() {
    for (Container* c = this; c != nullptr && !c->stale_; c = c->parent()) c->stale_ = true;
}

void Container::UpdateReach() const {
    if (!stale_) return;
    float x0 = 0, y0 = 0, x1 = width(), y1 = height();
    auto add = [&](float a0, float b0, float a1, float b1) {
        x0 = std::min(x0, a0), y0 = std::min(y0, b0), x1 = std::max(x1, a1), y1 = std::max(y1, b1);
    };
    for (size_t i = 0; i < hits_.size(); ++i) {
        const Hit& h = hits_[i];
        // The skipped child may itself stay stale. Its setters call Refresh when it can be hit
        // again, which marks this container for another pass.
        if (!(h.x0 <= h.x1)) continue;  // cannot be hit
        if (children_[i]->container_) {
            const auto* k = static_cast<const Container*>(children_[i].get());
            k->UpdateReach();
            // Into this space, a little wider: points come back through the inverse scale.
            const float ax = k->origin_.x + k->reachX0_ * k->scaleX_, bx = k->origin_.x + k->reachX1_ * k->scaleX_;
            const float ay = k->origin_.y + k->reachY0_ * k->scaleY_, by = k->origin_.y + k->reachY1_ * k->scaleY_;
            // If the largest coordinate is 200, the margin is 0.001 * 201, about 0.2 pixels, which
            // absorbs rounding at the edges.
            const float pad = 1e-3f * (1 + std::max({std::abs(ax), std::abs(bx), std::abs(ay), std::abs(by)}));
            add(std::min(ax, bx) - pad, std::min(ay, by) - pad, std::max(ax, bx) + pad, std::max(ay, by) + pad);
        }
        add(h.x0, h.y0, h.x1, h.y1);
    }
    reachX0_ = x0, reachY0_ = y0, reachX1_ = x1, reachY1_ = y1;
    stale_ = false;
}

void Container::Resort(Node* child) {
    if (child->parent_ != this) return;
    std::shared_ptr<Node> held = children_[child->index_];
    // Erased before it is inserted, because the binary search in Insert needs the remaining
    // children to be in order.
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
    // Emptied before any Dispose runs: each child then has no parent, so its own RemoveFromParent
    // does nothing and leaves this container alone.
    old.swap(children_);
    hits_.clear();
    containers_.clear();
    MarkStale();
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
    const Hit* hits = c.hits_.data();
    size_t i = c.hits_.size();
    // With children A, box, B and only box a container, containers_ is {1}: B is scanned, then box
    // is searched, and the last round with next at 0 scans A.
    for (size_t next = c.containers_.size();; --next) {
        // The children above the next container down, as a flat list.
        const size_t stop = next > 0 ? c.containers_[next - 1] + 1 : 0;
        while (i > stop) {
            const Hit& h = hits[--i];
            if (local.x >= h.x0 && local.x < h.x1 && local.y >= h.y0 && local.y < h.y1) return c.children_[i].get();
        }
        if (next == 0) return nullptr;
        const Hit& h = hits[--i];
        if (!(h.x0 <= h.x1)) continue;  // cannot be hit
        const auto* k = static_cast<const Container*>(c.children_[i].get());
        // With origin 100 and scale 2, a point at 150 here is (150 - 100) * 0.5 = 25 inside the
        // child.
        const Vector2 inner{(local.x - k->origin_.x) * k->inverseScale_.x, (local.y - k->origin_.y) * k->inverseScale_.y};
        k->UpdateReach();
        if (inner.x >= k->reachX0_ && inner.x <= k->reachX1_ && inner.y >= k->reachY0_ && inner.y <= k->reachY1_)
            if (Node* hit = Search(*k, inner)) return hit;
        // Its own rectangle comes after its children, since they are drawn over it.
        if (local.x >= h.x0 && local.x < h.x1 && local.y >= h.y0 && local.y < h.y1) return c.children_[i].get();
    }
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
