/*
 * Keeps a list of draw callbacks and runs them in the order they were added. Ids come from a
 * counter that goes up with each Add, so removing an id twice does not touch a later drawer.
 */
#include "engine/window/Overlay.h"

#include <algorithm>
#include <vector>

#include "engine/Log.h"

namespace engine {

namespace {

struct Entry {
    int id;
    Overlay::Drawer drawer;
};

std::vector<Entry>& Entries() {
    static std::vector<Entry> entries;
    return entries;
}

int nextId = 1;

}  // namespace

int Overlay::Add(Drawer drawer) {
    Entries().push_back({nextId, std::move(drawer)});
    return nextId++;
}

void Overlay::Remove(int id) {
    std::erase_if(Entries(), [id](const Entry& e) { return e.id == id; });
}

void Overlay::DrawAll(ui::Canvas& canvas) {
    // A drawer may remove itself or others: each is looked up before its turn.
    std::vector<int> ids;
    for (const auto& e : Entries()) ids.push_back(e.id);
    for (int id : ids) {
        auto it = std::find_if(Entries().begin(), Entries().end(), [id](const Entry& e) { return e.id == id; });
        if (it == Entries().end()) continue;
        // Copied because the drawer may erase its own entry, or make the vector reallocate by
        // adding one, while it runs.
        Drawer drawer = it->drawer;
        try {
            drawer(canvas);
        } catch (...) {
            Log::Exception(std::current_exception(), "in an overlay");
        }
    }
}

}  // namespace engine
