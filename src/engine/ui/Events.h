#pragma once

// Named events of the UI toolkit. Handlers are kept per event name, each under a key that
// identifies it, so adding the same handler twice counts once. A handler's exception is
// logged and never reaches the toolkit.

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ui/Geometry.h"

namespace engine::ui {

class Node;

// What a handler receives. Shared, so a script may keep it after the dispatch.
class EventContext {
public:
    std::string type;
    std::shared_ptr<Node> sender;     // the object handling the event (moves up while it bubbles)
    std::shared_ptr<Node> initiator;  // the object the event is about, when the dispatcher names one
    std::any data;
    int touchId = -1;  // touch events: the touch and its position in stage coordinates
    Vector2 position;

    void PreventDefault() { defaultPrevented_ = true; }
    bool isDefaultPrevented() const { return defaultPrevented_; }
    // Stops a bubbling event after the current object's handlers.
    void StopPropagation() { propagationStopped_ = true; }
    bool propagationStopped() const { return propagationStopped_; }

private:
    bool defaultPrevented_ = false;
    bool propagationStopped_ = false;
};

using EventHandler = std::function<void(EventContext&)>;

class EventListeners {
public:
    // `key` identifies the handler (a script function, an owner object); a key already listening
    // to `type` is not added again.
    void Add(std::string_view type, const void* key, EventHandler handler);
    void Remove(std::string_view type, const void* key);
    bool Has(std::string_view type) const;
    void Clear();

    // Calls the handlers of ctx.type in the order they were added. Handlers added meanwhile wait
    // for the next dispatch; removed ones are not called. `where` names the object in log lines.
    void Call(EventContext& ctx, std::string_view where) const;

private:
    struct Listener {
        std::string type;
        const void* key;
        EventHandler handler;
        bool removed = false;
    };
    std::vector<std::shared_ptr<Listener>> listeners_;
};

}  // namespace engine::ui
