/*
 * Drives one run of a console program from its command line to its exit code. runMain calls
 * execute and turns a nonzero status or an exception into fatalError, which prints to stderr and
 * exits with 1. execute builds a command line on its stack, lets addOptions and processOptions
 * work on it, compares the run's files, opens the log, prints the banner and only then calls
 * prepareRun, run and finalize. vmessage and warning store the first failed log write in a field,
 * which logWriteStatus later turns into a status.
 */
#include "zv_app_tessara_sdkApps/ZVAppHelper.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"
#include "support/ZVStatusGuard.h"
#include "zv_app_tessara_sdkApps/ZVCmdLine.h"
#include "zv_app_tessara_sdkApps/ZVRunFiles.h"
#include "zv_app_tessara_sdkApps/ZVUtilProcessStats.h"

namespace Zenvarlabs {

namespace {
constexpr const char* kMakerNotice = "Zenvarlabs Tessara imaging toolkit";

// Clears the helper's current command line when execute leaves, on every path.
class CurrentCmdLineScope {
public:
    CurrentCmdLineScope(ZVCmdLine** slot, ZVCmdLine* cmdLine) : slot_(slot) { *slot_ = cmdLine; }
    ~CurrentCmdLineScope() { *slot_ = nullptr; }
    // A copy's destructor would clear the slot while the first scope is still in use.
    CurrentCmdLineScope(const CurrentCmdLineScope&) = delete;
    CurrentCmdLineScope& operator=(const CurrentCmdLineScope&) = delete;

private:
    ZVCmdLine** slot_;
};
} // namespace

// Uses up args, so a caller that needs them again must take a va_copy first, as warning does.
void zvVFPrintf(FILE* file, const char* format, va_list args) {
    std::vfprintf(file, format, args);
}

ZVAppHelper::ZVAppHelper(const char* appName, const char* appDescShort, const char* appDescLong,
                         int32_t major, int32_t minor, int32_t revision, int32_t build,
                         const char* branch, bool appendToLog)
    : appName_(appName), appDescShort_(appDescShort), appDescLong_(appDescLong), major_(major),
      minor_(minor), revision_(revision), build_(build), branch_(branch),
      appendToLog_(appendToLog) {}

ZVAppHelper::~ZVAppHelper() {
    closeLog();
}

// Keeps the branch pointer without copying the text. execute reads these fields before it calls
// addOptions, so a later change does not reach the version text of the same run.
void ZVAppHelper::setVersionNumbers(int32_t major, int32_t minor, int32_t revision, int32_t build,
                                    const char* branch) {
    major_ = major;
    minor_ = minor;
    revision_ = revision;
    build_ = build;
    branch_ = branch;
}

// Runs after the ZVCmdLine constructor has declared h, ?, help, v, version and credits; a name
// declared twice ends the process with a configuration error.
void ZVAppHelper::addOptions(ZVCmdLine& cmdLine) {
    cmdLine.addFlag("ps", "processStats", "show performance data");
    cmdLine.setHidden("ps");
    cmdLine.addFlag("quiet", nullptr, "don't show informational messages");
    cmdLine.addString("log", nullptr, "write output to log file", false);
}

// Drops the log and path of an earlier run first, so that the same object can execute again
// without writing to the old file.
ZVStatus ZVAppHelper::processOptions(ZVCmdLine& cmdLine) {
    verbose_ = !cmdLine.isPresent("quiet");
    closeLog();
    logPath_.reset();
    if (cmdLine.isPresent("log")) {
        // getString returns null for an option that was not given, hence the test before the text
        // is copied.
        logPath_ = cmdLine.getString("log");
    }
    return 0;
}

ZVStatus ZVAppHelper::listRunFiles(ZVRunFiles& files) {
    if (logPath_) {
        files.addWritten(ZVFileSpec(logPath_->c_str(), ZVFileSpec::kNative), "log file");
    }
    return 0;
}

ZVStatus ZVAppHelper::refuseWritingWhatIsRead(ZVCmdLine& cmdLine) {
    ZVRunFiles files;
    std::string clash;
    ZVStatus status = zvStatusGuard([&]() { return listRunFiles(files); });
    if (status != 0 || (status = files.findClash(&clash)) != 0) {
        return status;
    }
    if (!clash.empty()) {
        // The text goes through %s because a path may hold a percent sign. usageError does not
        // return.
        cmdLine.usageError("%s", clash.c_str());
    }
    return 0;
}

void ZVAppHelper::openLog(ZVCmdLine& cmdLine) {
    closeLog();
    if (!logPath_) {
        return;
    }
    // Mode w empties an existing file at once, which is why execute compares the run's files
    // before it calls openLog.
    logFile_ = std::fopen(logPath_->c_str(), appendToLog_ ? "a" : "w");
    if (logFile_ == nullptr) {
        cmdLine.usageError("unable to open log file '%s'", logPath_->c_str());
    }
    logging_ = true;
}

// Reports the stored error of an earlier log write, or flushes now to find one. With no log open
// and no error stored it returns 0.
ZVStatus ZVAppHelper::logWriteStatus() {
    if (logFile_ != nullptr && logError_ == 0) {
        // Writes that went past message (the information program's dumps)
        // count too.
        errno = 0;
        // ferror stays set after an earlier failed write but does not set errno; EIO then stands
        // in, so that logError_ is nonzero after a failure.
        if (std::fflush(logFile_) != 0 || std::ferror(logFile_) != 0) {
            logError_ = errno != 0 ? errno : EIO;
        }
    }
    if (logError_ == 0) {
        return 0;
    }
    zvStatusDataReset(ZVI_STS_SdkApps_ErrorWritingLog);
    zvStatusDataAddString(logPath_ ? logPath_->c_str() : "");
    zvStatusDataAddString(std::strerror(logError_));
    zvStatusDataEnd();
    return ZVI_STS_SdkApps_ErrorWritingLog;
}

ZVStatus ZVAppHelper::initialize() {
    return 0;
}

ZVStatus ZVAppHelper::finalize() {
    return 0;
}

ZVStatus ZVAppHelper::prepareRun(bool* skipRun) {
    *skipRun = false;
    return initialize();
}

// Also clears logError_, so a write error has to be fetched with logWriteStatus before the log is
// closed.
void ZVAppHelper::closeLog() {
    if (logFile_ != nullptr) {
        std::fclose(logFile_);
        logFile_ = nullptr;
    }
    logging_ = false;
    logError_ = 0;
}

int ZVAppHelper::runMain(int argc, char** argv) {
    // A record that cannot be made now is tried again at the first failure;
    // until then nothing needs it.
    (void)zvStatusDataInit();
    ZVStatus status = 0;
    try {
        status = execute(argc, argv);
    } catch (const ZVUtilException& exception) {
        fatalError("*** exception caught: %s\n", zvStatusMessage(exception.getCode()));
    } catch (const std::exception& exception) {
        fatalError("*** exception caught: %s\n", exception.what());
    } catch (...) {
        fatalError("*** exception caught (type unknown)\n");
    }
    // The handlers above end in fatalError, which exits, so this point is reached only when
    // execute returned normally.
    if (status != 0) {
        if (const char* note = runFailureNote(status); note != nullptr) {
            fatalError("%s (%s)", zvStatusMessage(status), note);
        }
        fatalError("%s", zvStatusMessage(status));
    }
    closeLog();
    zvStatusDataClear();
    return 0;
}

ZVStatus ZVAppHelper::execute(int argc, char** argv) {
    ZVCmdLine cmdLine(appName_, appDescShort_, appDescLong_, true);
    // Declared after cmdLine and so destroyed before it: cmdLine_ is null again before the object
    // it pointed to is gone.
    CurrentCmdLineScope current(&cmdLine_, &cmdLine);
    cmdLine.setVersion(major_, minor_, revision_, build_, branch_);

    addOptions(cmdLine);
    // Ends the process itself on a usage error, and after printing the usage, help or version
    // text.
    cmdLine.parse(argc, argv);

    ZVStatus status = processOptions(cmdLine);
    if (status != 0) {
        return status;
    }
    // Before anything is opened for writing, the log included.
    if ((status = refuseWritingWhatIsRead(cmdLine)) != 0) {
        return status;
    }
    openLog(cmdLine);
    message("%s: %s\n", appName_, kMakerNotice);
    // The banner is the first write to the log, so a log that cannot take it stops the run before
    // prepareRun does any work.
    if ((status = logWriteStatus()) != 0) {
        return status;
    }

    bool skipRun = false;
    status = prepareRun(&skipRun);
    // A skipped run returns 0 here; neither run nor finalize is called.
    if (status != 0 || skipRun) {
        return status;
    }

    std::unique_ptr<ZVUtilProcessStats> stats;
    if (cmdLine.isPresent("ps")) {
        // The argument echo shows secret values (passwords) as "***".
        stats.reset(new (std::nothrow) ZVUtilProcessStats(cmdLine.maskedArguments(), ""));
        if (stats == nullptr) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        stats->start();
    }

    status = run();
    // A failed run leaves at once, without printing statistics and without calling finalize.
    if (status != 0) {
        return status;
    }
    if (stats != nullptr) {
        stats->stop();
        std::fflush(stdout);
        stats->print(stdout);
        std::fflush(stdout);
        stats.reset();
    }
    if ((status = finalize()) != 0) {
        return status;
    }
    return logWriteStatus();
}

// A va_list is spent once vfprintf has read it, so the console gets a copy and the log gets args
// itself. After the first failed log write later ones are skipped, which keeps the first cause in
// logError_. The quiet option silences the console only.
void ZVAppHelper::vmessage(const char* format, va_list args) {
    if (verbose_) {
        va_list copy;
        va_copy(copy, args);
        std::vfprintf(stdout, format, copy);
        va_end(copy);
        std::fflush(stdout);
    }
    if (logging_ && logFile_ != nullptr && logError_ == 0) {
        errno = 0;
        if (std::vfprintf(logFile_, format, args) < 0 || std::fflush(logFile_) != 0) {
            logError_ = errno != 0 ? errno : EIO;
        }
    }
}

void ZVAppHelper::message(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vmessage(format, args);
    va_end(args);
}

void ZVAppHelper::warning(const char* format, ...) {
    endConsoleLine();
    std::fflush(stdout);
    va_list args;
    va_start(args, format);
    va_list copy;
    // Taken before the stderr print uses up args; the log print below reads this copy.
    va_copy(copy, args);
    std::fprintf(stderr, "*** warning: ");
    zvVFPrintf(stderr, format, args);
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    if (logging_ && logFile_ != nullptr && logError_ == 0) {
        errno = 0;
        // The chain stops at the first call that fails, so errno still holds its cause.
        if (std::fprintf(logFile_, "*** warning: ") < 0 ||
            std::vfprintf(logFile_, format, copy) < 0 || std::fprintf(logFile_, "\n") < 0 ||
            std::fflush(logFile_) != 0) {
            logError_ = errno != 0 ? errno : EIO;
        }
    }
    va_end(copy);
    va_end(args);
}

void ZVAppHelper::fatalError(const char* format, ...) {
    endConsoleLine();
    std::fflush(stdout);
    std::fprintf(stderr, "*** error: ");
    va_list args;
    va_start(args, format);
    zvVFPrintf(stderr, format, args);
    va_end(args);
    std::fflush(stderr);
    std::fprintf(stderr, "\n");
    // exit does not destroy automatic objects, so closeLog does not run on this path; exit itself
    // flushes and closes the open log stream.
    std::exit(1);
}

} // namespace Zenvarlabs
