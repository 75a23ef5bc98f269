// Process-local locks: ZVUtilMutex (with a scoped holder) and the lighter
// ZVCriticalSection with its explicit initialise/destroy cycle. Both are
// recursive for the thread that holds them, and both refuse an unlock from a
// thread that does not hold them instead of corrupting the lock.
#pragma once

#include "support/ZVStatus.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

namespace Zenvarlabs {

// A recursive mutex that knows which thread holds it.
class ZVRecursiveLock {
public:
    ZVRecursiveLock() = default;
    ZVRecursiveLock(const ZVRecursiveLock&) = delete;
    ZVRecursiveLock& operator=(const ZVRecursiveLock&) = delete;

    // False only when the system refuses the wait.
    bool lock();
    // False when another thread holds the lock.
    bool tryLock();
    // False when the calling thread does not hold the lock.
    bool unlock();
    bool isHeldByCaller() const;

private:
    void enter();

    std::recursive_mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    uint32_t depth_ = 0; // touched only by the owner
};

class ZVUtilMutex {
public:
    ZVUtilMutex() = default;
    ZVUtilMutex(const ZVUtilMutex&) = delete;
    ZVUtilMutex& operator=(const ZVUtilMutex&) = delete;

    // Waits without time limit: 0, or 3021.
    [[nodiscard]] int32_t lock();
    // 0 when acquired; 3021 when another thread holds the mutex.
    [[nodiscard]] int32_t tryLock();
    // 0, or 3022 when the calling thread does not hold the mutex.
    [[nodiscard]] int32_t unlock();

private:
    ZVRecursiveLock lock_;
};

// Points at the mutex a scope holds; null when it holds none.
struct ZVUtilMutexHolder {
    ZVUtilMutex* mutex = nullptr;
};

// Unlocks the held mutex (ignoring the status) and empties the holder.
void zvReleaseMutexHolder(ZVUtilMutexHolder* holder);

// Holds a mutex for the life of the scope.
class ZVUtilMutexLock {
public:
    explicit ZVUtilMutexLock(ZVUtilMutex& mutex);
    ~ZVUtilMutexLock() { zvReleaseMutexHolder(&holder_); }
    ZVUtilMutexLock(const ZVUtilMutexLock&) = delete;
    ZVUtilMutexLock& operator=(const ZVUtilMutexLock&) = delete;

    // The status of the lock taken by the constructor.
    [[nodiscard]] int32_t status() const { return status_; }

private:
    ZVUtilMutexHolder holder_;
    int32_t status_;
};

// Constructed not initialised; zvMutexInit makes it usable and zvMutexDestroy
// returns it to the not-initialised state. Initialisation and destruction must
// not race with use from other threads.
class ZVCriticalSection {
public:
    ZVCriticalSection() = default;
    ZVCriticalSection(const ZVCriticalSection&) = delete;
    ZVCriticalSection& operator=(const ZVCriticalSection&) = delete;

    bool isInitialized() const { return initialized_.load(); }

private:
    friend void zvMutexConstruct(ZVCriticalSection* section);
    friend int32_t zvMutexInit(ZVCriticalSection* section);
    friend int32_t zvMutexLock(ZVCriticalSection* section);
    friend int32_t zvMutexUnlock(ZVCriticalSection* section);
    friend int32_t zvMutexDestroy(ZVCriticalSection* section);

    std::atomic<bool> initialized_{false};
    std::optional<ZVRecursiveLock> lock_;
};

// Puts a section that is not initialised into its constructed state.
void zvMutexConstruct(ZVCriticalSection* section);
// 0; 3010 when already initialised.
[[nodiscard]] int32_t zvMutexInit(ZVCriticalSection* section);
// Enter / leave: 0; 3010 when not initialised; leave gives 3022 when the
// calling thread is not inside.
[[nodiscard]] int32_t zvMutexLock(ZVCriticalSection* section);
[[nodiscard]] int32_t zvMutexUnlock(ZVCriticalSection* section);
// 0, after which lock and unlock give 3010 until the next zvMutexInit; 3010
// when not initialised; 4 (busy) while a thread is inside, which leaves the
// section as it was.
[[nodiscard]] int32_t zvMutexDestroy(ZVCriticalSection* section);

// Enters a section for the life of the scope; a section that is not
// initialised is neither entered nor left.
class ZVCriticalSectionScope {
public:
    ZVCriticalSectionScope() = default;
    explicit ZVCriticalSectionScope(ZVCriticalSection& section);
    ~ZVCriticalSectionScope();
    ZVCriticalSectionScope(const ZVCriticalSectionScope&) = delete;
    ZVCriticalSectionScope& operator=(const ZVCriticalSectionScope&) = delete;

private:
    friend void zvMutexScopedLock(ZVCriticalSectionScope* scope, ZVCriticalSection* section);
    friend void zvMutexScopedUnlock(ZVCriticalSectionScope* scope);

    ZVCriticalSection* section_ = nullptr;
    bool entered_ = false;
};

// Remembers the section and enters it when it is initialised (leaving any
// section the scope was already in).
void zvMutexScopedLock(ZVCriticalSectionScope* scope, ZVCriticalSection* section);
// Leaves the remembered section when the scope entered it.
void zvMutexScopedUnlock(ZVCriticalSectionScope* scope);

} // namespace Zenvarlabs
