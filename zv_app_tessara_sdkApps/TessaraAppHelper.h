// The tool base shared by the imaging programs: the console progress meter,
// the interrupt delegate that turns Ctrl-C into an orderly abort of a running
// read or write, the console signal handler that sets the abort flag, the
// worker-thread count of the task scheduler, and the library version shown by
// -version. Each feature can be switched off by the constructor.
#pragma once

#include <atomic>
#include <cstdint>

#include "support/ZVSignalCatcher.h"
#include "zv_app_tessara_sdkApps/ZVAppHelper.h"

namespace Zenvarlabs {

class TessaraProgressDelegate;
class ZVIInterruptDelegate;
class ZVIProgressDelegate;

// Points GDAL and PROJ at data folders installed beside a program: with
// `path` naming the program (system code page), GDAL_DATA becomes
// "<folder>/../etc/gdal" and PROJ_LIB "<folder>/../etc/proj4". Each is set
// only when the variable is unset and the folder exists and holds the file
// its library looks for (gdalvrt.xsd, proj.db); otherwise it stays unset, so
// the libraries use their installed data.
void zvSetDefaultGdalEnvironment(const char* path);

// The worker count of -j (numThreads): the count asked for, at most the
// processors the process may run on (`processors`, 1 when 0). More threads
// than processors work no faster, and each one costs memory of its own.
uint32_t zvThreadCountForOption(uint32_t requested, uint32_t processors);

class TessaraAppHelper : public ZVAppHelper {
public:
    // Sets the abort flag; the catcher has already printed the notice.
    class MyHandler : public ZVUtilSignalCatcher::Handler {
    public:
        explicit MyHandler(std::atomic<uint8_t>* abortFlag) : abortFlag_(abortFlag) {}
        void handle() override;

    private:
        std::atomic<uint8_t>* abortFlag_;
    };

    TessaraAppHelper(const char* appName, const char* appDescShort, const char* appDescLong,
                     bool progressOptionEnabled, bool consoleSignalsEnabled,
                     bool threadsOptionEnabled);
    ~TessaraAppHelper() override;

    void addOptions(ZVCmdLine& cmdLine) override;
    [[nodiscard]] ZVStatus processOptions(ZVCmdLine& cmdLine) override;
    [[nodiscard]] ZVStatus initialize() override;
    [[nodiscard]] ZVStatus finalize() override;

    // Null when there is none; owned by this object.
    ZVIProgressDelegate* getProgressDelegate() const;
    ZVIInterruptDelegate* getInterruptDelegate() const;
    void restartProgress();

    // Also true as soon as the signal handler of this run has asked for the
    // abort, before the catcher's thread has passed it on.
    bool isAbortRequested() const;

protected:
    // Ends the progress meter's open line.
    void endConsoleLine() override;
    // A run that failed after Ctrl-C says so ("interrupted"), after the
    // failure's own source (the file and cause of a write it cut short).
    const char* runFailureNote(ZVStatus status) const override;

private:
    TessaraProgressDelegate* progressDelegate_ = nullptr;
    ZVIInterruptDelegate* interruptDelegate_ = nullptr;
    std::atomic<uint8_t> abortFlag_{0};
    bool progressOptionEnabled_;
    bool consoleSignalsEnabled_;
    bool threadsOptionEnabled_;
    MyHandler* handler_ = nullptr;
    // This run installed the signal catcher (whose flag install cleared).
    bool caughtSignals_ = false;
    bool handlerInstalled_ = false;
};

} // namespace Zenvarlabs
