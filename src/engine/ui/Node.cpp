/*
 * Turns a node's position, size, scale and pivot into the cached origin, inverse scale and
 * rectangle that coordinate conversion, drawing and the parent's hit search draw on. Each geometry
 * setter ends in Place, which refreshes those values and then the parent's copy of the rectangle.
 * Events either run on one node or walk up the parents with a single context. Dragging is handed
 * to the stage and focus to the root.
 */
#include "engine/ui/Node.h"

#include <algorithm>

#include "engine/ui/Container.h"
#include "engine/ui/Root.h"
#include "engine/ui/Stage.h"

namespace engine::ui {

Node::~Node() = default;

void Node::SetXY(float x, float y) {
    x_ = x, y_ = y;
    Place();
}

void Node::SetSize(float width, float height) {
    width_ = width, height_ = height;
    if (container_) static_cast<Container*>(this)->MarkStale();  // its own rectangle is part of its reach
    Place();
}

void Node::SetScale(float scaleX, float scaleY) {
    scaleX_ = scaleX, scaleY_ = scaleY;
    Place();
}

void Node::SetPivot(float pivotX, float pivotY, bool asAnchor) {
    pivotX_ = pivotX, pivotY_ = pivotY, pivotAsAnchor_ = asAnchor;
    Place();
}

void Node::SetVisible(bool visible) {
    visible_ = visible;
    if (parent_ != nullptr) parent_->Refresh(*this);
}

void Node::SetTouchable(bool touchable) {
    touchable_ = touchable;
    if (parent_ != nullptr) parent_->Refresh(*this);
}

void Node::Place() {
    // Local p lands at (x, y) + [pivot * size unless anchored] + (p - pivot * size) * scale.
    const float px = pivotX_ * width_, py = pivotY_ * height_;
    // Width 100, pivot 0.5, scale 2 and x 10 give 10 + 50 - 100 = -40, which keeps the pivot at
    // 60; as an anchor it gives 10 - 100 = -90, which puts the pivot at 10.
    origin_ = {x_ + (pivotAsAnchor_ ? 0 : px) - px * scaleX_, y_ + (pivotAsAnchor_ ? 0 : py) - py * scaleY_};
    inverseScale_ = {scaleX_ != 0 ? 1 / scaleX_ : 0, scaleY_ != 0 ? 1 / scaleY_ : 0};
    const float ex = width_ * scaleX_, ey = height_ * scaleY_;
    // A negative scale puts the far corner before the origin: width 100 at scale -1 from 10 spans
    // -90 to 10.
    x0_ = std::min(origin_.x, origin_.x + ex), x1_ = std::max(origin_.x, origin_.x + ex);
    y0_ = std::min(origin_.y, origin_.y + ey), y1_ = std::max(origin_.y, origin_.y + ey);
    if (parent_ != nullptr) parent_->Refresh(*this);
}

void Node::SetSortingOrder(int order) {
    if (order == sortingOrder_) return;
    // Stored before Resort, which reads the new order to find the place.
    sortingOrder_ = order;
    if (parent_ != nullptr) parent_->Resort(this);
}

void Node::RemoveFromParent() {
    if (parent_ != nullptr) parent_->RemoveChild(this);
}

bool Node::IsDescendantOf(const Node* other) const {
    for (const Node* n = this; n != nullptr; n = n->parent_)
        if (n == other) return true;
    return false;
}

Placement Node::PlacedIn(const Placement& parent) const {
    Placement p;
    p.offset = parent.Apply(origin_);
    p.scale = {parent.scale.x * scaleX_, parent.scale.y * scaleY_};
    return p;
}

Vector2 Node::LocalToParent(Vector2 p) const { return PlacedIn(Placement{}).Apply(p); }

Vector2 Node::ParentToLocal(Vector2 p) const {
    // A node scaled to nothing covers no point.
    if (scaleX_ == 0 || scaleY_ == 0) return {-1, -1};
    // As hit tests compute it, so both agree at the edges.
    return {(p.x - origin_.x) * inverseScale_.x, (p.y - origin_.y) * inverseScale_.y};
}

Vector2 Node::LocalToGlobal(Vector2 p) const {
    for (const Node* n = this; n != nullptr; n = n->parent_) p = n->LocalToParent(p);
    return p;
}

Vector2 Node::GlobalToLocal(Vector2 p) const {
    // The ancestors' conversions come first: the recursion climbs to the top, and each level on
    // the way back takes the point into its own space.
    if (parent_ != nullptr) p = parent_->GlobalToLocal(p);
    return ParentToLocal(p);
}

Node* Node::HitTest(Vector2 local) { return Contains(local) ? this : nullptr; }

void Node::DrawSelf(Canvas& canvas, const Placement& placed) const {
    if (color.a <= 0 && !texture) return;
    Rect r{placed.offset.x, placed.offset.y, width_ * placed.scale.x, height_ * placed.scale.y};
    // From x 50 a width of -20 becomes x 30 and width 20, so a mirrored node still gives the
    // canvas a positive size.
    if (r.width < 0) r.x += r.width, r.width = -r.width;
    if (r.height < 0) r.y += r.height, r.height = -r.height;
    if (color.a > 0) canvas.FillRect(r, color);
    if (texture) canvas.DrawTexture(texture, r);
}

void Node::Draw(Canvas& canvas, const Placement& at) const {
    if (!visible_) return;
    DrawSelf(canvas, PlacedIn(at));
}

void Node::StartDrag(int touchId) {
    if (!disposed_) Stage::Inst().StartDrag(*this, touchId);
}

void Node::StopDrag() { Stage::Inst().StopDrag(*this); }

bool Node::dragging() const { return Stage::Inst().IsDragging(*this); }

void Node::AddEventListener(std::string_view type, const void* key, EventHandler handler) {
    // A disposed node takes no new handlers, since a second Dispose returns early and would not
    // clear them.
    if (!disposed_) listeners_.Add(type, key, std::move(handler));
}

void Node::RemoveEventListener(std::string_view type, const void* key) { listeners_.Remove(type, key); }

bool Node::HasEventListeners(std::string_view type) const { return listeners_.Has(type); }

bool Node::DispatchEvent(std::string_view type, std::any data, std::shared_ptr<Node> initiator) {
    EventContext ctx;
    ctx.type = std::string(type);
    ctx.data = std::move(data);
    ctx.initiator = std::move(initiator);
    return DispatchEvent(ctx);
}

// While an event bubbles, the same context comes through here for each node, so sender changes but
// the data and the prevented flag carry on.
bool Node::DispatchEvent(EventContext& ctx) {
    // Handlers may dispose or release the node: keep it for the call.
    ctx.sender = weak_from_this().lock();
    listeners_.Call(ctx, name);
    return ctx.isDefaultPrevented();
}

bool Node::BubbleEvent(std::string_view type, std::any data) {
    EventContext ctx;
    ctx.type = std::string(type);
    ctx.data = std::move(data);
    return BubbleEvent(ctx);
}

bool Node::BubbleEvent(EventContext& ctx) {
    // The chain is taken first: handlers may move nodes around.
    std::vector<std::shared_ptr<Node>> chain;
    for (Node* n = this; n != nullptr; n = n->parent_)
        if (auto held = n->weak_from_this().lock()) chain.push_back(std::move(held));
    for (auto& n : chain) {
        n->DispatchEvent(ctx);
        if (ctx.propagationStopped()) break;
    }
    return ctx.isDefaultPrevented();
}

void Node::RequestFocus() { Root::Inst().SetFocus(this); }

void Node::Dispose() {
    if (disposed_) return;
    // Set first, so a nested Dispose call returns at once. The caller needs its own reference
    // throughout, because leaving the parent may release the one held there.
    disposed_ = true;
    StopDrag();
    listeners_.Clear();
    RemoveFromParent();
    texture.reset();
}

}  // namespace engine::ui
