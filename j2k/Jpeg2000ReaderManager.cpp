/*
 * Turns one JPEG 2000 source into a set of image readers, one per codestream, and gives each the
 * metadata and georeferencing found in the file's boxes. Set-up takes the source, parses the GML
 * association through GDAL, then opens each codestream once to record its size, pixel type and
 * coordinates. Later requests check the index and build a fresh reader over a stream of its own,
 * combining the UUID box metadata, the stored options and either world file or GML coordinates.
 * The GDAL object outlives set-up so that the GML texts can be queried, and it is created and
 * deleted under the geo lock.
 */
#include "j2k/Jpeg2000ReaderManager.h"

#include "core/ZVIImageStage.h"
#include "core/ZVIMetadataAccessor.h"
#include "core/ZVIRef.h"
#include "geo/ZVGdalEnvironment.h"
#include "geo/ZVGeoLock.h"
#include "geo/ZVGeoTiffKeys.h"
#include "j2k/JPCReader.h"
#include "j2k/MDChunkBlock.h"
#include "metadata/ZVIIFD.h"
#include "metadata/ZVIMetadataClassicalReader.h"
#include "metadata/ZVIMetadataDatabase.h"
#include "support/ZVIOMemStream.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"
#include "support/ZVStatusGuard.h"

#include <cpl_conv.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdaljp2metadata.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

namespace Zenvarlabs {

// The extern declarations in the header give these three arrays external linkage; a const array at
// namespace scope without one would be local to this file.
const uint8_t kJ2KClassicalMetadataUUID[16] = {0xA3, 0x59, 0x96, 0x99, 0x18, 0x15, 0xEC, 0x4F,
                                               0x82, 0x7E, 0x94, 0x56, 0x00, 0xE7, 0x19, 0xB7};
const uint8_t kJ2KChunkBlockUUID[16] = {0x96, 0xA9, 0xF1, 0xF1, 0xDC, 0x98, 0x40, 0x2D,
                                        0xA7, 0xAE, 0xD6, 0x8E, 0x34, 0x45, 0x18, 0x09};
const uint8_t kJ2KGeoTIFFUUID[16] = {0xB1, 0x4B, 0xF8, 0xBD, 0x08, 0x3D, 0x4B, 0x43,
                                     0xA5, 0xAE, 0x8C, 0xD7, 0xD5, 0xA6, 0xCE, 0x03};

namespace {

// GDAL's GMLJP2 parser looks at this option: with YES it does not swap coordinates to suit the
// axis order of the coordinate system.
constexpr const char* kAxisOption = "GDAL_IGNORE_AXIS_ORIENTATION";

// Sets a GDAL option for this thread only and puts back the thread's
// previous value (or none) when it goes: the process-wide setting and the
// environment are never touched.
class ThreadConfigOptionScope {
public:
    // Keeps the name as a bare pointer, so the string must outlive the scope; a literal does.
    ThreadConfigOptionScope(const char* name, const char* value) : name_(name) {
        // The previous value is copied before the new one is set, because the returned pointer
        // belongs to GDAL and setting the option can free it.
        if (const char* previous = CPLGetThreadLocalConfigOption(name, nullptr)) {
            previous_ = std::string(previous);
        }
        CPLSetThreadLocalConfigOption(name, value);
    }
    ~ThreadConfigOptionScope() {
        // A null value removes the thread's entry, so a thread that had no setting falls back to
        // the wider configuration again.
        CPLSetThreadLocalConfigOption(name_, previous_ ? previous_->c_str() : nullptr);
    }
    ThreadConfigOptionScope(const ThreadConfigOptionScope&) = delete;
    ThreadConfigOptionScope& operator=(const ThreadConfigOptionScope&) = delete;

private:
    const char* name_;
    // Empty optional means the thread had no value, which differs from a value that is an empty
    // string.
    std::optional<std::string> previous_;
};

// A memory stream over the bytes, opened at 0.
[[nodiscard]] ZVStatus openMemory(std::vector<uint8_t>& bytes, ZVIOMemStream* stream) {
    // Both callers hold the vector outside the block that owns the stream, so the bytes outlive
    // it. Keep that order when adding a caller.
    if (ZVStatus status = stream->initialize(bytes.data(), bytes.size());
        status != ZVI_STS_Success) {
        return status;
    }
    return stream->open();
}

// A failure of the input or of the machine, not of what a box holds: the
// boxes' lengths were checked against the file when it opened, so a box
// that does not read now met a read error.
bool isReadOrMemoryFailure(ZVStatus status) {
    // Success also lands in the default branch, so a caller can test a status without checking for
    // success first. A status such as ZVI_STS_J2K_ChunkBlockParse gives false too, and the image
    // then opens without that box's data.
    switch (status) {
    case ZVI_STS_OutOfMemory:
    case ZVI_STS_Core_AllocationFailed:
    case ZVI_STS_IO_OutOfMemory:
    case ZVI_STS_J2K_ReadError:
    case ZVI_STS_J2K_MetadataRead:
        return true;
    default:
        return false;
    }
}

} // namespace

Jpeg2000ReaderManager* Jpeg2000ReaderManager::create() {
    return new (std::nothrow) Jpeg2000ReaderManager();
}

Jpeg2000ReaderManager::Jpeg2000ReaderManager() = default;

Jpeg2000ReaderManager::~Jpeg2000ReaderManager() {
    // The GDAL metadata must go here, while clearGMLJP2 can hold the geo lock; left to the
    // member's own destructor it would be deleted without it.
    clearGMLJP2();
}

ZVStatus Jpeg2000ReaderManager::initialize(std::unique_ptr<Jpeg2000ReaderSource> source) {
    if (!source) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    // A manager is set up once. The source stays in place even when a later step of set-up fails,
    // so a second call ends here in that case too.
    if (source_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    source_ = std::move(source);
    const uint32_t count = source_->getNumCodestreams();
    try {
        // Both vectors get one entry per codestream, and the index checks of the other methods
        // rely on their sizes.
        options_.assign(count, CodestreamOptions());
        records_.assign(count, J2KCodestreamRecord());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    setNumImages(count);
    // The GML coordinates first, so that the records hold what readers get.
    if (ZVStatus status = readGMLJP2(); status != ZVI_STS_Success) {
        return status;
    }
    return recordCodestreams();
}

ZVStatus Jpeg2000ReaderManager::recordCodestreams() {
    return zvStatusGuard([&]() -> ZVStatus {
        for (uint32_t i = 0; i < records_.size(); ++i) {
            JPCReader* made = nullptr;
            // The record is made with the default options, persistent and all bytes, through the
            // same path that callers use, so it includes world file or GML coordinates.
            ZVStatus status = createCodestreamReader(i, true, -1.0, &made);
            // The reference takes the reader before the status is looked at, so every way out of
            // the loop releases it. After a failure the pointer is null.
            ZVIRef<JPCReader> reader(made);
            if (status != ZVI_STS_Success) {
                return status;
            }
            J2KCodestreamRecord& record = records_[i];
            record.width = static_cast<int32_t>(reader->getWidth());
            record.height = static_cast<int32_t>(reader->getHeight());
            record.numBands = reader->getPixelProps().getNumBands();
            record.dataType = reader->getPixelProps().getDataType();
            record.colorSpace = reader->getPixelProps().getColorSpace();
            const ZVIGeoCoord* geo = reader->getGeoCoord();
            // A reader without coordinates leaves a default ZVIGeoCoord in the record, so the
            // field alone does not tell a missing position from a default one.
            record.geoCoord = geo != nullptr ? *geo : ZVIGeoCoord();
        }
        return ZVI_STS_Success;
    });
}

ZVStatus Jpeg2000ReaderManager::createImageStage(uint32_t index, ZVIImageStage** stage) {
    if (stage == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    *stage = nullptr;
    // Before initialize the options are empty, so every index is refused here.
    if (index >= options_.size()) {
        return zvReportStatus(ZVI_STS_J2K_BadCodestreamIndex);
    }
    JPCReader* reader = nullptr;
    const ZVStatus status =
        createCodestreamReader(index, options_[index].persistent, options_[index].rate, &reader);
    if (status != ZVI_STS_Success) {
        return status;
    }
    *stage = reader;
    return ZVI_STS_Success;
}

ZVStatus Jpeg2000ReaderManager::setCodestreamOptions(uint32_t index, bool persistent, double rate) {
    if (index >= options_.size()) {
        return zvReportStatus(ZVI_STS_J2K_BadCodestreamIndex);
    }
    // Replaces both options at once. They are not checked here but handed as they stand to the
    // next reader that createImageStage makes.
    options_[index] = CodestreamOptions{persistent, rate};
    return ZVI_STS_Success;
}

ZVStatus Jpeg2000ReaderManager::createCodestreamReader(uint32_t index, bool persistent, double rate,
                                                       JPCReader** reader) {
    if (reader == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    *reader = nullptr;
    if (!source_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    if (index >= source_->getNumCodestreams()) {
        return zvReportStatus(ZVI_STS_J2K_BadCodestreamIndex);
    }
    return zvStatusGuard([&]() -> ZVStatus {
        ZVIMetadataDatabase database;
        // A source that lists no boxes has no UUID boxes to look up, so the database stays empty.
        if (source_->getNumBoxes() > 0) {
            if (ZVStatus status = readMakerMetadata(database); status != ZVI_STS_Success) {
                return status;
            }
        }
        // Held by a reference until the end, so each early return below releases the half-built
        // reader.
        ZVIRef<JPCReader> made(JPCReader::create());
        if (!made) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        // Every reader gets a separate stream and owns it, so readers of one manager do not share
        // a read position.
        std::unique_ptr<ZVIOStreamInf> stream;
        if (ZVStatus status = source_->openStream(&stream); status != ZVI_STS_Success) {
            return status;
        }
        if (ZVStatus status = made->initializeFromStream(std::move(stream), source_->getID(), index,
                                                         persistent, rate, &database, this);
            status != ZVI_STS_Success) {
            return status;
        }
        // A world file beside the input wins over the file's own
        // georeferencing.
        if (const ZVFileSpec* image = source_->getWorldFileImage(); image != nullptr) {
            bool found = false;
            if (ZVStatus status = made->readWorldFile(*image, &found, false);
                status != ZVI_STS_Success) {
                return status;
            }
        } else if (hasGMLJP2_ && gmlGeoCoord_.getXRes() != 0.0 && gmlGeoCoord_.getYRes() != 0.0) {
            if (ZVStatus status = made->setGeoCoord(gmlGeoCoord_); status != ZVI_STS_Success) {
                return status;
            }
        }
        *reader = made.detach();
        // The output was assigned only just before this, by giving up the local reference, so a
        // caller never sees a reader together with a failure.
        return ZVI_STS_Success;
    });
}

const J2KCodestreamRecord* Jpeg2000ReaderManager::getCodestreamInfo(uint32_t index) const {
    return index < records_.size() ? &records_[index] : nullptr;
}

// Tests the main brand only. A file with brand "jpx " that lists "jp2 " as compatible gives false
// here and true from isJP2Compatible. The trailing space is part of the four-character code.
bool Jpeg2000ReaderManager::isJP2() const {
    return source_ && source_->isFamilyFile() && source_->getStructure().brand == zvBoxType("jp2 ");
}

bool Jpeg2000ReaderManager::isJP2Compatible() const {
    if (!source_ || !source_->isFamilyFile()) {
        return false;
    }
    for (uint32_t brand : source_->getStructure().compatibility) {
        if (brand == zvBoxType("jp2 ")) {
            return true;
        }
    }
    return false;
}

// --- GMLJP2 ---

ZVStatus Jpeg2000ReaderManager::readGMLJP2() {
    // A bare codestream has no boxes to search. Missing or unparsable GML likewise ends in success
    // with hasGMLJP2_ still false; only a failure to read the matched box or to store the
    // coordinates stops set-up.
    if (!source_->isFamilyFile()) {
        return ZVI_STS_Success;
    }
    // The first top-level association whose first box is the label
    // "gml.data", with everything it holds.
    std::vector<uint8_t> bytes;
    // Filling bytes ends the search, so later associations with the same label are not looked at.
    for (uint32_t i = 0; i < source_->getNumBoxes() && bytes.empty(); ++i) {
        const J2KBox* box = source_->getBox(i);
        if (box->type != zvBoxType("asoc")) {
            continue;
        }
        const std::vector<const J2KBox*> children = source_->getChildren(*box);
        if (children.empty() || children[0]->type != zvBoxType("lbl ")) {
            continue;
        }
        std::vector<uint8_t> label;
        // A label that cannot be read only rules out this association, and the search goes on.
        if (source_->readBoxContents(*children[0], &label) != ZVI_STS_Success) {
            continue;
        }
        static constexpr char kGmlData[] = "gml.data";
        std::size_t length = label.size();
        // Drops NUL padding: a 9-byte label of "gml.data" and one NUL is compared as 8 characters.
        while (length > 0 && label[length - 1] == 0) {
            --length;
        }
        // sizeof counts the literal's NUL, so 9 - 1 = 8. Comparing the length first keeps memcmp
        // within the label and refuses longer names that merely start the same way.
        if (length == sizeof kGmlData - 1 && std::memcmp(label.data(), kGmlData, length) == 0) {
            if (ZVStatus status = source_->readWholeBox(*box, &bytes); status != ZVI_STS_Success) {
                return status;
            }
            if (bytes.empty()) {
                break;
            }
        }
    }
    if (bytes.empty()) {
        return ZVI_STS_Success;
    }
    zvKeepGdalOffNetwork();
    // Held until the function returns. The metadata object is declared after it and so is
    // destroyed before the lock is released on the early returns.
    ZVGeoSection section;
    char name[64];
    // The /vsimem names are shared by the whole process. The address of a live buffer keeps two
    // managers that parse at the same time from using one name.
    std::snprintf(name, sizeof name, "/vsimem/zv_gmljp2_%p", static_cast<void*>(bytes.data()));
    // FALSE leaves the buffer's ownership with the vector, which therefore has to stay unchanged
    // until the file is closed and unlinked.
    VSILFILE* file = VSIFileFromMemBuffer(name, bytes.data(), bytes.size(), FALSE);
    if (file == nullptr) {
        return ZVI_STS_Success;
    }
    auto metadata = std::unique_ptr<GDALJP2Metadata>(new (std::nothrow) GDALJP2Metadata());
    bool parsed = false;
    if (metadata) {
        metadata->ReadBoxes(file);
        // The option covers the parse alone and is put back at the end of this block.
        ThreadConfigOptionScope axes(kAxisOption, "YES");
        parsed = metadata->ParseGMLCoverageDesc() != 0;
    }
    VSIFCloseL(file);
    VSIUnlink(name);
    // When the allocation failed parsed is false, so the null metadata is not dereferenced.
    if (!parsed || !metadata->bHaveGeoTransform) {
        return ZVI_STS_Success;
    }
    const double* g = metadata->adfGeoTransform;
    char* wkt = nullptr;
    if (!metadata->m_oSRS.IsEmpty()) {
        // Longitude or easting comes first in this order, in keeping with the x, y order of the
        // geotransform.
        metadata->m_oSRS.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        if (metadata->m_oSRS.exportToWkt(&wkt) != OGRERR_NONE) {
            CPLFree(wkt);
            // A coordinate system that cannot be exported does not discard the position; the
            // coordinates are kept with a null WKT, as when no system is given.
            wkt = nullptr;
        }
    }
    // The coordinates name the centre of the first pixel.
    ZVStatus status = zvStatusGuard([&]() -> ZVStatus {
        // GDAL's transform starts at the outer corner of the first pixel, so half a column step
        // and half a row step are added. With g = {1000, 2, 0, 5000, 0, -2} the centre is x = 1000
        // + (2 + 0) / 2 = 1001 and y = 5000 + (0 - 2) / 2 = 4999.
        gmlGeoCoord_ = ZVIGeoCoord(g[0] + (g[1] + g[2]) / 2.0, g[3] + (g[4] + g[5]) / 2.0, g[1],
                                   g[5], g[2], g[4], wkt);
        return ZVI_STS_Success;
    });
    // Freed after the guarded block and before its status is tested, so the string goes on both
    // outcomes.
    CPLFree(wkt);
    if (status != ZVI_STS_Success) {
        return status;
    }
    // Kept because the GML box getters return text straight from its list. The flag is set last,
    // once coordinates and metadata are both in place.
    gmlMetadata_ = std::move(metadata);
    hasGMLJP2_ = true;
    return ZVI_STS_Success;
}

int32_t Jpeg2000ReaderManager::getNumGMLBoxes() const {
    // The list holds NAME=VALUE strings and ends with a null pointer; CSLCount gives 0 for a null
    // list.
    return hasGMLJP2_ && gmlMetadata_ ? CSLCount(gmlMetadata_->papszGMLMetadata) : 0;
}

const char* Jpeg2000ReaderManager::getGMLRootInstance() const {
    if (!hasGMLJP2_ || !gmlMetadata_) {
        return nullptr;
    }
    // The result points into the GDAL object, so it becomes invalid with clearGMLJP2 or the
    // manager's end. It is null when no entry has that name.
    return CSLFetchNameValue(gmlMetadata_->papszGMLMetadata, "gml.root-instance");
}

const char* Jpeg2000ReaderManager::getGMLBoxData(int32_t index) const {
    // The count is 0 without metadata, so this test also protects the access below.
    if (index < 0 || index >= getNumGMLBoxes()) {
        return nullptr;
    }
    // Returns the part of the entry after its separator, not a copy; it lives as long as the GDAL
    // object.
    return CPLParseNameValue(gmlMetadata_->papszGMLMetadata[index], nullptr);
}

const char* Jpeg2000ReaderManager::getGMLBoxLabel(int32_t index) {
    gmlLabel_.clear();
    if (index < 0 || index >= getNumGMLBoxes()) {
        return nullptr;
    }
    char* key = nullptr;
    // GDAL allocates the key, which has to be released with CPLFree; an entry without a separator
    // leaves it null.
    CPLParseNameValue(gmlMetadata_->papszGMLMetadata[index], &key);
    if (key == nullptr) {
        return nullptr;
    }
    ZVStatus status = zvStatusGuard([&]() -> ZVStatus {
        // Copying into the member lets the key be freed before returning and gives the caller a
        // pointer that does not depend on it. The copy can throw, hence the guard.
        gmlLabel_ = key;
        return ZVI_STS_Success;
    });
    CPLFree(key);
    return status == ZVI_STS_Success ? gmlLabel_.c_str() : nullptr;
}

void Jpeg2000ReaderManager::clearGMLJP2() {
    // The lock is taken only when there is an object to delete. Readers made afterwards get no GML
    // coordinates, while records_ keeps the values noted at set-up.
    if (gmlMetadata_) {
        // GDAL objects go under the geo lock.
        ZVGeoSection section;
        gmlMetadata_.reset();
    }
    hasGMLJP2_ = false;
    gmlGeoCoord_ = ZVIGeoCoord();
    gmlLabel_.clear();
}

// --- The program's UUID boxes ---

ZVStatus Jpeg2000ReaderManager::readMakerMetadata(ZVIMetadataDatabase& database) {
    // Each box adds all its records or none. A box that is absent or
    // unusable leaves the image without its records or coordinates; a file
    // that cannot be read, or memory that cannot be had, fails the image
    // rather than hiding there.
    if (ZVStatus status = readClassicalMetadata(database); isReadOrMemoryFailure(status)) {
        return status;
    }
    // The three boxes go into the same database in a fixed order: classical block, chunk block,
    // GeoTIFF directory.
    if (ZVStatus status = readChunkGeoMetadata(database); isReadOrMemoryFailure(status)) {
        return status;
    }
    if (ZVStatus status = readGeoTIFFMetadata(database); isReadOrMemoryFailure(status)) {
        return status;
    }
    return ZVI_STS_Success;
}

ZVStatus Jpeg2000ReaderManager::readClassicalMetadata(ZVIMetadataDatabase& database) {
    std::vector<uint8_t> data;
    if (ZVStatus status = readUUIDBox(kJ2KClassicalMetadataUUID, &data);
        status != ZVI_STS_Success) {
        // An absent box is normal and counts as success; other failures go to the caller, and
        // readMakerMetadata decides which of them matter.
        return status == ZVI_STS_J2K_UUIDNotFound ? ZVI_STS_Success : status;
    }
    return zvStatusGuard([&]() -> ZVStatus {
        ZVIOMemStream stream;
        if (ZVStatus status = openMemory(data, &stream); status != ZVI_STS_Success) {
            return status;
        }
        // A block that does not read to its end adds none of its records.
        ZVIMetadataDatabase block;
        ZVIMetadataClassicalReader reader(&block, &stream);
        if (ZVStatus status = reader.read(); status != ZVI_STS_Success) {
            return status;
        }
        // Merging comes after the complete read, which is what keeps a truncated block's records
        // out of the image.
        return database.merge(block);
    });
}

ZVStatus Jpeg2000ReaderManager::readGeoTIFFMetadata(ZVIMetadataDatabase& database) {
    std::vector<uint8_t> data;
    if (ZVStatus status = readUUIDBox(kJ2KGeoTIFFUUID, &data); status != ZVI_STS_Success) {
        return status == ZVI_STS_J2K_UUIDNotFound ? ZVI_STS_Success : status;
    }
    return zvStatusGuard([&]() -> ZVStatus {
        ZVIOMemStream stream;
        if (ZVStatus status = openMemory(data, &stream); status != ZVI_STS_Success) {
            return status;
        }
        ZVIIFD directory;
        if (ZVStatus status = directory.readFromStream(&stream); status != ZVI_STS_Success) {
            return status;
        }
        // Conversion fills a separate database first, so a directory that fails halfway leaves the
        // caller's untouched.
        ZVIMetadataDatabase converted;
        ZVIGeoCoord geoCoord;
        bool hasTransform = false;
        if (ZVStatus status = zvIfdToMetadata(directory, converted, geoCoord, &hasTransform);
            status != ZVI_STS_Success) {
            return status;
        }
        return database.merge(converted);
    });
}

ZVStatus Jpeg2000ReaderManager::readChunkGeoMetadata(ZVIMetadataDatabase& database) {
    std::vector<uint8_t> data;
    if (ZVStatus status = readUUIDBox(kJ2KChunkBlockUUID, &data); status != ZVI_STS_Success) {
        return status == ZVI_STS_J2K_UUIDNotFound ? ZVI_STS_Success : status;
    }
    MDChunkBlock block;
    // Only a block that parses as well-formed is used; any other result is refused before a value
    // is taken from it.
    if (block.parse(data.data(), data.size()) != MDChunkBlock::kParsedWellFormed) {
        return zvReportStatus(ZVI_STS_J2K_ChunkBlockParse);
    }
    double values[6] = {};
    // The outputs are not in index order: the second one goes to values[3]. A block without
    // georeferencing returns false, which is no error.
    if (!block.getGeo(&values[0], &values[3], &values[1], &values[2], &values[4], &values[5])) {
        return ZVI_STS_Success;
    }
    // Values 1-6 in world-file order; the block's fourth value is the
    // distance between rows, downward.
    return zvStatusGuard([&]() -> ZVStatus {
        // The row distance is stored as positive downward while the coordinate type takes a signed
        // step, so a stored 0.5 is passed as -0.5. The null at the end means no coordinate system
        // is given.
        const ZVIGeoCoord geoCoord(values[4], values[5], values[0], -values[3], values[1],
                                   values[2], nullptr);
        ZVIMetadataWriteAccessor accessor(&database);
        return accessor.setGeoCoord(geoCoord);
    });
}

ZVStatus Jpeg2000ReaderManager::copyUUIDBoxToStream(const uint8_t id[16], ZVIOStreamInf* out) {
    if (!source_) {
        // These two calls are public and can come before initialize, when there is no source to
        // ask.
        return zvReportStatus(ZVI_STS_BadContext);
    }
    return source_->copyUUIDBoxToStream(id, out);
}

ZVStatus Jpeg2000ReaderManager::readUUIDBox(const uint8_t id[16], std::vector<uint8_t>* data) {
    if (!source_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    // The not-found status is passed on unchanged here; the three metadata readers above turn it
    // into success.
    return source_->readUUIDBox(id, data);
}

} // namespace Zenvarlabs
