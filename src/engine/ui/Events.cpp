/*
 * Stores handlers by event name and key and runs them from a snapshot, so they may change the list
 * while it is being called. Remove and Clear flag a listener as well as dropping it, and Call
 * checks that flag just before each handler.
 */
#include "engine/ui/Events.h"

#include <algorithm>

#include "engine/Log.h"

namespace engine::ui {

void EventListeners::Add(std::string_view type, const void* key, EventHandler handler) {
    if (!handler) return;
    // The first handler stays: a second one under the same type and key is dropped, not swapped
    // in.
    for (const auto& l : listeners_)
        if (l->key == key && l->type == type) return;
    listeners_.push_back(std::make_shared<Listener>(Listener{std::string(type), key, std::move(handler)}));
}

void EventListeners::Remove(std::string_view type, const void* key) {
    std::erase_if(listeners_, [&](const std::shared_ptr<Listener>& l) {
        if (l->key != key || l->type != type) return false;
        l->removed = true;  // a dispatch in progress holds it still
        return true;
    });
}

bool EventListeners::Has(std::string_view type) const {
    return std::any_of(listeners_.begin(), listeners_.end(),
                       [&](const std::shared_ptr<Listener>& l) { return l->type == type; });
}

void EventListeners::Clear() {
    for (auto& l : listeners_) l->removed = true;
    listeners_.clear();
}

void EventListeners::Call(EventContext& ctx, std::string_view where) const {
    // A handler may add, remove or clear handlers: call a snapshot.
    std::vector<std::shared_ptr<Listener>> now;
    for (const auto& l : listeners_)
        if (l->type == ctx.type) now.push_back(l);
    for (const auto& l : now) {
        // If the first handler removes the second, the second is still in the snapshot but its
        // flag is set, so it does not run.
        if (l->removed) continue;
        try {
            l->handler(ctx);
        } catch (...) {
            Log::Exception(std::current_exception(), "in UI event " + ctx.type + " of " + std::string(where));
        }
    }
}

}  // namespace engine::ui
