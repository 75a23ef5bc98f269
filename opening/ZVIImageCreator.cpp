#include "opening/ZVIImageCreator.h"

#include "core/ZVIImageStage.h"
#include "core/ZVIPixel.h"
#include "filters/orientation/ZVIApplyOrientationFilter.h"
#include "formats/jpeg/JpegImageReader.h"
#include "formats/tiff/TIFFXImageReader.h"
#include "metadata/geo/ZVAuxFiles.h"
#include "opening/ImageFormatKind.h"
#include "support/ZVStatusData.h"
#include "tessara/readers/TessaraImageReader.h"
#include "tessara/readers/TessaraImageStageManager.h"

#include <array>
#include <cstring>
#include <new>
#include <sys/stat.h>

namespace Zenvarlabs {

namespace {

// How the tools' Tessara readers use memory and the file stream; a stage
// manager of a Tessara file leaves the memory usage to its own vote.
constexpr int32_t kTessaraMemoryUsage = 2;
constexpr int32_t kTessaraStreamUsage = 3;
constexpr int32_t kTessaraManagerMemoryUsage = TessaraImageStageManager::kMemoryDefault;

// TIFF and GeoTIFF, upright whatever their Orientation tag says.
ZVStatus openTiff(const ZVFileSpec& file, int32_t, bool useWorldFile, ZVIImageStage** stage,
                  ZVIImageStageManager**) {
    TIFFXImageReader* reader = TIFFXImageReader::create();
    if (reader == nullptr) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    *stage = reader;
    if (ZVStatus status = reader->initialize(file, useWorldFile); status != ZVI_STS_Success) {
        return status;
    }
    // Files stored turned or mirrored are delivered upright.
    return zvApplyOrientation(stage, reader->getOrientation());
}

// JPEG files.
ZVStatus openJpeg(const ZVFileSpec& file, int32_t, bool useWorldFile, ZVIImageStage** stage,
                  ZVIImageStageManager**) {
    JpegImageReader* reader = JpegImageReader::create();
    if (reader == nullptr) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    *stage = reader;
    if (ZVStatus status = reader->initialize(file, useWorldFile); status != ZVI_STS_Success) {
        return status;
    }
    // Upright as the Exif orientation asks.
    return zvApplyExifOrientation(stage);
}

// Tessara files of every generation (single and tiled).
ZVStatus openTessara(const ZVFileSpec& file, int32_t, bool useWorldFile, ZVIImageStage** stage,
                     ZVIImageStageManager**) {
    TessaraImageReader* reader = TessaraImageReader::create();
    if (reader == nullptr) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    *stage = reader;
    return reader->initialize(file, useWorldFile, kTessaraMemoryUsage, kTessaraStreamUsage);
}

// The readers this build has, by kind. A kind without an opener answers
// 50814 until its reader is wired here, one line per kind:
//   ZVI_FORMAT_NITF       NITFReaderManager, image ZV_NITF_IMAGENUM
//   ZVI_FORMAT_JP2        Jpeg2000ReaderManager over its stream source
//   ZVI_FORMAT_INDEX      PersistentImageStageManager and its mosaic
//   ZVI_FORMAT_RAST, DOQ, DOQNC, BBB, LAN, the GDAL-backed kinds and the
//   shape kinds: their readers' initialize (file, world flag)
// ECW stays without a reader: GDAL here has no ECW driver.
std::array<ZVIReaderOpener, kZVIFormatKindCount> builtInOpeners() {
    std::array<ZVIReaderOpener, kZVIFormatKindCount> openers{};
    openers[ZVI_FORMAT_TIFF] = openTiff;
    openers[ZVI_FORMAT_JPEG] = openJpeg;
    openers[ZVI_FORMAT_TESSARA] = openTessara;
    return openers;
}

std::array<ZVIReaderOpener, kZVIFormatKindCount>& readerOpeners() {
    static std::array<ZVIReaderOpener, kZVIFormatKindCount> openers = builtInOpeners();
    return openers;
}

// Kinds these tools read through a reader of their own; list files, point
// clouds and the null output are not among them.
bool isReaderKind(int32_t kind) {
    switch (kind) {
    case ZVI_FORMAT_TIFF:
    case ZVI_FORMAT_JPEG:
    case ZVI_FORMAT_RAST:
    case ZVI_FORMAT_NITF:
    case ZVI_FORMAT_DOQ:
    case ZVI_FORMAT_DOQNC:
    case ZVI_FORMAT_BBB:
    case ZVI_FORMAT_LAN:
    case ZVI_FORMAT_BMP:
    case ZVI_FORMAT_IMG:
    case ZVI_FORMAT_JP2:
    case ZVI_FORMAT_DTED:
    case ZVI_FORMAT_ECW:
    case ZVI_FORMAT_PNG:
    case ZVI_FORMAT_CADRG:
    case ZVI_FORMAT_PCIDSK:
    case ZVI_FORMAT_DIMAP:
    case ZVI_FORMAT_TESSARA:
    case ZVI_FORMAT_INDEX:
    case ZVI_FORMAT_SHAPEFILE:
    case ZVI_FORMAT_GML:
        return true;
    default:
        return false;
    }
}

// Kinds whose readers hand the file name to GDAL or OGR.
bool isGdalBacked(int32_t kind) {
    switch (kind) {
    case ZVI_FORMAT_BMP:
    case ZVI_FORMAT_IMG:
    case ZVI_FORMAT_DTED:
    case ZVI_FORMAT_ECW:
    case ZVI_FORMAT_PNG:
    case ZVI_FORMAT_CADRG:
    case ZVI_FORMAT_PCIDSK:
    case ZVI_FORMAT_DIMAP:
    case ZVI_FORMAT_SHAPEFILE:
    case ZVI_FORMAT_GML:
        return true;
    default:
        return false;
    }
}

bool isListMosaic(int32_t kind) {
    return kind == ZVI_FORMAT_AUX || kind == ZVI_FORMAT_TXT;
}

// Container kinds with a stage manager of their own.
bool hasOwnManager(int32_t kind) {
    return kind == ZVI_FORMAT_NITF || kind == ZVI_FORMAT_JP2 || isListMosaic(kind) ||
           kind == ZVI_FORMAT_TESSARA;
}

ZVStatus refuseName(const ZVFileSpec& file) {
    zvStatusDataReset(ZVI_STS_SdkApps_GdalCannotOpen);
    zvStatusDataAddString(file.getPath());
    zvStatusDataEnd();
    return ZVI_STS_SdkApps_GdalCannotOpen;
}

// The georeferencing of the image's .aux.xml side file replaces the stage's
// when the file exists.
ZVStatus readAuxXmlGeoreferencing(ZVIImageStage* stage, const ZVFileSpec& file) {
    bool found = false;
    return zvReadAuxXmlGeoCoord(stage, file, &found);
}

} // namespace

ZVStatus zvCheckPlainInputFile(const ZVFileSpec& file) {
    const char* path = file.getPath();
    if (file.isEmpty()) {
        return refuseName(file);
    }
    if (std::strncmp(path, "/vsi", 4) == 0 || std::strstr(path, "://") != nullptr) {
        return refuseName(file);
    }
    // "DRIVER:..." names: a colon in the first path component.
    const char* slash = std::strchr(path, '/');
    const char* colon = std::strchr(path, ':');
    if (colon != nullptr && (slash == nullptr || colon < slash)) {
        return refuseName(file);
    }
    struct stat info {};
    if (::stat(path, &info) != 0 || !S_ISREG(info.st_mode)) {
        return refuseName(file);
    }
    return ZVI_STS_Success;
}

ZVStatus createImageReader(const ZVFileSpec& file, int32_t kind, bool useWorldFile,
                           ZVIImageStage** stage, ZVIImageStageManager** manager) {
    if (stage == nullptr || manager == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    *stage = nullptr;
    *manager = nullptr;
    if (!isReaderKind(kind)) {
        return zvReportStatus(ZVI_STS_SdkApps_BadImageFormat);
    }
    if (isGdalBacked(kind)) {
        if (ZVStatus status = zvCheckPlainInputFile(file); status != ZVI_STS_Success) {
            return status;
        }
    }
    const ZVIReaderOpener opener = readerOpeners()[kind];
    if (opener == nullptr) {
        return zvReportStatus(ZVI_STS_SdkApps_UnsupportedInputFormat);
    }
    // What a failing opener made is released here, not handed out.
    ZVIRef<ZVIImageStage> made;
    ZVIRef<ZVIImageStageManager> madeManager;
    if (ZVStatus status = opener(file, kind, useWorldFile, made.outParam(), madeManager.outParam());
        status != ZVI_STS_Success) {
        return status;
    }
    *stage = made.detach();
    *manager = madeManager.detach();
    return ZVI_STS_Success;
}

ZVStatus openImageWithGeoreferencing(ZVIImageStage** stage, ZVIImageStageManager** manager,
                                     const ZVFileSpec& file, int32_t kind, int32_t /*subKind*/,
                                     const ZVIPixel* background, const ZVIPixel* noData,
                                     int32_t flags, bool /*allowDifferentResolutions*/) {
    if (stage == nullptr || manager == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    *stage = nullptr;
    *manager = nullptr;
    const bool useWorldFile = (flags & ZVI_OPEN_WORLD_FILE) != 0;
    if (isListMosaic(kind)) {
        // The list-file mosaic reader (its images of the sub-kind, the
        // background and no-data pixels, the resolution rule and the world
        // flag) plugs in here.
        return zvReportStatus(ZVI_STS_SdkApps_UnsupportedInputFormat);
    }
    // The stage is handed out only once every step succeeded.
    ZVIRef<ZVIImageStage> made;
    ZVIRef<ZVIImageStageManager> madeManager;
    if (ZVStatus status =
            createImageReader(file, kind, useWorldFile, made.outParam(), madeManager.outParam());
        status != ZVI_STS_Success) {
        return status;
    }
    if (background != nullptr) {
        if (ZVStatus status = made->setBackgroundPixel(background); status != ZVI_STS_Success) {
            return status;
        }
    }
    if (noData != nullptr) {
        if (ZVStatus status = made->setNoDataPixel(noData); status != ZVI_STS_Success) {
            return status;
        }
    }
    if ((flags & ZVI_OPEN_AUX_XML) != 0) {
        if (ZVStatus status = readAuxXmlGeoreferencing(made.get(), file);
            status != ZVI_STS_Success) {
            return status;
        }
    }
    *stage = made.detach();
    *manager = madeManager.detach();
    return ZVI_STS_Success;
}

ZVStatus createImageStageManager(ZVIImageStageManager** manager, const ZVFileSpec& file,
                                 int32_t kind, int32_t /*subKind*/, int32_t flags) {
    if (manager == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    *manager = nullptr;
    if (file.isEmpty() || !file.exists()) {
        return zvReportStatus(ZVI_STS_Failure);
    }
    if (kind == ZVI_FORMAT_TESSARA) {
        TessaraImageStageManager* tessara = TessaraImageStageManager::create();
        if (tessara == nullptr) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        if (ZVStatus status =
                tessara->initialize(file, kTessaraManagerMemoryUsage, kTessaraStreamUsage);
            status != ZVI_STS_Success) {
            tessara->release();
            return status;
        }
        *manager = tessara;
        return ZVI_STS_Success;
    }
    if (hasOwnManager(kind)) {
        // The NITF, JPEG 2000 and list-file managers plug in here.
        return zvReportStatus(ZVI_STS_SdkApps_UnsupportedInputFormat);
    }
    auto* wrapper = ZVIImageCreator::WrapperImageStageManager::create();
    if (wrapper == nullptr) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    wrapper->setFile(file, kind, (flags & ZVI_OPEN_WORLD_FILE) != 0);
    wrapper->setNumImages(1);
    *manager = wrapper;
    return ZVI_STS_Success;
}

// --- ZVIImageCreator ---

ZVIReaderOpener ZVIImageCreator::setReaderOpener(int32_t kind, ZVIReaderOpener opener) {
    if (kind < 0 || kind >= kZVIFormatKindCount) {
        return nullptr;
    }
    ZVIReaderOpener previous = readerOpeners()[kind];
    readerOpeners()[kind] = opener;
    return previous;
}

ZVIReaderOpener ZVIImageCreator::getReaderOpener(int32_t kind) {
    if (kind < 0 || kind >= kZVIFormatKindCount) {
        return nullptr;
    }
    return readerOpeners()[kind];
}

ZVIImageCreator::WrapperImageStageManager::WrapperImageStageManager() = default;

ZVIImageCreator::WrapperImageStageManager::~WrapperImageStageManager() = default;

ZVIImageCreator::WrapperImageStageManager* ZVIImageCreator::WrapperImageStageManager::create() {
    return new (std::nothrow) WrapperImageStageManager();
}

void ZVIImageCreator::WrapperImageStageManager::setFile(const ZVFileSpec& file, int32_t kind,
                                                        bool useWorldFile) {
    file_ = file;
    kind_ = kind;
    useWorldFile_ = useWorldFile;
}

ZVStatus ZVIImageCreator::WrapperImageStageManager::createImageStage(uint32_t /*index*/,
                                                                     ZVIImageStage** stage) {
    if (stage == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    *stage = nullptr;
    ZVIRef<ZVIImageStage> made;
    ZVIRef<ZVIImageStageManager> manager;
    if (ZVStatus status =
            createImageReader(file_, kind_, useWorldFile_, made.outParam(), manager.outParam());
        status != ZVI_STS_Success) {
        return status;
    }
    if (manager) {
        try {
            stageManagers_.push_back(std::move(manager));
        } catch (const std::bad_alloc&) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
    }
    *stage = made.detach();
    return ZVI_STS_Success;
}

ZVStatus ZVIImageCreator::WrapperImageStageManager::copyImageFileSpec(uint32_t /*index*/,
                                                                      ZVFileSpec* spec) {
    if (spec == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    *spec = file_;
    return ZVI_STS_Success;
}

ZVStatus ZVIImageCreator::WrapperImageStageManager::copyImageSecondaryFileSpec(uint32_t index,
                                                                               ZVFileSpec* spec) {
    return copyImageFileSpec(index, spec);
}

} // namespace Zenvarlabs
