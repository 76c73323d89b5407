/*
 * Runs one drag at a time from three members: a weak agent, the payload and a weak source.
 * StartDrag readies the agent, stores the other two and lets the toolkit move the agent; the
 * agent's "onDragEnd" event then leads to __dragEnd, which climbs from the touched object to the
 * first one listening for "onDrop". Cancel ends a drag without a drop.
 */
#include "ui/DragGObjManager.h"

#include <climits>
#include <stdexcept>

#include "engine/ui/Container.h"
#include "engine/ui/Root.h"
#include "engine/ui/Stage.h"

namespace vell {

using engine::ui::Root;
using engine::ui::Stage;

// The reference is to the static pointer itself, so it follows a reset; copy it to keep one
// instance.
const std::shared_ptr<DragGObjManager>& DragGObjManager::inst() {
    if (!_inst) _inst = std::make_shared<DragGObjManager>();
    return _inst;
}

void DragGObjManager::ResetForTests() { _inst.reset(); }

DragGObjManager::~DragGObjManager() {
    // The listener is keyed by this address, so it must go before another object can take the
    // address.
    if (auto agent = _agent.lock()) agent->RemoveEventListener("onDragEnd", this);
}

std::shared_ptr<DragGObjManager::Node> DragGObjManager::dragAgent() const {
    auto agent = _agent.lock();
    return agent && !agent->isDisposed() ? agent : nullptr;
}

bool DragGObjManager::dragging() const {
    auto agent = dragAgent();
    return agent && agent->parent() != nullptr;
}

void DragGObjManager::StartDrag(const std::shared_ptr<Node>& source, const std::shared_ptr<Node>& agent,
                                std::any sourceData, int touchPointID) {
    // Thrown before anything changes, so a drag in progress goes on.
    if (!agent || agent->isDisposed()) throw std::invalid_argument("StartDrag needs a live agent");
    Root& root = Root::Inst();
    // The old agent would stay in the root, and its drag end would end this drag. Elsewhere it
    // was dropped and the scripts placed it: it is theirs again.
    if (auto old = dragAgent(); old && old != agent && old->parent() == &root) Cancel();

    _agent = agent;
    agent->name = "DragDropAgent";
    agent->SetHome(root.Shared());
    // Keeps the agent, which lies under the finger, from being the touch target that __dragEnd
    // looks for.
    agent->SetTouchable(false);
    agent->draggable = true;
    agent->SetSize(100, 100);
    // Centred anchor: unscaled and placed at (200, 300), the 100 by 100 agent covers 150..250 by
    // 250..350.
    agent->SetPivot(0.5f, 0.5f, true);
    agent->SetSortingOrder(INT_MAX);
    // The agent holds the manager weakly, so a listener left on it cannot keep the manager alive.
    agent->AddEventListener("onDragEnd", this, [self = weak_from_this()](engine::ui::EventContext& evt) {
        if (auto manager = self.lock()) manager->__dragEnd(evt);
    });

    // The same agent started again mid-drag keeps its first payload, source and touch.
    if (agent->parent() != nullptr) return;

    _sourceData = std::move(sourceData);
    _source = source;
    agent->SetVisible(true);
    root.AddChild(agent);
    const engine::ui::Vector2 at = root.GlobalToLocal(Stage::Inst().GetTouchPosition(touchPointID));
    agent->SetXY(at.x, at.y);
    agent->StartDrag(touchPointID);
}

void DragGObjManager::__dragEnd(engine::ui::EventContext& evt) {
    auto agent = dragAgent();
    // Only the current agent's end counts: an earlier agent may still report one.
    if (!agent || evt.sender != agent) return;
    if (agent->parent() == nullptr) return;  // cancelled

    agent->RemoveFromParent();
    // State moves to locals before any handler runs, so an "onDrop" handler may start the next
    // drag without losing its payload.
    std::any data = std::move(_sourceData);
    _sourceData.reset();
    std::shared_ptr<Node> source = _source.lock();
    if (source && source->isDisposed()) source.reset();
    _source.reset();

    // Keeps each object alive while its handlers run.
    for (std::shared_ptr<Node> obj = Root::Inst().touchTarget(); obj;) {
        if (obj->HasEventListeners("onDrop")) {
            obj->RequestFocus();
            obj->DispatchEvent("onDrop", std::move(data), std::move(source));
            return;
        }
        engine::ui::Container* up = obj->parent();
        // The raw parent becomes an owning pointer; null ends the climb.
        obj = up != nullptr ? up->weak_from_this().lock() : nullptr;
    }
    // Reached when nobody took the drop; the payload goes with the local.
    agent->SetVisible(false);
}

void DragGObjManager::Cancel() {
    auto agent = dragAgent();
    if (!agent || agent->parent() == nullptr) return;
    agent->StopDrag();
    agent->RemoveFromParent();
    _sourceData.reset();
    agent->SetVisible(false);
}

}  // namespace vell
