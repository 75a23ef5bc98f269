// Base of every console program: the fixed run sequence (declare options,
// parse, process options, banner, run, clean up), the options every program
// has (process statistics, quiet, log file), informational output to the
// console and the log, and the reporting of failures.
//
// A program derives its application class from it (through TessaraAppHelper
// and TessaraAppHelper2), implements run, and its main calls runMain.
// Overrides of addOptions, processOptions and initialize call their base
// class's version first; overrides of finalize call it last.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "support/ZVStatus.h"

namespace Zenvarlabs {

class ZVCmdLine;
class ZVRunFiles;

class ZVAppHelper {
public:
    // The texts are the caller's and must outlive the object.
    ZVAppHelper(const char* appName, const char* appDescShort, const char* appDescLong,
                int32_t major, int32_t minor, int32_t revision, int32_t build, const char* branch,
                bool appendToLog);
    virtual ~ZVAppHelper();
    ZVAppHelper(const ZVAppHelper&) = delete;
    ZVAppHelper& operator=(const ZVAppHelper&) = delete;

    virtual void addOptions(ZVCmdLine& cmdLine);
    // Takes the options; the log file it names is opened by execute, once
    // every level has processed its options and the files the run writes
    // have been compared with those it reads and with each other
    // (listRunFiles).
    [[nodiscard]] virtual ZVStatus processOptions(ZVCmdLine& cmdLine);
    [[nodiscard]] virtual ZVStatus initialize();
    [[nodiscard]] virtual ZVStatus run() = 0;
    [[nodiscard]] virtual ZVStatus finalize();
    // Sets *skipRun to false and returns initialize().
    [[nodiscard]] virtual ZVStatus prepareRun(bool* skipRun);

    // The whole run; every failure ends the process with status 1 inside it.
    int runMain(int argc, char** argv);
    // The run sequence without the error reporting. After the options are
    // processed, a file the run would write that is one it reads is the
    // usage error "<what> <path> is <what it is read as>", before anything is
    // opened; then the log is opened. A log that cannot be written (the
    // banner, a message, or at the end of the run) is an error (50832).
    [[nodiscard]] ZVStatus execute(int argc, char** argv);

    // Informational output: stdout unless quiet, and the log when logging.
    void message(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void vmessage(const char* format, va_list args);
    // "*** error: " and the message on stderr, then exit(1). A line left open
    // on stdout is ended first (endConsoleLine).
    [[noreturn]] void fatalError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // "*** warning: " and the message on stderr, quiet or not, and in the
    // log when logging: the run goes on, but its result is not all that was
    // asked for.
    void warning(const char* format, ...) __attribute__((format(printf, 2, 3)));

    const char* getAppName() const { return appName_; }
    bool isVerbose() const { return verbose_; }

protected:
    // Called before error text goes to stderr: a derived class ends a line
    // it left open on stdout (a progress meter's), so that the error starts
    // a line of its own.
    virtual void endConsoleLine() {}
    // What a derived class knows of a failed run beyond its status, shown in
    // parentheses after the status' message (which keeps its own source);
    // null for nothing.
    virtual const char* runFailureNote(ZVStatus /*status*/) const { return nullptr; }
    // Adds the files the run will write and those it will read, for the
    // comparison execute makes before anything is opened. Overrides call
    // their base class's version first; this one adds the log file.
    // std::bad_alloc may pass through.
    [[nodiscard]] virtual ZVStatus listRunFiles(ZVRunFiles& files);
    // The command line of the running execute; null outside it.
    ZVCmdLine* getCmdLine() const { return cmdLine_; }
    // The open log file while logging; null otherwise.
    FILE* getLogFile() const { return logging_ ? logFile_ : nullptr; }
    void setVersionNumbers(int32_t major, int32_t minor, int32_t revision, int32_t build,
                           const char* branch);

private:
    // The usage error for a file the run writes that it also reads, or that
    // is another file it writes.
    [[nodiscard]] ZVStatus refuseWritingWhatIsRead(ZVCmdLine& cmdLine);
    // Opens the log named by processOptions; the usage error "unable to open
    // log file '%s'" when it cannot be.
    void openLog(ZVCmdLine& cmdLine);
    // 50832 with the log's name and the cause when a write to it failed.
    [[nodiscard]] ZVStatus logWriteStatus();
    void closeLog();

    const char* appName_;
    const char* appDescShort_;
    const char* appDescLong_;
    int32_t major_;
    int32_t minor_;
    int32_t revision_;
    int32_t build_;
    const char* branch_;
    ZVCmdLine* cmdLine_ = nullptr;
    FILE* logFile_ = nullptr;
    // The log file the options name.
    std::optional<std::string> logPath_;
    // The errno value of the first failed write to the log; 0 while none.
    int logError_ = 0;
    bool verbose_ = true;
    bool logging_ = false;
    bool appendToLog_;
};

// The formatted print used for messages on stderr.
void zvVFPrintf(FILE* file, const char* format, va_list args);

} // namespace Zenvarlabs
