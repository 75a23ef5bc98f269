/*
 * Opens image files as stages by running an opener function picked from a table indexed by format
 * kind, and makes stage managers for files asked for as containers. createImageReader is the core:
 * it checks the kind, runs the opener and hands out what it made. openImageWithGeoreferencing adds
 * the caller's pixels and the .aux.xml georeferencing to that result, and the wrapper manager
 * calls createImageReader anew for each stage requested. The opener table and the list-mosaic
 * opener are process-wide and changed without a lock, so openers have to be registered before
 * other threads start opening images.
 */
#include "opening/ZVIImageCreator.h"

#include "core/ZVIImageStage.h"
#include "core/ZVIPixel.h"
#include "filters/orientation/ZVIApplyOrientationFilter.h"
#include "formats/bbb/ZVIBBBImageReader.h"
#include "formats/gdal/GDALImageReader.h"
#include "formats/jpeg/JpegImageReader.h"
#include "formats/legacy/DOQImage.h"
#include "formats/legacy/LANImage.h"
#include "formats/legacy/SunRastImage.h"
#include "formats/shape/ShapeImageReader.h"
#include "formats/tiff/TIFFXImageReader.h"
#include "geo/ZVAuxFiles.h"
#include "geo/ZVGdalEnvironment.h"
#include "j2k/Jpeg2000ReaderManager.h"
#include "j2k/Jpeg2000ReaderSource.h"
#include "nitf/NITFReaderManager.h"
#include "opening/ImageFormatKind.h"
#include "support/ZVStatusData.h"
#include "tessara/readers/TessaraImageReader.h"
#include "tessara/readers/TessaraImageStageManager.h"

#include <array>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <utility>

namespace Zenvarlabs {

namespace {

// How the tools' Tessara readers use memory and the file stream; a stage
// manager of a Tessara file leaves the memory usage to its own vote.
constexpr int32_t kTessaraMemoryUsage = 2;
constexpr int32_t kTessaraStreamUsage = 3;
constexpr int32_t kTessaraManagerMemoryUsage = TessaraImageStageManager::kMemoryDefault;

// TIFF and GeoTIFF, upright whatever their Orientation tag says.
[[nodiscard]] ZVStatus openTiff(const ZVFileSpec& file, int32_t, ZVISideFileUse sideFiles,
                                ZVIImageStage** stage, ZVIImageStageManager**) {
    // The reader goes into *stage before it is initialized, so when a later step fails,
    // createImageReader's reference still owns and releases it. An opener must therefore not
    // release it on an error path; the openers below follow the same rule.
    TIFFXImageReader* reader = TIFFXImageReader::create();
    if (reader == nullptr) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    *stage = reader;
    // The orientation is asked for only once initialize has succeeded. The stage is then passed by
    // address, so the filter can put another stage in the reader's place; after that call *stage
    // counts, not reader.
    if (ZVStatus status = reader->initialize(file, sideFiles); status != ZVI_STS_Success) {
        return status;
    }
    // Files stored turned or mirrored are delivered upright.
    return zvApplyOrientation(stage, reader->getOrientation());
}

// JPEG files.
[[nodiscard]] ZVStatus openJpeg(const ZVFileSpec& file, int32_t, ZVISideFileUse sideFiles,
                                ZVIImageStage** stage, ZVIImageStageManager**) {
    JpegImageReader* reader = JpegImageReader::create();
    if (reader == nullptr) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    *stage = reader;
    // Unlike in openTiff, no orientation value is passed on: the Exif step gets nothing but the
    // stage, so it has to follow a successful initialize.
    if (ZVStatus status = reader->initialize(file, sideFiles); status != ZVI_STS_Success) {
        return status;
    }
    // Upright as the Exif orientation asks.
    return zvApplyExifOrientation(stage);
}

// Readers opened from the file alone: BBB (raw data beside its header file),
// Sun raster and LAN files through the legacy image adapter.
template <typename Reader>
[[nodiscard]] ZVStatus openFile(const ZVFileSpec& file, int32_t, ZVISideFileUse sideFiles,
                                ZVIImageStage** stage, ZVIImageStageManager**) {
    // Reader needs a static create() that gives null on failure, an initialize(file, sideFiles)
    // and a conversion to ZVIImageStage. Each instance then has the signature the opener table
    // expects.
    Reader* reader = Reader::create();
    if (reader == nullptr) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    *stage = reader;
    return reader->initialize(file, sideFiles);
}

// USGS DOQ: cropped to the quadrangle's data area, or the whole raster.
[[nodiscard]] ZVStatus openDoq(const ZVFileSpec& file, int32_t kind, ZVISideFileUse sideFiles,
                               ZVIImageStage** stage, ZVIImageStageManager**) {
    DOQImageReader* reader = DOQImageReader::create();
    if (reader == nullptr) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    *stage = reader;
    // The one opener here that looks at its kind: DOQ passes true and DOQNC false, so the two
    // kinds share a reader and differ in the cropping alone.
    return reader->initialize(file, kind == ZVI_FORMAT_DOQ, sideFiles);
}

// Tessara files of every generation (single and tiled).
[[nodiscard]] ZVStatus openTessara(const ZVFileSpec& file, int32_t, ZVISideFileUse sideFiles,
                                   ZVIImageStage** stage, ZVIImageStageManager**) {
    TessaraImageReader* reader = TessaraImageReader::create();
    if (reader == nullptr) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    *stage = reader;
    return reader->initialize(file, sideFiles, kTessaraMemoryUsage, kTessaraStreamUsage);
}

// The GDAL-backed kinds: the reader of the kind, palettes expanded. ECW
// answers that the format is not available in this build.
template <typename Reader>
[[nodiscard]] ZVStatus openGdalBacked(const ZVFileSpec& file, int32_t, ZVISideFileUse sideFiles,
                                      ZVIImageStage** stage, ZVIImageStageManager**) {
    // Relies on createImageReader having checked the file name first; an opener called directly
    // from the table skips that check.
    Reader* reader = Reader::create();
    if (reader == nullptr) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    *stage = reader;
    return reader->initialize(file, sideFiles, true);
}

// Vector files (Shapefile, MapInfo TAB, GML, KML) drawn as images.
[[nodiscard]] ZVStatus openShapes(const ZVFileSpec& file, int32_t, ZVISideFileUse sideFiles,
                                  ZVIImageStage** stage, ZVIImageStageManager**) {
    ShapeImageReader* reader = ShapeImageReader::create();
    if (reader == nullptr) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    *stage = reader;
    return reader->initialize(file, sideFiles);
}

// NITF: the image segment ZV_NITF_IMAGENUM names (1-based, 1 when unset)
// of a manager that stays with the stage.
[[nodiscard]] ZVStatus openNitf(const ZVFileSpec& file, int32_t, ZVISideFileUse sideFiles,
                                ZVIImageStage** stage, ZVIImageStageManager** manager) {
    // The stage comes out of this manager, so both are returned and the caller has to hold both.
    // Storing the manager before initialize leaves its release on failure to createImageReader.
    NITFReaderManager* nitf = NITFReaderManager::create();
    if (nitf == nullptr) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    *manager = nitf;
    if (ZVStatus status = nitf->initialize(file, sideFiles); status != ZVI_STS_Success) {
        return status;
    }
    const int32_t number = zvNitfImageNumberFromEnvironment();
    // The 1-based number becomes a 0-based index: 3 gives 2. Numbers below 1 are mapped to
    // UINT32_MAX before the subtraction, which would overflow for the smallest int32_t.
    return nitf->createImageStage(number < 1 ? UINT32_MAX : static_cast<uint32_t>(number - 1),
                                  stage);
}

// JPEG 2000 (JP2, JPX, bare codestream): the codestream ZV_NITF_IMAGENUM
// names (1-based, 1 when unset) of a manager that stays with the stage.
[[nodiscard]] ZVStatus openJpeg2000(const ZVFileSpec& file, int32_t, ZVISideFileUse sideFiles,
                                    ZVIImageStage** stage, ZVIImageStageManager** manager) {
    auto source = std::unique_ptr<Jpeg2000ReaderSource>(new (std::nothrow) Jpeg2000ReaderSource());
    Jpeg2000ReaderManager* jp2 = Jpeg2000ReaderManager::create();
    if (!source || jp2 == nullptr) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    *manager = jp2;
    // The source has to be opened while it is still held here, since the next step moves it into
    // the manager. On failure it is destroyed on return.
    if (ZVStatus status = source->initialize(file, sideFiles); status != ZVI_STS_Success) {
        return status;
    }
    // The manager owns the source from here on, and the local pointer is null afterwards.
    if (ZVStatus status = jp2->initialize(std::move(source)); status != ZVI_STS_Success) {
        return status;
    }
    const int32_t number = zvNitfImageNumberFromEnvironment();
    return jp2->createImageStage(number < 1 ? UINT32_MAX : static_cast<uint32_t>(number - 1),
                                 stage);
}

// The readers this build has, by kind. A kind without an opener answers
// 50814. ECW's reader reports that GDAL here has no ECW driver. Image indexes
// (ZVI_FORMAT_INDEX) and list files open through the mosaics layer above
// this one, which registers its openers (zvRegisterMosaicOpeners).
std::array<ZVIReaderOpener, kZVIFormatKindCount> builtInOpeners() {
    // The braces set each slot to null, and slots not filled below stay so: AUX, LAS, LAZ, BPF,
    // TXT, LIST, INDEX and NULL among them. A new format needs a line here and a case in
    // isReaderKind; with just one of the two, createImageReader still refuses it.
    std::array<ZVIReaderOpener, kZVIFormatKindCount> openers{};
    openers[ZVI_FORMAT_TIFF] = openTiff;
    openers[ZVI_FORMAT_JPEG] = openJpeg;
    openers[ZVI_FORMAT_TESSARA] = openTessara;
    openers[ZVI_FORMAT_BBB] = openFile<ZVIBBBImageReader>;
    openers[ZVI_FORMAT_RAST] = openFile<SunRastImageReader>;
    openers[ZVI_FORMAT_LAN] = openFile<LANImageReader>;
    openers[ZVI_FORMAT_DOQ] = openDoq;
    openers[ZVI_FORMAT_DOQNC] = openDoq;
    openers[ZVI_FORMAT_BMP] = openGdalBacked<BMPImageReader>;
    openers[ZVI_FORMAT_IMG] = openGdalBacked<IMGImageReader>;
    openers[ZVI_FORMAT_DTED] = openGdalBacked<DTEDImageReader>;
    openers[ZVI_FORMAT_ECW] = openGdalBacked<ECWImageReader>;
    openers[ZVI_FORMAT_PNG] = openGdalBacked<PNGImageReader>;
    openers[ZVI_FORMAT_CADRG] = openGdalBacked<CADRGImageReader>;
    openers[ZVI_FORMAT_PCIDSK] = openGdalBacked<PCIDSKImageReader>;
    openers[ZVI_FORMAT_DIMAP] = openGdalBacked<DimapImageReader>;
    openers[ZVI_FORMAT_SHAPEFILE] = openShapes;
    openers[ZVI_FORMAT_GML] = openShapes;
    openers[ZVI_FORMAT_NITF] = openNitf;
    openers[ZVI_FORMAT_JP2] = openJpeg2000;
    return openers;
}

// Null until setListMosaicOpener is called. Being a constant-initialized local static, it can be
// set while other files' static objects are still being constructed.
ZVIListMosaicOpener& listMosaicOpener() {
    static ZVIListMosaicOpener opener = nullptr;
    return opener;
}

// Built on first use, so an opener registered during static initialization finds the table filled
// and is not overwritten later. The language guards this first construction against concurrent
// calls, but not the writes that follow.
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

// These kinds bypass the opener table and go to the list-mosaic opener. ZVI_FORMAT_LIST is neither
// here nor in isReaderKind, so createImageReader refuses it.
bool isListMosaic(int32_t kind) {
    return kind == ZVI_FORMAT_AUX || kind == ZVI_FORMAT_TXT;
}

// Container kinds with a stage manager of their own.
bool hasOwnManager(int32_t kind) {
    return kind == ZVI_FORMAT_NITF || isListMosaic(kind) || kind == ZVI_FORMAT_TESSARA;
}

// The georeferencing of the image's .aux.xml side file replaces the stage's
// when the file exists.
[[nodiscard]] ZVStatus readAuxXmlGeoreferencing(ZVIImageStage* stage, const ZVFileSpec& file) {
    // Whether the side file was there is not passed on; the caller sees the status alone.
    bool found = false;
    return zvReadAuxXmlGeoCoord(stage, file, &found);
}

} // namespace

ZVISideFileUse zvSideFileUseOfOpenFlags(int32_t flags) {
    // The two bits are read independently, and other flag bits have no effect here.
    return {.worldFile = (flags & ZVI_OPEN_WORLD_FILE) != 0,
            .auxXml = (flags & ZVI_OPEN_AUX_XML) != 0};
}

// Decides which files have their name checked before opening. A new opener that hands its file to
// GDAL has to be listed here too, or its names go unchecked; the two vector kinds are listed
// although they use openShapes.
bool zvIsGdalBackedKind(int32_t kind) {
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

ZVStatus zvCheckPlainInputFile(const ZVFileSpec& file) {
    // An empty spec is checked as "" without asking it for a path.
    return zvCheckGdalInputName(file.isEmpty() ? "" : file.getPath());
}

ZVStatus createImageReader(const ZVFileSpec& file, int32_t kind, ZVISideFileUse sideFiles,
                           ZVIImageStage** stage, ZVIImageStageManager** manager) {
    // Both outputs are required even for kinds that have no manager; *manager is then null on
    // success. Both are cleared before any other check, so a refused kind or a failed open leaves
    // them null.
    if (stage == nullptr || manager == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    *stage = nullptr;
    *manager = nullptr;
    // This also guards the table index below: the accepted kinds all lie within 0 .. 28, so a
    // negative kind or 29 stops here.
    if (!isReaderKind(kind)) {
        return zvReportStatus(ZVI_STS_SdkApps_BadImageFormat);
    }
    // GDAL also takes names that stand for something other than a file on disk, so the check has
    // to come before the opener passes the name on.
    if (zvIsGdalBackedKind(kind)) {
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
    // The two references own whatever the opener stored, even if it failed halfway. On success
    // detach gives them up without a release, so the caller then has to release both.
    if (ZVStatus status = opener(file, kind, sideFiles, made.outParam(), madeManager.outParam());
        status != ZVI_STS_Success) {
        return status;
    }
    *stage = made.detach();
    *manager = madeManager.detach();
    return ZVI_STS_Success;
}

ZVStatus openImageWithGeoreferencing(ZVIImageStage** stage, ZVIImageStageManager** manager,
                                     const ZVFileSpec& file, int32_t kind, int32_t subKind,
                                     const ZVIPixel* background, const ZVIPixel* noData,
                                     int32_t flags, bool allowDifferentResolutions) {
    // subKind and allowDifferentResolutions matter to list mosaics only; for other kinds they are
    // ignored.
    if (stage == nullptr || manager == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    *stage = nullptr;
    *manager = nullptr;
    const ZVISideFileUse sideFiles = zvSideFileUseOfOpenFlags(flags);
    // List mosaics return from this branch, so the pixel and .aux.xml steps below do not run for
    // them. The list opener gets the pixels and the side-file choice as arguments instead, and
    // writes to the caller's outputs directly.
    if (isListMosaic(kind)) {
        // The list applies the pixels to its mosaic and images itself.
        if (listMosaicOpener() == nullptr) {
            return zvReportStatus(ZVI_STS_SdkApps_UnsupportedInputFormat);
        }
        return listMosaicOpener()(file, subKind, background, noData, sideFiles,
                                  allowDifferentResolutions, stage, manager);
    }
    // The stage is handed out only once every step succeeded.
    ZVIRef<ZVIImageStage> made;
    ZVIRef<ZVIImageStageManager> madeManager;
    if (ZVStatus status =
            createImageReader(file, kind, sideFiles, made.outParam(), madeManager.outParam());
        status != ZVI_STS_Success) {
        return status;
    }
    // A null pixel leaves the stage as the reader made it. An opener that reports success has to
    // have stored a stage, since it is used from here on without a null test.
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
    // Runs after the reader has been initialized, so that the side file can replace georeferencing
    // the reader found itself. A failure here releases the finished stage and its manager.
    if (sideFiles.auxXml) {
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
                                 int32_t kind, int32_t subKind, int32_t flags) {
    if (manager == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    *manager = nullptr;
    // Checked for every kind, because the wrapper at the end opens nothing yet: without this test
    // a missing file would show up only when the first stage is requested.
    if (file.isEmpty() || !file.exists()) {
        return zvReportStatus(ZVI_STS_Failure);
    }
    // flags has no effect for this kind, as the Tessara manager's initialize takes no side-file
    // choice.
    if (kind == ZVI_FORMAT_TESSARA) {
        TessaraImageStageManager* tessara = TessaraImageStageManager::create();
        if (tessara == nullptr) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        if (ZVStatus status =
                tessara->initialize(file, kTessaraManagerMemoryUsage, kTessaraStreamUsage);
            status != ZVI_STS_Success) {
            // The manager is held by a plain pointer until it is ready, so the error path has to
            // release it by hand.
            tessara->release();
            return status;
        }
        *manager = tessara;
        return ZVI_STS_Success;
    }
    // The null stage pointer asks for the manager alone, so a registered list opener has to accept
    // it. No pixels are set, and different resolutions are allowed. With no opener registered, the
    // kind falls through to the hasOwnManager test below.
    if (isListMosaic(kind) && listMosaicOpener() != nullptr) {
        return listMosaicOpener()(file, subKind, nullptr, nullptr, zvSideFileUseOfOpenFlags(flags),
                                  true, nullptr, manager);
    }
    if (kind == ZVI_FORMAT_NITF) {
        NITFReaderManager* nitf = NITFReaderManager::create();
        if (nitf == nullptr) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        // The file is opened here, so its errors are reported at once. In contrast to openNitf, no
        // image is chosen: the environment's image number is not read, and the caller picks an
        // index later.
        if (ZVStatus status = nitf->initialize(file, zvSideFileUseOfOpenFlags(flags));
            status != ZVI_STS_Success) {
            nitf->release();
            return status;
        }
        *manager = nitf;
        return ZVI_STS_Success;
    }
    if (kind == ZVI_FORMAT_JP2) {
        auto source =
            std::unique_ptr<Jpeg2000ReaderSource>(new (std::nothrow) Jpeg2000ReaderSource());
        // The reference releases the manager on each early return, which is why this branch has no
        // explicit release like the one for NITF.
        ZVIRef<Jpeg2000ReaderManager> jp2(Jpeg2000ReaderManager::create());
        if (!source || !jp2) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        if (ZVStatus status = source->initialize(file, zvSideFileUseOfOpenFlags(flags));
            status != ZVI_STS_Success) {
            return status;
        }
        if (ZVStatus status = jp2->initialize(std::move(source)); status != ZVI_STS_Success) {
            return status;
        }
        *manager = jp2.detach();
        return ZVI_STS_Success;
    }
    // Tessara and NITF have returned by now, so what this stops is AUX and TXT with no list opener
    // registered.
    if (hasOwnManager(kind)) {
        return zvReportStatus(ZVI_STS_SdkApps_UnsupportedInputFormat);
    }
    auto* wrapper = ZVIImageCreator::WrapperImageStageManager::create();
    if (wrapper == nullptr) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // The file is not read and the kind is not checked here. A kind without a reader, such as LAS,
    // still gets a manager, and its error comes from createImageStage.
    wrapper->setFile(file, kind, zvSideFileUseOfOpenFlags(flags));
    wrapper->setNumImages(1);
    *manager = wrapper;
    return ZVI_STS_Success;
}

// --- ZVIImageCreator ---

ZVIReaderOpener ZVIImageCreator::setReaderOpener(int32_t kind, ZVIReaderOpener opener) {
    if (kind < 0 || kind >= kZVIFormatKindCount) {
        return nullptr;
    }
    // The old opener is returned so that a caller can wrap it or put it back. A null opener
    // empties the slot, and the kind becomes unsupported. An opener stored for a kind outside
    // isReaderKind, such as LAS, is not called by createImageReader.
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

ZVIListMosaicOpener ZVIImageCreator::setListMosaicOpener(ZVIListMosaicOpener opener) {
    // Stores the new opener and returns the old one, null if there was none. Setting null makes
    // AUX and TXT unsupported again.
    return std::exchange(listMosaicOpener(), opener);
}

ZVIImageCreator::WrapperImageStageManager::WrapperImageStageManager() = default;

ZVIImageCreator::WrapperImageStageManager::~WrapperImageStageManager() = default;

ZVIImageCreator::WrapperImageStageManager* ZVIImageCreator::WrapperImageStageManager::create() {
    return new (std::nothrow) WrapperImageStageManager();
}

// Has to run before createImageStage, which opens the file from these three values.
void ZVIImageCreator::WrapperImageStageManager::setFile(const ZVFileSpec& file, int32_t kind,
                                                        ZVISideFileUse sideFiles) {
    file_ = file;
    kind_ = kind;
    sideFiles_ = sideFiles;
}

// The index is ignored because the wrapper stands for a single image. Each call opens the file
// again and gives a separate stage.
ZVStatus ZVIImageCreator::WrapperImageStageManager::createImageStage(uint32_t /*index*/,
                                                                     ZVIImageStage** stage) {
    if (stage == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    *stage = nullptr;
    ZVIRef<ZVIImageStage> made;
    ZVIRef<ZVIImageStageManager> manager;
    if (ZVStatus status =
            createImageReader(file_, kind_, sideFiles_, made.outParam(), manager.outParam());
        status != ZVI_STS_Success) {
        return status;
    }
    // There is no output for a manager here, so the wrapper keeps it for the stage's sake, adding
    // one per call. The built-in openers that make a manager, NITF and JPEG 2000, have branches of
    // their own in createImageStageManager, so this mainly serves registered openers.
    if (manager) {
        try {
            // Growing the list can throw. The exception is turned into a status, and the local
            // references release the stage and its manager on return.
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
    // The secondary file is the image file itself, with the same null check and the index ignored
    // as before.
    return copyImageFileSpec(index, spec);
}

} // namespace Zenvarlabs
