#pragma once

// Process-wide pool of reusable objects, one first-in first-out free list per concrete type.
//
// Ownership: an acquired object is handed out as std::unique_ptr and belongs to its user; Release
// takes the unique_ptr back and the object then belongs to the pool until it is acquired again.
// The pool does not track objects that are out: one that is never released is simply destroyed
// by its unique_ptr. RemoveAll and ClearAll destroy free objects.
//
// All misuse throws std::invalid_argument with a fixed message; the pool is left as it was, except
// that a doubly released object has already been cleared.

#include <atomic>
#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "net/SpinLock.h"

namespace vell {

class ReferenceCollection;

// A poolable object. Clear() resets it to its empty state; it runs on every release.
class IReference {
public:
    virtual ~IReference() = default;
    virtual void Clear() = 0;

private:
    friend class ReferenceCollection;
    // Whether the object sits in its free list, so that a second release is found without a
    // walk over the list; read and written under the list's lock.
    bool m_inFreeList = false;
};

// What the pool accepts: a concrete class implementing IReference that can be made without arguments.
template <class T>
concept PoolableReference = std::is_class_v<T> && !std::is_abstract_v<T> &&
                            std::derived_from<T, IReference> && std::default_initializable<T>;

// A type key with what the pool needs to know about the type. ReferenceType() is "no type".
// Of<T>() accepts any complete T so that wrong types can be named and refused at run time.
// Handles are cheap to copy; two handles are equal when they name the same type.
class ReferenceType {
public:
    constexpr ReferenceType() noexcept = default;

    template <class T>
    static ReferenceType Of();

    // The concrete type of an object. A type never named through Of<T>() gets a key without a
    // factory: its free objects can be reused, but no new one can be made from the key alone.
    static ReferenceType OfObject(const IReference& reference);

    bool IsValid() const noexcept { return m_descriptor != nullptr; }
    explicit operator bool() const noexcept { return IsValid(); }

    // Demangled name, e.g. "vell::NetWorkClient::NetData"; empty for no type.
    const std::string& FullName() const noexcept;
    bool IsClass() const noexcept;
    bool IsAbstract() const noexcept;
    bool ImplementsReference() const noexcept;
    bool CanCreate() const noexcept;
    // A new object of the type; throws std::invalid_argument when the key has no factory.
    std::unique_ptr<IReference> Create() const;
    std::type_index Index() const;

    friend bool operator==(ReferenceType a, ReferenceType b) noexcept {
        return a.m_descriptor == b.m_descriptor;
    }
    friend struct std::hash<ReferenceType>;
    friend class ReferencePool;

    // One per type for the whole process; what it holds (Descriptor) is the source's own.
    struct DescriptorHead {};
    struct Descriptor;

private:
    using Factory = IReference* (*)();

    explicit ReferenceType(const DescriptorHead* descriptor) noexcept : m_descriptor(descriptor) {}

    static const DescriptorHead* Register(const std::type_info& info, bool isClass, bool isAbstract,
                                          bool implementsReference, Factory factory);
    const Descriptor& Described() const noexcept;

    const DescriptorHead* m_descriptor = nullptr;
};

template <class T>
ReferenceType ReferenceType::Of() {
    using U = std::remove_cvref_t<T>;
    static const DescriptorHead* const descriptor = [] {
        Factory factory = nullptr;
        if constexpr (PoolableReference<U>) factory = []() -> IReference* { return new U(); };
        return Register(typeid(U), std::is_class_v<U>, std::is_abstract_v<U>,
                        std::is_base_of_v<IReference, U>, factory);
    }();
    return ReferenceType(descriptor);
}

}  // namespace vell

template <>
struct std::hash<vell::ReferenceType> {
    size_t operator()(vell::ReferenceType type) const noexcept {
        return std::hash<const void*>()(type.m_descriptor);
    }
};

namespace vell {

// The free list of one concrete type.
class ReferenceCollection {
public:
    explicit ReferenceCollection(vell::ReferenceType referenceType);
    ReferenceCollection(const ReferenceCollection&) = delete;
    ReferenceCollection& operator=(const ReferenceCollection&) = delete;

    vell::ReferenceType ReferenceType() const noexcept { return m_ReferenceType; }

    // T must be exactly the served type ("Type is invalid."). The oldest free object, or a new one.
    template <class T>
    requires std::derived_from<T, IReference> std::unique_ptr<T> Acquire();

    // The oldest free object, or a new one made from the served type.
    std::unique_ptr<IReference> Acquire();

    // Clears the object, then queues it; "The reference has been released." when it is queued already.
    void Release(std::unique_ptr<IReference> reference) {
        if (!reference) throw std::invalid_argument("Reference is invalid.");
        reference->Clear();  // outside the lock: Clear() may do anything
        {
            std::lock_guard lock(m_lock);
            if (!reference->m_inFreeList) {
                reference->m_inFreeList = true;
                m_References.Push(std::move(reference));
                return;
            }
        }
        RefuseSecondRelease(std::move(reference));
    }

    // Destroys every free object.
    void RemoveAll();

private:
    friend class ReferencePool;

    // First in, first out in one array that only grows: once it has held as many objects as are
    // ever free at one time, a push or a pop under the lock is a few stores and never allocates.
    // The capacity is a power of two, so positions wrap with a mask.
    class Queue {
    public:
        bool Empty() const noexcept { return m_count == 0; }
        void Push(std::unique_ptr<IReference> reference) {
            if (m_count == m_slots.size()) Grow();
            m_slots[(m_head + m_count) & (m_slots.size() - 1)] = std::move(reference);
            ++m_count;
        }
        std::unique_ptr<IReference> Pop() noexcept {
            std::unique_ptr<IReference> reference = std::move(m_slots[m_head]);
            m_head = (m_head + 1) & (m_slots.size() - 1);
            --m_count;
            return reference;
        }
        std::vector<std::unique_ptr<IReference>> TakeAll() noexcept;

    private:
        void Grow();

        std::vector<std::unique_ptr<IReference>> m_slots;
        size_t m_head = 0;
        size_t m_count = 0;
    };

    std::unique_ptr<IReference> TakeOldest() {
        std::lock_guard lock(m_lock);
        if (m_References.Empty()) return nullptr;
        std::unique_ptr<IReference> reference = m_References.Pop();
        reference->m_inFreeList = false;
        return reference;
    }
    std::vector<std::unique_ptr<IReference>> TakeAll();
    [[noreturn]] static void RefuseSecondRelease(std::unique_ptr<IReference> reference);

    Queue m_References;
    vell::ReferenceType m_ReferenceType;
    // Held for a push or a pop only; the acquiring and the releasing thread take it all the time.
    SpinLock m_lock;
};

template <class T>
requires std::derived_from<T, IReference> std::unique_ptr<T> ReferenceCollection::Acquire() {
    if (vell::ReferenceType::Of<T>() != m_ReferenceType) throw std::invalid_argument("Type is invalid.");
    std::unique_ptr<IReference> reference = TakeOldest();
    if (!reference) {
        if constexpr (std::default_initializable<T>) {
            return std::make_unique<T>();
        } else {
            reference = m_ReferenceType.Create();  // throws: no factory
        }
    }
    // Objects of this queue are exactly T, so the cast cannot fail.
    if constexpr (requires(IReference * p) { static_cast<T*>(p); }) {
        return std::unique_ptr<T>(static_cast<T*>(reference.release()));
    } else {
        return std::unique_ptr<T>(dynamic_cast<T*>(reference.release()));
    }
}

class ReferencePool {
public:
    ReferencePool() = delete;

    // Number of types that have a collection, not the number of pooled objects.
    static int Count() noexcept;

    // Destroys every free object and forgets every collection.
    static void ClearAll();

    template <PoolableReference T>
    static std::unique_ptr<T> Acquire() {
        return GetReferenceCollection(ReferenceType::Of<T>())->template Acquire<T>();
    }

    static std::unique_ptr<IReference> Acquire(ReferenceType referenceType);

    // The object goes to the free list of its own concrete type, which may derive from T.
    template <class T>
    requires std::derived_from<T, IReference>
    static void Release(std::unique_ptr<T> reference) {
        if (!reference) throw std::invalid_argument("Reference is invalid.");
        ReferenceType type;
        if (typeid(*reference) == typeid(T)) {
            type = ReferenceType::Of<T>();  // an object of exactly T: a valid type by construction
        } else {
            type = ReferenceType::OfObject(*reference);
            InternalCheckReferenceType(type);
        }
        GetReferenceCollection(type)->Release(std::move(reference));
    }

    // Releases every element in order; released elements are left null in the container.
    template <class T>
    requires std::derived_from<T, IReference>
    static void ReleaseAll(std::vector<std::unique_ptr<T>>&& references) {
        for (std::unique_ptr<T>& reference : references) Release<T>(std::move(reference));
        references.clear();
    }

    template <class T, std::size_t Extent>
    requires std::derived_from<T, IReference>
    static void ReleaseAll(std::span<std::unique_ptr<T>, Extent> references) {
        for (std::unique_ptr<T>& reference : references) Release<T>(std::move(reference));
    }

    template <PoolableReference T>
    static void RemoveAll() {
        GetReferenceCollection(ReferenceType::Of<T>())->RemoveAll();
    }

    static void RemoveAll(ReferenceType referenceType);

private:
    friend struct ReferencePoolTestPeer;

    static void InternalCheckReferenceType(ReferenceType referenceType);
    // Find or create, under the map's lock (every Acquire and Release takes it, then the queue's).
    // A type's collection object is made once and kept for the process, so the pointer stays good
    // for a caller even when ClearAll drops the type meanwhile.
    static ReferenceCollection* GetReferenceCollection(ReferenceType referenceType);
};

}  // namespace vell
