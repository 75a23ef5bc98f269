/*
 * Opens a Tessara file, lists its images in a tile table and makes a reader for each on request. A
 * plain TG2 file has no container and gets a table of one record; for other generations the
 * container is opened and each of its images becomes a record, with the composite kept apart. A
 * default memory setting may then be lowered according to the estimated size. Readers are made
 * through createReaderFor, which writes lock state, levels and block data back into the record, so
 * those fields count only once the tile's reader exists.
 */
#include "tessara/readers/TessaraImageStageManager.h"

#include "core/ZVIRef.h"
#include "support/ZVIOFileStream.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"
#include "tessara/container/TG3FileSimpleContainer.h"
#include "tessara/planestore/TG3PlaneSource.h"
#include "tessara/readers/TG2ImageReader.h"
#include "tessara/readers/TG3SingleImageReader.h"
#include "tessara/readers/TG4SingleImageReader.h"

#include <new>

namespace Zenvarlabs {

namespace {

constexpr uint32_t kNoTile = 0xFFFFFFFFu;

// 0 stands for a kind that no reader handles; buildTileTable turns it into an error and refuses
// the whole file.
[[nodiscard]] int32_t tileKindOf(int32_t descriptorKind) {
    switch (descriptorKind) {
    case kTG3ImageKindTG3:
        return kTessaraTileTG3;
    case kTG3ImageKindEmbeddedTG2:
        return kTessaraTileTG2;
    case kTG3ImageKindTG4:
        return kTessaraTileTG4;
    default:
        return 0;
    }
}

// The header read at the start of the stream, which is left at its start.
[[nodiscard]] int32_t readHeader(ZVIOStreamInf& stream, uint8_t* bytes) {
    // The caller may hand over a stream at any position, so the read does not rely on where it
    // stands.
    if (int32_t status = stream.seek(0, ZVIO_SEEK_START); status != 0) {
        return status;
    }
    const uint32_t got = stream.read(bytes, TessaraFileHeader::kSize);
    // A short read has two meanings: at the end of the stream the file is too small to hold a
    // header and counts as a wrong format, otherwise the stream's own error is reported.
    if (got < TessaraFileHeader::kSize) {
        if (stream.isEOF()) {
            return zvReportStatus(ZVI_STS_TessaraReaders_InvalidFileFormat);
        }
        return zvReportStatus(stream.getLastError());
    }
    return stream.seek(0, ZVIO_SEEK_START);
}

} // namespace

TessaraImageStageManager* TessaraImageStageManager::create() {
    return new (std::nothrow) TessaraImageStageManager();
}

// Records go first, then the container, and the stream last, because the container was built on a
// reference to it. ownedStream_ is empty when the caller supplied the stream.
TessaraImageStageManager::~TessaraImageStageManager() {
    tiles_.clear();
    composite_.reset();
    container_.reset();
    ownedStream_.reset();
}

int32_t TessaraImageStageManager::initialize(const ZVFileSpec& file, int32_t memoryUsage,
                                             int32_t streamUsage) {
    std::unique_ptr<ZVIOStreamInf> stream(zvOpenFileStream(file, "rb"));
    if (stream == nullptr) {
        zvStatusDataReset(ZVI_STS_TessaraReaders_CannotOpenFile);
        zvStatusDataAddFileSpec(file);
        zvStatusDataEnd();
        return ZVI_STS_TessaraReaders_CannotOpenFile;
    }
    // The stream stays in the local pointer until this succeeds. On failure the container is
    // dropped before the stream it refers to is destroyed, and stream_ is cleared so that it does
    // not point at a dead object.
    const int32_t status = initializeFromStream(stream.get(), memoryUsage, streamUsage);
    if (status != 0) {
        container_.reset();
        stream_ = nullptr;
        return status;
    }
    // Only ownership moves here. The stream object stays where it is, so stream_ and the
    // container's reference remain good.
    ownedStream_ = std::move(stream);
    return 0;
}

// Takes no ownership: the stream has to outlive the manager and the readers made from it. A closed
// stream is opened here. The header is judged before anything else is built, so a file of the
// wrong type fails early.
int32_t TessaraImageStageManager::initializeFromStream(ZVIOStreamInf* stream, int32_t memoryUsage,
                                                       int32_t streamUsage) {
    if (stream == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    if (!stream->isOpen()) {
        if (int32_t status = stream->open(); status != 0) {
            return status;
        }
    }
    uint8_t header[TessaraFileHeader::kSize] = {};
    if (int32_t status = readHeader(*stream, header); status != 0) {
        return status;
    }
    uint8_t generation = 0;
    bool isRaster = true;
    if (int32_t status = TessaraFileHeader::getGenerationFromHeader(header, &generation, &isRaster);
        status != 0) {
        return status;
    }
    // Bytes 4 to 7 hold major, minor, micro and letter, in the order in which getFileVersion hands
    // them out.
    std::copy(header + 4, header + 8, version_);
    if (!isRaster) {
        return zvReportStatus(ZVI_STS_TessaraReaders_LiDARFile);
    }
    stream_ = stream;
    size_t tileCount = 1;
    // Later steps recognise a plain TG2 file by its null container_, and such a file counts as a
    // single tile.
    if (generation != kTessaraGenerationTG2) {
        container_.reset(new (std::nothrow)
                             TG3FileSimpleContainer(*stream, streamUsage == kStreamKeepOpen));
        if (container_ == nullptr) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        if (int32_t status = container_->open(); status != 0) {
            container_.reset();
            return status;
        }
        // This count includes a composite image, which is harmless because it only sizes the
        // reservation; the real number of tiles is taken from the finished table.
        tileCount = container_->getImageList().size();
    }
    return buildTileTable(tileCount, memoryUsage, streamUsage);
}

// Tiles keep the order of the container's image list, and their place in tiles_ is the index that
// other calls use.
int32_t TessaraImageStageManager::buildTileTable(size_t tileCount, int32_t memoryUsage,
                                                 int32_t streamUsage) {
    memoryUsage_ = memoryUsage;
    streamUsage_ = streamUsage;
    hasTG2_ = hasTG3_ = hasTG4_ = false;
    tiles_.clear();
    composite_.reset();
    try {
        tiles_.reserve(tileCount);
        if (container_ == nullptr) {
            tiles_.push_back(TessaraTileRecord{0, kTessaraTileTG2});
            hasTG2_ = true;
        } else {
            for (const TG3ImageDesc& desc : container_->getImageList()) {
                const int32_t kind = tileKindOf(desc.kind);
                if (kind == 0) {
                    return zvReportStatus(ZVI_STS_TessaraReaders_UnknownTileFormat);
                }
                hasTG2_ = hasTG2_ || kind == kTessaraTileTG2;
                hasTG3_ = hasTG3_ || kind == kTessaraTileTG3;
                hasTG4_ = hasTG4_ || kind == kTessaraTileTG4;
                const TessaraTileRecord record{desc.imageId, kind};
                // The composite is stored outside tiles_ so that it has no tile index. With images
                // 1, 2 and 3 and composite id 3, the table holds two tiles, at indexes 0 and 1.
                // The generation flags above still take its kind into account.
                if (desc.imageId == container_->getCompositeImageId()) {
                    composite_ = std::make_unique<TessaraTileRecord>(record);
                } else {
                    tiles_.push_back(record);
                }
            }
        }
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    setNumImages(static_cast<uint32_t>(tiles_.size()));
    return finishInit();
}

// Lowers a default memory setting to partial when the estimates of all TG3 and TG4 images, the
// composite included, add up to more than kLargeFileBytes. A setting chosen by the caller is left
// alone, and a file without a container has nothing to estimate.
int32_t TessaraImageStageManager::finishInit() {
    if (container_ == nullptr) {
        return 0;
    }
    if (int32_t status = container_->openStream(); status != 0) {
        return status;
    }
    bool large = false;
    // Errors inside the loop are kept here and end the loop instead of returning, so that
    // closeStream() below is reached in each case.
    int32_t status = 0;
    if (memoryUsage_ == kMemoryDefault) {
        int64_t sum = 0;
        for (const TG3ImageDesc& desc : container_->getImageList()) {
            if (desc.kind == kTG3ImageKindEmbeddedTG2) {
                continue;
            }
            if (desc.kind != kTG3ImageKindTG3 && desc.kind != kTG3ImageKindTG4) {
                status = zvReportStatus(ZVI_STS_TessaraReaders_UnknownTileFormat);
                break;
            }
            uint64_t bytes = 0;
            status = zvTG3EstimateContainerMemoryUsage(*container_, desc.imageId, &bytes);
            if (status != 0) {
                break;
            }
            // Saturate rather than wrap on hostile estimates.
            const uint64_t room = static_cast<uint64_t>(INT64_MAX - sum);
            // sum starts at 0 and never falls, so room is not negative. An estimate that reaches
            // room pins the sum at INT64_MAX; a smaller one fits the signed type and can be added
            // without overflow.
            sum = bytes >= room ? INT64_MAX : sum + static_cast<int64_t>(bytes);
        }
        large = sum > kLargeFileBytes;
    }
    // The stream is closed before either status is looked at. An estimation error takes precedence
    // over a closing error.
    const int32_t closeStatus = container_->closeStream();
    if (status != 0) {
        return status;
    }
    if (closeStatus != 0) {
        return closeStatus;
    }
    // Changed only after estimate and close have both succeeded. Readers made later are
    // initialized with this value, and so is the image reader's own memory setting.
    if (large) {
        memoryUsage_ = kMemoryPartial;
    }
    return 0;
}

// The same reader that createTileReader makes, handed out as a plain stage; on failure the caller
// finds null.
ZVStatus TessaraImageStageManager::createImageStage(uint32_t index, ZVIImageStage** stage) {
    if (stage == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    *stage = nullptr;
    TessaraSingleImageReaderBase* reader = nullptr;
    const int32_t status = createTileReader(index, &reader);
    if (status == 0) {
        *stage = reader;
    }
    return status;
}

int32_t TessaraImageStageManager::createTileReader(uint32_t index,
                                                   TessaraSingleImageReaderBase** reader) {
    // The index is checked against the published image count and against the table itself, since
    // the two are stored separately.
    if (index >= getNumImages() || index >= tiles_.size() || reader == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    return createReaderFor(tiles_[index], false, reader);
}

// Success does not promise a stage: a file without a composite gives status 0 and a null pointer,
// so callers have to test both. On failure the pointer is null as well.
ZVStatus TessaraImageStageManager::createOverviewImageStage(ZVIImageStage** stage) {
    if (stage == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    TessaraSingleImageReaderBase* reader = nullptr;
    const int32_t status = createCompositeReader(&reader);
    *stage = reader;
    return status;
}

int32_t TessaraImageStageManager::createCompositeReader(TessaraSingleImageReaderBase** reader) {
    if (reader == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    *reader = nullptr;
    if (composite_ == nullptr) {
        return 0;
    }
    return createReaderFor(*composite_, true, reader);
}

// Makes the reader that fits the record and then notes in the record what only an opened reader
// can tell. The record is therefore passed by writable reference, and it stays unchanged when
// creation fails.
int32_t TessaraImageStageManager::createReaderFor(TessaraTileRecord& record, bool asComposite,
                                                  TessaraSingleImageReaderBase** reader) {
    TessaraSingleImageReaderBase* created = nullptr;
    int32_t status = 0;
    if (asComposite) {
        // A composite image is read by the TG4 reader whatever its generation.
        status = createTG4Reader(record.imageId, &created);
    } else if (record.kind == kTessaraTileTG2) {
        status = createTG2Reader(record.imageId, &created);
    } else if (record.kind == kTessaraTileTG3) {
        status = createTG3Reader(record.imageId, &created);
    } else if (record.kind == kTessaraTileTG4) {
        status = createTG4Reader(record.imageId, &created);
    } else {
        status = zvReportStatus(ZVI_STS_TessaraReaders_UnknownTileFormat);
    }
    if (status != 0) {
        return status;
    }
    // The cast matches TG3 and TG4 readers alike, because the second derives from the first. A TG2
    // reader takes the other branch, which makes isOptimizable() false for the whole file.
    if (auto* tg3 = dynamic_cast<TG3SingleImageReader*>(created); tg3 != nullptr) {
        record.optimizable = tg3->isOptimizable();
        record.subblockSize = tg3->getBlockSize();
    } else {
        record.optimizable = false;
        record.subblockSize = 0;
    }
    record.locked = created->isLocked();
    record.levels = created->getNumLevels();
    // A new reader starts with the manager's current thread count, so tiles opened late follow the
    // setting too.
    created->setNumThreads(threadCount_);
    *reader = created;
    return 0;
}

int32_t TessaraImageStageManager::createTG2Reader(int32_t imageId,
                                                  TessaraSingleImageReaderBase** reader) {
    *reader = nullptr;
    // The reference holder releases the reader on every early return; detach() gives that
    // reference to the caller only after initialization succeeded.
    ZVIRef<TG2ImageReader> created(TG2ImageReader::create());
    if (created.get() == nullptr) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    int32_t status = 0;
    if (container_ != nullptr) {
        // An embedded image is read through a window of its own, which the
        // reader owns from here on.
        ZVIOStreamInf* embedded = nullptr;
        status = container_->openEmbeddedTG2Stream(imageId, &embedded);
        if (status == 0) {
            status = created->initialize(this, embedded, true, nullptr, memoryUsage_, streamUsage_);
        }
    } else {
        // The reader is told not to own this stream, since it belongs to the manager or to the
        // manager's caller.
        status = created->initialize(this, stream_, false, nullptr, memoryUsage_, streamUsage_);
    }
    if (status != 0) {
        return status;
    }
    *reader = created.detach();
    return 0;
}

// Shared last steps for readers that work on the container. It accepts the result of create()
// unchecked, so the test for memory shortage stands in one place, and it takes charge of the
// reader: on failure it releases it, on success it passes it on.
template <typename Reader>
int32_t TessaraImageStageManager::createContainerReader(Reader* created, int32_t imageId,
                                                        TessaraSingleImageReaderBase** reader) {
    *reader = nullptr;
    if (created == nullptr) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    const int32_t status =
        created->initialize(this, container_.get(), imageId, nullptr, memoryUsage_, streamUsage_);
    if (status != 0) {
        created->release();
        return status;
    }
    *reader = created;
    return 0;
}

int32_t TessaraImageStageManager::createTG3Reader(int32_t imageId,
                                                  TessaraSingleImageReaderBase** reader) {
    return createContainerReader(TG3SingleImageReader::create(), imageId, reader);
}

int32_t TessaraImageStageManager::createTG4Reader(int32_t imageId,
                                                  TessaraSingleImageReaderBase** reader) {
    // The template argument is spelled out so that the TG4 reader is passed as its TG3 base and
    // both kinds share one instantiation.
    return createContainerReader<TG3SingleImageReader>(TG4SingleImageReader::create(), imageId,
                                                       reader);
}

// The pointer leads into the vector, so it is good only until the table is built again.
const TessaraTileRecord* TessaraImageStageManager::getTileRecord(uint32_t index) const {
    return index < tiles_.size() ? &tiles_[index] : nullptr;
}

// Searches by image id and gives the tile index, or kNoTile when the id is not in the table. The
// composite's id is not found either, as its record is kept outside.
uint32_t TessaraImageStageManager::findTile(int32_t imageId) const {
    for (size_t i = 0; i < tiles_.size(); ++i) {
        if (tiles_[i].imageId == imageId) {
            return static_cast<uint32_t>(i);
        }
    }
    return kNoTile;
}

// The four pointers are written without a check, so each must be valid. The values come from the
// header read in initializeFromStream.
int32_t TessaraImageStageManager::getFileVersion(uint8_t* major, uint8_t* minor, uint8_t* micro,
                                                 char* letter) const {
    *major = version_[0];
    *minor = version_[1];
    *micro = version_[2];
    *letter = static_cast<char>(version_[3]);
    return 0;
}

// True only if each tile, and the composite if there is one, is marked optimizable. The marks are
// set in createReaderFor, so the answer depends on the readers having been made.
bool TessaraImageStageManager::isOptimizable() const {
    for (const TessaraTileRecord& record : tiles_) {
        if (!record.optimizable) {
            return false;
        }
    }
    return composite_ == nullptr || composite_->optimizable;
}

// Changes only the records. Readers that already exist stay as they are, while the next request
// for such a tile makes a TG4 reader. TG2 records are not touched.
void TessaraImageStageManager::convertTG3TilesToTG4() {
    for (TessaraTileRecord& record : tiles_) {
        if (record.kind == kTessaraTileTG3) {
            record.kind = kTessaraTileTG4;
        }
    }
    if (composite_ != nullptr && composite_->kind == kTessaraTileTG3) {
        composite_->kind = kTessaraTileTG4;
    }
    hasTG3_ = false;
    hasTG4_ = true;
}

} // namespace Zenvarlabs
