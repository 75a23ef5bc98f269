/*
 * Runs a child with its standard output and error on two pipes. start() forks and keeps the read
 * ends, pump() moves what has arrived into the result, and wait() pumps until both pipes have
 * ended before it reaps the child. The descriptors and the process id double as state: -1 means
 * closed or not running, which lets the loops, signal() and the destructor tell what is left to
 * do.
 */
#include "common/ZVTestProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Zenvarlabs {

namespace {

void closeFd(int* fd) {
    if (*fd >= 0) {
        ::close(*fd);
        *fd = -1;
    }
}

// Appends what the descriptor has; closes it at its end.
void drain(int* fd, std::string* text) {
    char chunk[4096];
    while (*fd >= 0) {
        ssize_t count = ::read(*fd, chunk, sizeof(chunk));
        if (count > 0) {
            text->append(chunk, static_cast<size_t>(count));
            continue;
        }
        // A signal interrupted the read before any data came, so it is simply tried again.
        if (count < 0 && (errno == EINTR)) {
            continue;
        }
        // Nothing more for now, but the pipe is still open, so the descriptor stays for the next
        // pump.
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        // Reached at the end of the stream (count 0) and on any other read error; the -1 set here
        // ends the loop.
        closeFd(fd);
    }
}

std::vector<std::string> mergedEnvironment(const std::vector<std::string>& changes) {
    std::vector<std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        merged.emplace_back(*entry);
    }
    for (const std::string& change : changes) {
        std::string name = change.substr(0, change.find('='));
        std::erase_if(merged, [&](const std::string& entry) {
            // The comparison includes the "=", so a change to PATH leaves an entry such as
            // PATHEXT=x alone.
            return entry.compare(0, name.size() + 1, name + "=") == 0;
        });
        if (change.find('=') != std::string::npos) {
            merged.push_back(change);
        }
    }
    return merged;
}

} // namespace

ZVTestProcess::ZVTestProcess(std::vector<std::string> arguments,
                             std::vector<std::string> environment)
    : arguments_(std::move(arguments)), environment_(std::move(environment)) {}

ZVTestProcess::~ZVTestProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    closeFd(&outFd_);
    closeFd(&errFd_);
}

bool ZVTestProcess::start() {
    int outPipe[2];
    int errPipe[2];
    // Close-on-exec keeps the pipes' original descriptors out of the executed program; the copies
    // dup2 makes lack the flag and stay open as its output.
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        return false;
    }
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return false;
    }
    // The strings and pointer arrays are built before the fork, so the child only makes system
    // calls. The pointers borrow from these strings, which must not change until then.
    std::vector<std::string> environment = mergedEnvironment(environment_);
    std::vector<char*> argv;
    for (std::string& argument : arguments_) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0) {
            ::dup2(devNull, STDIN_FILENO);
        }
        if (!workingFolder_.empty() && ::chdir(workingFolder_.c_str()) != 0) {
            ::_exit(127);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (pid_ < 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        return false;
    }
    // The read ends become non-blocking, since drain() reads until nothing is left and would
    // otherwise hang on a quiet child.
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
    ::fcntl(outFd_, F_SETFL, O_NONBLOCK);
    ::fcntl(errFd_, F_SETFL, O_NONBLOCK);
    return true;
}

void ZVTestProcess::pump(int timeoutMilliseconds) {
    // poll() ignores an entry with a negative descriptor, so one closed pipe does not disturb
    // waiting on the other.
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (outFd_ < 0 && errFd_ < 0) {
        return;
    }
    if (::poll(fds, 2, timeoutMilliseconds) > 0) {
        drain(&outFd_, &result_.out);
        drain(&errFd_, &result_.err);
    }
}

bool ZVTestProcess::signal(int number) {
    return pid_ > 0 && ::kill(pid_, number) == 0;
}

ZVTestProcessResult ZVTestProcess::wait() {
    // Reading comes before reaping: a child that fills a pipe blocks until someone reads it, and
    // would never end.
    while (outFd_ >= 0 || errFd_ >= 0) {
        pump(1000);
    }
    if (pid_ > 0) {
        int status = 0;
        rusage usage{};
        while (::wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        // From here the system may reuse the id, so signal() and the destructor must no longer act
        // on it.
        pid_ = -1;
        // A child ended by SIGKILL (9) gives 137.
        result_.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result_.peakKilobytes = usage.ru_maxrss;
    }
    return result_;
}

bool ZVTestProcess::waitFor(int timeoutMilliseconds, ZVTestProcessResult* result) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    // The child's ends of the pipes close when it ends.
    while (outFd_ >= 0 || errFd_ >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // On a timeout *result stays untouched, while the text collected so far is kept for a
        // later call.
        if (left.count() <= 0) {
            return false;
        }
        pump(static_cast<int>(std::min<long long>(left.count(), 100)));
    }
    *result = wait();
    return true;
}

ZVTestProcessResult ZVTestProcess::run(std::vector<std::string> arguments,
                                       std::vector<std::string> environment) {
    ZVTestProcess process(std::move(arguments), std::move(environment));
    if (!process.start()) {
        // The default result has exit code -1, which no child that ran can give.
        return ZVTestProcessResult{};
    }
    return process.wait();
}

} // namespace Zenvarlabs
