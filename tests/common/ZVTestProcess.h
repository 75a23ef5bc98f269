// Runs a program as a child process and collects its exit status, standard
// output and standard error, for tests that check a tool end to end.
#pragma once

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace Zenvarlabs {

struct ZVTestProcessResult {
    // The exit status, or 128 + the signal number when a signal ended it.
    int exitCode = -1;
    std::string out;
    std::string err;
    // The child's peak resident memory in kilobytes, once it has ended.
    long peakKilobytes = 0;
};

class ZVTestProcess {
public:
    // arguments[0] is the program's path. environment holds "NAME=value"
    // entries added to (or replacing those of) the current environment;
    // "NAME" alone removes the variable.
    ZVTestProcess(std::vector<std::string> arguments, std::vector<std::string> environment = {});
    ~ZVTestProcess();
    ZVTestProcess(const ZVTestProcess&) = delete;
    ZVTestProcess& operator=(const ZVTestProcess&) = delete;

    // The folder the child starts in (a relative program path is taken
    // from there); the caller's when not set.
    void setWorkingFolder(std::string folder) { workingFolder_ = std::move(folder); }
    // Starts the child; false when it cannot be started.
    bool start();
    // Reads what the child printed so far, waiting up to the given time for
    // more; the texts collected so far are in out() and err().
    void pump(int timeoutMilliseconds);
    // Sends a signal to the running child.
    bool signal(int number);
    // Reads everything and waits for the child to end.
    ZVTestProcessResult wait();
    // The same, giving up after the given time: false when the child still
    // runs then (it keeps running; the destructor kills it).
    bool waitFor(int timeoutMilliseconds, ZVTestProcessResult* result);

    // The running child's process id; -1 before start and after it ended.
    pid_t getPid() const { return pid_; }
    const std::string& out() const { return result_.out; }
    const std::string& err() const { return result_.err; }

    // start and wait in one step.
    static ZVTestProcessResult run(std::vector<std::string> arguments,
                                   std::vector<std::string> environment = {});

private:
    std::vector<std::string> arguments_;
    std::vector<std::string> environment_;
    std::string workingFolder_;
    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    ZVTestProcessResult result_;
};

} // namespace Zenvarlabs
