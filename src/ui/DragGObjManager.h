#pragma once

// Drag and drop between UI objects with a stand-in, the drag agent, that follows the finger.
// The scripts give each drag its agent (a copy of the dragged icon, say), the object it starts
// from and a payload; lifted over an object that listens for "onDrop", that object receives the
// payload as the event's data and the source as its initiator.
//
// Agents and sources belong to the scripts and are held weakly here: either may be disposed
// mid-drag (a disposed agent counts as no agent). A drag is in progress exactly while the agent
// has a parent container.

#include <any>
#include <memory>

#include "engine/ui/Events.h"
#include "engine/ui/Node.h"

namespace vell {

class DragGObjManager : public std::enable_shared_from_this<DragGObjManager> {
public:
    using Node = engine::ui::Node;

    DragGObjManager() = default;
    ~DragGObjManager();
    DragGObjManager(const DragGObjManager&) = delete;
    DragGObjManager& operator=(const DragGObjManager&) = delete;

    // The one instance the scripts share, created (empty) on first use.
    static const std::shared_ptr<DragGObjManager>& inst();

    std::weak_ptr<Node> _agent;  // the agent of the current or last drag
    std::any _sourceData;        // the payload of the current drag
    std::weak_ptr<Node> _source;  // the object the current drag started from

    std::shared_ptr<Node> dragAgent() const;
    bool dragging() const;

    // Prepares `agent` (which must be live) and, unless it is dragging already, puts it in the
    // root container under the touch `touchPointID` and drags it there. A drag in progress with
    // another agent (still in the root container) is cancelled first.
    void StartDrag(const std::shared_ptr<Node>& source, const std::shared_ptr<Node>& agent, std::any sourceData,
                   int touchPointID);
    // Aborts the drag in progress: the agent leaves the root hidden, the payload is dropped.
    void Cancel();

    // A fresh shared instance (tests).
    static void ResetForTests();

private:
    void __dragEnd(engine::ui::EventContext& evt);

    static inline std::shared_ptr<DragGObjManager> _inst;
};

}  // namespace vell
