#pragma once

// A node with children, kept by sorting order and drawn in that order (the last on top).

#include <memory>
#include <string_view>
#include <vector>

#include "engine/ui/Node.h"

namespace engine::ui {

class Container : public Node {
public:
    Container() {
        name = "Container";
        container_ = true;
    }
    ~Container() override;

    // Adds `child` on top of the children of its sorting order, taking it from its old parent.
    // A disposed node, the root, and this container or one of its own containers are refused
    // (logged).
    void AddChild(const std::shared_ptr<Node>& child);
    // Takes `child` out; it is disposed only when asked.
    void RemoveChild(Node* child, bool dispose = false);
    void RemoveChildren(bool dispose = false);

    int numChildren() const { return static_cast<int>(children_.size()); }
    std::shared_ptr<Node> GetChildAt(int index) const;
    // The first child of that name, or nullptr.
    std::shared_ptr<Node> GetChild(std::string_view childName) const;
    const std::vector<std::shared_ptr<Node>>& children() const { return children_; }

    Node* HitTest(Vector2 local) override;
    void Draw(Canvas& canvas, const Placement& at) const override;
    void Dispose() override;

private:
    friend class Node;
    // Each child's rectangle, kept in one array so a search reads it rather than every child:
    // empty for a child that cannot be hit. The children between two containers are scanned
    // like a flat list; a container child's own children are searched in turn.
    struct Hit {
        float x0, y0, x1, y1;
    };
    static Hit HitOf(const Node& child);
    static Node* Search(const Container& c, Vector2 local);
    void Insert(const std::shared_ptr<Node>& child);
    void Erase(size_t index);
    void Renumber(size_t from);
    void Refresh(const Node& child);
    void Resort(Node* child);
    // The bounds of what can be hit in this container and below, in its own space, so a search
    // passes by a container the point is nowhere near. Recomputed on use after a change below
    // marked it stale (a stale container's containers are stale too).
    void MarkStale();
    void UpdateReach() const;

    std::vector<Hit> hits_;           // one per child, in the same order
    std::vector<size_t> containers_;  // the indices of the children that are containers
    mutable float reachX0_ = 0, reachY0_ = 0, reachX1_ = 0, reachY1_ = 0;
    mutable bool stale_ = true;
    std::vector<std::shared_ptr<Node>> children_;
};

}  // namespace engine::ui
