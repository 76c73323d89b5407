#include "net/ReferencePool.h"

#include <unordered_map>
#include <utility>

#include "engine/TypeName.h"

namespace vell {

struct ReferenceType::Descriptor {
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
    std::mutex mutex;
    // The types that have a collection now; what Count and ClearAll see.
    std::unordered_map<ReferenceType, ReferenceCollection*> s_ReferenceCollections;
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

const ReferenceType::Descriptor* ReferenceType::Register(const std::type_info& info, bool isClass,
                                                         bool isAbstract, bool implementsReference,
                                                         Factory factory) {
    TypeRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    auto it = registry.byIndex.find(std::type_index(info));
    if (it != registry.byIndex.end()) {
        if (factory) it->second->factory.store(factory);
        return it->second;
    }
    auto* descriptor = new Descriptor{
        std::type_index(info), engine::TypeName(info), isClass, isAbstract, implementsReference, factory};
    registry.byIndex.emplace(descriptor->index, descriptor);
    return descriptor;
}

ReferenceType ReferenceType::OfObject(const IReference& reference) {
    // The dynamic type of an object is by construction a concrete class implementing IReference.
    return ReferenceType(Register(typeid(reference), true, false, true, nullptr));
}

const std::string& ReferenceType::FullName() const noexcept {
    static const std::string none;
    return m_descriptor ? m_descriptor->fullName : none;
}

bool ReferenceType::IsClass() const noexcept {
    return m_descriptor && m_descriptor->isClass;
}
bool ReferenceType::IsAbstract() const noexcept {
    return m_descriptor && m_descriptor->isAbstract;
}
bool ReferenceType::ImplementsReference() const noexcept {
    return m_descriptor && m_descriptor->implementsReference;
}
bool ReferenceType::CanCreate() const noexcept {
    return m_descriptor && m_descriptor->factory.load();
}

std::unique_ptr<IReference> ReferenceType::Create() const {
    Factory factory = m_descriptor ? m_descriptor->factory.load() : nullptr;
    if (!factory) {
        throw std::invalid_argument("Reference type '" + FullName() +
                                    "' can not be created without arguments.");
    }
    return std::unique_ptr<IReference>(factory());
}

std::type_index ReferenceType::Index() const {
    if (!m_descriptor) throw std::invalid_argument("Reference type is invalid.");
    return m_descriptor->index;
}

// ---------------------------------------------------------------------------------------------

ReferenceCollection::ReferenceCollection(vell::ReferenceType referenceType)
    : m_ReferenceType(referenceType) {}

std::unique_ptr<IReference> ReferenceCollection::TakeOldest() {
    std::lock_guard lock(m_mutex);
    if (m_References.empty()) return nullptr;
    std::unique_ptr<IReference> reference = std::move(m_References.front());
    m_References.pop_front();
    return reference;
}

std::deque<std::unique_ptr<IReference>> ReferenceCollection::TakeAll() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_References, {});
}

std::unique_ptr<IReference> ReferenceCollection::Acquire() {
    std::unique_ptr<IReference> reference = TakeOldest();
    // Made outside the lock.
    return reference ? std::move(reference) : m_ReferenceType.Create();
}

void ReferenceCollection::Release(std::unique_ptr<IReference> reference) {
    if (!reference) throw std::invalid_argument("Reference is invalid.");
    reference->Clear();  // outside the lock: Clear() may do anything
    std::lock_guard lock(m_mutex);
    for (const std::unique_ptr<IReference>& queued : m_References) {
        if (queued.get() == reference.get()) {
            // The queue owns this object already; the caller's handle must not delete it.
            (void)reference.release();
            throw std::invalid_argument("The reference has been released.");
        }
    }
    m_References.push_back(std::move(reference));
}

void ReferenceCollection::RemoveAll() {
    // Destroyed after the lock is gone, in case a destructor releases into this pool.
    std::deque<std::unique_ptr<IReference>> dropped = TakeAll();
}

// ---------------------------------------------------------------------------------------------

int ReferencePool::Count() noexcept {
    return State().count.load(std::memory_order_relaxed);
}

void ReferencePool::ClearAll() {
    PoolState& state = State();
    std::vector<std::deque<std::unique_ptr<IReference>>> dropped;
    {
        std::lock_guard lock(state.mutex);
        dropped.reserve(state.s_ReferenceCollections.size());
        for (auto& [type, collection] : state.s_ReferenceCollections)
            dropped.push_back(collection->TakeAll());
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
    auto it = state.s_ReferenceCollections.find(referenceType);
    if (it != state.s_ReferenceCollections.end()) return it->second;

    std::unique_ptr<ReferenceCollection>& made = state.made[referenceType];
    if (!made) made = std::make_unique<ReferenceCollection>(referenceType);
    state.s_ReferenceCollections.emplace(referenceType, made.get());
    state.count.store(static_cast<int>(state.s_ReferenceCollections.size()), std::memory_order_relaxed);
    return made.get();
}

}  // namespace vell
