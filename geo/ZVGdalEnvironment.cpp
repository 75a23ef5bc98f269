/*
 * Controls what GDAL may reach when the library opens a file: which names it is given, which
 * drivers and network options are set, and which side files can supply georeferencing. Registering
 * drivers also sets the network options, whose former values wait in one process-wide state until
 * they are restored, all under the geo lock. The side-file classes work by scope instead: each
 * changes a setting or a description when made and puts it back when destroyed, so they must
 * outlive the GDAL calls they are meant to affect.
 */
#include "geo/ZVGdalEnvironment.h"

#include "geo/ZVGeoLock.h"
#include "support/ZVStatusData.h"
#include "support/ZVStringUtils.h"

#include <cpl_conv.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <gdal_pam.h>
#include <ogr_spatialref.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace Zenvarlabs {
namespace {

constexpr GIntBig kCacheBytes = 50000000;

// GDAL's georeferencing sources in their order, each but PAM with the side
// file it stands for: WORLDFILE the world file, TABFILE a MapInfo .tab
// file, which is not left out. The JPEG 2000 drivers take INTERNAL for
// their boxes and pass over TABFILE.
struct GeorefSource {
    const char* name;
    bool worldFile;
    bool pam;
};
// The constructor of ZVGdalSideFiles joins the names in this order, so the order of the rows sets
// which source GDAL prefers.
constexpr GeorefSource kGeorefSources[] = {
    {"PAM", false, true},
    {"INTERNAL", false, false},
    {"TABFILE", false, false},
    {"WORLDFILE", true, false},
};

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

// Callers hold a ZVGeoSection while they use the state, since it has no lock of its own.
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

std::string inCase(std::string text, bool upper) {
    for (char& c : text) {
        // toupper and tolower are undefined for negative values, which a plain char above 127 can
        // have.
        const auto byte = static_cast<unsigned char>(c);
        c = static_cast<char>(upper ? std::toupper(byte) : std::tolower(byte));
    }
    return text;
}

// True when a world file is there under a name GDAL's drivers try without a
// sibling list: each world-file extension of the image (zvIsGdalWorldFileName)
// in lower case, then in upper case.
bool worldFileByName(const std::string& folder, std::string_view image) {
    // For "scene.tif" the names tried are scene.wld, scene.tfw and scene.tifw, each also with its
    // extension in upper case. Without a dot the whole name is the stem, and wld is the one
    // extension left.
    const std::size_t dot = image.rfind('.');
    const std::string stem(image.substr(0, dot));
    const std::string extension(dot == std::string_view::npos ? std::string_view()
                                                              : image.substr(dot + 1));
    std::vector<std::string> extensions = {"wld"};
    if (extension.size() >= 2) {
        extensions.push_back({extension.front(), extension.back(), 'w'});
        extensions.push_back(extension + "w");
    }
    for (const std::string& candidate : extensions) {
        for (const bool upper : {false, true}) {
            const std::string path = folder + "/" + stem + "." + inCase(candidate, upper);
            VSIStatBufL info{};
            if (VSIStatExL(path.c_str(), &info, VSI_STAT_EXISTS_FLAG) == 0) {
                return true;
            }
        }
    }
    return false;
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
    // "NITF:a.ntf" is refused, and so is a plain file "a:b.tif" given without a folder;
    // "./a:b.tif" passes because its slash comes first.
    const char* colon = std::strchr(path, ':');
    if (colon != nullptr && (slash == nullptr || colon < slash)) {
        return refuse(path);
    }
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file passes, while folders, devices and
    // pipes are refused.
    if (::stat(path, &info) != 0 || !S_ISREG(info.st_mode)) {
        return refuse(path);
    }
    return ZVI_STS_Success;
}

void zvKeepGdalOffNetwork() {
    ZVGeoSection section;
    NetworkState& state = networkState();
    // A second call must not get past here: it would save the library's own values as the previous
    // ones, and a restore could no longer bring back the host's.
    if (state.set) {
        return;
    }
    for (std::size_t i = 0; i < kNetworkOptionCount; ++i) {
        // The text belongs to GDAL, so it is copied before the option is replaced. No value at all
        // is kept apart from an empty one.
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
        // A null value removes the setting, which is right for an option that had none before.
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
    // Takes the geo section again inside this one, so the lock has to let the same thread in
    // twice.
    zvKeepGdalOffNetwork();
    for (std::size_t i = 0; i < count; ++i) {
        // A driver already registered under this name, by the host program too, is left as it is.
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
    // The length test comes first because it makes reading the character behind the stem valid.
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
    // For "scene.tif" these are "tfw" and "tifw"; for a two-letter extension such as "j2" both
    // forms come to "j2w".
    return sameLetters(worldExtension, std::string_view(firstAndLast, 3)) ||
           (worldExtension.size() == extension.size() + 1 &&
            sameLetters(worldExtension.substr(0, extension.size()), extension) &&
            sameLetters(worldExtension.substr(extension.size()), "w"));
}

ZVGdalSideFiles::ZVGdalSideFiles(bool worldFile, bool auxXml) {
    // With both allowed, GDAL's setting stays untouched. Otherwise the allowed sources are joined:
    // leaving out just the world file gives "PAM,INTERNAL,TABFILE", leaving out both gives
    // "INTERNAL,TABFILE".
    if (worldFile && auxXml) {
        return;
    }
    std::string sources;
    for (const GeorefSource& source : kGeorefSources) {
        if ((source.worldFile && !worldFile) || (source.pam && !auxXml)) {
            continue;
        }
        sources += sources.empty() ? "" : ",";
        sources += source.name;
    }
    if (const char* previous = CPLGetThreadLocalConfigOption("GDAL_GEOREF_SOURCES", nullptr)) {
        previousSources_ = previous;
    }
    CPLSetThreadLocalConfigOption("GDAL_GEOREF_SOURCES", sources.c_str());
    setsSources_ = true;
}

// The option belongs to the thread, so the object must be destroyed on the thread that made it,
// and nested objects in reverse order.
ZVGdalSideFiles::~ZVGdalSideFiles() {
    if (setsSources_) {
        CPLSetThreadLocalConfigOption("GDAL_GEOREF_SOURCES",
                                      previousSources_ ? previousSources_->c_str() : nullptr);
    }
    CSLDestroy(siblings_);
}

ZVStatus ZVGdalSideFiles::listSiblings(const char* path) {
    try {
        const std::string_view file(path != nullptr ? path : "");
        const std::size_t slash = file.rfind('/');
        // "a/b.tif" gives the folder "a", "/b.tif" gives "/", and "b.tif" gives ".".
        const std::string folder = slash == std::string_view::npos ? std::string(".")
                                   : slash == 0                    ? std::string("/")
                                                : std::string(file.substr(0, slash));
        const std::string_view name =
            slash == std::string_view::npos ? file : file.substr(slash + 1);
        CSLDestroy(siblings_);
        // GDAL's own limit, as GDALOpenInfo reads it.
        const int limit = std::atoi(CPLGetConfigOption("GDAL_READDIR_LIMIT_ON_OPEN", "1000"));
        siblings_ = VSIReadDirEx(folder.c_str(), limit);
        // VSIReadDirEx stops soon after passing the limit, so a count above it means the list is
        // cut short and cannot be used. A limit of 0 means no limit.
        if (siblings_ != nullptr && limit > 0 && CSLCount(siblings_) > limit) {
            CSLDestroy(siblings_);
            siblings_ = nullptr;
            if (!worldFileByName(folder, name)) {
                return ZVI_STS_Success;
            }
            siblings_ = VSIReadDir(folder.c_str());
        }
        if (siblings_ == nullptr) {
            // Without a listing only the file itself is offered: GDAL then
            // finds no world file, nor any other file beside this one.
            siblings_ = CSLAddString(nullptr, std::string(name).c_str());
            return ZVI_STS_Success;
        }
        std::size_t kept = 0;
        for (std::size_t i = 0; siblings_[i] != nullptr; ++i) {
            // The image itself stays in the list even when its own name fits the pattern, as
            // "scene.wld" opened as an image would.
            if (zvIsGdalWorldFileName(name, siblings_[i]) && name != siblings_[i]) {
                CPLFree(siblings_[i]);
            } else {
                // Kept names move down over the freed ones, and the null behind the last one ends
                // the list, so CSLDestroy later frees each name once.
                siblings_[kept++] = siblings_[i];
            }
        }
        siblings_[kept] = nullptr;
        return ZVI_STS_Success;
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
}

void zvDropGdalPamGeoreferencing(GDALDatasetH dataset) {
    auto* pam = dynamic_cast<GDALPamDataset*>(GDALDataset::FromHandle(dataset));
    // Datasets without a PAM layer, or with nothing loaded in it, have nothing to drop.
    GDALDatasetPamInfo* info = pam != nullptr ? pam->GetPamInfo() : nullptr;
    if (info == nullptr) {
        return;
    }
    info->bHaveGeoTransform = FALSE;
    if (info->poSRS != nullptr) {
        info->poSRS->Release();
        // The pointer is cleared along with the reference, or the dataset would release it a
        // second time when it closes.
        info->poSRS = nullptr;
    }
    if (info->nGCPCount > 0) {
        GDALDeinitGCPs(info->nGCPCount, info->pasGCPList);
        CPLFree(info->pasGCPList);
        info->pasGCPList = nullptr;
        info->nGCPCount = 0;
    }
    if (info->poGCP_SRS != nullptr) {
        info->poGCP_SRS->Release();
        info->poGCP_SRS = nullptr;
    }
    // What the dataset holds no longer says what its PAM file says: saving
    // it (after statistics, say) would take the georeferencing out of it.
    pam->SetPamFlags(pam->GetPamFlags() | GPF_NOSAVE);
}

// The description is copied before it is replaced, because GDAL's pointer refers to the dataset's
// own text. "/data/a.png" becomes "/vsisubfile//data/a.png" for the time being.
ZVGdalNoSideFileLookup::ZVGdalNoSideFileLookup(GDALDatasetH dataset)
    : dataset_(dataset), description_(GDALGetDescription(dataset)) {
    // GDAL reads no side file of a name under /vsisubfile/
    // (GDALCanFileAcceptSidecarFile); the dataset's own files stay open.
    GDALSetDescription(dataset_, ("/vsisubfile/" + description_).c_str());
}

// The dataset must still be open at this point, so this object has to go before the dataset is
// closed.
ZVGdalNoSideFileLookup::~ZVGdalNoSideFileLookup() {
    GDALSetDescription(dataset_, description_.c_str());
}

} // namespace Zenvarlabs
