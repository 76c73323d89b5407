#pragma once

// Display objects of the UI toolkit: a rectangle with a position in its parent container,
// size, scale about a pivot, flags, a fill colour and a texture, and named events.
//
// Nodes are shared objects (make them with std::make_shared): a container holds its children,
// scripts hold what they built. Dispose() takes a node out of the tree, stops its drag and
// drops its handlers (handlers often hold the node itself, so a node that is done with is
// disposed rather than forgotten).
//
// Coordinates: a node's local space has its origin at its top-left corner, x to the right and
// y down. (x, y) places that corner in the parent's space; with pivotAsAnchor it places the
// pivot instead. Scale applies about the pivot. Global coordinates are the stage's.

#include <any>
#include <memory>
#include <string>
#include <string_view>

#include "engine/Texture.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Events.h"
#include "engine/ui/Geometry.h"

namespace engine::ui {

class Container;

class Node : public std::enable_shared_from_this<Node> {
public:
    Node() = default;
    virtual ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // Touched and moved past a few pixels, the node starts dragging itself (unless a handler
    // of "onDragStart" prevents it).
    bool draggable = false;

    std::string name = "Node";  // the name of its scene object
    Color color{0, 0, 0, 0};    // filled behind the texture when not transparent
    std::shared_ptr<Texture2D> texture;

    // Geometry and the flags that hit tests read go through setters, which keep the parent's
    // copy of them up to date.
    bool visible() const { return visible_; }
    bool touchable() const { return touchable_; }
    void SetVisible(bool visible);
    void SetTouchable(bool touchable);
    float x() const { return x_; }
    float y() const { return y_; }
    float width() const { return width_; }
    float height() const { return height_; }
    float scaleX() const { return scaleX_; }
    float scaleY() const { return scaleY_; }
    float pivotX() const { return pivotX_; }  // fractions of the size
    float pivotY() const { return pivotY_; }
    bool pivotAsAnchor() const { return pivotAsAnchor_; }
    void SetXY(float x, float y);
    void SetSize(float width, float height);
    void SetScale(float scaleX, float scaleY);
    void SetPivot(float pivotX, float pivotY, bool asAnchor = false);

    // Children of a container are kept in this order, equal orders as they were added.
    int sortingOrder() const { return sortingOrder_; }
    void SetSortingOrder(int order);

    Container* parent() const { return parent_; }
    // The container the node belongs with, parent or not (a drag agent's is the root).
    std::shared_ptr<Container> home() const { return home_.lock(); }
    void SetHome(const std::shared_ptr<Container>& home) { home_ = home; }
    void RemoveFromParent();
    // Whether `other` is this node or one of its containers.
    bool IsDescendantOf(const Node* other) const;

    Vector2 ParentToLocal(Vector2 p) const;
    Vector2 LocalToParent(Vector2 p) const;
    Vector2 LocalToGlobal(Vector2 p) const;
    Vector2 GlobalToLocal(Vector2 p) const;
    bool Contains(Vector2 local) const {
        return local.x >= 0 && local.y >= 0 && local.x < width_ && local.y < height_;
    }
    // The node as its parent's placement composes it.
    Placement PlacedIn(const Placement& parent) const;

    // The top-most touchable node under the point (local coordinates), or nullptr.
    virtual Node* HitTest(Vector2 local);
    // Draws the node (and its children) with `at` the placement of its parent.
    virtual void Draw(Canvas& canvas, const Placement& at) const;

    // Follows the touch `touchId` (-1: the latest touch) until that touch ends, then reports
    // "onDragEnd". A touch that is not down is followed until its next release.
    void StartDrag(int touchId = -1);
    // Stops following without reporting an end.
    void StopDrag();
    bool dragging() const;

    void AddEventListener(std::string_view type, const void* key, EventHandler handler);
    void RemoveEventListener(std::string_view type, const void* key);
    bool HasEventListeners(std::string_view type) const;
    // Runs this node's handlers of `type`; returns whether one prevented the default.
    bool DispatchEvent(std::string_view type, std::any data = {}, std::shared_ptr<Node> initiator = {});
    bool DispatchEvent(EventContext& ctx);
    // Runs the handlers of this node, then of each container up to the root, until one stops it.
    bool BubbleEvent(std::string_view type, std::any data = {});
    bool BubbleEvent(EventContext& ctx);

    // Makes this node the root container's focus.
    void RequestFocus();

    virtual void Dispose();
    bool isDisposed() const { return disposed_; }

protected:
    void DrawSelf(Canvas& canvas, const Placement& placed) const;

private:
    friend class Container;
    // Recomputes the rectangle and origin and tells the parent.
    void Place();

    bool container_ = false;
    bool visible_ = true;
    bool touchable_ = true;
    float x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;  // the rectangle in the parent's space
    float x_ = 0, y_ = 0, width_ = 0, height_ = 0;
    float scaleX_ = 1, scaleY_ = 1, pivotX_ = 0, pivotY_ = 0;
    bool pivotAsAnchor_ = false;
    Container* parent_ = nullptr;
    size_t index_ = 0;  // among the parent's children
    std::weak_ptr<Container> home_;
    int sortingOrder_ = 0;
    bool disposed_ = false;
    EventListeners listeners_;
    // Last, next to a container's own hit array: a search into a container reads both.
    Vector2 origin_;
    Vector2 inverseScale_{1, 1};  // 0 when scaled to nothing
};

}  // namespace engine::ui
