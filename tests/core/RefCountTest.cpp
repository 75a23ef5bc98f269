/*
 * Pins down the reference counting rules by counting destructor calls, first with plain retain and
 * release, then with the slot helpers, then across threads, and last through the scoped holder. A
 * new object carries one reference that belongs to its creator, and the release that brings the
 * count to 0 deletes it. The tests read the shared counter after each step, so both a leak and an
 * early delete show up as a wrong number.
 */
#include "core/ZVIRef.h"
#include "core/ZVIReferenceCountedObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Zenvarlabs;

namespace {

// Counts its own destructions so double deletes and leaks show.
class Tracked : public ZVIReferenceCountedObject {
public:
    // The counter is borrowed and must outlive the object, since the destructor writes to it. It
    // is atomic because the last release may happen on any thread.
    explicit Tracked(std::atomic<int>* destroyed) : destroyed_(destroyed) {}
    ~Tracked() override { destroyed_->fetch_add(1); }

private:
    std::atomic<int>* destroyed_;
};

TEST(RefCountTest, CountStartsAtOneAndLastReleaseDeletesOnce) {
    std::atomic<int> destroyed{0};
    auto* object = new Tracked(&destroyed);
    EXPECT_EQ(object->retain(), 2);
    EXPECT_EQ(object->release(), 1);
    EXPECT_EQ(destroyed.load(), 0);
    // The pointer dangles from here on, so the next check reads the counter and not the object.
    EXPECT_EQ(object->release(), 0);
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(RefCountTest, ReleaseAndClearNullsTheSlot) {
    std::atomic<int> destroyed{0};
    Tracked* slot = new Tracked(&destroyed);
    zvReleaseAndClear(&slot);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(destroyed.load(), 1);
    zvReleaseAndClear(&slot); // an empty slot is left alone
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(RefCountTest, AssignRetainedSwapsReferencesAndSurvivesSelfAssignment) {
    std::atomic<int> destroyed{0};
    auto* first = new Tracked(&destroyed);
    auto* second = new Tracked(&destroyed);
    Tracked* slot = nullptr;

    EXPECT_EQ(zvAssignRetained(&slot, first), &slot);
    EXPECT_EQ(slot, first);
    first->release(); // the slot now holds the only reference
    EXPECT_EQ(destroyed.load(), 0);

    // The slot holds the sole reference, so releasing the old value before retaining the new one
    // would bring the count to 0 and delete the object.
    zvAssignRetained(&slot, slot); // must not free the object it keeps
    EXPECT_EQ(destroyed.load(), 0);
    EXPECT_EQ(slot->retain(), 2);
    slot->release();

    zvAssignRetained(&slot, second); // drops first, keeps second
    EXPECT_EQ(destroyed.load(), 1);
    second->release();
    EXPECT_EQ(destroyed.load(), 1);
    // A bare nullptr has its own type, so the cast supplies the pointee type.
    zvAssignRetained(&slot, static_cast<Tracked*>(nullptr));
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(destroyed.load(), 2);
}

TEST(RefCountTest, ConcurrentRetainsAndReleasesLoseNoUpdate) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    std::atomic<int> destroyed{0};
    auto* object = new Tracked(&destroyed);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([object] {
            // Each thread retains before it releases, and the creator's reference stays in place
            // throughout, so the count cannot reach 0 here. A lost update would show afterwards,
            // when retain has to return exactly 2.
            for (int i = 0; i < kRounds; ++i) {
                object->retain();
                object->retain();
                object->release();
                object->release();
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(destroyed.load(), 0);
    EXPECT_EQ(object->retain(), 2);
    EXPECT_EQ(object->release(), 1);
    EXPECT_EQ(object->release(), 0);
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(RefCountTest, RacingLastReleasesDeleteExactlyOnce) {
    // Every thread holds one reference to every object and drops them in the
    // same order, so the threads race for each last release.
    constexpr int kThreads = 8;
    constexpr int kObjects = 20000;
    std::atomic<int> destroyed{0};
    std::vector<Tracked*> objects;
    for (int n = 0; n < kObjects; ++n) {
        objects.push_back(new Tracked(&destroyed));
        // Starts at 1 because creation already supplied the first of the 8 references.
        for (int t = 1; t < kThreads; ++t) {
            objects.back()->retain();
        }
    }
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&objects, &ready] {
            ready.fetch_add(1);
            // Holds the threads until all 8 are running; otherwise early ones could finish before
            // the rest begin and there would be no race.
            while (ready.load() < kThreads) {
                std::this_thread::yield();
            }
            for (Tracked* object : objects) {
                object->release();
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(destroyed.load(), kObjects);
}

TEST(RefCountTest, ScopedHolderReleasesOnEveryPath) {
    std::atomic<int> destroyed{0};
    {
        ZVIRef<Tracked> held(new Tracked(&destroyed));
        // The constructor adopts the reference from new, so the count goes 1, then 2 with the
        // copy. The move leaves it at 2 and empties its source, and the reset brings it to 1.
        ZVIRef<Tracked> copy = held; // retains
        ZVIRef<Tracked> moved = std::move(copy);
        EXPECT_FALSE(copy);
        EXPECT_EQ(moved.get(), held.get());
        held.reset();
        EXPECT_EQ(destroyed.load(), 0);
    }
    EXPECT_EQ(destroyed.load(), 1);

    auto* borrowed = new Tracked(&destroyed);
    {
        // Adds a reference of its own, unlike the plain constructor, which takes over the
        // caller's.
        auto extra = ZVIRef<Tracked>::retainedFrom(borrowed);
        EXPECT_EQ(extra.get(), borrowed);
    }
    EXPECT_EQ(destroyed.load(), 1); // the borrower's reference is gone, ours remains
    ZVIRef<Tracked> owner(borrowed);
    // Gives up the pointer without releasing, so the caller must do that.
    Tracked* handedBack = owner.detach();
    EXPECT_FALSE(owner);
    EXPECT_EQ(handedBack->release(), 0);
    EXPECT_EQ(destroyed.load(), 2);
}

TEST(RefCountTest, OutParamReleasesWhatWasHeld) {
    std::atomic<int> destroyed{0};
    ZVIRef<Tracked> slot(new Tracked(&destroyed));
    auto produce = [&destroyed](Tracked** out) { *out = new Tracked(&destroyed); };
    // The held object is released when the address is handed out, as the producer overwrites the
    // pointer without looking at it.
    produce(slot.outParam());
    EXPECT_EQ(destroyed.load(), 1);
    ASSERT_TRUE(slot);
    slot.reset();
    EXPECT_EQ(destroyed.load(), 2);
}

} // namespace
