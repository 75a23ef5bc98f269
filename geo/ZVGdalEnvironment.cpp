#include "geo/ZVGdalEnvironment.h"

#include "geo/ZVGeoLock.h"
#include "support/ZVStatusData.h"

#include <cpl_conv.h>
#include <gdal.h>

#include <cstring>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace Zenvarlabs {
namespace {

constexpr GIntBig kCacheBytes = 50000000;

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

} // namespace Zenvarlabs
