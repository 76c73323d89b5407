/*
 * Turns touch events from the input sources into touch, click and drag events on nodes. The loop
 * calls Pump at frame start, a source such as ScriptedInput passes its touches to HandleTouch, and
 * the phase leads to Begin, Move or End. A touch remembers the node it began on, which receives
 * its moves and its end wherever the pointer goes, while drags_ records which node follows which
 * touch. Handlers can change nodes, touches and drags during a dispatch, so these records hold
 * nodes weakly.
 */
#include "engine/ui/Stage.h"

#include <algorithm>
#include <cmath>

#include "engine/Loop.h"
#include "engine/ui/Container.h"
#include "engine/ui/Root.h"

namespace engine::ui {

void ScriptedInput::Pump(Stage& stage) {
    // Handlers may queue more: those wait for the next pump.
    std::vector<TouchEvent> now;
    now.swap(queue_);
    for (const auto& e : now) stage.HandleTouch(e);
}

Stage& Stage::Inst() {
    static Stage stage;
    return stage;
}

void Stage::SetSize(float width, float height) {
    width_ = width;
    height_ = height;
    Root::Inst().SetSize(width, height);
}

Stage::Touch* Stage::Find(int id) const {
    for (const auto& t : touches_)
        if (t->id == id) return t.get();
    return nullptr;
}

// Shared so that HandleTouch can keep using the touch after a handler calls Reset, which empties
// touches_.
std::shared_ptr<Stage::Touch> Stage::Get(int id) {
    for (const auto& t : touches_)
        if (t->id == id) return t;
    auto t = std::make_shared<Touch>();
    t->id = id;
    touches_.push_back(t);
    return t;
}

Vector2 Stage::GetTouchPosition(int touchId) const {
    if (const Touch* t = Find(touchId)) return t->position;
    return latestPosition_;
}

bool Stage::IsTouchDown(int touchId) const {
    const Touch* t = Find(touchId);
    return t != nullptr && t->down;
}

int Stage::touchCount() const {
    return static_cast<int>(
        std::count_if(touches_.begin(), touches_.end(), [](const std::shared_ptr<Touch>& t) { return t->down; }));
}

bool Stage::Ignored(const TouchEvent& e) const {
    if (e.id < 0) return true;
    if (e.id == kMouse || Loop::Get().MultiTouch()) return false;
    // Single touch: only the finger that came down first while no other was down counts.
    const Touch* t = Find(e.id);
    if (t != nullptr && t->down) return false;
    // With finger 0 down, the begin of finger 1 is refused and leaves no record, so its moves and
    // end are refused here too, even after finger 0 lifts.
    if (e.phase != TouchPhase::Begin) return t == nullptr;
    for (const auto& o : touches_)
        if (o->id != kMouse && o->down) return true;
    return false;
}

void Stage::HandleTouch(const TouchEvent& e) {
    if (Ignored(e)) return;
    std::shared_ptr<Touch> t = Get(e.id);
    // Stored before the phase runs, because handlers may call StartDrag with -1, which reads the
    // latest touch.
    t->position = e.position;
    latest_ = e.id;
    latestPosition_ = e.position;
    switch (e.phase) {
        case TouchPhase::Begin:
            Begin(*t);
            break;
        case TouchPhase::Move:
            Move(*t);
            break;
        case TouchPhase::End:
            End(*t, false);
            break;
        case TouchPhase::Cancel:
            End(*t, true);
            break;
    }
    // A lifted finger's id is free again; the mouse keeps its place.
    if (!t->down && t->id != kMouse) std::erase(touches_, t);
}

namespace {

EventContext TouchContext(const char* type, int id, Vector2 position) {
    EventContext ctx;
    ctx.type = type;
    ctx.touchId = id;
    ctx.position = position;
    return ctx;
}

}  // namespace

void Stage::Begin(Touch& t) {
    if (t.down) return;  // a second begin without an end: keep the first
    Root& root = Root::Inst();
    Node* target = root.HitTestStage(t.position);
    root.SetTouchTarget(target);
    t.down = true;
    t.dragged = false;
    t.downAt = t.position;
    t.began = target != nullptr ? target->weak_from_this() : std::weak_ptr<Node>();
    t.candidate.reset();
    for (Node* n = target; n != nullptr; n = n->parent())
        if (n->draggable && !n->dragging()) {
            t.candidate = n->weak_from_this();
            break;
        }
    // A drag waiting for this touch follows it from here.
    for (auto& d : drags_)
        if (d.touchId == t.id) d.last = t.position;
    if (target != nullptr) {
        EventContext ctx = TouchContext("onTouchBegin", t.id, t.position);
        target->BubbleEvent(ctx);
    }
}

void Stage::Move(Touch& t) {
    FollowDrags(t);
    if (!t.down) return;
    if (auto c = t.candidate.lock()) {
        // Measured from where the touch came down rather than from the previous move, so several
        // short moves can add up to a drag.
        const float dx = t.position.x - t.downAt.x, dy = t.position.y - t.downAt.y;
        if (std::hypot(dx, dy) >= kDragThreshold) {
            // Cleared before asking, so a prevented drag is not offered again during this touch.
            t.candidate.reset();
            if (!c->isDisposed() && !c->dragging()) {
                EventContext ctx = TouchContext("onDragStart", t.id, t.position);
                if (!c->DispatchEvent(ctx) && !c->isDisposed()) {
                    // It drags from where the touch came down, so it keeps up with the finger.
                    Follow(*c, t.id, t.downAt);
                    // In an unscaled parent, a press at x 100 that is now at 112 moves the node by
                    // 12 at once, since Follow recorded 100 as the last position.
                    FollowDrags(t);
                }
            }
        }
    }
    if (auto b = t.began.lock()) {
        EventContext ctx = TouchContext("onTouchMove", t.id, t.position);
        b->BubbleEvent(ctx);
    }
}

void Stage::End(Touch& t, bool cancelled) {
    Root& root = Root::Inst();
    // The drop target is what lies under the release point; a cancelled touch has none.
    Node* target = cancelled ? nullptr : root.HitTestStage(t.position);
    root.SetTouchTarget(target);
    const bool wasDown = t.down;
    t.down = false;
    t.candidate.reset();
    if (!cancelled) FollowDrags(t);
    // Read before EndDrags removes the entries. A node that was following counts as dragged even
    // if it did not move, and t.dragged remembers a drag that moved and was stopped earlier.
    const bool dragged = t.dragged || Following(t.id);
    EndDrags(t);
    // A release without a press, as after moving the mouse with no button down, ends drags but
    // reports no touch end or click.
    if (!wasDown) return;
    auto began = t.began.lock();
    t.began.reset();
    if (!began) return;
    EventContext end = TouchContext("onTouchEnd", t.id, t.position);
    began->BubbleEvent(end);
    if (cancelled || dragged || began->isDisposed()) return;
    auto hit = target != nullptr ? target->weak_from_this().lock() : nullptr;
    // Pressing a button and releasing over its label clicks the button; pressing the label and
    // releasing over the button's bare area does not, as the button is not inside the label.
    if (hit && hit->IsDescendantOf(began.get())) {
        EventContext click = TouchContext("onClick", t.id, t.position);
        began->BubbleEvent(click);
    }
}

void Stage::FollowDrags(Touch& t) {
    // Indexed, with the size read each round, because an onDragMove handler may add or remove
    // drags and invalidate iterators.
    for (size_t i = 0; i < drags_.size(); ++i) {
        if (drags_[i].touchId != t.id) continue;
        auto node = drags_[i].node.lock();
        if (!node || node->isDisposed()) continue;
        const Vector2 from = drags_[i].last, to = t.position;
        if (from == to) continue;
        drags_[i].last = to;
        t.dragged = true;
        // Moved by the pointer's travel in its parent's space, so scaled parents drag right.
        Vector2 a = from, b = to;
        // Under a parent scaled by 2, a travel of 20 stage pixels moves the node by 10.
        if (Container* p = node->parent()) a = p->GlobalToLocal(from), b = p->GlobalToLocal(to);
        node->SetXY(node->x() + b.x - a.x, node->y() + b.y - a.y);
        EventContext ctx = TouchContext("onDragMove", t.id, t.position);
        node->DispatchEvent(ctx);
    }
}

void Stage::EndDrags(Touch& t) {
    std::vector<std::shared_ptr<Node>> ended;
    // Entries go before the handlers run, so in onDragEnd the node no longer counts as dragging
    // and may start another drag.
    std::erase_if(drags_, [&](const Drag& d) {
        if (d.touchId != t.id) return false;
        if (auto n = d.node.lock()) ended.push_back(std::move(n));
        return true;
    });
    for (auto& n : ended) {
        if (n->isDisposed()) continue;
        EventContext ctx = TouchContext("onDragEnd", t.id, t.position);
        n->DispatchEvent(ctx);
    }
}

void Stage::StartDrag(Node& node, int touchId) {
    if (touchId < 0) touchId = latest_;
    Follow(node, touchId, GetTouchPosition(touchId));
}

void Stage::Follow(Node& node, int touchId, Vector2 from) {
    // A drag replaced here, of this node or of this touch, ends without onDragEnd.
    StopDrag(node);
    // One node follows a touch at a time.
    std::erase_if(drags_, [&](const Drag& d) { return d.touchId == touchId; });
    drags_.push_back(Drag{node.weak_from_this(), touchId, from});
    if (Touch* t = Find(touchId)) t->candidate.reset();
}

bool Stage::Following(int touchId) const {
    return std::any_of(drags_.begin(), drags_.end(), [&](const Drag& d) { return d.touchId == touchId; });
}

void Stage::StopDrag(const Node& node) {
    std::erase_if(drags_, [&](const Drag& d) {
        auto n = d.node.lock();
        return !n || n.get() == &node;
    });
}

bool Stage::IsDragging(const Node& node) const {
    return std::any_of(drags_.begin(), drags_.end(), [&](const Drag& d) {
        auto n = d.node.lock();
        return n.get() == &node;
    });
}

void Stage::AddInput(std::shared_ptr<InputSource> source) {
    if (!source) return;
    if (std::find(inputs_.begin(), inputs_.end(), source) == inputs_.end()) inputs_.push_back(std::move(source));
    HookLoop();
}

void Stage::RemoveInput(const InputSource* source) {
    std::erase_if(inputs_, [&](const std::shared_ptr<InputSource>& s) { return s.get() == source; });
}

void Stage::HookLoop() {
    // The service's lambda holds a copy of the token, so a count of 1 means no service is
    // registered, and a higher one prevents a second hook.
    if (serviceToken_.use_count() == 1)
        Loop::Get().AddFrameStartService([this, token = serviceToken_] { Pump(); });
}

void Stage::Pump() {
    // A source may add or remove sources while it runs.
    auto now = inputs_;
    for (auto& s : now) s->Pump(*this);
}

void Stage::Reset() {
    touches_.clear();
    drags_.clear();
    inputs_.clear();
    latest_ = kMouse;
    latestPosition_ = {};
    // The drag records are cleared first, so a node's Dispose finds no drag of its own left to
    // stop.
    Root::Inst().Dispose();
    SetSize(960, 640);
}

}  // namespace engine::ui
