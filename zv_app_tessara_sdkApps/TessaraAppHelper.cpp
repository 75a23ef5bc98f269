/*
 * Connects command-line options and console signals to the objects a running tool consults.
 * processOptions builds the progress meter, the interrupt delegate and the process-wide thread
 * limit, while initialize clears the abort flag and installs the signal handler that sets it. The
 * handler, the interrupt delegate and isAbortRequested all work on that one flag, so a Ctrl-C
 * reaches a running step without any direct call between them. finalize uninstalls the catcher,
 * and the destructor does so if finalize was not reached. A separate function gives GDAL and PROJ
 * default data folders through environment variables.
 */
#include "zv_app_tessara_sdkApps/TessaraAppHelper.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <tbb/global_control.h>
#include <tbb/info.h>

#include "core/ZVIDataTypes.h"
#include "geo/ZVGeoLock.h"
#include "support/ZVFileSpec.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"
#include "zv_app_tessara_sdkApps/TessaraProgressDelegates.h"
#include "zv_app_tessara_sdkApps/ZVCmdLine.h"

namespace Zenvarlabs {

namespace {
// The worker limit of the task scheduler, for the whole process; a later run
// replaces it.
std::unique_ptr<tbb::global_control>& threadLimit() {
    // Created at first use and kept until the process exits, so a limit outlives the helper that
    // set it.
    static std::unique_ptr<tbb::global_control> limit;
    return limit;
}
} // namespace

uint32_t zvThreadCountForOption(uint32_t requested, uint32_t processors) {
    // With 8 processors, a request for 16 gives 8 and a request for 4 gives 4; a processor count
    // of 0 is taken as 1. A request of 0 comes back as 0, so callers must rule it out first.
    return std::min(requested, std::max(processors, 1u));
}

void TessaraAppHelper::MyHandler::handle() {
    // Relaxed order is enough: the flag stands alone and no other data is handed over with it.
    abortFlag_->store(1, std::memory_order_relaxed);
}

TessaraAppHelper::TessaraAppHelper(const char* appName, const char* appDescShort,
                                   const char* appDescLong, bool progressOptionEnabled,
                                   bool consoleSignalsEnabled, bool threadsOptionEnabled)
    : ZVAppHelper(appName, appDescShort, appDescLong, 0, 0, 0, 0, "", false),
      progressOptionEnabled_(progressOptionEnabled), consoleSignalsEnabled_(consoleSignalsEnabled),
      threadsOptionEnabled_(threadsOptionEnabled) {
    int32_t major = 0, minor = 0, revision = 0, build = 0;
    const char* branch = "";
    zvGetSdkVersion(&major, &minor, &revision, &build, &branch);
    setVersionNumbers(major, minor, revision, build, branch);
}

TessaraAppHelper::~TessaraAppHelper() {
    // The catcher must let go of the handler before the handler is deleted, or a late signal could
    // call a dead object.
    if (handlerInstalled_) {
        ZVUtilSignalCatcher::uninstall();
    }
    delete handler_;
    delete interruptDelegate_;
    delete progressDelegate_;
}

ZVIProgressDelegate* TessaraAppHelper::getProgressDelegate() const {
    return progressDelegate_;
}

ZVIInterruptDelegate* TessaraAppHelper::getInterruptDelegate() const {
    return interruptDelegate_;
}

void TessaraAppHelper::restartProgress() {
    if (progressDelegate_ != nullptr) {
        progressDelegate_->restart();
    }
}

void TessaraAppHelper::endConsoleLine() {
    if (progressDelegate_ != nullptr) {
        progressDelegate_->endLine();
    }
}

bool TessaraAppHelper::isAbortRequested() const {
    // The catcher's own flag counts only if this run installed it; otherwise it could hold an
    // abort from another run. caughtSignals_ stays true after finalize, so an interrupted run can
    // still be recognised then.
    return abortFlag_.load(std::memory_order_relaxed) != 0 ||
           (caughtSignals_ && ZVUtilSignalCatcher::isAbortRequested());
}

const char* TessaraAppHelper::runFailureNote(ZVStatus) const {
    // The status of an interrupted step says nothing about Ctrl-C.
    return isAbortRequested() ? "interrupted" : nullptr;
}

void TessaraAppHelper::addOptions(ZVCmdLine& cmdLine) {
    ZVAppHelper::addOptions(cmdLine);
    if (progressOptionEnabled_) {
        cmdLine.addString("progress", nullptr, "progress meter style: none | default | timer",
                          false);
    }
    if (threadsOptionEnabled_) {
        cmdLine.addUint("j", "numThreads",
                        "sets the number of available threads used while processing TG3 and TG4 "
                        "files",
                        false);
    }
}

ZVStatus TessaraAppHelper::processOptions(ZVCmdLine& cmdLine) {
    ZVStatus status = ZVAppHelper::processOptions(cmdLine);
    if (status != 0) {
        return status;
    }
    if (progressOptionEnabled_) {
        const char* style =
            cmdLine.isPresent("progress") ? cmdLine.getString("progress") : "default";
        // quiet replaces the style before it is checked, so it wins over whatever -progress says,
        // even an unknown style.
        if (cmdLine.isPresent("quiet")) {
            style = "none";
        }
        // Options may be processed more than once. The pointer is cleared after the delete because
        // the "none" style assigns nothing new to it.
        delete progressDelegate_;
        progressDelegate_ = nullptr;
        if (std::strcmp(style, "default") == 0) {
            progressDelegate_ = new (std::nothrow) TessaraPercentProgressDelegate();
        } else if (std::strcmp(style, "timer") == 0) {
            progressDelegate_ = new (std::nothrow) TessaraTimerProgressDelegate();
        } else if (std::strcmp(style, "none") != 0) {
            cmdLine.usageError("invalid argument to -progress");
        }
        // A null meter is expected for "none"; for the other styles it means that the allocation
        // failed.
        if (progressDelegate_ == nullptr && std::strcmp(style, "none") != 0) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        // Made for the style "none" as well, so a quiet run can still be interrupted. The delegate
        // points at this object's abortFlag_ and must not be used after the helper is gone.
        delete interruptDelegate_;
        interruptDelegate_ = new (std::nothrow) TessaraSignalInterruptDelegate(&abortFlag_);
        if (interruptDelegate_ == nullptr) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
    }
    if (threadsOptionEnabled_) {
        std::unique_ptr<tbb::global_control>& limit = threadLimit();
        if (cmdLine.isPresent("numThreads")) {
            const uint32_t requested = cmdLine.getUint("numThreads");
            // The scheduler takes only a positive count.
            if (requested == 0) {
                cmdLine.usageError("invalid argument to -numThreads (must be at least 1)");
            }
            // The processor count is raised to at least 1 while still signed, so a negative value
            // cannot turn into a huge unsigned one.
            const uint32_t threads = zvThreadCountForOption(
                requested, static_cast<uint32_t>(std::max(tbb::info::default_concurrency(), 1)));
            // While two limits exist the scheduler obeys the smaller, so the old one is removed
            // before the new one is made.
            limit.reset();
            limit.reset(new (std::nothrow) tbb::global_control(
                tbb::global_control::max_allowed_parallelism, threads));
        } else {
            // The scheduler's automatic count.
            limit.reset();
        }
    }
    return 0;
}

ZVStatus TessaraAppHelper::initialize() {
    ZVStatus status = ZVAppHelper::initialize();
    if (status != 0) {
        return status;
    }
    // Cleared before the catcher is installed: clearing it afterwards could wipe out a Ctrl-C that
    // had just arrived.
    abortFlag_.store(0, std::memory_order_relaxed);
    caughtSignals_ = false;
    if (consoleSignalsEnabled_) {
        // The handler is kept between runs and made only once; the destructor frees it.
        if (handler_ == nullptr) {
            handler_ = new (std::nothrow) MyHandler(&abortFlag_);
            if (handler_ == nullptr) {
                return zvReportStatus(ZVI_STS_OutOfMemory);
            }
        }
        status = ZVUtilSignalCatcher::install(handler_, ZVUtilSignalCatcher::kInterruptEvents |
                                                            ZVUtilSignalCatcher::kCloseEvents);
        if (status != 0) {
            return zvReportStatus(status);
        }
        // Set only after a successful install, so that finalize and the destructor never uninstall
        // a catcher this object did not install.
        handlerInstalled_ = true;
        caughtSignals_ = true;
    }
    return 0;
}

ZVStatus TessaraAppHelper::finalize() {
    if (consoleSignalsEnabled_ && handlerInstalled_) {
        ZVUtilSignalCatcher::uninstall();
        // Cleared so that the destructor does not uninstall a second time.
        handlerInstalled_ = false;
    }
    return ZVAppHelper::finalize();
}

namespace {

// Sets the variable to "<folder>/<relative>" when it is unset and that folder
// holds the marker file.
void setDataFolderDefault(const char* variable, const ZVFileSpec& folder, const char* relative,
                          const char* marker) {
    // A variable that is already set wins, whatever its value.
    if (std::getenv(variable) != nullptr) {
        return;
    }
    const ZVFileSpec data(folder, relative, ZVFileSpec::kUTF8);
    if (!data.isDirectory() || !ZVFileSpec(data, marker, ZVFileSpec::kUTF8).exists()) {
        return;
    }
    if (const char* native = data.getNativePath()) {
        // Without it GDAL's steps report their missing data when they need it.
        (void)zvPutEnv(variable, native);
    }
}

} // namespace

void zvSetDefaultGdalEnvironment(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        return;
    }
    try {
        // The program's path is in the system code page, while the relative parts joined to it
        // below are UTF-8, hence the different encodings.
        const ZVFileSpec folder = ZVFileSpec(path, ZVFileSpec::kNative).getParent();
        // The two folders are tested separately, so one variable may be set while the other is
        // left alone.
        setDataFolderDefault("GDAL_DATA", folder, "../etc/gdal", "gdalvrt.xsd");
        setDataFolderDefault("PROJ_LIB", folder, "../etc/proj4", "proj.db");
    } catch (const ZVUtilException&) {
        // Out of memory: the variables stay as they are.
    }
}

} // namespace Zenvarlabs
