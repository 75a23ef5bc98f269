/*
 * Watches a process from outside by polling its /proc entries until a wanted state shows or a
 * steady-clock deadline passes. Those waits look first, then check the deadline, then sleep 5 ms,
 * so even a zero timeout gets one look. An entry that cannot be read counts as "not yet". The last
 * two helpers work on a child's captured output instead: one counts progress drawings while
 * pumping, the other checks the result of an interrupted run.
 */
#include "common/ZVTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace Zenvarlabs {

namespace {

// True when the thread whose /proc folder this is sleeps (state S) in one
// of the calls and has no signal of its own pending.
bool isAsleepIn(const std::string& folder, std::initializer_list<long> calls) {
    std::ifstream stat(folder + "/stat");
    std::string text;
    std::getline(stat, text);
    // The state follows the command name, which may hold ") ".
    const std::size_t close = text.rfind(')');
    // In "12 (a) b) S 1" the last ")" is at index 8 and the state at 10. A thread that has ended
    // leaves the text empty, so no ")" is found and the answer is false.
    if (close == std::string::npos || close + 2 >= text.size() || text[close + 2] != 'S') {
        return false;
    }
    // Being asleep is not enough, as the thread may wait in some other call. The digits test below
    // also rejects -1, shown for a thread blocked outside a system call; without it strtol would
    // turn "running" into 0, which can be a real call number.
    std::ifstream syscall(folder + "/syscall");
    std::string number;
    // "running", or the call's number and arguments.
    if (!(syscall >> number) || number.empty() ||
        number.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    if (std::find(calls.begin(), calls.end(), std::strtol(number.c_str(), nullptr, 10)) ==
        calls.end()) {
        return false;
    }
    std::ifstream status(folder + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigPnd:", 0) == 0) {
            // The mask is hexadecimal, so nothing but zeros and blanks after the 7 characters of
            // the label means no pending signal.
            return line.find_first_not_of("0\t ", 7) == std::string::npos;
        }
    }
    return false;
}

// A given thread's folder is returned without checking that it exists; isAsleepIn answers false
// for a missing one. When the process is gone the listing fails and the result is empty.
std::vector<std::string> threadFolders(pid_t process, pid_t thread) {
    const std::string tasks = "/proc/" + std::to_string(process) + "/task/";
    if (thread != 0) {
        return {tasks + std::to_string(thread)};
    }
    std::vector<std::string> folders;
    if (DIR* listing = ::opendir(tasks.c_str())) {
        while (const dirent* entry = ::readdir(listing)) {
            if (entry->d_name[0] != '.') {
                folders.push_back(tasks + entry->d_name);
            }
        }
        ::closedir(listing);
    }
    return folders;
}

} // namespace

bool zvTestWaitUntilAsleepIn(pid_t process, pid_t thread, std::initializer_list<long> calls,
                             int timeoutMilliseconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    for (;;) {
        // The folders are listed afresh in each round, so threads started during the wait are seen
        // too.
        for (const std::string& folder : threadFolders(process, thread)) {
            if (isAsleepIn(folder, calls)) {
                return true;
            }
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

pid_t zvTestWaitForChild(pid_t process, int timeoutMilliseconds) {
    // The file under the main thread's task folder lists the children which that thread started.
    const std::string children =
        "/proc/" + std::to_string(process) + "/task/" + std::to_string(process) + "/children";
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    for (;;) {
        std::ifstream list(children);
        long child = 0;
        // The first id listed is taken. While there is no child the file is empty, the extraction
        // fails and the wait goes on.
        if (list >> child && child > 0) {
            return static_cast<pid_t>(child);
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool zvTestWaitUntilRunning(pid_t process, const char* program, int timeoutMilliseconds) {
    const std::string exe = "/proc/" + std::to_string(process) + "/exe";
    struct stat wanted {};
    // A program file that cannot be found fails at once, without waiting. Comparing device and
    // inode rather than paths lets a symbolic link or another spelling of the path match.
    if (::stat(program, &wanted) != 0) {
        return false;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    for (;;) {
        // The link leads to the file the process runs now.
        struct stat running {};
        if (::stat(exe.c_str(), &running) == 0 && running.st_dev == wanted.st_dev &&
            running.st_ino == wanted.st_ino) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool zvTestWaitUntilCatching(pid_t process, int signal, int timeoutMilliseconds) {
    const std::string status = "/proc/" + std::to_string(process) + "/status";
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    for (;;) {
        // Opened again in each round to get the current state, as a stream read to its end would
        // give no more lines.
        std::ifstream lines(status);
        std::string line;
        while (std::getline(lines, line)) {
            // "SigCgt:\t<hex mask>", bit n - 1 for signal n.
            if (line.rfind("SigCgt:", 0) == 0) {
                // A mask of 4002 has bits 1 and 14 set, so signals 2 and 15 are caught. The signal
                // must be at least 1 for the shift to be valid.
                const unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
                if ((mask >> (signal - 1) & 1) != 0) {
                    return true;
                }
            }
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool zvTestWaitForProgress(ZVTestProcess& process, int drawings, int timeoutMilliseconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    // Counts over all that out() holds, so the number is a total, not the drawings since this
    // call. If enough are there already, nothing is pumped.
    while (std::count(process.out().begin(), process.out().end(), '\r') < drawings) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        process.pump(50);
    }
    return true;
}

void zvTestExpectInterruptedRun(const ZVTestProcessResult& result) {
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_NE(result.out.find("(abort requested)\n"), std::string::npos) << result.out;
    // A search with rfind from position 0 can match only at the start, so stderr must begin with
    // the error; the two notices may stand anywhere in their streams.
    EXPECT_EQ(result.err.rfind("*** error: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find("(interrupted)\n"), std::string::npos) << result.err;
}

} // namespace Zenvarlabs
