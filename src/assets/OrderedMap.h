#pragma once

// A keyed list that walks in insertion order while nothing is removed, and gives a freed
// position to the next insertion (the most recently freed first). The bundle manager's walk
// order of waiting loads follows from this.

#include <cstddef>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vell {

template <class K, class V>
class OrderedMap {
public:
    V* Find(const K& key) {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &*cells_[it->second].value;
    }
    const V* Find(const K& key) const { return const_cast<OrderedMap*>(this)->Find(key); }
    bool Contains(const K& key) const { return index_.count(key) != 0; }

    // Inserts, or replaces the value of a key already present (which keeps its position).
    void Set(const K& key, V value) {
        if (V* v = Find(key)) {
            *v = std::move(value);
            return;
        }
        size_t pos;
        if (!free_.empty()) {
            pos = free_.back();
            free_.pop_back();
            cells_[pos].key = key;
            cells_[pos].value.emplace(std::move(value));
        } else {
            pos = cells_.size();
            cells_.push_back({key, std::move(value)});
        }
        index_.emplace(key, pos);
    }
    // Inserts unless the key is present; true when it inserted.
    bool Add(const K& key, V value) {
        if (Contains(key)) return false;
        Set(key, std::move(value));
        return true;
    }
    bool Erase(const K& key) {
        auto it = index_.find(key);
        if (it == index_.end()) return false;
        cells_[it->second].value.reset();
        free_.push_back(it->second);
        index_.erase(it);
        return true;
    }
    void Clear() {
        cells_.clear();
        free_.clear();
        index_.clear();
    }

    size_t size() const { return index_.size(); }
    bool empty() const { return index_.empty(); }

    // fn(key, value) in walk order. The map must not change during the walk.
    template <class Fn>
    void ForEach(Fn&& fn) const {
        for (const Cell& c : cells_)
            if (c.value) fn(c.key, *c.value);
    }

private:
    struct Cell {
        K key;
        std::optional<V> value;  // empty: a free position
    };
    std::vector<Cell> cells_;
    std::vector<size_t> free_;
    std::unordered_map<K, size_t> index_;
};

}  // namespace vell
