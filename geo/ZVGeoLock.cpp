#include "geo/ZVGeoLock.h"

#include "support/ZVStatusData.h"
#include "support/ZVTerminalSafeText.h"

#include <cpl_conv.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace Zenvarlabs {
namespace {

// Never deleted: a geo section may still run from another static's destructor.
ZVUtilMutex* geoMutex() {
    static ZVUtilMutex* const mutex = new (std::nothrow) ZVUtilMutex;
    return mutex;
}

// Makes the lock during static initialisation, before any thread can race
// for the first use.
[[maybe_unused]] ZVUtilMutex* const kGeoMutexAtStartUp = geoMutex();

constexpr std::size_t kMaxEnvironmentText = 511;

// GDAL's last failure on this thread, kept by the quiet handler.
struct GdalFailure {
    bool kept = false;
    CPLErr errorClass = CE_None;
    CPLErrorNum number = CPLE_None;
    std::string text;

    void forget() {
        kept = false;
        text.clear();
    }
};
thread_local GdalFailure tlsGdalFailure;
// Quiet scopes open on this thread.
thread_local int tlsQuietScopeDepth = 0;

} // namespace

ZVUtilMutex* zvGetGeoMutex() {
    return geoMutex();
}

void CPL_STDCALL zvGdalIgnoreError(CPLErr errorClass, CPLErrorNum errorNumber,
                                   const char* message) {
    if (errorClass != CE_Failure && errorClass != CE_Fatal) {
        return;
    }
    GdalFailure& failure = tlsGdalFailure;
    failure.kept = true;
    failure.errorClass = errorClass;
    failure.number = errorNumber;
    try {
        failure.text = zvTerminalSafeText(message);
    } catch (const std::bad_alloc&) {
        failure.text.clear(); // the status goes without GDAL's words
    }
}

const char* zvGdalFailureText() {
    const GdalFailure& failure = tlsGdalFailure;
    return failure.kept && !failure.text.empty() ? failure.text.c_str() : nullptr;
}

int32_t zvReportGdalFailure(int32_t code) {
    zvStatusDataReset(code);
    zvStatusDataSetSource(code, zvGdalFailureText());
    zvStatusDataEnd();
    tlsGdalFailure.forget();
    return code;
}

int32_t zvReportGdalErrorMessage(int32_t code) {
    const GdalFailure& failure = tlsGdalFailure;
    const char* text = zvGdalFailureText();
    zvStatusDataReset(code);
    zvStatusDataAddString(failure.kept && failure.errorClass == CE_Fatal ? "Fatal" : "Failure");
    zvStatusDataAddInt(static_cast<int32_t>(failure.kept ? failure.number : CPLGetLastErrorNo()));
    zvStatusDataAddString(text != nullptr ? text : "internal error");
    zvStatusDataEnd();
    tlsGdalFailure.forget();
    return code;
}

ZVGDALQuietErrorScope::ZVGDALQuietErrorScope() {
    if (tlsQuietScopeDepth++ == 0) {
        tlsGdalFailure.forget();
    }
    CPLPushErrorHandlerEx(zvGdalIgnoreError, nullptr);
}

ZVGDALQuietErrorScope::~ZVGDALQuietErrorScope() {
    CPLPopErrorHandler();
    --tlsQuietScopeDepth;
}

ZVGeoSection::Lock::Lock() {
    ZVUtilMutex* mutex = zvGetGeoMutex();
    // A failing wait is not reported; the section goes on.
    if (mutex != nullptr && mutex->lock() == 0) {
        holder_.mutex = mutex;
    }
}

int32_t zvCheckGdalData() {
    const char* option = CPLGetConfigOption("GDAL_DATA", nullptr);
    std::string folder;
    if (option != nullptr) {
        folder = option;
    } else {
        // Without GDAL_DATA GDAL uses its installed data; find that folder.
        const char* marker = CPLFindFile("gdal", "header.dxf");
        if (marker != nullptr) {
            folder = CPLGetPath(marker);
        }
    }
    if (!folder.empty()) {
        try {
            if (ZVFileSpec(folder.c_str(), ZVFileSpec::kNative).isDirectory()) {
                return 0;
            }
        } catch (const ZVUtilException& e) {
            return zvReportStatus(e.getCode());
        }
    }
    return zvReportStatus(ZVI_STS_GeoMetadata_GdalDataNotSet);
}

int zvPutEnv(const char* name, const char* value) {
    if (name == nullptr || name[0] == '\0' || std::strchr(name, '=') != nullptr) {
        return -1;
    }
    const char* text = value != nullptr ? value : "";
    // Refused rather than cut: a truncated path would name another folder.
    if (std::strlen(name) + 1 + std::strlen(text) > kMaxEnvironmentText) {
        return -1;
    }
    return setenv(name, text, 1) == 0 ? 0 : -1;
}

int zvSetGdalDataFolder(const ZVFileSpec& folder) {
    const char* path = folder.getPath();
    const char* native = folder.getNativePath();
    if (path == nullptr || native == nullptr) {
        return -1;
    }
    CPLSetConfigOption("GDAL_DATA", path);
    return zvPutEnv("GDAL_DATA", native);
}

int zvSetProjLibFolder(const ZVFileSpec& folder) {
    const char* native = folder.getNativePath();
    return native != nullptr ? zvPutEnv("PROJ_LIB", native) : -1;
}

} // namespace Zenvarlabs
