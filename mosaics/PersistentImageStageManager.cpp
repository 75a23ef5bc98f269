/*
 * Reads a prebuilt index file and serves the tiles it lists as image stages. Loading walks the
 * file's chunks in their stored order, fills the description of the combined image and the tables
 * of directories, WKT texts and entries, and leaves the stream open for the spatial tree. A tile
 * request resolves the entry's path through those tables, checks it, has the opener open it, and
 * then fits the tile to the combined image by reprojection and band selection. The tree depends on
 * the stream, so whatever replaces or closes the stream must drop the tree first.
 */
#include "mosaics/PersistentImageStageManager.h"

#include "core/ZVIDataTypes.h"
#include "core/ZVIDeclaredNoData.h"
#include "core/ZVIGeoCoord.h"
#include "core/ZVIImageStage.h"
#include "core/ZVIPixel.h"
#include "core/ZVISample.h"
#include "filters/bandselect/ZVIBandSelectFilter.h"
#include "mosaics/ZVListFile.h"
#include "mosaics/ZVTileReprojection.h"
#include "opening/ImageFormatKind.h"
#include "opening/ZVIImageCreator.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatusData.h"
#include "tessara/readers/TessaraImageReader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

namespace Zenvarlabs {

namespace {

constexpr int32_t kTileMemoryUsage = 1;
constexpr int32_t kTileStreamUsage = 3;
// Stored size of one band of the "info" chunk without the optional values.
constexpr uint64_t kBandMinSize = 1 + 1 + 8 + 8;

// Guards the cast to ZVIDataType when bands are read; it accepts the whole range between the two
// enumerators.
bool isValidDataType(uint8_t type) {
    return type >= ZVI_DATATYPE_UINT8 && type <= ZVI_DATATYPE_FLOAT64;
}

[[nodiscard]] ZVStatus readError() {
    return zvReportStatus(ZVI_STS_SdkApps_ErrorReadingIndex);
}

// Reads a chunk header with the expected tag and bounds the reader by the
// chunk's end, which must lie within the file.
bool enterChunk(ZVIndexReader& reader, ZVIOStreamInf* stream, int64_t fileSize, const char* tag,
                int64_t* end) {
    // The reader may still be bounded by the chunk before, so the limit is widened to the file
    // before the header is read.
    reader.setLimit(fileSize);
    char found[4];
    reader.bytes(found, 4);
    const uint32_t length = reader.u32();
    if (!reader.ok() || std::memcmp(found, tag, 4) != 0) {
        reader.fail(ZVI_STS_SdkApps_ErrorReadingIndex);
        return false;
    }
    const int64_t position = stream->tell();
    // The length is compared with the bytes left after the header, so a length near the 32-bit
    // maximum is refused before an end is computed from it. With a file of 1000 bytes and a
    // position of 900, a length of 200 fails because only 100 bytes remain.
    if (position < 0 || int64_t{length} > fileSize - position) {
        reader.fail(ZVI_STS_SdkApps_ErrorReadingIndex);
        return false;
    }
    *end = position + length;
    reader.setLimit(*end);
    return true;
}

// Does nothing once the reader has failed, so this is also where errors of earlier reads come to
// light. Going to a stored chunk end, not on from the current position, skips any bytes of the
// chunk that were not read.
bool seekTo(ZVIndexReader& reader, ZVIOStreamInf* stream, int64_t position) {
    if (!reader.ok()) {
        return false;
    }
    if (position < 0 || stream->seek(position, ZVIO_SEEK_START) != 0) {
        reader.fail(ZVI_STS_SdkApps_ErrorReadingIndex);
        return false;
    }
    return true;
}

// A pixel of the layout with the values read for its bands; false when a
// value does not fit its band's data type, which no writer stores.
[[nodiscard]] bool pixelWithValues(const ZVIPixel& props, const std::vector<double>& values,
                                   ZVIPixel* pixel) {
    *pixel = props;
    // The values must cover all bands of the layout; readInfo makes sure of it by comparing the
    // layout's band count with the file's first.
    for (uint16_t band = 0; band < pixel->getNumBands(); ++band) {
        if (pixel->getSample(band).setValueFromDouble(values[band]) != ZVI_STS_Success) {
            return false;
        }
    }
    return true;
}

} // namespace

// --- SimpleFileOpener ---

PersistentImageStageManager::SimpleFileOpener*
PersistentImageStageManager::SimpleFileOpener::create() {
    return new (std::nothrow) SimpleFileOpener();
}

// Opens Tessara files only, judged by the kind passed in, and allows no side files, so a tile's
// georeferencing does not come from a world file or an auxiliary XML file here. On success the
// caller owns the reference returned in stage; on failure stage is null.
ZVStatus PersistentImageStageManager::SimpleFileOpener::open(const ZVFileSpec& file, int32_t kind,
                                                             ZVIImageStage** stage) {
    if (stage == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    *stage = nullptr;
    if (kind != ZVI_FORMAT_TESSARA) {
        return zvReportStatus(ZVI_STS_SdkApps_UnsupportedInputFormat);
    }
    ZVIRef<TessaraImageReader> reader(TessaraImageReader::create());
    if (!reader) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (ZVStatus status = reader->initialize(file, {.worldFile = false, .auxXml = false},
                                             kTileMemoryUsage, kTileStreamUsage);
        status != ZVI_STS_Success) {
        return status;
    }
    *stage = reader.detach();
    return ZVI_STS_Success;
}

// --- ImageInfo ---

PersistentImageStageManager::ImageInfo* PersistentImageStageManager::ImageInfo::create() {
    return new (std::nothrow) ImageInfo();
}

ZVStatus PersistentImageStageManager::ImageInfo::getDimensionsAtMagnification(
    double magnification, int32_t* width, int32_t* height) const {
    return zvDimsAtMag(getWidth(), getHeight(), magnification, width, height);
}

// Finds the scale at which the longer side shrinks to about 64 pixels, snaps it and caps it at 1.
// For 6400 by 3200 the smaller of 0.01 and 0.02 is taken, so 0.01 goes into the snapping. An image
// of 32 by 32 starts from 2, which the cap keeps from becoming an enlargement. An empty image
// gives 1 and avoids the division by zero.
double PersistentImageStageManager::ImageInfo::getMinMagnification() const {
    if (getWidth() == 0 || getHeight() == 0) {
        return 1.0;
    }
    const double magnification = std::min(64.0 / getWidth(), 64.0 / getHeight());
    return std::min(1.0, zvSnapMagnification(magnification, kZVIndexLevelBias));
}

// --- PersistentImageStageManager ---

PersistentImageStageManager* PersistentImageStageManager::create() {
    return new (std::nothrow) PersistentImageStageManager();
}

PersistentImageStageManager::~PersistentImageStageManager() {
    // The tree reads from the stream: it goes first.
    tree_.reset();
    if (stream_) {
        // The index is only read: closing it loses nothing.
        (void)stream_->close();
    }
}

// Opens the file and finds its folder, against which load later resolves relative tile names.
// Failures up to that point return before load is called, so an index loaded earlier stays usable.
ZVStatus PersistentImageStageManager::open(const ZVFileSpec& index, FileOpener* opener) {
    std::unique_ptr<ZVIOStreamInf> stream(zvOpenFileStream(index, "rb"));
    if (!stream) {
        return zvReportStatus(ZVI_STS_Failure);
    }
    ZVFileSpec folder;
    try {
        folder = index.getParent();
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    }
    return load(std::move(stream), folder, opener);
}

// Reads the "info" chunk: fixed fields, one record per band, then the optional georeferencing and
// the definition text. The values go into a local ImageInfo, and the members are set only at the
// end, so a bad chunk does not leave a half-filled description.
ZVStatus PersistentImageStageManager::readInfo(ZVIndexReader& reader) {
    ZVIRef<ImageInfo> info(ImageInfo::create());
    if (!info) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // The reads follow the stored layout one after another; a field left out or swapped would
    // shift all that come after it.
    const uint64_t flags = reader.u64();
    const uint32_t width = reader.u32();
    const uint32_t height = reader.u32();
    const uint16_t bandCount = reader.u16();
    reader.u8(); // the shared data type follows from the bands
    const auto colorSpace = static_cast<ZVIColorSpace>(reader.u32());
    if (!reader.ok() || bandCount == 0) {
        return readError();
    }
    // The bits tell which optional values are stored: flags of 6 mean no-data values and
    // georeferencing but no background.
    const bool hasBackground = (flags & 1) != 0;
    const bool hasNoData = (flags & 2) != 0;
    const bool hasGeo = (flags & 4) != 0;
    const uint64_t bandSize = kBandMinSize + (hasBackground ? 8 : 0) + (hasNoData ? 8 : 0);
    // The band count is held against the bytes left in the chunk before the vectors are sized by
    // it. A band takes 18 bytes, 26 with one optional value and 34 with both; with 100 bytes left
    // and a background, 100 / 26 allows at most 3 bands.
    if (uint64_t{bandCount} > reader.remaining() / bandSize) {
        return readError();
    }
    std::vector<ZVISample> samples;
    std::vector<std::optional<double>> minimum(bandCount);
    std::vector<std::optional<double>> maximum(bandCount);
    std::vector<double> background(bandCount);
    std::vector<std::optional<double>> noData(bandCount);
    samples.reserve(bandCount);
    for (uint16_t band = 0; band < bandCount; ++band) {
        const uint8_t type = reader.u8();
        const uint8_t color = reader.u8();
        minimum[band] = reader.f64();
        maximum[band] = reader.f64();
        if (hasBackground) {
            background[band] = reader.f64();
        }
        if (hasNoData) {
            noData[band] = reader.f64();
        }
        // One test after the reads covers all values of the band; the type is checked before it is
        // cast and used.
        if (!reader.ok() || !isValidDataType(type)) {
            return readError();
        }
        samples.emplace_back(band, static_cast<ZVISampleColor>(color),
                             static_cast<ZVIDataType>(type));
    }
    ZVIGeoCoord geo;
    if (hasGeo) {
        double values[6];
        for (double& value : values) {
            value = reader.f64();
        }
        std::string wkt;
        reader.string(&wkt);
        if (!reader.ok()) {
            return zvReportStatus(reader.status());
        }
        geo.set(values[0], values[1], values[2], values[3], values[4], values[5]);
        // An empty text is set as no WKT at all.
        geo.setWKT(wkt.empty() ? nullptr : wkt.c_str());
    }
    std::string definition;
    reader.string(&definition);
    if (!reader.ok()) {
        return zvReportStatus(reader.status());
    }
    const ZVIPixel props(samples.data(), bandCount, colorSpace);
    // The pixel may not take on the layout it was asked for; comparing band count and color space
    // refuses such a combination before anything is built on it.
    if (props.getNumBands() != bandCount || props.getColorSpace() != colorSpace) {
        return readError();
    }
    // The range's ends and the no-data values are values the file declares
    // for its bands: the bands hold them as every reader's bands do.
    ZVIPixel rangeMinimum;
    ZVIPixel rangeMaximum;
    ZVIPixel backgroundPixel;
    ZVIPixel noDataPixel;
    bool withNoData = false;
    try {
        zvDeclaredDynamicRange(props, minimum, maximum, &rangeMinimum, &rangeMaximum);
        // The flag alone is not enough: when the declared values give no usable pixel, the image
        // simply has no no-data pixel. A background that does not fit its band, in contrast, fails
        // the load below.
        withNoData = hasNoData && zvNoDataPixelOfBands(props, noData, &noDataPixel);
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    }
    if (hasBackground && !pixelWithValues(props, background, &backgroundPixel)) {
        return readError();
    }
    // The setters run in order of dependence and stop at the first failure. The dimensions and
    // pixel layout come first, and the coordinates come last because generated ones are made from
    // the info itself.
    ZVStatus status = info->setDimensions(width, height);
    if (status == ZVI_STS_Success) {
        status = info->setPixelProps(props);
    }
    if (status == ZVI_STS_Success) {
        status = info->setDynamicRange(rangeMinimum, rangeMaximum);
    }
    if (status == ZVI_STS_Success && hasBackground) {
        status = info->setBackgroundPixel(&backgroundPixel);
    }
    if (status == ZVI_STS_Success && withNoData) {
        status = info->setNoDataPixel(&noDataPixel);
    }
    if (status == ZVI_STS_Success) {
        status = hasGeo ? info->setGeoCoord(geo) : info->setGeneratedGeoCoord(*info);
    }
    if (status != ZVI_STS_Success) {
        return status;
    }
    info_ = std::move(info);
    definition_ = std::move(definition);
    return ZVI_STS_Success;
}

// Replaces whatever index was loaded with the one in the stream. The chunks must come as "info",
// "dirr", an optional "over", "wkts", "path" and "tree". The old state is dropped before reading
// starts, so a failed load does not bring the earlier index back; the image count stays 0 until
// the tree, the last part, has loaded.
ZVStatus PersistentImageStageManager::load(std::unique_ptr<ZVIOStreamInf> stream,
                                           const ZVFileSpec& indexDirectory, FileOpener* opener) {
    if (!stream) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    // The old tree reads through the old stream and has to go before that stream is closed and
    // replaced.
    tree_.reset();
    if (stream_) {
        // The index before is only read: closing it loses nothing.
        (void)stream_->close();
    }
    stream_ = std::move(stream);
    indexDirectory_ = indexDirectory;
    opener_ = ZVIRef<FileOpener>::retainedFrom(opener);
    info_.reset();
    overview_.reset();
    entries_.clear();
    directories_.clear();
    wkts_.clear();
    setNumImages(0);
    try {
        ZVIOStreamInf* in = stream_.get();
        const int64_t fileSize = zvStreamGetSize(in);
        if (fileSize < 0) {
            return readError();
        }
        ZVIndexReader reader(in, fileSize);
        char magic[4];
        reader.bytes(magic, 4);
        if (!reader.ok()) {
            return readError();
        }
        // A file too short to hold the magic is a read error; one with another magic or another
        // version number is reported as a bad index version.
        if (std::memcmp(magic, "rrtr", 4) != 0) {
            return zvReportStatus(ZVI_STS_SdkApps_BadIndexVersion);
        }
        const uint32_t version = reader.u32();
        if (!reader.ok()) {
            return readError();
        }
        if (version != kZVIndexVersion) {
            return zvReportStatus(ZVI_STS_SdkApps_BadIndexVersion);
        }
        int64_t end = 0;
        if (!enterChunk(reader, in, fileSize, "info", &end)) {
            return readError();
        }
        if (ZVStatus status = readInfo(reader); status != ZVI_STS_Success) {
            return status;
        }
        // Directories.
        std::vector<std::string> directories;
        // The jump to the end of "info" also skips anything in that chunk beyond what readInfo
        // reads.
        if (!seekTo(reader, in, end) || !enterChunk(reader, in, fileSize, "dirr", &end)) {
            return readError();
        }
        directories.resize(reader.count(2));
        // Failed strings are not tested in the loop; the seekTo that follows refuses to go on with
        // a failed reader.
        for (std::string& directory : directories) {
            reader.string(&directory);
        }
        // The overview, when "over" follows.
        std::unique_ptr<ZVIndexEntry> overview;
        if (!seekTo(reader, in, end)) {
            return readError();
        }
        // Peeks at the next tag: the limit is widened because the reader is still bounded by
        // "dirr", four bytes are read, and the stream goes back so that enterChunk reads the same
        // header again. A file that ends here fails, which is right with or without an overview,
        // as more chunks must follow.
        reader.setLimit(fileSize);
        char tag[4];
        reader.bytes(tag, 4);
        if (!seekTo(reader, in, end)) {
            return readError();
        }
        if (std::memcmp(tag, "over", 4) == 0) {
            if (!enterChunk(reader, in, fileSize, "over", &end)) {
                return readError();
            }
            overview.reset(new (std::nothrow) ZVIndexEntry());
            if (!overview) {
                return zvReportStatus(ZVI_STS_OutOfMemory);
            }
            reader.entry(overview.get());
            if (!seekTo(reader, in, end)) {
                return readError();
            }
        }
        // WKT texts.
        std::vector<std::string> wkts;
        if (!enterChunk(reader, in, fileSize, "wkts", &end)) {
            return readError();
        }
        wkts.resize(reader.count(2));
        for (std::string& wkt : wkts) {
            reader.string(&wkt);
        }
        // Entries.
        std::vector<ZVIndexEntry> entries;
        if (!seekTo(reader, in, end) || !enterChunk(reader, in, fileSize, "path", &end)) {
            return readError();
        }
        entries.resize(reader.count(kZVIndexEntryMinSize));
        for (ZVIndexEntry& entry : entries) {
            reader.entry(&entry);
        }
        // Here the reader's own status is returned, so a status set while the entries were read
        // reaches the caller instead of the general read error.
        if (!seekTo(reader, in, end) || !enterChunk(reader, in, fileSize, "tree", &end)) {
            return zvReportStatus(reader.status());
        }
        if (!reader.ok()) {
            return zvReportStatus(reader.status());
        }
        // The tables move into the members together, once all chunks before the tree have been
        // read.
        directories_ = std::move(directories);
        wkts_ = std::move(wkts);
        entries_ = std::move(entries);
        overview_ = std::move(overview);
        // The stream stands just behind the "tree" header, so the size is the rest of the chunk:
        // with an end of 5000 and a position of 1200 the tree gets 3800 bytes.
        if (ZVStatus status = loadTree(in, static_cast<uint64_t>(end - in->tell()));
            status != ZVI_STS_Success) {
            return status;
        }
        setNumImages(static_cast<uint32_t>(entries_.size()));
        return ZVI_STS_Success;
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    } catch (const ZVUtilException& e) {
        // Other exceptions raised while loading are reported as one read error; only running out
        // of memory keeps its own status.
        return zvReportStatus(e.getCode() == ZVI_STS_OutOfMemory
                                  ? ZVI_STS_OutOfMemory
                                  : ZVI_STS_SdkApps_ErrorReadingIndex);
    }
}

ZVStatus PersistentImageStageManager::loadTree(ZVIOStreamInf* stream, uint64_t treeSize) {
    ZVIRef<ZVIDiskRStarTree> tree(ZVIDiskRStarTree::create());
    if (!tree) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // The tree becomes a member only after it has initialised, so a failure leaves tree_ empty.
    if (ZVStatus status = tree->initialize(stream, treeSize); status != ZVI_STS_Success) {
        return status;
    }
    tree_.reset(tree.detach());
    return ZVI_STS_Success;
}

// Refuses each call; tiles are opened through createImageStage, which needs the entry's path, the
// opener and the combined image's description.
ZVStatus PersistentImageStageManager::openImageStage(uint32_t, ZVIImageStage** stage) {
    if (stage != nullptr) {
        *stage = nullptr;
    }
    return zvReportStatus(ZVI_STS_BadContext);
}

const ZVIndexEntry* PersistentImageStageManager::getEntry(uint32_t index) const {
    return index < entries_.size() ? &entries_[index] : nullptr;
}

// Directory numbers start at 1, so 1 is the first directory and 0 gives null, which
// getEntryFileSpec takes as no directory.
const std::string* PersistentImageStageManager::getDirectory(uint32_t index) const {
    return index >= 1 && index <= directories_.size() ? &directories_[index - 1] : nullptr;
}

// Unlike directory numbers, these start at 0. The index is signed, and a negative one gives null.
const std::string* PersistentImageStageManager::getWkt(int32_t index) const {
    return index >= 0 && static_cast<std::size_t>(index) < wkts_.size() ? &wkts_[index] : nullptr;
}

// Builds the path in steps and stops as soon as it is absolute. With the index in /data, directory
// "tiles" and name "a.tif" it goes from a.tif to tiles/a.tif to /data/tiles/a.tif; with directory
// "/mnt/t" the second step already gives /mnt/t/a.tif and the index folder is not used. An entry
// without a name gives an empty path, which checkTileFile refuses.
ZVFileSpec PersistentImageStageManager::getEntryFileSpec(const ZVIndexEntry& entry) const {
    if (entry.name.empty()) {
        return ZVFileSpec();
    }
    ZVFileSpec spec(entry.name.c_str(), ZVFileSpec::kUTF8);
    const std::string* directory = getDirectory(entry.directoryIndex);
    if (!spec.isAbsolute() && directory != nullptr && !directory->empty()) {
        spec = ZVFileSpec(directory->c_str(), entry.name.c_str(), ZVFileSpec::kUTF8);
    }
    if (!spec.isAbsolute() && !indexDirectory_.isEmpty()) {
        spec = ZVFileSpec(indexDirectory_, spec.getPath(), ZVFileSpec::kUTF8);
    }
    return spec;
}

// Runs before the opener sees a path taken from the index, and refuses empty paths, virtual or URL
// paths and existing files that are not plain ones. The path is recorded in the status data so
// that the message can name the entry.
ZVStatus PersistentImageStageManager::checkTileFile(const ZVFileSpec& file) {
    if (file.isEmpty() || zvIsVirtualOrUrlPath(file.getPath()) ||
        zvIsExistingNonPlainFile(file.getPath())) {
        zvStatusDataReset(ZVI_STS_SdkApps_IndexEntryNotPlainFile);
        zvStatusDataAddString(file.getPath());
        zvStatusDataEnd();
        return ZVI_STS_SdkApps_IndexEntryNotPlainFile;
    }
    return ZVI_STS_Success;
}

// Maps the tile's bands to those of the combined image, leaving alpha out of the comparison; an
// empty list means that no selection is needed. One tile band against three gives 0, 0, 0; four
// against three gives 0, 1, 2; three against four repeats the last one as 0, 1, 2, 2. An alpha
// band is added behind them by its index t, which takes alpha to follow the tile's other bands:
// gray with alpha against three bands gives 0, 0, 0, 1.
std::vector<uint16_t> zvIndexBandList(const ZVIPixel& tile, const ZVIPixel& combined) {
    const uint16_t t = tile.getNumBandsWithoutAlpha();
    const uint16_t c = combined.getNumBandsWithoutAlpha();
    std::vector<uint16_t> bands;
    // A tile with no band besides alpha has nothing to repeat, so it is left as it is.
    if (t == c || t == 0) {
        return bands;
    }
    const uint16_t common = std::min(t, c);
    for (uint16_t band = 0; band < c; ++band) {
        bands.push_back(std::min<uint16_t>(band, common - 1));
    }
    if (tile.hasAlphaBand()) {
        bands.push_back(t);
    }
    return bands;
}

// Opens the tile, then reprojects it if needed, then selects its bands; each step works on the
// stage the one before left in made. The caller gets a reference only when all steps succeed.
// Nothing is cached, so each call opens the file again.
ZVStatus PersistentImageStageManager::createImageStage(uint32_t index, ZVIImageStage** stage) {
    if (stage == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    *stage = nullptr;
    const ZVIndexEntry* entry = getEntry(index);
    if (entry == nullptr || !opener_ || !info_) {
        return zvReportStatus(ZVI_STS_Failure);
    }
    try {
        const ZVFileSpec file = getEntryFileSpec(*entry);
        if (ZVStatus status = checkTileFile(file); status != ZVI_STS_Success) {
            return status;
        }
        ZVIRef<ZVIImageStage> made;
        if (ZVStatus status = opener_->open(file, formatKindFromExtension(file), made.outParam());
            status != ZVI_STS_Success) {
            return status;
        }
        // An opener may succeed without giving a stage; the caller then gets success with a null
        // stage and has to test for it.
        if (!made) {
            return ZVI_STS_Success;
        }
        const ZVIGeoCoord* geo = made->getGeoCoord();
        // WKT 0 is the text of the target, so an index above 0 marks a tile in another coordinate
        // system. A rotated or flipped tile goes the same way even when its system matches. Other
        // tiles are used as opened.
        if (entry->wktIndex > 0 || (geo != nullptr && geo->hasRotationOrFlip())) {
            ZVTileReprojection request;
            request.file = file;
            const std::string* wkt = getWkt(0);
            const ZVIGeoCoord* combined = info_->getGeoCoord();
            request.target =
                zvIndexTileTarget(combined != nullptr ? *combined : ZVIGeoCoord(),
                                  wkt != nullptr ? wkt->c_str() : nullptr, entry->pixelArea);
            request.resamplerKind = resamplerKind_;
            if (ZVStatus status = zvReprojectTile(request, &made); status != ZVI_STS_Success) {
                return status;
            }
        }
        // The list is made from the stage as it stands after a reprojection, not from the file's
        // own layout.
        const std::vector<uint16_t> bands =
            zvIndexBandList(made->getPixelProps(), info_->getPixelProps());
        if (!bands.empty()) {
            ZVIRef<ZVIBandSelectFilter> select(ZVIBandSelectFilter::create());
            if (!select) {
                return zvReportStatus(ZVI_STS_OutOfMemory);
            }
            if (ZVStatus status = select->initialize(made.get(), bands.data(),
                                                     static_cast<uint16_t>(bands.size()),
                                                     info_->getPixelProps().getColorSpace());
                status != ZVI_STS_Success) {
                // The selected bands take the combined image's color space; a single gray band
                // repeated three times is thus presented in the color space of the whole.
                return status;
            }
            made.reset(select.detach());
        }
        *stage = made.detach();
        return ZVI_STS_Success;
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    }
}

// An index without an overview, or a manager without an opener, gives success with a null stage,
// so callers must test the stage as well as the status. The overview passes the same path check as
// a tile but is neither reprojected nor given a band selection.
ZVStatus PersistentImageStageManager::createOverviewImageStage(ZVIImageStage** stage) {
    if (stage == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    *stage = nullptr;
    if (!overview_ || !opener_) {
        return ZVI_STS_Success;
    }
    try {
        const ZVFileSpec file = getEntryFileSpec(*overview_);
        if (ZVStatus status = checkTileFile(file); status != ZVI_STS_Success) {
            return status;
        }
        return opener_->open(file, formatKindFromExtension(file), stage);
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    }
}

// Gives an estimate, not an exact figure: the tree, the stream and the opener are not included.
uint64_t PersistentImageStageManager::getMemoryUsage() const {
    uint64_t bytes = sizeof(*this);
    if (info_) {
        bytes += sizeof(ImageInfo);
    }
    if (overview_) {
        bytes += sizeof(ZVIndexEntry) + overview_->name.size();
    }
    bytes += definition_.size();
    // The loops add only the characters of the texts; the string and entry objects themselves are
    // counted once below, by the capacity of their vectors.
    for (const ZVIndexEntry& entry : entries_) {
        bytes += entry.name.size();
    }
    for (const std::string& directory : directories_) {
        bytes += directory.size();
    }
    for (const std::string& wkt : wkts_) {
        bytes += wkt.size();
    }
    bytes += entries_.capacity() * sizeof(ZVIndexEntry) +
             directories_.capacity() * sizeof(std::string) + wkts_.capacity() * sizeof(std::string);
    return bytes;
}

} // namespace Zenvarlabs
