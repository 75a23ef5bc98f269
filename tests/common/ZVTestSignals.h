// Signals and blocking calls in tests: the signal catcher installed for a
// scope, and a wait until a thread is asleep in a chosen system call, so that
// a test signals a blocked call only once it is blocked.
#pragma once

#include "common/ZVTestProcess.h"
#include "support/ZVSignalCatcher.h"

#include <cstdint>
#include <initializer_list>
#include <sys/types.h>

namespace Zenvarlabs {

// Installs the catcher and uninstalls it on every exit of the scope, so that
// a failing test leaves no handler behind.
struct ZVTestCatcherScope {
    ZVTestCatcherScope(ZVUtilSignalCatcher::Handler* handler, int32_t mask)
        : status(ZVUtilSignalCatcher::install(handler, mask)) {}
    ~ZVTestCatcherScope() { ZVUtilSignalCatcher::uninstall(); }
    ZVTestCatcherScope(const ZVTestCatcherScope&) = delete;
    ZVTestCatcherScope& operator=(const ZVTestCatcherScope&) = delete;
    int32_t status;
};

// Waits until a thread of the process (the given one, or any when thread is
// 0) sleeps in one of the system calls (SYS_read, ...) with no signal pending
// for it, as /proc shows: true then, false when the timeout passes first.
// After a signal, it tells that the signal was taken and the call went on.
bool zvTestWaitUntilAsleepIn(pid_t process, pid_t thread, std::initializer_list<long> calls,
                             int timeoutMilliseconds);

// Waits until the process catches the signal (its handler is installed, as
// /proc shows in SigCgt): true then, false when the timeout passes first.
bool zvTestWaitUntilCatching(pid_t process, int signal, int timeoutMilliseconds);

// Waits until the process has a child (a program that a wrapper such as
// timeout started) and returns its id, or 0 when the timeout passes first.
pid_t zvTestWaitForChild(pid_t process, int timeoutMilliseconds);

// Waits until the process runs the program file (its /proc exe is that
// file): true then, false when the timeout passes first. A wrapper's child
// is the wrapper's copy, with the wrapper's handlers, until it has exec'd.
bool zvTestWaitUntilRunning(pid_t process, const char* program, int timeoutMilliseconds);
// Pumps the child's output until its progress meter has been drawn the
// number of times (each drawing starts with "\r"): true then, false when the
// timeout passes first.
bool zvTestWaitForProgress(ZVTestProcess& process, int drawings, int timeoutMilliseconds);

// The checks (gtest expectations) of a program run that a console signal
// ended: exit status 1, the catcher's notice on stdout and an error on
// stderr that says the run was interrupted.
void zvTestExpectInterruptedRun(const ZVTestProcessResult& result);

} // namespace Zenvarlabs
