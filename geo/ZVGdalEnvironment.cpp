#include "geo/ZVGdalEnvironment.h"

#include "geo/ZVGeoLock.h"
#include "support/ZVStatusData.h"
#include "support/ZVStringUtils.h"

#include <cpl_conv.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>

#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace Zenvarlabs {
namespace {

constexpr GIntBig kCacheBytes = 50000000;

// The georeferencing sources of GDAL's GeoTIFF driver but its world file
// (the JPEG 2000 drivers take INTERNAL for their boxes and pass over
// TABFILE).
constexpr const char* kGeorefSourcesWithoutWorldFile = "PAM,INTERNAL,TABFILE";

// The options that keep GDAL off the network, with the values they get.
struct NetworkOption {
    const char* name;
    const char* value;
};
constexpr NetworkOption kNetworkOptions[] = {
    {"CPL_VSIL_CURL_ALLOWED_EXTENSIONS", kZVGdalNoNetworkExtensions},
    {"GML_DOWNLOAD_WFS_SCHEMA", "NO"},
};
constexpr std::size_t kNetworkOptionCount = sizeof kNetworkOptions / sizeof kNetworkOptions[0];

// The options' values before the library set them.
struct NetworkState {
    bool set = false;
    std::optional<std::string> previous[kNetworkOptionCount];
};

NetworkState& networkState() {
    static NetworkState state;
    return state;
}

[[nodiscard]] ZVStatus refuse(const char* path) {
    zvStatusDataReset(ZVI_STS_GdalRead_RefusedName);
    zvStatusDataAddString(path != nullptr ? path : "");
    zvStatusDataEnd();
    return ZVI_STS_GdalRead_RefusedName;
}

bool sameLetters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && zvCompareNoCase(a, b) == 0;
}

} // namespace

ZVStatus zvCheckGdalInputName(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        return refuse(path);
    }
    if (std::strncmp(path, "/vsi", 4) == 0 || std::strstr(path, "://") != nullptr ||
        path[0] == '<') {
        return refuse(path);
    }
    // "DRIVER:..." names: a colon in the first path component.
    const char* slash = std::strchr(path, '/');
    const char* colon = std::strchr(path, ':');
    if (colon != nullptr && (slash == nullptr || colon < slash)) {
        return refuse(path);
    }
    struct stat info {};
    if (::stat(path, &info) != 0 || !S_ISREG(info.st_mode)) {
        return refuse(path);
    }
    return ZVI_STS_Success;
}

void zvKeepGdalOffNetwork() {
    ZVGeoSection section;
    NetworkState& state = networkState();
    if (state.set) {
        return;
    }
    for (std::size_t i = 0; i < kNetworkOptionCount; ++i) {
        const char* previous = CPLGetConfigOption(kNetworkOptions[i].name, nullptr);
        state.previous[i] =
            previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
        CPLSetConfigOption(kNetworkOptions[i].name, kNetworkOptions[i].value);
    }
    state.set = true;
}

void zvRestoreGdalNetworkOptions() {
    ZVGeoSection section;
    NetworkState& state = networkState();
    if (!state.set) {
        return;
    }
    for (std::size_t i = 0; i < kNetworkOptionCount; ++i) {
        CPLSetConfigOption(kNetworkOptions[i].name,
                           state.previous[i] ? state.previous[i]->c_str() : nullptr);
        state.previous[i].reset();
    }
    state.set = false;
}

void zvRegisterGdalDrivers(const ZVGdalDriver* drivers, std::size_t count) {
    static bool firstCall = true;
    ZVGeoSection section;
    if (firstCall) {
        firstCall = false;
        GDALSetCacheMax64(kCacheBytes);
    }
    zvKeepGdalOffNetwork();
    for (std::size_t i = 0; i < count; ++i) {
        if (drivers[i].registerDriver != nullptr &&
            GDALGetDriverByName(drivers[i].name) == nullptr) {
            drivers[i].registerDriver();
        }
    }
}

bool zvIsGdalWorldFileName(std::string_view image, std::string_view name) {
    const std::size_t dot = image.rfind('.');
    const std::string_view stem = image.substr(0, dot);
    const std::string_view extension =
        dot == std::string_view::npos ? std::string_view() : image.substr(dot + 1);
    if (name.size() <= stem.size() || !sameLetters(name.substr(0, stem.size()), stem) ||
        name[stem.size()] != '.') {
        return false;
    }
    const std::string_view worldExtension = name.substr(stem.size() + 1);
    if (sameLetters(worldExtension, "wld")) {
        return true;
    }
    if (extension.size() < 2) {
        return false;
    }
    const char firstAndLast[] = {extension.front(), extension.back(), 'w'};
    return sameLetters(worldExtension, std::string_view(firstAndLast, 3)) ||
           (worldExtension.size() == extension.size() + 1 &&
            sameLetters(worldExtension.substr(0, extension.size()), extension) &&
            sameLetters(worldExtension.substr(extension.size()), "w"));
}

ZVGdalNoWorldFiles::ZVGdalNoWorldFiles() {
    if (const char* previous = CPLGetThreadLocalConfigOption("GDAL_GEOREF_SOURCES", nullptr)) {
        previousSources_ = previous;
    }
    CPLSetThreadLocalConfigOption("GDAL_GEOREF_SOURCES", kGeorefSourcesWithoutWorldFile);
}

ZVGdalNoWorldFiles::~ZVGdalNoWorldFiles() {
    CPLSetThreadLocalConfigOption("GDAL_GEOREF_SOURCES",
                                  previousSources_ ? previousSources_->c_str() : nullptr);
    CSLDestroy(siblings_);
}

ZVStatus ZVGdalNoWorldFiles::listSiblings(const char* path) {
    try {
        const std::string_view file(path != nullptr ? path : "");
        const std::size_t slash = file.rfind('/');
        const std::string folder = slash == std::string_view::npos ? std::string(".")
                                   : slash == 0                    ? std::string("/")
                                                : std::string(file.substr(0, slash));
        const std::string_view name =
            slash == std::string_view::npos ? file : file.substr(slash + 1);
        CSLDestroy(siblings_);
        siblings_ = VSIReadDir(folder.c_str());
        if (siblings_ == nullptr) {
            // Without a listing only the file itself is offered: GDAL then
            // finds no world file, nor any other file beside this one.
            siblings_ = CSLAddString(nullptr, std::string(name).c_str());
            return ZVI_STS_Success;
        }
        std::size_t kept = 0;
        for (std::size_t i = 0; siblings_[i] != nullptr; ++i) {
            if (zvIsGdalWorldFileName(name, siblings_[i]) && name != siblings_[i]) {
                CPLFree(siblings_[i]);
            } else {
                siblings_[kept++] = siblings_[i];
            }
        }
        siblings_[kept] = nullptr;
        return ZVI_STS_Success;
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
}

} // namespace Zenvarlabs
