#include "support/ZVSignalCatcher.h"

#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"
#include "support/ZVStatusGuard.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace Zenvarlabs {

namespace {

constexpr int kCaughtSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCaughtSignalCount = sizeof kCaughtSignals / sizeof kCaughtSignals[0];
constexpr char kAbortMessage[] = "(abort requested)\n";

// Shared with the signal handler, so only lock-free atomics.
std::atomic<int32_t> g_eventMask{0};
std::atomic<bool> g_abortRequested{false};
std::atomic<int> g_wakeFd{-1};
// Counted up before a handler reads the watched output and down after its
// last use of it: unwatching waits for zero, so that no handler changes a
// descriptor number that was closed and given to another file meanwhile.
std::atomic<int> g_handlersRunning{0};
std::atomic<int> g_blockingOutput{-1};

int systemMakeNonBlocking(int descriptor) {
    const int flags = fcntl(descriptor, F_GETFL);
    return flags < 0 ? -1 : fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);
}

std::atomic<ZVUtilSignalCatcher::NonBlockingFunction> g_makeNonBlocking{&systemMakeNonBlocking};
static_assert(std::atomic<int32_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<int>::is_always_lock_free &&
              std::atomic<ZVUtilSignalCatcher::NonBlockingFunction>::is_always_lock_free);

struct CatcherState {
    std::mutex control;
    bool installed = false;
    struct sigaction previous[kCaughtSignalCount];
    std::thread dispatcher;
};

// Never destroyed: a catcher still installed at exit must not take the
// process down with an unjoined thread.
CatcherState& catcherState() {
    static CatcherState* const state = new CatcherState;
    return *state;
}

[[nodiscard]] int32_t eventOf(int signal) {
    return signal == SIGINT ? ZVUtilSignalCatcher::kInterruptEvents
                            : ZVUtilSignalCatcher::kCloseEvents;
}

void onSignal(int signal) {
    const int savedErrno = errno;
    g_handlersRunning.fetch_add(1);
    if ((g_eventMask.load() & eventOf(signal)) != 0) {
        if (g_abortRequested.exchange(true)) {
            // Asked twice: let the default action end the process once this
            // handler returns and the signal is unblocked.
            struct sigaction fallback = {};
            fallback.sa_handler = SIG_DFL;
            sigemptyset(&fallback.sa_mask);
            sigaction(signal, &fallback, nullptr);
            raise(signal);
        } else {
            if (write(STDOUT_FILENO, kAbortMessage, sizeof kAbortMessage - 1) < 0) {
                // Nothing can be reported from here.
            }
            const int wakeFd = g_wakeFd.load();
            const char event = 1;
            if (wakeFd >= 0 && write(wakeFd, &event, 1) < 0) {
                // The pipe is full: the thread has events to handle anyway.
            }
            // A write to the output that has not started blocking yet would
            // otherwise wait for room that may never come.
            const int output = g_blockingOutput.load();
            if (output >= 0 && g_makeNonBlocking.load()(output) < 0) {
                // Nothing can be reported from here; a blocked write still ends (EINTR).
            }
        }
    }
    g_handlersRunning.fetch_sub(1);
    errno = savedErrno;
}

// Runs the handler for each event byte until the write end closes.
void dispatchEvents(int readFd, ZVUtilSignalCatcher::Handler* handler) {
    char events[64];
    for (;;) {
        const ssize_t count = read(readFd, events, sizeof events);
        if (count > 0) {
            for (ssize_t i = 0; i < count && handler != nullptr; ++i) {
                handler->handle();
            }
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    close(readFd);
}

void restoreActions(const CatcherState& state, int count) {
    for (int i = 0; i < count; ++i) {
        sigaction(kCaughtSignals[i], &state.previous[i], nullptr);
    }
}

// Closes the wake pipe once no handler can still be writing to it, then
// waits for the thread to finish the events already queued.
void stopDispatcher(CatcherState& state) {
    const int wakeFd = g_wakeFd.exchange(-1);
    while (g_handlersRunning.load() != 0) {
        std::this_thread::yield();
    }
    if (wakeFd >= 0) {
        close(wakeFd);
    }
    if (state.dispatcher.joinable()) {
        if (state.dispatcher.get_id() == std::this_thread::get_id()) {
            state.dispatcher.detach();
        } else {
            state.dispatcher.join();
        }
    }
}

// Starts the thread with the caught signals blocked, so that the handler
// never interrupts it. 0, or the status of what kept the thread from starting.
[[nodiscard]] int32_t startDispatcher(CatcherState& state, int readFd,
                                      ZVUtilSignalCatcher::Handler* handler) {
    sigset_t caught;
    sigset_t previousMask;
    sigemptyset(&caught);
    for (int signal : kCaughtSignals) {
        sigaddset(&caught, signal);
    }
    pthread_sigmask(SIG_BLOCK, &caught, &previousMask);
    int32_t status = 0;
    try {
        state.dispatcher = std::thread(dispatchEvents, readFd, handler);
    } catch (...) {
        status = zvStatusFromCurrentException();
    }
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    return status;
}

[[nodiscard]] int32_t refuse() {
    zvStatusDataReset(ZVI_STS_Failure);
    zvStatusDataEnd();
    return ZVI_STS_Failure;
}

} // namespace

int32_t ZVUtilSignalCatcher::install(Handler* handler, int32_t eventMask) {
    CatcherState& state = catcherState();
    std::lock_guard<std::mutex> lock(state.control);
    if (state.installed) {
        return refuse();
    }
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return refuse();
    }
    // The handler must never block on a full pipe.
    fcntl(pipeFds[1], F_SETFL, fcntl(pipeFds[1], F_GETFL) | O_NONBLOCK);
    if (int32_t status = startDispatcher(state, pipeFds[0], handler); status != 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return status;
    }
    g_abortRequested.store(false);
    g_eventMask.store(eventMask);
    g_wakeFd.store(pipeFds[1]);

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : kCaughtSignals) {
        sigaddset(&action.sa_mask, signal);
    }
    for (int i = 0; i < kCaughtSignalCount; ++i) {
        // A signal that asks for the abort ends a blocking call (EINTR), so
        // that a run waiting for a FIFO's reader or for room to write stops
        // too; one that is only ignored lets the call go on.
        const bool aborts = (eventMask & eventOf(kCaughtSignals[i])) != 0;
        action.sa_flags = aborts ? 0 : SA_RESTART;
        if (sigaction(kCaughtSignals[i], &action, &state.previous[i]) != 0) {
            restoreActions(state, i);
            g_eventMask.store(0);
            stopDispatcher(state);
            return refuse();
        }
    }
    state.installed = true;
    return ZVI_STS_Success;
}

void ZVUtilSignalCatcher::uninstall() {
    CatcherState& state = catcherState();
    std::lock_guard<std::mutex> lock(state.control);
    if (!state.installed) {
        return;
    }
    restoreActions(state, kCaughtSignalCount);
    g_eventMask.store(0);
    stopDispatcher(state);
    state.installed = false;
}

bool ZVUtilSignalCatcher::isAbortRequested() {
    return g_abortRequested.load();
}

bool ZVUtilSignalCatcher::stopsBlockingCalls() {
    return g_eventMask.load() != 0 && g_abortRequested.load();
}

void ZVUtilSignalCatcher::clearAbortRequest() {
    g_abortRequested.store(false);
}

void ZVUtilSignalCatcher::watchBlockingOutput(int descriptor) {
    g_blockingOutput.store(descriptor);
}

void ZVUtilSignalCatcher::unwatchBlockingOutput(int descriptor) {
    int expected = descriptor;
    if (!g_blockingOutput.compare_exchange_strong(expected, -1)) {
        return;
    }
    // A handler that read the number before it was cleared may still use
    // it; one that starts now reads -1. A handler that interrupts this loop
    // on this thread ends before the loop goes on.
    while (g_handlersRunning.load() != 0) {
        std::this_thread::yield();
    }
}

ZVUtilSignalCatcher::NonBlockingFunction
ZVUtilSignalCatcher::setNonBlockingFunction(NonBlockingFunction function) {
    return g_makeNonBlocking.exchange(function != nullptr ? function : &systemMakeNonBlocking);
}

} // namespace Zenvarlabs
