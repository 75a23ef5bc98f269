/*
 * Exercises the recursive mutex, the critical section with its explicit set-up and tear-down, the
 * scope objects over both, and the atomic helpers. One helper runs a body on several threads at
 * once to show that no update is lost. The other runs a single call on a fresh thread, which is
 * how the tests learn whether a lock is really held. Status codes are compared exactly, because
 * misuse such as a foreign unlock or a destroy while held must be reported and must leave the
 * lock's state alone.
 */
#include "support/ZVAtomic.h"
#include "support/ZVUtilMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace Zenvarlabs {
namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 20000;

// Runs `body` on several threads at once and waits for all of them.
void runConcurrently(const std::function<void()>& body) {
    // Each thread gets its own copy of the function object, but the tests' lambdas capture by
    // reference, so all copies work on the same locals. Joining before the return keeps those
    // locals alive long enough.
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back(body);
    }
    for (std::thread& t : threads) {
        t.join();
    }
}

// The result of calling `attempt` on a thread other than the caller's.
template <typename Attempt>
int32_t onOtherThread(Attempt attempt) {
    // The locks are recursive, so a try from the holder's own thread would succeed and prove
    // nothing. The join ends the thread before the result is read, so a plain variable will do.
    int32_t result = -1;
    std::thread([&] { result = attempt(); }).join();
    return result;
}

TEST(MutexTest, MutexSerialisesThreads) {
    ZVUtilMutex mutex;
    int counter = 0; // plain on purpose: only the mutex protects it
    runConcurrently([&] {
        for (int i = 0; i < kRounds; ++i) {
            // A failed ASSERT leaves only this lambda, so one thread stops early and the others go
            // on; the final count then comes out short.
            ASSERT_EQ(mutex.lock(), ZVI_STS_Success);
            ++counter;
            ASSERT_EQ(mutex.unlock(), ZVI_STS_Success);
        }
    });
    // 4 threads times 20000 rounds make 80000; an increment lost between two threads would leave
    // less.
    EXPECT_EQ(counter, kThreads * kRounds);
}

TEST(MutexTest, TryLockReportsWhetherItAcquired) {
    ZVUtilMutex mutex;
    ASSERT_EQ(mutex.lock(), ZVI_STS_Success);
    EXPECT_EQ(onOtherThread([&] { return mutex.tryLock(); }), ZVI_STS_Utils_MutexLock);
    // The owner may take it again (recursively) and must release it as often.
    EXPECT_EQ(mutex.tryLock(), ZVI_STS_Success);
    EXPECT_EQ(mutex.unlock(), ZVI_STS_Success);
    // Two acquisitions and one release leave the owner holding it once, so others are still
    // refused.
    EXPECT_EQ(onOtherThread([&] { return mutex.tryLock(); }), ZVI_STS_Utils_MutexLock);
    EXPECT_EQ(mutex.unlock(), ZVI_STS_Success);
    EXPECT_EQ(onOtherThread([&] {
                  const int32_t status = mutex.tryLock();
                  // The same thread has to release what it acquired; otherwise it would end while
                  // holding the mutex.
                  return status == ZVI_STS_Success ? mutex.unlock() : status;
              }),
              ZVI_STS_Success);
}

TEST(MutexTest, UnlockByAThreadThatDoesNotHoldTheMutexIsRefused) {
    ZVUtilMutex mutex;
    EXPECT_EQ(mutex.unlock(), ZVI_STS_Utils_MutexUnlock);
    ASSERT_EQ(mutex.lock(), ZVI_STS_Success);
    EXPECT_EQ(onOtherThread([&] { return mutex.unlock(); }), ZVI_STS_Utils_MutexUnlock);
    // The refused unlock must not have weakened the owner's hold.
    EXPECT_EQ(onOtherThread([&] { return mutex.tryLock(); }), ZVI_STS_Utils_MutexLock);
    EXPECT_EQ(mutex.unlock(), ZVI_STS_Success);
    EXPECT_EQ(mutex.unlock(), ZVI_STS_Utils_MutexUnlock);
}

TEST(MutexTest, ScopedLockReleasesOnEveryExit) {
    ZVUtilMutex mutex;
    const auto holdAndLeaveEarly = [&](bool early) {
        ZVUtilMutexLock hold(mutex);
        EXPECT_EQ(hold.status(), ZVI_STS_Success);
        if (early) {
            return;
        }
        EXPECT_EQ(onOtherThread([&] { return mutex.tryLock(); }), ZVI_STS_Utils_MutexLock);
    };
    holdAndLeaveEarly(true);
    holdAndLeaveEarly(false);
    // Had either exit kept its hold, this thread could still lock again recursively; only another
    // thread can show the leak.
    EXPECT_EQ(onOtherThread([&] {
                  const int32_t status = mutex.tryLock();
                  return status == ZVI_STS_Success ? mutex.unlock() : status;
              }),
              ZVI_STS_Success);

    ZVUtilMutexHolder empty;
    zvReleaseMutexHolder(&empty); // nothing held: nothing happens
    zvReleaseMutexHolder(nullptr);
}

TEST(MutexTest, CriticalSectionRefusesUseOutsideItsLifecycle) {
    ZVCriticalSection section;
    EXPECT_FALSE(section.isInitialized());
    EXPECT_EQ(zvMutexLock(&section), ZVI_STS_Utils_CriticalSectionInit);
    EXPECT_EQ(zvMutexUnlock(&section), ZVI_STS_Utils_CriticalSectionInit);
    EXPECT_EQ(zvMutexDestroy(&section), ZVI_STS_Utils_CriticalSectionInit);

    ASSERT_EQ(zvMutexInit(&section), ZVI_STS_Success);
    // Setting up a live section again is refused, and the calls below show that it stays usable.
    EXPECT_EQ(zvMutexInit(&section), ZVI_STS_Utils_CriticalSectionInit);
    EXPECT_EQ(zvMutexLock(&section), ZVI_STS_Success);
    EXPECT_EQ(zvMutexLock(&section), ZVI_STS_Success); // recursive for its owner
    EXPECT_EQ(zvMutexUnlock(&section), ZVI_STS_Success);
    EXPECT_EQ(zvMutexUnlock(&section), ZVI_STS_Success);
    // Two locks were matched by two unlocks, so a third finds nothing to release.
    EXPECT_EQ(zvMutexUnlock(&section), ZVI_STS_Utils_MutexUnlock);

    // A destroyed section can no longer be entered, and may be set up again.
    ASSERT_EQ(zvMutexDestroy(&section), ZVI_STS_Success);
    EXPECT_FALSE(section.isInitialized());
    EXPECT_EQ(zvMutexLock(&section), ZVI_STS_Utils_CriticalSectionInit);
    EXPECT_EQ(zvMutexDestroy(&section), ZVI_STS_Utils_CriticalSectionInit);
    EXPECT_EQ(zvMutexInit(&section), ZVI_STS_Success);
    EXPECT_EQ(zvMutexLock(&section), ZVI_STS_Success);
    EXPECT_EQ(zvMutexUnlock(&section), ZVI_STS_Success);

    // Null gets different answers: the set-up calls it a bad parameter, while locking treats it
    // like a section that was never set up.
    EXPECT_EQ(zvMutexInit(nullptr), ZVI_STS_BadParameter);
    EXPECT_EQ(zvMutexLock(nullptr), ZVI_STS_Utils_CriticalSectionInit);
}

TEST(MutexTest, CriticalSectionHeldByAnyThreadIsNotDestroyed) {
    ZVCriticalSection section;
    ASSERT_EQ(zvMutexInit(&section), ZVI_STS_Success);

    ASSERT_EQ(zvMutexLock(&section), ZVI_STS_Success);
    // Being the holder gives no right to destroy: the section must be free, whoever asks.
    EXPECT_EQ(zvMutexDestroy(&section), ZVI_STS_BadContext);
    EXPECT_EQ(onOtherThread([&] { return zvMutexDestroy(&section); }), ZVI_STS_BadContext);
    EXPECT_TRUE(section.isInitialized());
    EXPECT_EQ(zvMutexUnlock(&section), ZVI_STS_Success);

    // Once free, it may be destroyed by a thread other than the one that set it up.
    EXPECT_EQ(onOtherThread([&] { return zvMutexDestroy(&section); }), ZVI_STS_Success);
    EXPECT_EQ(zvMutexLock(&section), ZVI_STS_Utils_CriticalSectionInit);
}

TEST(MutexTest, CriticalSectionScopeSerialisesThreads) {
    ZVCriticalSection section;
    ASSERT_EQ(zvMutexInit(&section), ZVI_STS_Success);
    int counter = 0;
    runConcurrently([&] {
        for (int i = 0; i < kRounds; ++i) {
            // Entered and left once per round, as the scope ends with each pass of the loop.
            ZVCriticalSectionScope scope(section);
            ++counter;
        }
    });
    EXPECT_EQ(counter, kThreads * kRounds);
    EXPECT_EQ(zvMutexDestroy(&section), ZVI_STS_Success);
}

TEST(MutexTest, ScopeOverAnUninitialisedSectionDoesNothing) {
    ZVCriticalSection section;
    {
        ZVCriticalSectionScope scope(section);
        // Initialised while the scope is open: the scope never entered it, so
        // it must not leave it either.
        ASSERT_EQ(zvMutexInit(&section), ZVI_STS_Success);
    }
    // The section is set up but nobody holds it, hence the unlock error and not the one for a
    // missing set-up.
    EXPECT_EQ(zvMutexUnlock(&section), ZVI_STS_Utils_MutexUnlock);
    EXPECT_EQ(onOtherThread([&] { return zvMutexDestroy(&section); }), ZVI_STS_Success);

    ZVCriticalSection other;
    ASSERT_EQ(zvMutexInit(&other), ZVI_STS_Success);
    // A scope made without a section holds nothing until zvMutexScopedLock ties it to one.
    ZVCriticalSectionScope scope;
    zvMutexScopedLock(&scope, &other);
    EXPECT_EQ(zvMutexDestroy(&other), ZVI_STS_BadContext);
    zvMutexScopedUnlock(&scope);
    zvMutexScopedUnlock(&scope); // a second leave must not unlock again
    // The scope outlives the section's tear-down, so its destructor must find nothing left to
    // release.
    EXPECT_EQ(zvMutexDestroy(&other), ZVI_STS_Success);
}

TEST(MutexTest, AtomicCountersAndPointerSlots) {
    std::atomic<int32_t> counter{0};
    runConcurrently([&] {
        for (int i = 0; i < kRounds; ++i) {
            zvAtomicIncrement(counter);
        }
    });
    EXPECT_EQ(counter.load(), kThreads * kRounds);
    runConcurrently([&] {
        for (int i = 0; i < kRounds; ++i) {
            zvAtomicDecrement(counter);
        }
    });
    EXPECT_EQ(counter.load(), 0);

    std::atomic<int32_t> one{1};
    // The helpers return the new value, not the one before the change.
    EXPECT_EQ(zvAtomicDecrement(one), 0);
    std::atomic<int32_t> top{INT32_MAX};
    // Stepping past either end wraps round: INT32_MAX plus one is INT32_MIN, and one less is
    // INT32_MAX again.
    EXPECT_EQ(zvAtomicIncrement(top), INT32_MIN);
    EXPECT_EQ(zvAtomicDecrement(top), INT32_MAX);

    int a = 0;
    int b = 0;
    std::atomic<int*> slot{nullptr};
    EXPECT_TRUE(zvAtomicCompareExchangePointer(slot, static_cast<int*>(nullptr), &a));
    // The slot now holds &a rather than the expected null, so the exchange fails and &b is not
    // stored.
    EXPECT_FALSE(zvAtomicCompareExchangePointer(slot, static_cast<int*>(nullptr), &b));
    EXPECT_EQ(slot.load(), &a);

    // Exactly one of many racing publishers wins.
    std::atomic<int> wins{0};
    std::atomic<int*> cache{nullptr};
    int values[kThreads] = {};
    std::atomic<int> next{0};
    runConcurrently([&] {
        // fetch_add hands each thread an index of its own from 0 to 3, so every candidate pointer
        // is distinct and within the array.
        int* mine = &values[next.fetch_add(1)];
        if (zvAtomicCompareExchangePointer(cache, static_cast<int*>(nullptr), mine)) {
            wins.fetch_add(1);
        }
    });
    EXPECT_EQ(wins.load(), 1);
    EXPECT_NE(cache.load(), nullptr);
}

} // namespace
} // namespace Zenvarlabs
