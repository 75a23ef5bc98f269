// Catches the console's interrupt and close signals (SIGINT; SIGTERM and
// SIGHUP) for the length of a run, so that a long decode can stop cleanly.
//
// The signal handler itself only does async-signal-safe work: it sets the
// abort flag, writes "(abort requested)\n" to standard output and wakes the
// catcher's own thread, which then calls the installed Handler::handle. A
// second signal that arrives while an abort is already requested ends the
// process with the signal's default action. While the catcher is installed,
// signals whose event bit is not in the mask are caught and ignored.
//
// A signal of the mask also ends a blocking system call of the thread it
// lands on with EINTR (it is not restarted), so that a run waiting for a
// FIFO's reader or for room to write stops as well: loops that repeat an
// interrupted call ask stopsBlockingCalls and give up. A watched output is
// made non-blocking by the same signal, so that a write which had not yet
// started blocking does not wait either.
#pragma once

#include <cstdint>

namespace Zenvarlabs {

class ZVUtilSignalCatcher {
public:
    class Handler {
    public:
        virtual ~Handler() = default;
        // Called on the catcher's thread once for every caught event whose
        // bit is in the mask. The message is already printed; set flags only.
        virtual void handle() = 0;
    };

    static constexpr int32_t kInterruptEvents = 0x1; // SIGINT (Ctrl-C)
    static constexpr int32_t kCloseEvents = 0x2;     // SIGTERM, SIGHUP

    // 1 when a catcher is already installed or the system refuses to set it
    // up; else 0. The handler may be null (then only the flag is set) and is
    // not owned.
    [[nodiscard]] static int32_t install(Handler* handler, int32_t eventMask);
    // Restores the signal actions that were in place before install and
    // stops the catcher's thread after it has handled every caught event.
    // Must not be called from Handler::handle.
    static void uninstall();

    // Set by the first caught event of the mask; cleared by install.
    static bool isAbortRequested();
    // True while a catcher is installed and the abort is requested: a loop
    // that repeats interrupted system calls gives up then. A request left
    // from an earlier, uninstalled catcher does not count.
    static bool stopsBlockingCalls();
    static void clearAbortRequest();

    // An output whose writes may block (a FIFO or device written in place).
    // The first caught event of the mask makes it non-blocking, so that a
    // write that starts after the signal, even one just about to block,
    // fails at once (EAGAIN) instead of waiting: loops that repeat it ask
    // stopsBlockingCalls and give up. One output at a time; unwatch names
    // the descriptor it stops watching, and is a no-op for any other. Once
    // unwatch returns, no handler touches the descriptor any more, so that
    // it may be closed.
    static void watchBlockingOutput(int descriptor);
    static void unwatchBlockingOutput(int descriptor);

    // How the handler makes the watched output non-blocking: 0, or -1.
    // Runs in the signal handler, so only async-signal-safe work.
    using NonBlockingFunction = int (*)(int descriptor);
    // For tests that race a handler against unwatch: the handler calls the
    // function (fcntl's O_NONBLOCK by default; null puts that back).
    // Returns the function it replaces.
    static NonBlockingFunction setNonBlockingFunction(NonBlockingFunction function);
};

} // namespace Zenvarlabs
