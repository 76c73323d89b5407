#include "net/ReferencePool.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "engine/TypeName.h"

namespace vell {

struct ReferenceType::Descriptor : DescriptorHead {
    Descriptor(std::type_index index, std::string fullName, bool isClass, bool isAbstract, bool implementsReference,
               Factory factory)
        : index(index),
          fullName(std::move(fullName)),
          isClass(isClass),
          isAbstract(isAbstract),
          implementsReference(implementsReference),
          factory(factory) {}

    std::type_index index;
    std::string fullName;
    bool isClass;
    bool isAbstract;
    bool implementsReference;
    // Filled in late when a type first seen through a released object is later named by Of<T>().
    std::atomic<Factory> factory;
};

namespace {

// Descriptors live for the whole process (never destroyed), so handles stay valid in static
// destructors too.
struct TypeRegistry {
    std::mutex mutex;
    std::unordered_map<std::type_index, ReferenceType::Descriptor*> byIndex;
};

TypeRegistry& Registry() {
    static TypeRegistry* registry = new TypeRegistry();
    return *registry;
}

struct PoolState {
    // The map's lock: taken by every Acquire and Release for a lookup of a few instructions.
    SpinLock mutex;
    // The types that have a collection now; what Count and ClearAll see.
    // A flat list searched in order: a game pools a handful of types, and a look-up runs on every
    // Acquire and Release under the lock.
    std::vector<std::pair<ReferenceType, ReferenceCollection*>> s_ReferenceCollections;
    // Every collection ever made, one per type. Dropping a type from the map does not free its
    // collection, which another thread may be about to use.
    std::unordered_map<ReferenceType, std::unique_ptr<ReferenceCollection>> made;
    // Mirrors the map's size so that Count needs no lock.
    std::atomic<int> count{0};
};

// Never destroyed: objects may still be released from other static destructors at exit.
PoolState& State() {
    static PoolState* state = new PoolState();
    return *state;
}

}  // namespace

const ReferenceType::DescriptorHead* ReferenceType::Register(const std::type_info& info, bool isClass,
                                                         bool isAbstract, bool implementsReference,
                                                         Factory factory) {
    TypeRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    auto it = registry.byIndex.find(std::type_index(info));
    if (it != registry.byIndex.end()) {
        if (factory) it->second->factory.store(factory);
        return it->second;
    }
    auto* descriptor =
        new Descriptor(std::type_index(info), engine::TypeName(info), isClass, isAbstract, implementsReference, factory);
    registry.byIndex.emplace(descriptor->index, descriptor);
    return descriptor;
}

ReferenceType ReferenceType::OfObject(const IReference& reference) {
    // The dynamic type of an object is by construction a concrete class implementing IReference.
    return ReferenceType(Register(typeid(reference), true, false, true, nullptr));
}

const ReferenceType::Descriptor& ReferenceType::Described() const noexcept {
    // Every head the pool hands out is the start of a Descriptor made by Register.
    return *static_cast<const Descriptor*>(m_descriptor);
}

const std::string& ReferenceType::FullName() const noexcept {
    static const std::string none;
    return m_descriptor ? Described().fullName : none;
}

bool ReferenceType::IsClass() const noexcept {
    return m_descriptor && Described().isClass;
}
bool ReferenceType::IsAbstract() const noexcept {
    return m_descriptor && Described().isAbstract;
}
bool ReferenceType::ImplementsReference() const noexcept {
    return m_descriptor && Described().implementsReference;
}
bool ReferenceType::CanCreate() const noexcept {
    return m_descriptor && Described().factory.load();
}

std::unique_ptr<IReference> ReferenceType::Create() const {
    Factory factory = m_descriptor ? Described().factory.load() : nullptr;
    if (!factory) {
        throw std::invalid_argument("Reference type '" + FullName() +
                                    "' can not be created without arguments.");
    }
    return std::unique_ptr<IReference>(factory());
}

std::type_index ReferenceType::Index() const {
    if (!m_descriptor) throw std::invalid_argument("Reference type is invalid.");
    return Described().index;
}

// ---------------------------------------------------------------------------------------------

ReferenceCollection::ReferenceCollection(vell::ReferenceType referenceType)
    : m_ReferenceType(referenceType) {}

void ReferenceCollection::Queue::Grow() {
    // Unrolled into one twice the size, oldest first.
    std::vector<std::unique_ptr<IReference>> grown(std::max<size_t>(16, m_slots.size() * 2));
    for (size_t i = 0; i < m_count; ++i) grown[i] = std::move(m_slots[(m_head + i) & (m_slots.size() - 1)]);
    m_slots = std::move(grown);
    m_head = 0;
}

std::vector<std::unique_ptr<IReference>> ReferenceCollection::Queue::TakeAll() noexcept {
    std::vector<std::unique_ptr<IReference>> all = std::exchange(m_slots, {});
    m_head = 0;
    m_count = 0;
    return all;
}

std::vector<std::unique_ptr<IReference>> ReferenceCollection::TakeAll() {
    std::vector<std::unique_ptr<IReference>> all;
    {
        std::lock_guard lock(m_lock);
        all = m_References.TakeAll();
    }
    // No longer in the free list; the caller destroys them outside the lock.
    for (const std::unique_ptr<IReference>& reference : all)
        if (reference) reference->m_inFreeList = false;
    return all;
}

std::unique_ptr<IReference> ReferenceCollection::Acquire() {
    std::unique_ptr<IReference> reference = TakeOldest();
    // Made outside the lock.
    return reference ? std::move(reference) : m_ReferenceType.Create();
}

void ReferenceCollection::RefuseSecondRelease(std::unique_ptr<IReference> reference) {
    // The queue owns this object already; the caller's handle must not delete it.
    (void)reference.release();
    throw std::invalid_argument("The reference has been released.");
}

void ReferenceCollection::RemoveAll() {
    // Destroyed after the lock is gone, in case a destructor releases into this pool.
    std::vector<std::unique_ptr<IReference>> dropped = TakeAll();
}

// ---------------------------------------------------------------------------------------------

int ReferencePool::Count() noexcept {
    return State().count.load(std::memory_order_relaxed);
}

void ReferencePool::ClearAll() {
    PoolState& state = State();
    std::vector<std::vector<std::unique_ptr<IReference>>> dropped;
    {
        std::lock_guard lock(state.mutex);
        dropped.reserve(state.s_ReferenceCollections.size());
        for (auto& [type, collection] : state.s_ReferenceCollections) dropped.push_back(collection->TakeAll());
        state.s_ReferenceCollections.clear();
        state.count.store(0, std::memory_order_relaxed);
    }
    // The free objects die here, outside every lock.
}

std::unique_ptr<IReference> ReferencePool::Acquire(ReferenceType referenceType) {
    InternalCheckReferenceType(referenceType);
    return GetReferenceCollection(referenceType)->Acquire();
}

void ReferencePool::RemoveAll(ReferenceType referenceType) {
    InternalCheckReferenceType(referenceType);
    GetReferenceCollection(referenceType)->RemoveAll();
}

void ReferencePool::InternalCheckReferenceType(ReferenceType referenceType) {
    if (!referenceType) throw std::invalid_argument("Reference type is invalid.");
    if (!referenceType.IsClass() || referenceType.IsAbstract()) {
        throw std::invalid_argument("Reference type is not a non-abstract class type.");
    }
    if (!referenceType.ImplementsReference()) {
        throw std::invalid_argument("Reference type '" + referenceType.FullName() + "' is invalid.");
    }
}

ReferenceCollection* ReferencePool::GetReferenceCollection(ReferenceType referenceType) {
    if (!referenceType) throw std::invalid_argument("ReferenceType is invalid.");
    PoolState& state = State();
    std::lock_guard lock(state.mutex);
    for (const auto& [type, collection] : state.s_ReferenceCollections)
        if (type == referenceType) return collection;

    std::unique_ptr<ReferenceCollection>& made = state.made[referenceType];
    if (!made) made = std::make_unique<ReferenceCollection>(referenceType);
    state.s_ReferenceCollections.emplace_back(referenceType, made.get());
    state.count.store(static_cast<int>(state.s_ReferenceCollections.size()), std::memory_order_relaxed);
    return made.get();
}

}  // namespace vell
