#pragma once

// Intrusive doubly linked list used by the routine scheduler: a waiting routine links
// its own node into a wait list, so waiting allocates nothing and a destroyed routine
// unlinks itself.

namespace engine {

struct ListNode {
    ListNode* prev = nullptr;
    ListNode* next = nullptr;

    ListNode() = default;
    ListNode(const ListNode&) = delete;
    ListNode& operator=(const ListNode&) = delete;
    ~ListNode() { Unlink(); }

    bool Linked() const { return next != nullptr; }
    void Unlink() {
        if (next) {
            prev->next = next;
            next->prev = prev;
            prev = next = nullptr;
        }
    }
};

class IntrusiveList {
public:
    IntrusiveList() { head_.prev = head_.next = &head_; }
    IntrusiveList(const IntrusiveList&) = delete;
    IntrusiveList& operator=(const IntrusiveList&) = delete;
    ~IntrusiveList() { Clear(); }

    bool Empty() const { return head_.next == &head_; }

    void PushBack(ListNode* n) {
        n->Unlink();
        n->prev = head_.prev;
        n->next = &head_;
        head_.prev->next = n;
        head_.prev = n;
    }

    ListNode* PopFront() {
        if (Empty()) return nullptr;
        ListNode* n = head_.next;
        n->Unlink();
        return n;
    }

    ListNode* Front() const { return Empty() ? nullptr : head_.next; }
    const ListNode* End() const { return &head_; }

    // Moves every node of `other` to the back of this list.
    void SpliceBack(IntrusiveList& other) {
        if (other.Empty()) return;
        ListNode* first = other.head_.next;
        ListNode* last = other.head_.prev;
        other.head_.prev = other.head_.next = &other.head_;
        first->prev = head_.prev;
        last->next = &head_;
        head_.prev->next = first;
        head_.prev = last;
    }

    void Clear() {
        while (PopFront()) {
        }
    }

private:
    ListNode head_;
};

}  // namespace engine
