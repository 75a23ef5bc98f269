// The geo section: every GDAL/OGR coordinate-system, transformer and
// side-file step runs under one process-wide recursive lock, in the C numeric
// locale, with GDAL's messages discarded. Also the checks and setters of
// GDAL's data folders.
//
//     {
//         ZVGeoSection section;   // lock, C locale, quiet GDAL
//         ... OGR/OSR calls ...
//     }
#pragma once

#include "support/ZVCLocaleGuard.h"
#include "support/ZVFileSpec.h"
#include "support/ZVUtilMutex.h"

#include <cpl_error.h>

#include <cstdint>

namespace Zenvarlabs {

// The geo lock; created before main runs and never destroyed, so sections
// opened by static destructors still find it.
ZVUtilMutex* zvGetGeoMutex();

// The GDAL error handler of the geo section: GDAL prints nothing, but the
// last failure it reports on the thread (CE_Failure or CE_Fatal; warnings
// and debug output are dropped) is kept, so that the status of the step that
// failed can say why.
void CPL_STDCALL zvGdalIgnoreError(CPLErr errorClass, CPLErrorNum errorNumber, const char* message);

// The text of the last failure GDAL reported on the calling thread under
// zvGdalIgnoreError since the thread last entered a quiet scope from outside
// one (control bytes escaped); null when there was none or it was reported.
const char* zvGdalFailureText();

// Records `code` with the text of GDAL's last failure on the thread as the
// status' source (printed as " (...)" after the message), then forgets that
// failure; returns `code`. Without a failure text only the code is recorded.
// For codes whose message has no placeholder for it.
[[nodiscard]] int32_t zvReportGdalFailure(int32_t code);

// Records `code`, whose message is "GDAL error [%s, %d]: %s", with the class
// ("Failure" or "Fatal"), number and text of GDAL's last failure on the
// thread ("Failure", GDAL's last error number and "internal error" when it
// reported none), then forgets that failure; returns `code`.
[[nodiscard]] int32_t zvReportGdalErrorMessage(int32_t code);

// Pushes zvGdalIgnoreError for the life of the scope. The thread's outermost
// scope starts with no GDAL failure kept.
class ZVGDALQuietErrorScope {
public:
    ZVGDALQuietErrorScope();
    ~ZVGDALQuietErrorScope();
    ZVGDALQuietErrorScope(const ZVGDALQuietErrorScope&) = delete;
    ZVGDALQuietErrorScope& operator=(const ZVGDALQuietErrorScope&) = delete;
};

// Holds the geo lock (recursively), the C numeric locale and the quiet error
// handler, taken in that order and left in reverse.
class ZVGeoSection {
public:
    ZVGeoSection() = default;
    ZVGeoSection(const ZVGeoSection&) = delete;
    ZVGeoSection& operator=(const ZVGeoSection&) = delete;

private:
    // Declared in entry order; members are destroyed in reverse.
    class Lock {
    public:
        Lock();
        ~Lock() { zvReleaseMutexHolder(&holder_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        ZVUtilMutexHolder holder_;
    };
    Lock lock_;
    ZVCLocaleGuard locale_;
    ZVGDALQuietErrorScope quiet_;
};

// 0 when GDAL's data folder exists: the GDAL_DATA option (or environment
// variable) when set, else GDAL's own installed data folder; 51306 when
// GDAL_DATA names no folder or no data folder can be found.
[[nodiscard]] int32_t zvCheckGdalData();

// Sets an environment variable (setenv, so the text is copied); non-zero
// when the name is empty or holds '=', when "name=value" would exceed 511
// characters, or when the environment refuses it.
int zvPutEnv(const char* name, const char* value);
int zvSetGdalDataFolder(const ZVFileSpec& folder);
int zvSetProjLibFolder(const ZVFileSpec& folder);

} // namespace Zenvarlabs
