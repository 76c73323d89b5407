// Script rows of the display tree: UI.Node, UI.Container, UI.Root.
#include <memory>
#include <string>
#include <tuple>

#include "engine/ui/Container.h"
#include "engine/ui/Root.h"
#include "script/Binding.h"
#include "ui/Bindings.h"
#include "ui/ScriptValues.h"

namespace vell::bind {

using engine::ui::Container;
using engine::ui::Node;
using engine::ui::Root;
using engine::ui::Vector2;

// Registers Node, Container and Root in that order, since each later class names the one before as
// its base. A Property with a getter alone is read-only; a Field gives scripts the member itself,
// with no setter in between.
void BindNode(Registry& reg) {
    auto node = reg.Class<Node>("UI.Node");
    node.Constructor([] { return std::make_shared<Node>(); });
    // Free to change at any time; DragGObjManager::StartDrag overwrites it on the node it uses as
    // agent.
    node.Field("name", &Node::name);
    // The toolkit sets both coordinates at once, so each setter passes the other one's current
    // value: for a node at (10, 20), x = 50 calls SetXY(50, 20). Size and scale below work the
    // same way.
    node.Property("x", &Node::x, [](Node& n, float v) { n.SetXY(v, n.y()); });
    node.Property("y", &Node::y, [](Node& n, float v) { n.SetXY(n.x(), v); });
    node.Property("width", &Node::width, [](Node& n, float v) { n.SetSize(v, n.height()); });
    node.Property("height", &Node::height, [](Node& n, float v) { n.SetSize(n.width(), v); });
    node.Property("scaleX", &Node::scaleX, [](Node& n, float v) { n.SetScale(v, n.scaleY()); });
    node.Property("scaleY", &Node::scaleY, [](Node& n, float v) { n.SetScale(n.scaleX(), v); });
    // The pivot values are read-only here; SetPivot changes them together.
    node.Property("pivotX", &Node::pivotX);
    node.Property("pivotY", &Node::pivotY);
    node.Property("pivotAsAnchor", &Node::pivotAsAnchor);
    node.Property("visible", &Node::visible, [](Node& n, bool v) { n.SetVisible(v); });
    node.Property("touchable", &Node::touchable, [](Node& n, bool v) { n.SetTouchable(v); });
    node.Field("draggable", &Node::draggable);
    node.Field("color", &Node::color);
    node.Field("texture", &Node::texture);
    node.Property(
        "sortingOrder", [](const Node& n) { return n.sortingOrder(); },
        [](Node& n, int32_t order) { n.SetSortingOrder(order); });
    node.Property("parent", [](const Node& n) { return n.parent(); });
    node.Property(
        "home", [](const Node& n) { return n.home(); },
        [](Node& n, std::shared_ptr<Container> home) { n.SetHome(home); });
    // The node's own drag state. DragGObjManager's property of the same name tests whether the
    // agent has a parent instead.
    node.Property("dragging", [](const Node& n) { return n.dragging(); });
    node.Property("isDisposed", [](const Node& n) { return n.isDisposed(); });

    node.Method("SetXY", {"x", "y"}, [](Node& n, float x, float y) { n.SetXY(x, y); });
    node.Method("SetSize", {"width", "height"}, [](Node& n, float w, float h) { n.SetSize(w, h); });
    node.Method("SetScale", {"scaleX", "scaleY"}, [](Node& n, float sx, float sy) { n.SetScale(sx, sy); });
    // Leaves the anchor choice to the toolkit's default; the overload below states it.
    node.Method("SetPivot", {"pivotX", "pivotY"}, [](Node& n, float px, float py) { n.SetPivot(px, py); });
    node.Method("SetPivot", {"pivotX", "pivotY", "asAnchor"},
                [](Node& n, float px, float py, bool anchor) { n.SetPivot(px, py, anchor); });
    node.Method("LocalToGlobal", {"x", "y"}, [](const Node& n, float x, float y) {
        const Vector2 p = n.LocalToGlobal({x, y});
        // The point goes back as two numbers, x then y, so scripts need no vector class.
        return std::tuple(p.x, p.y);
    });
    node.Method("GlobalToLocal", {"x", "y"}, [](const Node& n, float x, float y) {
        const Vector2 p = n.GlobalToLocal({x, y});
        return std::tuple(p.x, p.y);
    });
    node.Method("RemoveFromParent", [](Node& n) { n.RemoveFromParent(); });
    node.Method("StartDrag", [](Node& n) { n.StartDrag(); });
    node.Method("StartDrag", {"touchId"}, [](Node& n, int32_t touchId) { n.StartDrag(touchId); });
    node.Method("StopDrag", [](Node& n) { n.StopDrag(); });
    // Needs the function itself, as its address is the listener's key. Moving the handler out
    // leaves h.key intact, whatever order the arguments are evaluated in.
    node.Method("AddEventListener", {"type", "handler"}, [](Node& n, std::string type, ui::ScriptHandler h) {
        n.AddEventListener(type, h.key, std::move(h.handler));
    });
    // The handler built for this call serves just for its key. Pass the same function object that
    // was added: a new closure with the same body has another address and matches nothing.
    node.Method("RemoveEventListener", {"type", "handler"},
                [](Node& n, std::string type, ui::ScriptHandler h) { n.RemoveEventListener(type, h.key); });
    node.Method("HasEventListeners", {"type"}, [](const Node& n, std::string type) { return n.HasEventListeners(type); });
    // The data is held as a reference to the script value, so handlers see the caller's own table
    // and any changes to it. BubbleEvent below takes no initiator.
    node.Method("DispatchEvent", {"type", "data", "initiator"},
                [](Node& n, std::string type, ui::AnyValue data, std::shared_ptr<Node> initiator) {
                    return n.DispatchEvent(type, std::move(data.value), std::move(initiator));
                });
    node.Method("BubbleEvent", {"type", "data"},
                [](Node& n, std::string type, ui::AnyValue data) { return n.BubbleEvent(type, std::move(data.value)); });
    node.Method("RequestFocus", [](Node& n) { n.RequestFocus(); });
    // The object itself lasts as long as a script holds it; isDisposed tells the two states apart,
    // and a LiveNode argument refuses it from then on.
    node.Method("Dispose", [](Node& n) { n.Dispose(); });

    auto container = reg.Class<Container, Node>("UI.Container");
    container.Constructor([] { return std::make_shared<Container>(); });
    container.Property("numChildren", [](const Container& c) { return c.numChildren(); });
    // Takes a shared pointer, whereas RemoveChild needs just the child's address to find it.
    container.Method("AddChild", {"child"}, [](Container& c, std::shared_ptr<Node> child) { c.AddChild(child); });
    container.Method("RemoveChild", {"child"}, [](Container& c, Node& child) { c.RemoveChild(&child); });
    container.Method("RemoveChild", {"child", "dispose"},
                     [](Container& c, Node& child, bool dispose) { c.RemoveChild(&child, dispose); });
    container.Method("RemoveChildren", [](Container& c) { c.RemoveChildren(); });
    container.Method("RemoveChildren", {"dispose"}, [](Container& c, bool dispose) { c.RemoveChildren(dispose); });
    // The index is passed on as it is, with no shift for Lua's habit of counting from 1.
    container.Method("GetChildAt", {"index"}, [](const Container& c, int32_t index) { return c.GetChildAt(index); });
    container.Method("GetChild", {"name"}, [](const Container& c, std::string name) { return c.GetChild(name); });
    container.Method("HitTest", {"x", "y"}, [](Container& c, float x, float y) {
        Node* hit = c.HitTest({x, y});
        // The toolkit returns a bare pointer; the script gets a shared one, so the node stays
        // valid for as long as the script keeps it. A miss gives null.
        return hit != nullptr ? hit->shared_from_this() : nullptr;
    });

    // No constructor of its own: scripts get the root through inst.
    auto root = reg.Class<Root, Container>("UI.Root");
    root.StaticProperty("inst", [] { return NotNull{Root::Inst().Shared()}; });
    // The object from which DragGObjManager starts its search for a drop target.
    root.Property("touchTarget", [](const Root& r) { return r.touchTarget(); });
    root.Property("focus", [](const Root& r) { return r.focus(); });
}

}  // namespace vell::bind
