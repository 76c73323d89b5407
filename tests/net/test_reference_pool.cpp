#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net/ReferencePool.h"

namespace vell {

// Reaches the private collection lookup, whose own guard the public entry points never let through.
struct ReferencePoolTestPeer {
    static auto GetReferenceCollection(ReferenceType type) {
        return ReferencePool::GetReferenceCollection(type);
    }
};

namespace test {

struct Item : IReference {
    static inline std::atomic<int> destroyed{0};
    ~Item() override { ++destroyed; }
    void Clear() override {
        value = 0;
        ++clears;
    }
    int value = 0;
    int clears = 0;
};

struct Other : IReference {
    void Clear() override {}
};

struct DerivedItem : Item {};

// Only ever made directly and released through its base: the pool meets it first in Release.
struct UnnamedItem : Item {};

struct AbstractRef : IReference {};

struct NotAReference {
    int value = 0;
};

struct Tracked : IReference {
    void Clear() override {}
    std::atomic<bool> inUse{false};
};

class ReferencePoolTest : public ::testing::Test {
protected:
    void SetUp() override { ReferencePool::ClearAll(); }
    void TearDown() override { ReferencePool::ClearAll(); }
};

template <class F>
std::string ErrorOf(F&& f) {
    try {
        f();
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "no error";
}

TEST_F(ReferencePoolTest, ReleasedObjectIsHandedOutAgainCleared) {
    auto a = ReferencePool::Acquire<Item>();
    a->value = 7;
    Item* raw = a.get();
    ReferencePool::Release(std::move(a));

    auto again = ReferencePool::Acquire<Item>();
    EXPECT_EQ(again.get(), raw);
    EXPECT_EQ(again->value, 0);
    EXPECT_EQ(again->clears, 1);

    auto fresh = ReferencePool::Acquire<Item>();  // free list is empty again
    EXPECT_NE(fresh.get(), raw);
}

TEST_F(ReferencePoolTest, FreeObjectsAreReusedFirstInFirstOut) {
    auto a = ReferencePool::Acquire<Item>();
    auto b = ReferencePool::Acquire<Item>();
    auto c = ReferencePool::Acquire<Item>();
    Item* ra = a.get();
    Item* rb = b.get();
    Item* rc = c.get();
    ReferencePool::Release(std::move(a));
    ReferencePool::Release(std::move(b));
    ReferencePool::Release(std::move(c));

    auto x = ReferencePool::Acquire<Item>();
    auto y = ReferencePool::Acquire(ReferenceType::Of<Item>());  // same free list, untyped
    auto z = ReferencePool::Acquire<Item>();
    EXPECT_EQ(x.get(), ra);
    EXPECT_EQ(y.get(), rb);
    EXPECT_EQ(z.get(), rc);
}

TEST_F(ReferencePoolTest, DoubleReleaseIsRefusedAndTheObjectIsQueuedOnce) {
    auto a = ReferencePool::Acquire<Item>();
    Item* raw = a.get();
    ReferencePool::Release(std::move(a));
    EXPECT_EQ(ErrorOf([&] { ReferencePool::Release(std::unique_ptr<Item>(raw)); }),
              "The reference has been released.");
    EXPECT_EQ(raw->clears, 2);  // cleared before the duplicate was found

    auto first = ReferencePool::Acquire<Item>();
    auto second = ReferencePool::Acquire<Item>();
    EXPECT_EQ(first.get(), raw);
    EXPECT_NE(second.get(), raw);
}

TEST_F(ReferencePoolTest, MisuseRaisesTheFixedMessagesAndChangesNothing) {
    EXPECT_EQ(ErrorOf([] { ReferencePool::Release(std::unique_ptr<Item>()); }), "Reference is invalid.");

    struct Case {
        ReferenceType type;
        std::string message;
    };
    const Case cases[] = {
        {ReferenceType(), "Reference type is invalid."},
        {ReferenceType::Of<int>(), "Reference type is not a non-abstract class type."},
        {ReferenceType::Of<AbstractRef>(), "Reference type is not a non-abstract class type."},
        {ReferenceType::Of<IReference>(), "Reference type is not a non-abstract class type."},
        {ReferenceType::Of<NotAReference>(), "Reference type 'vell::test::NotAReference' is invalid."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorOf([&] { ReferencePool::Acquire(c.type); }), c.message);
        EXPECT_EQ(ErrorOf([&] { ReferencePool::RemoveAll(c.type); }), c.message);
    }
    EXPECT_EQ(ErrorOf([] { ReferencePoolTestPeer::GetReferenceCollection(ReferenceType()); }),
              "ReferenceType is invalid.");

    ReferenceCollection items(ReferenceType::Of<Item>());
    EXPECT_EQ(ErrorOf([&] { items.Acquire<Other>(); }), "Type is invalid.");
    EXPECT_EQ(ErrorOf([&] { items.Acquire<DerivedItem>(); }), "Type is invalid.");

    EXPECT_EQ(ReferencePool::Count(), 0);
}

TEST_F(ReferencePoolTest, CountIsTheNumberOfTypesUsed) {
    std::vector<std::unique_ptr<Item>> items;
    for (int i = 0; i < 5; ++i) items.push_back(ReferencePool::Acquire<Item>());
    auto other = ReferencePool::Acquire<Other>();
    ReferencePool::ReleaseAll(std::move(items));
    EXPECT_EQ(ReferencePool::Count(), 2);

    Item::destroyed = 0;
    ReferencePool::ClearAll();
    EXPECT_EQ(ReferencePool::Count(), 0);
    EXPECT_EQ(Item::destroyed, 5);  // free objects are destroyed

    // An object that was out during ClearAll can still come back.
    ReferencePool::Release(std::move(other));
    EXPECT_EQ(ReferencePool::Count(), 1);
}

TEST_F(ReferencePoolTest, RemoveAllDestroysFreeObjectsAndKeepsTheCollection) {
    std::vector<std::unique_ptr<Item>> items;
    items.push_back(ReferencePool::Acquire<Item>());
    items.push_back(ReferencePool::Acquire<Item>());
    ReferencePool::ReleaseAll(std::move(items));
    Item::destroyed = 0;
    ReferencePool::RemoveAll<Item>();
    EXPECT_EQ(Item::destroyed, 2);

    ReferencePool::Release(ReferencePool::Acquire<Item>());
    ReferencePool::RemoveAll(ReferenceType::Of<Item>());
    EXPECT_EQ(Item::destroyed, 3);
    EXPECT_EQ(ReferencePool::Count(), 1);
}

TEST_F(ReferencePoolTest, ReleaseAllGoesInOrderAndStopsAtANullElement) {
    std::array<std::unique_ptr<Item>, 3> items = {ReferencePool::Acquire<Item>(), nullptr,
                                                  ReferencePool::Acquire<Item>()};
    Item* first = items[0].get();
    EXPECT_EQ(ErrorOf([&] { ReferencePool::ReleaseAll(std::span(items)); }), "Reference is invalid.");
    EXPECT_EQ(items[0], nullptr);  // released before the null one
    EXPECT_NE(items[2], nullptr);  // never reached
    EXPECT_EQ(ReferencePool::Acquire<Item>().get(), first);
}

// An object released through a base pointer goes to the free list of its own concrete type.
TEST_F(ReferencePoolTest, ReleaseUsesTheConcreteType) {
    std::unique_ptr<Item> derived = ReferencePool::Acquire<DerivedItem>();
    Item* raw = derived.get();
    ReferencePool::Release(std::move(derived));
    EXPECT_NE(ReferencePool::Acquire<Item>().get(), raw);
    EXPECT_EQ(ReferencePool::Acquire<DerivedItem>().get(), raw);

    // A type the pool has never been told about gets a collection from the object itself; its
    // free objects can be reused, but the key alone cannot make new ones.
    std::unique_ptr<IReference> unnamed = std::make_unique<UnnamedItem>();
    IReference* rawUnnamed = unnamed.get();
    const ReferenceType type = ReferenceType::OfObject(*unnamed);
    ReferencePool::Release(std::move(unnamed));
    EXPECT_EQ(type.FullName(), "vell::test::UnnamedItem");
    EXPECT_EQ(ReferencePool::Count(), 3);
    EXPECT_EQ(ReferencePool::Acquire(type).get(), rawUnnamed);
    EXPECT_EQ(ErrorOf([&] { ReferencePool::Acquire(type); }),
              "Reference type 'vell::test::UnnamedItem' can not be created without arguments.");
}

// Two threads take and give back objects of one type, while a third now and then empties the
// pool; no object may be out twice at the same time.
TEST_F(ReferencePoolTest, ConcurrentUseNeverHandsOutAnObjectTwice) {
    std::atomic<int> doubleHandOuts{0};
    std::atomic<bool> stop{false};
    auto worker = [&] {
        for (int round = 0; round < 20000; ++round) {
            std::unique_ptr<Tracked> held[3];
            const int n = 1 + round % 3;
            for (int i = 0; i < n; ++i) {
                held[i] = ReferencePool::Acquire<Tracked>();
                if (held[i]->inUse.exchange(true)) ++doubleHandOuts;
            }
            for (int i = 0; i < n; ++i) {
                held[i]->inUse = false;
                ReferencePool::Release(std::move(held[i]));
            }
        }
    };
    std::thread clearer([&] {
        while (!stop) {
            ReferencePool::ClearAll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::thread a(worker);
    std::thread b(worker);
    a.join();
    b.join();
    stop = true;
    clearer.join();
    EXPECT_EQ(doubleHandOuts, 0);
    EXPECT_LE(ReferencePool::Count(), 1);
}

}  // namespace test
}  // namespace vell
