/*
 * Builds recursive locking in layers: ZVRecursiveLock pairs a standard recursive mutex with an
 * owner id and a depth count, and ZVUtilMutex and ZVCriticalSection turn its true or false answers
 * into status codes. Failures at the status level go through report, which also records them. The
 * two scope types remember whether they got in, so they leave only what they entered. A
 * ZVCriticalSection has no lock inside it until zvMutexInit has run.
 */
#include "support/ZVUtilMutex.h"

#include "support/ZVStatusData.h"

#include <system_error>

namespace Zenvarlabs {

namespace {

[[nodiscard]] int32_t report(int32_t code) {
    zvStatusDataReset(code);
    zvStatusDataEnd();
    return code;
}

} // namespace

bool ZVRecursiveLock::lock() {
    try {
        mutex_.lock();
    } catch (const std::system_error&) {
        return false;
    }
    enter();
    return true;
}

bool ZVRecursiveLock::tryLock() {
    try {
        if (!mutex_.try_lock()) {
            return false;
        }
    } catch (const std::system_error&) {
        return false;
    }
    enter();
    return true;
}

bool ZVRecursiveLock::unlock() {
    // Unlocking a std::recursive_mutex from a thread that does not own it is undefined behaviour,
    // so ownership is settled first.
    if (!isHeldByCaller()) {
        return false;
    }
    // After two locks the first unlock takes depth_ from 2 to 1 and keeps the owner; the second
    // reaches 0 and clears it. Clearing comes before mutex_.unlock(), because afterwards another
    // thread may already have stored its own id here.
    if (--depth_ == 0) {
        owner_.store(std::thread::id());
    }
    mutex_.unlock();
    return true;
}

bool ZVRecursiveLock::isHeldByCaller() const {
    // Readable without the mutex: other threads never store the caller's id, and they cannot
    // replace it while the caller holds the lock, so the answer stays true for the caller.
    return owner_.load() == std::this_thread::get_id();
}

void ZVRecursiveLock::enter() {
    if (depth_++ == 0) {
        owner_.store(std::this_thread::get_id());
    }
}

int32_t ZVUtilMutex::lock() {
    return lock_.lock() ? ZVI_STS_Success : report(ZVI_STS_Utils_MutexLock);
}

int32_t ZVUtilMutex::tryLock() {
    return lock_.tryLock() ? ZVI_STS_Success : report(ZVI_STS_Utils_MutexLock);
}

int32_t ZVUtilMutex::unlock() {
    return lock_.unlock() ? ZVI_STS_Success : report(ZVI_STS_Utils_MutexUnlock);
}

void zvReleaseMutexHolder(ZVUtilMutexHolder* holder) {
    if (holder != nullptr && holder->mutex != nullptr) {
        // The holder locked it, so the unlock cannot be refused.
        (void)holder->mutex->unlock();
        holder->mutex = nullptr;
    }
}

ZVUtilMutexLock::ZVUtilMutexLock(ZVUtilMutex& mutex) : status_(mutex.lock()) {
    if (status_ == ZVI_STS_Success) {
        holder_.mutex = &mutex;
    }
}

void zvMutexConstruct(ZVCriticalSection* section) {
    if (section != nullptr && !section->initialized_.load()) {
        section->lock_.reset();
    }
}

int32_t zvMutexInit(ZVCriticalSection* section) {
    if (section == nullptr) {
        return report(ZVI_STS_BadParameter);
    }
    if (section->initialized_.load()) {
        return report(ZVI_STS_Utils_CriticalSectionInit);
    }
    section->lock_.emplace();
    // Set after emplace, so a thread that sees the flag finds a lock behind it; zvMutexDestroy
    // goes in the reverse order.
    section->initialized_.store(true);
    return ZVI_STS_Success;
}

int32_t zvMutexLock(ZVCriticalSection* section) {
    if (section == nullptr || !section->initialized_.load()) {
        return report(ZVI_STS_Utils_CriticalSectionInit);
    }
    return section->lock_->lock() ? ZVI_STS_Success : report(ZVI_STS_Utils_MutexLock);
}

int32_t zvMutexUnlock(ZVCriticalSection* section) {
    if (section == nullptr || !section->initialized_.load()) {
        return report(ZVI_STS_Utils_CriticalSectionInit);
    }
    return section->lock_->unlock() ? ZVI_STS_Success : report(ZVI_STS_Utils_MutexUnlock);
}

int32_t zvMutexDestroy(ZVCriticalSection* section) {
    if (section == nullptr || !section->initialized_.load()) {
        return report(ZVI_STS_Utils_CriticalSectionInit);
    }
    ZVRecursiveLock& lock = *section->lock_;
    // The caller's own hold would let tryLock succeed recursively, so test it first.
    if (lock.isHeldByCaller() || !lock.tryLock()) {
        return report(ZVI_STS_BadContext);
    }
    // tryLock just took it on this thread, so the unlock cannot be refused.
    (void)lock.unlock();
    section->initialized_.store(false);
    section->lock_.reset();
    return ZVI_STS_Success;
}

ZVCriticalSectionScope::ZVCriticalSectionScope(ZVCriticalSection& section) {
    zvMutexScopedLock(this, &section);
}

ZVCriticalSectionScope::~ZVCriticalSectionScope() {
    zvMutexScopedUnlock(this);
}

void zvMutexScopedLock(ZVCriticalSectionScope* scope, ZVCriticalSection* section) {
    if (scope == nullptr) {
        return;
    }
    // Leaving first matters: entered_ is about to be overwritten, and a section still held would
    // then not be unlocked by this scope.
    zvMutexScopedUnlock(scope);
    scope->section_ = section;
    // The isInitialized test comes before zvMutexLock so that an uninitialised section is passed
    // over without reporting a failure.
    scope->entered_ =
        section != nullptr && section->isInitialized() && zvMutexLock(section) == ZVI_STS_Success;
}

void zvMutexScopedUnlock(ZVCriticalSectionScope* scope) {
    if (scope == nullptr) {
        return;
    }
    if (scope->entered_ && scope->section_ != nullptr) {
        // The scope entered it, so the unlock cannot be refused.
        (void)zvMutexUnlock(scope->section_);
    }
    scope->entered_ = false;
}

} // namespace Zenvarlabs
