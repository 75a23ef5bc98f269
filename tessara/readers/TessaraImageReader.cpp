/*
 * Opens a file through a stage manager and sets one image stage in front of it, either the reader
 * of the only tile or a mosaic that draws its tiles from the manager. Both initialize functions
 * create and open the manager first and then meet in buildStage, which connects the stage,
 * collects levels and lock state from the tile records and applies a world file. Later queries go
 * to whichever stage was built, and give neutral answers while there is none.
 */
#include "tessara/readers/TessaraImageReader.h"

#include "core/ZVIGeoCoord.h"
#include "filters/mosaic/ZVIMosaicFilter.h"
#include "support/ZVStatusData.h"
#include "tessara/readers/TG2ImageReader.h"
#include "tessara/readers/TG3SingleImageReader.h"
#include "tessara/readers/TG4SingleImageReader.h"
#include "tessara/readers/TessaraImageStageManager.h"
#include "tessara/readers/TessaraSingleImageReaderBase.h"

#include <algorithm>
#include <new>

namespace Zenvarlabs {

namespace {

constexpr int32_t kNoDataMergeMode = 1;

} // namespace

TessaraImageReader* TessaraImageReader::create() {
    return new (std::nothrow) TessaraImageReader();
}

// The order matters: the filter lets go of its source stage first, then the stages go, and the
// manager goes last because the mosaic and the tile reader were both initialized with a pointer to
// it.
TessaraImageReader::~TessaraImageReader() {
    releasePreviousStage();
    mosaic_.reset();
    single_.reset();
    manager_.reset();
}

int32_t TessaraImageReader::initialize(const ZVFileSpec& file, ZVISideFileUse sideFiles,
                                       int32_t memoryUsage, int32_t streamUsage) {
    manager_.reset(TessaraImageStageManager::create());
    if (!manager_) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (int32_t status = manager_->initialize(file, memoryUsage, streamUsage); status != 0) {
        return status;
    }
    // The world file stream lives only until this function returns. buildStage reads it at once,
    // and a null pointer simply skips that step.
    const std::unique_ptr<ZVIOStreamInf> worldFile =
        zvOpenWorldFileStream(file, sideFiles.worldFile);
    return buildStage(worldFile.get(), true);
}

int32_t TessaraImageReader::initializeFromStream(ZVIOStreamInf* stream, ZVIOStreamInf* worldFile,
                                                 int32_t memoryUsage, int32_t streamUsage) {
    manager_.reset(TessaraImageStageManager::create());
    if (!manager_) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (int32_t status = manager_->initializeFromStream(stream, memoryUsage, streamUsage);
        status != 0) {
        return status;
    }
    return buildStage(worldFile, true);
}

// Needs an initialized manager. A stage is stored in its owning member as soon as it exists, so an
// error return further down does not leak it.
int32_t TessaraImageReader::buildStage(ZVIOStreamInf* worldFile, bool closeTiles) {
    // The eight header bytes are put together again instead of being read from the file: four
    // signature bytes, then major, minor, micro and the version letter, which the manager kept
    // from bytes 4 to 7.
    uint8_t header[TessaraFileHeader::kSize] = {'t', 's', 'r', 'a'};
    char letter = 0;
    if (int32_t status = manager_->getFileVersion(&header[4], &header[5], &header[6], &letter);
        status != 0) {
        return status;
    }
    header[7] = static_cast<uint8_t>(letter);
    // The usages after the manager's memory vote.
    if (int32_t status = TessaraImageReaderInterface::init(manager_->getMemoryUsage(),
                                                           manager_->getStreamUsage(), header);
        status != 0) {
        return status;
    }

    ZVIImageStage* stage = nullptr;
    // The composite image is not part of this count, so a file with one tile and a composite takes
    // the single-tile path. A count of 0 also comes here and fails in createTileReader, whose
    // index check refuses tile 0.
    if (manager_->getNumImages() < 2) {
        TessaraSingleImageReaderBase* reader = nullptr;
        if (int32_t status = manager_->createTileReader(0, &reader); status != 0) {
            return status;
        }
        single_.reset(reader);
        stage = reader;
    } else {
        mosaic_.reset(ZVIMosaicFilter::create());
        if (!mosaic_) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        // Tiles may stay open only when the caller does not ask for closing and the manager also
        // runs in full cached mode.
        mosaic_->setCloseTilesWhenDone(closeTiles ||
                                       manager_->getMemoryUsage() !=
                                           TessaraImageStageManager::kMemoryFullCached);
        mosaic_->setCenteredResampling(false);
        if (int32_t status = mosaic_->initialize(manager_.get(), nullptr, true, true, 0);
            status != 0) {
            return status;
        }
        mosaic_->setNoDataMergeMode(kNoDataMergeMode, ZVIMosaicFilter::kDefaultNoDataTolerance);
        stage = mosaic_.get();
    }
    if (int32_t status = ZVIImageFilter::init(stage); status != 0) {
        return status;
    }
    if (int32_t status = stage->setStripHeight(kStripHeight); status != 0) {
        return status;
    }

    // The records were filled when the tiles' readers were made.
    levels_ = 0;
    locked_ = false;
    for (uint32_t i = 0; i < manager_->getNumImages(); ++i) {
        // The file reports the largest level count of its tiles and is locked as soon as one tile
        // is. Tiles with 3, 5 and 4 levels give 5.
        if (const TessaraTileRecord* record = manager_->getTileRecord(i); record != nullptr) {
            levels_ = std::max(levels_, record->levels);
            locked_ = locked_ || record->locked;
        }
    }

    // A world file is used only when the stage already has coordinates to start from. Parsing
    // works on a copy, which replaces the stage's coordinates only after it succeeded.
    if (worldFile != nullptr && stage->getGeoCoord() != nullptr) {
        try {
            ZVIGeoCoord geoCoord(*stage->getGeoCoord());
            // A world file that cannot be parsed leaves the coordinates alone.
            if (geoCoord.readWorldFileFromStream(worldFile) == 0) {
                return stage->setGeoCoord(geoCoord);
            }
        } catch (const ZVUtilException& exception) {
            return zvReportStatus(exception.getCode());
        }
    }
    return 0;
}

// Gives 0, the value that tileKindOf uses for an unknown kind, when nothing is open or a mosaic is
// in use. The typed getters below then return null.
int32_t TessaraImageReader::singleTileKind() const {
    if (!single_ || !manager_) {
        return 0;
    }
    const TessaraTileRecord* record = manager_->getTileRecord(0);
    return record != nullptr ? record->kind : 0;
}

TG2ImageReader* TessaraImageReader::getSingleTG2Reader() const {
    return singleTileKind() == kTessaraTileTG2 ? dynamic_cast<TG2ImageReader*>(single_.get())
                                               : nullptr;
}

// The kind has to be checked as well as the cast: the TG4 reader derives from the TG3 reader, so
// the cast alone would also succeed for a TG4 tile.
TG3SingleImageReader* TessaraImageReader::getSingleTG3Reader() const {
    return singleTileKind() == kTessaraTileTG3 ? dynamic_cast<TG3SingleImageReader*>(single_.get())
                                               : nullptr;
}

TG4SingleImageReader* TessaraImageReader::getSingleTG4Reader() const {
    return singleTileKind() == kTessaraTileTG4 ? dynamic_cast<TG4SingleImageReader*>(single_.get())
                                               : nullptr;
}

// Null until buildStage has stored a stage, which the callers below have to allow for.
const ZVIImageStage* TessaraImageReader::currentStage() const {
    if (single_) {
        return single_.get();
    }
    return mosaic_.get();
}

ZVIModificationFlags TessaraImageReader::getModifications(const ZVIScene& scene) const {
    const ZVIImageStage* stage = currentStage();
    return stage != nullptr ? stage->getModifications(scene) : 0;
}

int64_t TessaraImageReader::getSceneSizeKB(const ZVIScene& scene) const {
    const ZVIImageStage* stage = currentStage();
    return stage != nullptr ? stage->getSceneSizeKB(scene) : 0;
}

// The manager is told for the sake of readers it makes later, and the existing single reader
// directly, because it took its count when it was created.
void TessaraImageReader::setNumThreads(int32_t count) {
    if (manager_) {
        manager_->setNumThreads(count);
    }
    if (single_) {
        single_->setNumThreads(count);
    }
}

// The single reader's own answer comes first, then the manager's; -1 means that nothing has been
// opened.
int32_t TessaraImageReader::getNumThreads() const {
    if (single_) {
        return single_->getNumThreads();
    }
    return manager_ ? manager_->getNumThreads() : -1;
}

} // namespace Zenvarlabs
