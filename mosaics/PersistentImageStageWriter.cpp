/*
 * Builds and updates an image index in memory and writes it out as a chunked file. Each image is
 * opened and described, reprojected when its system or orientation differs from the mosaic's,
 * merged into the combined record, and entered into a footprint tree under an id equal to its
 * position in entries_. That agreement between tree ids and entry positions is the central rule,
 * so changes to either go in step and failures are rolled back. A writer starts with initialize
 * for a new index or openForUpdate for an existing one; adding, refreshing and removing images
 * follow, then optionally marking gaps, and write comes last.
 */
#include "mosaics/PersistentImageStageWriter.h"

#include "core/ZVIDataTypes.h"
#include "core/ZVIDeclaredNoData.h"
#include "core/ZVIDelegates.h"
#include "core/ZVIGeoCoord.h"
#include "core/ZVIImageStage.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRStarTree.h"
#include "core/ZVISample.h"
#include "filters/mosaic/ZVIMosaicFilter.h"
#include "geo/ZVCoordSys.h"
#include "mosaics/ZVTileReprojection.h"
#include "opening/ImageFormatKind.h"
#include "support/ZVFileSystem.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>

namespace Zenvarlabs {

namespace {

// Combined with a colour space by OR to say that an alpha band follows the colour bands; the
// enlarged layouts in mergeImage are built with it.
constexpr ZVIColorSpace kAlphaBit = static_cast<ZVIColorSpace>(0x10000);

// A multispectral image with a single colour band counts as grey too, and alpha is left out of the
// count, so grey with alpha also qualifies. mergeImage uses this together with isRgbLike to decide
// which band counts can share one mosaic.
bool isGreyLike(const ZVIPixel& pixel) {
    const ZVIColorSpace space = pixel.getColorSpaceWithoutAlpha();
    return pixel.getNumBandsWithoutAlpha() == 1 &&
           (space == ZVI_COLORSPACE_GRAY || space == ZVI_COLORSPACE_MULTISPECTRAL);
}

bool isRgbLike(const ZVIPixel& pixel) {
    const ZVIColorSpace space = pixel.getColorSpaceWithoutAlpha();
    return pixel.getNumBandsWithoutAlpha() == 3 &&
           (space == ZVI_COLORSPACE_RGB || space == ZVI_COLORSPACE_MULTISPECTRAL);
}

// A pixel of the layout with band values from the function; fails when a
// band's data type cannot hold its value.
[[nodiscard]] ZVStatus pixelOfLayout(const ZVIPixel& layout,
                                     const std::function<double(uint16_t)>& value,
                                     ZVIPixel* pixel) {
    *pixel = layout;
    // Stops at the first band that cannot hold its value; the bands before it are already changed
    // then, so the pixel is of use only on success.
    for (uint16_t band = 0; band < pixel->getNumBands(); ++band) {
        if (ZVStatus status = pixel->getSample(band).setValueFromDouble(value(band));
            status != ZVI_STS_Success) {
            return status;
        }
    }
    return ZVI_STS_Success;
}

// Covers both a missing pixel and a band beyond its count, so that relayout can ask for bands the
// old layout never had and write can store 0 for a missing range.
double bandValue(const ZVIPixel* pixel, uint16_t band, double otherwise) {
    return pixel != nullptr && band < pixel->getNumBands()
               ? pixel->getSample(band).getValueAsDouble()
               : otherwise;
}

// The record's properties, range and special pixels in a new layout; the
// function maps a band of the new layout to the band of the old one that it
// takes its value from (-1: the type minimum, -2: the type maximum in the
// range maximum and the minimum elsewhere).
[[nodiscard]] ZVStatus relayout(PersistentImageStageManager::ImageInfo* info,
                                const ZVIPixel& layout,
                                const std::function<int32_t(uint16_t)>& source) {
    // The old pixels are copied first because source gives band numbers of the old layout, while
    // the record itself moves to the new one below.
    const ZVIPixel minimum = *info->getMinDynamicRange();
    const ZVIPixel maximum = *info->getMaxDynamicRange();
    const std::unique_ptr<ZVIPixel> background(
        info->getBackgroundPixel() ? new ZVIPixel(*info->getBackgroundPixel()) : nullptr);
    const std::unique_ptr<ZVIPixel> noData(
        info->getNoDataPixel() ? new ZVIPixel(*info->getNoDataPixel()) : nullptr);
    const double typeMin = zvDataTypeMinValue(layout.getDataType());
    const double typeMax = zvDataTypeMaxValue(layout.getDataType());
    auto mapped = [&](const ZVIPixel& old, bool isMaximum, ZVIPixel* pixel) {
        return pixelOfLayout(
            layout,
            [&](uint16_t band) {
                // Example: when alpha is added to a three-band record, bands 0 to 2 map to
                // themselves and band 3 gives -2. The range minimum gets the type minimum there
                // and the range maximum the type maximum, so alpha spans the whole type.
                // Background and no-data pixels pass isMaximum as false and get the type minimum.
                const int32_t from = source(band);
                if (from >= 0) {
                    return bandValue(&old, static_cast<uint16_t>(from), typeMin);
                }
                return from == -2 && isMaximum ? typeMax : typeMin;
            },
            pixel);
    };
    ZVIPixel newMinimum;
    ZVIPixel newMaximum;
    ZVIPixel pixel;
    // The layout goes in before the range and the special pixels, which are built to match it. A
    // failure part way leaves the record half converted, so mergeImage works on a clone.
    ZVStatus status = info->setPixelProps(layout);
    if (status == ZVI_STS_Success) {
        status = mapped(minimum, false, &newMinimum);
    }
    if (status == ZVI_STS_Success) {
        status = mapped(maximum, true, &newMaximum);
    }
    if (status == ZVI_STS_Success) {
        status = info->setDynamicRange(newMinimum, newMaximum);
    }
    // A special pixel the record did not have stays absent; only existing ones are converted.
    if (status == ZVI_STS_Success && background) {
        status = mapped(*background, false, &pixel);
        if (status == ZVI_STS_Success) {
            status = info->setBackgroundPixel(&pixel);
        }
    }
    if (status == ZVI_STS_Success && noData) {
        status = mapped(*noData, false, &pixel);
        if (status == ZVI_STS_Success) {
            status = info->setNoDataPixel(&pixel);
        }
    }
    return status;
}

// A special pixel of the image in the record's layout: the colour bands both
// have from the image, the others at the type minimum, alpha from the image's
// alpha or the minimum. An image of another data type may hold a value the
// record's type cannot: that fails rather than marking other pixels. A
// no-data pixel's values are values the image declares, which the record's
// bands hold as every reader's bands do (zvDeclaredBandValue): NaN in a float
// band, and no value past float32's finite range as an infinity.
[[nodiscard]] ZVStatus specialInRecordLayout(const ZVIPixel& record, const ZVIPixel& image,
                                             const ZVIPixel& imageValue, bool noData,
                                             ZVIPixel* pixel) {
    const double typeMin = zvDataTypeMinValue(record.getDataType());
    const uint16_t recordColours = record.getNumBandsWithoutAlpha();
    const uint16_t imageColours = image.getNumBandsWithoutAlpha();
    // Example: a grey image without alpha whose special value is 7, put into an RGB record with
    // alpha, gives 7 in band 0 and the type minimum in bands 1, 2 and 3. The image's alpha is read
    // at index imageColours because it follows the last colour band.
    const auto value = [&](uint16_t band) {
        if (band < recordColours) {
            return band < imageColours ? imageValue.getSample(band).getValueAsDouble() : typeMin;
        }
        return image.hasAlphaBand() ? imageValue.getSample(imageColours).getValueAsDouble()
                                    : typeMin;
    };
    // The flag in the loop condition limits this check to no-data pixels. It runs before the
    // conversion so that a value the band cannot declare is reported as an overflow; background
    // pixels rely on the conversion's own failure.
    for (uint16_t band = 0; noData && band < record.getNumBands(); ++band) {
        if (!zvDeclaredBandValue(record.getSample(band).getDataType(), ZVIDeclaredUse::NoData,
                                 value(band))) {
            return zvReportStatus(ZVI_STS_Core_DataTypeOverflow);
        }
    }
    return pixelOfLayout(record, value, pixel);
}

// Gives mergeImage a separate record to change, so a merge that fails half way leaves the writer's
// record alone. A failing setter yields null just as a failed allocation does, and the caller
// reports both as out of memory.
ZVIRef<PersistentImageStageManager::ImageInfo>
cloneInfo(const PersistentImageStageManager::ImageInfo& info) {
    ZVIRef<PersistentImageStageManager::ImageInfo> copy(
        PersistentImageStageManager::ImageInfo::create());
    if (!copy) {
        return copy;
    }
    ZVStatus status = copy->setDimensions(info.getWidth(), info.getHeight());
    if (status == ZVI_STS_Success) {
        status = copy->setPixelProps(info.getPixelProps());
    }
    if (status == ZVI_STS_Success && info.getMinDynamicRange() && info.getMaxDynamicRange()) {
        status = copy->setDynamicRange(*info.getMinDynamicRange(), *info.getMaxDynamicRange());
    }
    if (status == ZVI_STS_Success) {
        status = copy->setBackgroundPixel(info.getBackgroundPixel());
    }
    if (status == ZVI_STS_Success) {
        status = copy->setNoDataPixel(info.getNoDataPixel());
    }
    if (status == ZVI_STS_Success) {
        // A generated coordinate system is generated again from the copy, whose dimensions are
        // already set at this point, and so keeps its generated state; a real one is copied.
        status = info.isGeoCoordGenerated() || info.getGeoCoord() == nullptr
                     ? copy->setGeneratedGeoCoord(*copy)
                     : copy->setGeoCoord(*info.getGeoCoord());
    }
    if (status == ZVI_STS_Success) {
        status = copy->setMetadata(info.getMetadata());
    }
    if (status != ZVI_STS_Success) {
        copy.reset();
    }
    return copy;
}

// Without a coordinate system the image gets unit pixels with y pointing up. For a height of 100
// the first row lies at y = 99 and, with a step of -1, the last row at y = 0.
ZVIGeoCoord stageGeoCoord(const ZVIImage& image) {
    if (const ZVIGeoCoord* geo = image.getGeoCoord(); geo != nullptr) {
        return *geo;
    }
    ZVIGeoCoord generated;
    generated.set(0.0, static_cast<double>(image.getHeight()) - 1.0, 1.0, -1.0, 0.0, 0.0);
    return generated;
}

// Walks the tree's entries until the id turns up, so the cost grows with the number of images. The
// iterator writes into rect on the way, which makes rect meaningful only when the result is true.
bool findRect(ZVIRStarTree* tree, int32_t id, ZVIGeoRect* rect) {
    std::unique_ptr<ZVIRStarTree::Iterator> iterator(tree->createIterator());
    int32_t found = 0;
    while (iterator && iterator->next(&found, rect)) {
        if (found == id) {
            return true;
        }
    }
    return false;
}

} // namespace

// Returns null instead of throwing when the object cannot be allocated.
PersistentImageStageWriter* PersistentImageStageWriter::create() {
    return new (std::nothrow) PersistentImageStageWriter();
}

PersistentImageStageWriter::~PersistentImageStageWriter() = default;

// The cast holds because initialize and loadTree put only memory trees into tree_; code that sets
// tree_ in another way must keep to that. The result is null until one of them has succeeded,
// hence the null checks in the callers.
ZVIMemoryRStarTree* PersistentImageStageWriter::getMemoryTree() const {
    return static_cast<ZVIMemoryRStarTree*>(tree_.get());
}

// Starts an empty index. With a definition, its WKT becomes wkts_[0], the system that tiles are
// brought into. With null the WKT list stays empty and registerWkt answers -1 for every image. The
// tables are emptied before the definition is converted, so a definition that cannot be converted
// still discards the former contents.
ZVStatus PersistentImageStageWriter::initialize(const char* definition,
                                                const ZVFileSpec& indexDirectory,
                                                FileOpener* opener) {
    setNumImages(0);
    indexDirectory_ = indexDirectory;
    if (stream_) {
        // A loaded index is only read: closing it loses nothing.
        (void)stream_->close();
        stream_.reset();
    }
    opener_ = ZVIRef<FileOpener>::retainedFrom(opener);
    try {
        definition_ = definition != nullptr ? definition : "";
        info_.reset();
        tree_.reset(ZVIMemoryRStarTree::create());
        if (!tree_) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        entries_.clear();
        directories_.clear();
        wkts_.clear();
        relativeDirectories_.clear();
        directoryIndices_.clear();
        overview_.reset();
        resamplerKind_ = 1;
        if (definition != nullptr) {
            char* wkt = nullptr;
            if (ZVStatus status = zvWktFromUserInput(definition, &wkt, ZVSrsTextOrigin::Typed);
                status != ZVI_STS_Success) {
                return status;
            }
            // A null result still adds an entry, an empty text, so the list is never empty once a
            // definition was given. The converter's array is freed here after its text has been
            // copied.
            const std::string text = wkt != nullptr ? wkt : "";
            delete[] wkt;
            wkts_.push_back(text);
        }
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    return ZVI_STS_Success;
}

ZVStatus PersistentImageStageWriter::openForUpdate(const ZVFileSpec& index, FileOpener* opener) {
    // Both lookup tables describe the directory list of the previous index and would give wrong
    // numbers for the one about to be loaded.
    relativeDirectories_.clear();
    directoryIndices_.clear();
    // Loading reaches this class's loadTree, which reads the footprints into memory; that is why
    // the stream can be closed right afterwards, and why write may later replace the same file.
    ZVStatus status = open(index, opener);
    if (stream_) {
        // The index was read whole: closing it loses nothing.
        (void)stream_->close();
        stream_.reset();
    }
    if (status != ZVI_STS_Success) {
        return status;
    }
    // Images added later find the directories the index already lists.
    try {
        for (std::size_t i = 0; i < directories_.size(); ++i) {
            // Directory numbers start at 1, since 0 stands for the index folder itself: the first
            // listed directory gets 1, the second 2. If a directory is listed twice, emplace keeps
            // the lower number.
            directoryIndices_.emplace(directories_[i], static_cast<uint32_t>(i + 1));
        }
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    return ZVI_STS_Success;
}

// Replaces the base class's disk tree with one held in memory, because images are inserted and
// removed here. The chunk size is not used; the tree's own reader decides how much it takes from
// the stream.
ZVStatus PersistentImageStageWriter::loadTree(ZVIOStreamInf* stream, uint64_t) {
    ZVIRef<ZVIMemoryRStarTree> tree(ZVIMemoryRStarTree::create());
    if (!tree) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (ZVStatus status = tree->read(stream); status != ZVI_STS_Success) {
        return status;
    }
    // The new tree takes over only after it was read completely; the reference passes to tree_
    // without being counted twice.
    tree_.reset(tree.detach());
    return ZVI_STS_Success;
}

// Works with two lookups: from a folder's path to its path relative to the index, and from that to
// the directory number. The first saves working out the relative path again for each image of a
// folder, the second lets one directory share a single entry. Without an index folder the path is
// kept as given.
ZVStatus PersistentImageStageWriter::registerDirectory(const ZVFileSpec& file,
                                                       uint32_t* directoryIndex) {
    const ZVFileSpec folder = file.getParent();
    std::string relative;
    if (auto found = relativeDirectories_.find(folder.getPath());
        found != relativeDirectories_.end()) {
        relative = found->second;
    } else {
        ZVFileSpec relativeSpec = folder;
        if (!indexDirectory_.isEmpty()) {
            if (ZVStatus status = relativeSpec.setRelativePath(indexDirectory_, folder);
                status != ZVI_STS_Success) {
                return status;
            }
        }
        // An empty relative path and "." both mean the index folder, so they are made one
        // spelling, which the next test turns into number 0 without adding to the list.
        relative = relativeSpec.isEmpty() ? "." : relativeSpec.getPath();
        relativeDirectories_.emplace(folder.getPath(), relative);
    }
    if (relative == ".") {
        *directoryIndex = 0;
        return ZVI_STS_Success;
    }
    if (auto found = directoryIndices_.find(relative); found != directoryIndices_.end()) {
        *directoryIndex = found->second;
        return ZVI_STS_Success;
    }
    directories_.push_back(relative);
    *directoryIndex = static_cast<uint32_t>(directories_.size());
    // The number is the list size after the push, hence 1-based. Entries refer to directories by
    // this number, so the list may only grow while entries exist.
    directoryIndices_.emplace(relative, *directoryIndex);
    return ZVI_STS_Success;
}

// Returns the image's place in the WKT list: -1 when the mosaic has no system at all, 0 for an
// image without a WKT, which is thereby taken to be in the mosaic's system. Example: with only the
// mosaic's text listed, an image in another system is appended and gets 1, and describeImage
// reprojects it because 1 is above 0.
ZVStatus PersistentImageStageWriter::registerWkt(const char* wkt, int32_t* wktIndex) {
    if (wkts_.empty()) {
        *wktIndex = -1;
        return ZVI_STS_Success;
    }
    if (wkt == nullptr || wkt[0] == '\0') {
        *wktIndex = 0;
        return ZVI_STS_Success;
    }
    // The search begins at 0, so a text equal to the mosaic's own is recognised first and its
    // image is spared a reprojection.
    for (std::size_t i = 0; i < wkts_.size(); ++i) {
        if (zvWktEqual(wkts_[i].c_str(), wkt, true)) {
            *wktIndex = static_cast<int32_t>(i);
            return ZVI_STS_Success;
        }
    }
    wkts_.emplace_back(wkt);
    *wktIndex = static_cast<int32_t>(wkts_.size() - 1);
    return ZVI_STS_Success;
}

// Opens the image and fills in its entry, shared by adding, refreshing, the overview and the
// folder scan. The outputs are assigned only at the end, so a failure leaves the caller's stage
// and entry alone; a directory or WKT registered before the failure stays in its table.
ZVStatus PersistentImageStageWriter::describeImage(const ZVFileSpec& file,
                                                   ZVIRef<ZVIImageStage>* stage,
                                                   ZVIndexEntry* entry) {
    ZVFileStat info;
    if (ZVStatus status = file.stat(info); status != ZVI_STS_Success) {
        return status;
    }
    if (!opener_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    ZVIRef<ZVIImageStage> opened;
    if (ZVStatus status = opener_->open(file, formatKindFromExtension(file), opened.outParam());
        status != ZVI_STS_Success) {
        return status;
    }
    // An opener may report success without delivering a stage; that must not reach the code below,
    // which dereferences it.
    if (!opened) {
        return zvReportStatus(ZVI_STS_Failure);
    }
    ZVIndexEntry described;
    if (ZVStatus status = registerDirectory(file, &described.directoryIndex);
        status != ZVI_STS_Success) {
        return status;
    }
    described.name = file.getFileName();
    described.modificationTime = info.lastWrite;
    const ZVIGeoCoord geo = stageGeoCoord(*opened);
    if (ZVStatus status = registerWkt(geo.getWKT(), &described.wktIndex);
        status != ZVI_STS_Success) {
        return status;
    }
    // Footprints are upright rectangles, so a rotated or flipped image is resampled even when its
    // system already matches. With an empty WKT list the index is -1, only rotation or flip leads
    // here, and the image's own system is the target.
    if (described.wktIndex > 0 || geo.hasRotationOrFlip()) {
        ZVTileReprojection request;
        request.file = file;
        request.target.set(0.0, 0.0, 1.0, -1.0, 0.0, 0.0);
        request.target.setWKT(wkts_.empty() ? geo.getWKT() : wkts_[0].c_str());
        request.keepDestinationResolution = false;
        request.snap = false;
        request.resamplerKind = 1;
        if (ZVStatus status = zvReprojectTile(request, &opened); status != ZVI_STS_Success) {
            return status;
        }
    }
    // Measured after any reprojection, on the stage that is handed back, so the area refers to the
    // mosaic's system and not to the file's.
    described.pixelArea = zvPixelArea(stageGeoCoord(*opened));
    *stage = std::move(opened);
    *entry = std::move(described);
    return ZVI_STS_Success;
}

// Works out what the combined record would be with this image added, without touching info_;
// addImageAt installs the result once the tree has accepted the footprint too. The record keeps
// the data type of the first image. Colour bands come first, then alpha, then special pixels,
// because each step relies on the layout left by the one before.
ZVStatus PersistentImageStageWriter::mergeImage(const ZVIImage& image,
                                                ZVIRef<ImageInfo>* merged) const {
    // The first image defines the record outright, including its size and coordinate system, which
    // is why addImageAt does not recompute the geometry for it.
    if (!info_) {
        ZVIRef<ImageInfo> record(ImageInfo::create());
        if (!record) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        ZVStatus status = record->setDimensions(image.getWidth(), image.getHeight());
        if (status == ZVI_STS_Success) {
            status = record->setPixelProps(image.getPixelProps());
        }
        if (status == ZVI_STS_Success && image.getMinDynamicRange() && image.getMaxDynamicRange()) {
            status =
                record->setDynamicRange(*image.getMinDynamicRange(), *image.getMaxDynamicRange());
        }
        if (status == ZVI_STS_Success) {
            status = record->setBackgroundPixel(image.getBackgroundPixel());
        }
        if (status == ZVI_STS_Success) {
            status = record->setNoDataPixel(image.getNoDataPixel());
        }
        if (status == ZVI_STS_Success) {
            status = image.isGeoCoordGenerated() || image.getGeoCoord() == nullptr
                         ? record->setGeneratedGeoCoord(*record)
                         : record->setGeoCoord(*image.getGeoCoord());
        }
        if (status == ZVI_STS_Success) {
            status = record->setMetadata(image.getMetadata());
        }
        if (status == ZVI_STS_Success) {
            *merged = std::move(record);
        }
        return status;
    }
    ZVIRef<ImageInfo> record = cloneInfo(*info_);
    if (!record) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    const ZVIPixel& imageProps = image.getPixelProps();
    const ZVIDataType recordType = record->getPixelProps().getDataType();
    // 1. Colour bands.
    {
        const ZVIPixel props = record->getPixelProps();
        if (props.getNumBandsWithoutAlpha() != imageProps.getNumBandsWithoutAlpha()) {
            if (isGreyLike(props) && isRgbLike(imageProps)) {
                const bool alpha = props.hasAlphaBand();
                const ZVIPixel layout(
                    static_cast<ZVIColorSpace>(ZVI_COLORSPACE_RGB | (alpha ? kAlphaBit : 0)),
                    static_cast<uint16_t>(alpha ? 4 : 3), recordType);
                // A grey record meeting an RGB image is widened: bands 0, 1 and 2 all take the old
                // grey band 0. With alpha the layout has four bands and band 3 takes the old band
                // 1, the former alpha; without alpha there is no band 3 and that case does not
                // arise.
                if (ZVStatus status = relayout(record.get(), layout,
                                               [](uint16_t band) { return band < 3 ? 0 : 1; });
                    status != ZVI_STS_Success) {
                    return status;
                }
            } else if (!(isRgbLike(props) && isGreyLike(imageProps))) {
                // Of the unequal band counts only grey with RGB is accepted, in either order. When
                // the record is already RGB it needs no change, so it passes; a three-band record
                // and a five-band image, for example, end here.
                return zvReportStatus(ZVI_STS_Core_ImpedanceBandCount);
            }
        }
    }
    // 2. Alpha.
    if (imageProps.hasAlphaBand() && !record->getPixelProps().hasAlphaBand()) {
        const ZVIPixel props = record->getPixelProps();
        // Counted after the colour step, so alpha lands behind the final colour bands. For a count
        // of 3 the new layout has four bands, the first three mapped to themselves and band 3 to
        // -2, the full range of the type.
        const uint16_t count = props.getNumBands();
        const ZVIPixel layout(static_cast<ZVIColorSpace>(props.getColorSpace() | kAlphaBit),
                              static_cast<uint16_t>(count + 1), recordType);
        if (ZVStatus status =
                relayout(record.get(), layout,
                         [count](uint16_t band) { return band < count ? int32_t{band} : -2; });
            status != ZVI_STS_Success) {
            return status;
        }
    }
    // 3. No-data and background pixels the record lacks.
    if (record->getNoDataPixel() == nullptr && image.getNoDataPixel() != nullptr) {
        // The first image that declares a no-data pixel settles it; later ones do not replace it.
        // It is converted now because the record's layout is final from here on.
        ZVIPixel pixel;
        ZVStatus status = specialInRecordLayout(record->getPixelProps(), imageProps,
                                                *image.getNoDataPixel(), true, &pixel);
        if (status == ZVI_STS_Success) {
            status = record->setNoDataPixel(&pixel);
        }
        if (status != ZVI_STS_Success) {
            return status;
        }
    }
    if (record->getBackgroundPixel() == nullptr && image.getBackgroundPixel() != nullptr) {
        ZVIPixel pixel;
        ZVStatus status = specialInRecordLayout(record->getPixelProps(), imageProps,
                                                *image.getBackgroundPixel(), false, &pixel);
        if (status == ZVI_STS_Success) {
            status = record->setBackgroundPixel(&pixel);
        }
        if (status != ZVI_STS_Success) {
            return status;
        }
    }
    // 4, 5. The range widens over images of the same type.
    if (recordType == imageProps.getDataType() && image.getMinDynamicRange() &&
        image.getMaxDynamicRange()) {
        ZVIPixel minimum = *record->getMinDynamicRange();
        ZVIPixel maximum = *record->getMaxDynamicRange();
        // Only bands both sides have are widened. Example: a band of 10 to 200 in the record and 0
        // to 180 in the image becomes 0 to 200; further bands of the record keep their range. An
        // image of another data type does not reach this, since its values are on a different
        // scale.
        const uint16_t bands = std::min(minimum.getNumBands(), imageProps.getNumBands());
        for (uint16_t band = 0; band < bands; ++band) {
            if (ZVStatus status = minimum.getSample(band).setValueFromDouble(
                    std::min(minimum.getSample(band).getValueAsDouble(),
                             image.getMinDynamicRange()->getSample(band).getValueAsDouble()));
                status != ZVI_STS_Success) {
                return status;
            }
            if (ZVStatus status = maximum.getSample(band).setValueFromDouble(
                    std::max(maximum.getSample(band).getValueAsDouble(),
                             image.getMaxDynamicRange()->getSample(band).getValueAsDouble()));
                status != ZVI_STS_Success) {
                return status;
            }
        }
        if (ZVStatus status = record->setDynamicRange(minimum, maximum);
            status != ZVI_STS_Success) {
            return status;
        }
    }
    // Resolutions: the signs must agree; the record keeps the finest.
    ZVIGeoCoord geo = stageGeoCoord(*record);
    const ZVIGeoCoord imageGeo = stageGeoCoord(image);
    // Resolutions are compared by size further down, which makes sense only when both axes run the
    // same way.
    if ((geo.getXRes() < 0) != (imageGeo.getXRes() < 0)) {
        return zvReportStatus(ZVI_STS_Mosaic_IncompatibleXResolutions);
    }
    if ((geo.getYRes() < 0) != (imageGeo.getYRes() < 0)) {
        return zvReportStatus(ZVI_STS_Mosaic_IncompatibleYResolutions);
    }
    // Compared without the sign because a y resolution is usually negative: -0.5 replaces -2 as
    // the finer one. The dimensions do not fit the new resolution until updateGeometry recomputes
    // them.
    if (std::fabs(imageGeo.getXRes()) < std::fabs(geo.getXRes())) {
        geo.setXRes(imageGeo.getXRes());
    }
    if (std::fabs(imageGeo.getYRes()) < std::fabs(geo.getYRes())) {
        geo.setYRes(imageGeo.getYRes());
    }
    // The finer resolution is not stored in a generated system; updateGeometry generates that one
    // again from the new dimensions.
    if (!record->isGeoCoordGenerated()) {
        if (ZVStatus status = record->setGeoCoord(geo); status != ZVI_STS_Success) {
            return status;
        }
    }
    *merged = std::move(record);
    return ZVI_STS_Success;
}

// Fits the record's origin and size to the union of all footprints, at the resolution the record
// already has. The tree must therefore be up to date before the call. With no footprints left the
// record keeps its last geometry.
ZVStatus PersistentImageStageWriter::updateGeometry(ImageInfo* info) const {
    ZVIMemoryRStarTree* tree = getMemoryTree();
    if (info == nullptr || tree == nullptr || tree->getNumEntries() == 0) {
        return ZVI_STS_Success;
    }
    ZVIGeoRect bounds;
    tree->getBounds(&bounds);
    ZVIGeoCoord geo = stageGeoCoord(*info);
    // The origin is the centre of the first pixel, half a pixel inside the bounds. Example: bounds
    // of 100 to 200 in x and 0 to 50 in y, at resolutions 0.5 and -0.5, give x = 100.25 and y =
    // 49.75.
    geo.setX(bounds.xMin + geo.getXRes() / 2.0);
    geo.setY(bounds.yMax + geo.getYRes() / 2.0);
    // Adding 0.5 before floor rounds to the nearest whole pixel, so a quotient of 199.9999 from
    // inexact bounds still gives 200 and not 199.
    const double width = std::floor((bounds.xMax - bounds.xMin) / std::fabs(geo.getXRes()) + 0.5);
    const double height = std::floor((bounds.yMax - bounds.yMin) / std::fabs(geo.getYRes()) + 0.5);
    if (ZVStatus status =
            info->setDimensions(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
        status != ZVI_STS_Success) {
        return status;
    }
    // Generation works from the record's new dimensions, so it has to follow setDimensions; the
    // origin computed above is not used in this case.
    if (info->isGeoCoordGenerated()) {
        return info->setGeneratedGeoCoord(*info);
    }
    return info->setGeoCoord(geo);
}

// The common part of adding and refreshing. The index becomes the tree id and must be the position
// at which the caller stores the entry. The steps that can fail come first, and info_ and the
// entry change only at the end, so after a failure the caller has no record changes to undo.
ZVStatus PersistentImageStageWriter::addImageAt(const ZVFileSpec& file, uint32_t index,
                                                ZVIndexEntry* entry) {
    ZVIMemoryRStarTree* tree = getMemoryTree();
    if (tree == nullptr) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    ZVIRef<ZVIImageStage> stage;
    ZVIndexEntry described;
    if (ZVStatus status = describeImage(file, &stage, &described); status != ZVI_STS_Success) {
        return status;
    }
    // Taken from the stage and not from the file, so a reprojected image gets its footprint in the
    // mosaic's system.
    ZVIGeoRect rect;
    zvGeoRectOfScene(&rect, ZVIScene(0.0, 0.0, stage->getWidth(), stage->getHeight(), 1.0),
                     stageGeoCoord(*stage));
    const bool first = !info_;
    ZVIRef<ImageInfo> merged;
    ZVStatus status = mergeImage(*stage, &merged);
    if (status != ZVI_STS_Success) {
        return status;
    }
    // Has to precede updateGeometry, which reads the bounds from the tree and would otherwise miss
    // this image.
    if (ZVStatus inserted = tree->insert(rect, static_cast<int32_t>(index));
        inserted != ZVI_STS_Success) {
        return inserted;
    }
    if (!first) {
        status = updateGeometry(merged.get());
    }
    if (status != ZVI_STS_Success) {
        // The footprint goes with the failed add: tree ids and entries agree.
        (void)tree->removeById(static_cast<int32_t>(index), false);
        return status;
    }
    // Reached only when both the footprint and the merged record are in order.
    info_ = std::move(merged);
    *entry = std::move(described);
    return ZVI_STS_Success;
}

// Compares complete paths as text, each entry's name first being joined to its directory and the
// index folder. A file given in another spelling, such as a relative path, is not found. Among
// duplicates the first wins; -1 means none.
int32_t PersistentImageStageWriter::findEntry(const ZVFileSpec& file) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const ZVFileSpec spec = getEntryFileSpec(entries_[i]);
        if (!spec.isEmpty() && !file.isEmpty() && std::string(spec.getPath()) == file.getPath()) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

ZVStatus PersistentImageStageWriter::addImage(const ZVFileSpec& file) {
    try {
        ZVIndexEntry entry;
        // Room is made before the tree is changed, so that the push below needs no growth of the
        // list, which could fail after the footprint is already in.
        entries_.reserve(entries_.size() + 1);
        if (ZVStatus status = addImageAt(file, static_cast<uint32_t>(entries_.size()), &entry);
            status != ZVI_STS_Success) {
            return status;
        }
        entries_.push_back(std::move(entry));
        setNumImages(static_cast<uint32_t>(entries_.size()));
        return ZVI_STS_Success;
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    }
}

// Reads a listed file again and keeps its place in the list. The image is merged into the existing
// record, so the range can widen but does not shrink, and bands or special pixels from the file's
// former state remain. A file not in the index is a failure.
ZVStatus PersistentImageStageWriter::refreshImage(const ZVFileSpec& file) {
    try {
        const int32_t index = findEntry(file);
        ZVIMemoryRStarTree* tree = getMemoryTree();
        if (index < 0 || tree == nullptr) {
            return zvReportStatus(ZVI_STS_Failure);
        }
        ZVIGeoRect old;
        const bool hadFootprint = findRect(tree, index, &old);
        if (hadFootprint) {
            // The old footprint goes first; otherwise the id would be in the tree twice and the
            // new bounds would still include the old rectangle. The flag is false because the
            // entry stays and no other id moves.
            if (ZVStatus status = tree->removeById(index, false); status != ZVI_STS_Success) {
                return status;
            }
        }
        ZVIndexEntry entry = entries_[static_cast<std::size_t>(index)];
        ZVStatus status = addImageAt(file, static_cast<uint32_t>(index), &entry);
        if (status != ZVI_STS_Success) {
            // The old footprint comes back: the index stays as it was.
            if (hadFootprint) {
                // Puts back the footprint just removed; the add's failure is the one returned.
                (void)tree->insert(old, index);
            }
            return status;
        }
        entries_[static_cast<std::size_t>(index)] = std::move(entry);
        return ZVI_STS_Success;
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    }
}

// Drops the image's footprint and entry and fits the geometry to the rest. Range, bands and
// special pixels stay as merged, and the directory and WKT lists are left alone since other
// entries refer to them by number.
ZVStatus PersistentImageStageWriter::removeImage(const ZVFileSpec& file) {
    try {
        const int32_t index = findEntry(file);
        ZVIMemoryRStarTree* tree = getMemoryTree();
        if (index < 0 || tree == nullptr) {
            return zvReportStatus(ZVI_STS_Failure);
        }
        // Erasing the entry below moves each later one down a place: after removing 2, the former
        // 3 is 2. The ids have to follow, hence true here where refreshImage passes false.
        if (ZVStatus status = tree->removeById(index, true); status != ZVI_STS_Success) {
            return status;
        }
        entries_.erase(entries_.begin() + index);
        setNumImages(static_cast<uint32_t>(entries_.size()));
        return updateGeometry(info_.get());
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    }
}

// The overview is described like a tile but enters neither the tree nor the merged record. The old
// one is dropped first, so a failure leaves the index without an overview.
ZVStatus PersistentImageStageWriter::setOverview(const ZVFileSpec& file) {
    try {
        overview_.reset();
        auto entry = std::make_unique<ZVIndexEntry>();
        ZVIRef<ZVIImageStage> stage;
        if (ZVStatus status = describeImage(file, &stage, entry.get()); status != ZVI_STS_Success) {
            return status;
        }
        overview_ = std::move(entry);
        return ZVI_STS_Success;
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    }
}

ZVStatus PersistentImageStageWriter::removeOverview(bool deleteFile) {
    if (overview_ && deleteFile) {
        // The path is worked out before the entry is dropped, as it is put together from the
        // entry's name and directory number. Paths get into createdFiles_ through write, and only
        // when the file did not exist before.
        const ZVFileSpec file = getEntryFileSpec(*overview_);
        // A name read from an index or given by a caller is not this
        // writer's to delete; only a file it created itself is.
        if (!file.isEmpty() && createdFiles_.count(file.getPath()) != 0 && file.exists()) {
            // The index forgets the overview either way; a file left behind is only clutter.
            (void)zvDeleteFileByPath(file.getPath());
            createdFiles_.erase(file.getPath());
        }
    }
    overview_.reset();
    return ZVI_STS_Success;
}

// Gives the mosaic a no-data pixel when its tiles leave holes. Nothing happens when a no-data
// pixel or alpha can already mark them. Call it after the last image is added, because later
// footprints can open or close gaps, and before write, which stores the pixel.
ZVStatus PersistentImageStageWriter::markGapsAsNoData() {
    ZVIMemoryRStarTree* tree = getMemoryTree();
    if (!info_ || tree == nullptr || info_->getNoDataPixel() != nullptr ||
        info_->getPixelProps().hasAlphaBand()) {
        return ZVI_STS_Success;
    }
    const ZVIGeoCoord geo = stageGeoCoord(*info_);
    if (!tree->hasGaps(std::fabs(geo.getXRes()), std::fabs(geo.getYRes()))) {
        return ZVI_STS_Success;
    }
    try {
        const ZVIPixel noData = zvVoidNoDataPixel(info_->getPixelProps());
        return info_->setNoDataPixel(&noData);
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    }
}

// Describes a file, or all files of a folder and its subfolders, and appends the entries to the
// caller's list. The tree, entries_ and the record are not changed, though directories and WKTs
// are registered. After an interrupt the entries gathered so far remain in the list.
ZVStatus PersistentImageStageWriter::collectEntries(const ZVFileSpec& fileOrFolder,
                                                    std::vector<ZVIndexEntry>* entries,
                                                    ZVIInterruptDelegate* interrupt) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path root(fileOrFolder.getPath() != nullptr ? fileOrFolder.getPath() : "");
    std::vector<ZVFileSpec> files;
    std::vector<ZVFileSpec> folders;
    try {
        // With the error code argument a path that does not exist gives false instead of throwing.
        // It is then treated as a single file, which cannot be described and is passed over.
        if (fs::is_directory(root, error)) {
            for (fs::directory_iterator it(root, error), end; !error && it != end;
                 it.increment(error)) {
                const fs::file_status status = it->status(error);
                if (fs::is_regular_file(status)) {
                    files.emplace_back(it->path().c_str(), ZVFileSpec::kUTF8);
                } else if (fs::is_directory(status)) {
                    folders.emplace_back(it->path().c_str(), ZVFileSpec::kUTF8);
                }
            }
            // A listing that breaks off is an error for the whole scan, because a partial list
            // would look like a complete one.
            if (error) {
                return zvReportStatus(ZVI_STS_Failure);
            }
            // Directory iteration has no defined order; sorting makes the order of the entries
            // repeatable, with a folder's own files ahead of its subfolders.
            std::sort(files.begin(), files.end());
            std::sort(folders.begin(), folders.end());
        } else {
            files.push_back(fileOrFolder);
        }
        for (const ZVFileSpec& file : files) {
            ZVIndexEntry entry;
            ZVIRef<ZVIImageStage> stage;
            // A folder may hold files that are no images, so a file that cannot be described is
            // left out and the scan goes on.
            if (describeImage(file, &stage, &entry) == ZVI_STS_Success) {
                entries->push_back(std::move(entry));
            }
            if (interrupt != nullptr) {
                if (ZVStatus status = interrupt->checkInterrupt(); status != ZVI_STS_Success) {
                    return status;
                }
            }
        }
        for (const ZVFileSpec& folder : folders) {
            if (ZVStatus status = collectEntries(folder, entries, interrupt);
                status != ZVI_STS_Success) {
                return status;
            }
        }
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    }
    return ZVI_STS_Success;
}

// Removes the images but keeps the definition, the WKT and directory lists and the opener. With
// the record gone, the next image added defines it anew, still in the system of wkts_[0].
ZVStatus PersistentImageStageWriter::clear() {
    info_.reset();
    entries_.clear();
    overview_.reset();
    setNumImages(0);
    ZVIMemoryRStarTree* tree = getMemoryTree();
    return tree != nullptr ? tree->clear() : ZVI_STS_Success;
}

// Writes the index as a magic, a version and named chunks. It needs a record, so at least one
// image must have been added. Failures of single writes are not checked one by one; the writer's
// state is examined once at the end.
ZVStatus PersistentImageStageWriter::write(const ZVFileSpec& file) {
    ZVIMemoryRStarTree* tree = getMemoryTree();
    if (!info_ || tree == nullptr) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    // Asked before opening, because mode "wb" creates the file and empties an existing one. Only a
    // file that was new is remembered as this writer's own.
    const bool existed = file.exists();
    std::unique_ptr<ZVIOStreamInf> stream(zvOpenFileStream(file, "wb"));
    if (!stream) {
        return zvReportStatus(ZVI_STS_Failure);
    }
    try {
        if (!existed) {
            createdFiles_.insert(file.getPath());
        }
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    ZVIndexWriter out(stream.get());
    out.bytes("rrtr", 4);
    out.u32(kZVIndexVersion);

    const ImageInfo& info = *info_;
    const ZVIPixel& props = info.getPixelProps();
    const ZVIPixel* background = info.getBackgroundPixel();
    const ZVIPixel* noData = info.getNoDataPixel();
    // A generated system is not stored; its flag stays clear.
    const ZVIGeoCoord* geo = info.isGeoCoordGenerated() ? nullptr : info.getGeoCoord();
    out.beginChunk("info");
    // The flags say which optional values follow, so they must match the conditions further down.
    // Example: a background pixel and a coordinate system without no-data give 1 + 4 = 5.
    out.u64((background ? 1u : 0u) | (noData ? 2u : 0u) | (geo ? 4u : 0u));
    out.u32(info.getWidth());
    out.u32(info.getHeight());
    out.u16(props.getNumBands());
    out.u8(static_cast<uint8_t>(props.getDataType()));
    out.u32(static_cast<uint32_t>(props.getColorSpace()));
    // The values are grouped by band, not by pixel: two type bytes, minimum and maximum, then
    // background and no-data where flagged. A missing range is written as 0.
    for (uint16_t band = 0; band < props.getNumBands(); ++band) {
        const ZVISample& sample = props.getSample(band);
        out.u8(static_cast<uint8_t>(sample.getDataType()));
        out.u8(static_cast<uint8_t>(sample.getColor()));
        out.f64(bandValue(info.getMinDynamicRange(), band, 0.0));
        out.f64(bandValue(info.getMaxDynamicRange(), band, 0.0));
        if (background) {
            out.f64(bandValue(background, band, 0.0));
        }
        if (noData) {
            out.f64(bandValue(noData, band, 0.0));
        }
    }
    if (geo) {
        out.f64(geo->getX());
        out.f64(geo->getY());
        out.f64(geo->getXRes());
        out.f64(geo->getYRes());
        out.f64(geo->getXRot());
        out.f64(geo->getYRot());
        out.string(geo->getWKT() != nullptr ? geo->getWKT() : "");
    }
    out.string(definition_);
    out.endChunk();

    // The order is part of the data here and in the two lists below: entries name directories by
    // 1-based position and WKTs by 0-based position, and the tree names entries by position.
    out.beginChunk("dirr");
    out.count(directories_.size());
    for (const std::string& directory : directories_) {
        out.string(directory);
    }
    out.endChunk();
    // Without an overview the chunk is left out altogether, not written empty.
    if (overview_) {
        out.beginChunk("over");
        out.entry(*overview_);
        out.endChunk();
    }
    out.beginChunk("wkts");
    out.count(wkts_.size());
    for (const std::string& wkt : wkts_) {
        out.string(wkt);
    }
    out.endChunk();
    out.beginChunk("path");
    out.count(entries_.size());
    for (const ZVIndexEntry& entry : entries_) {
        out.entry(entry);
    }
    out.endChunk();
    out.beginChunk("tree");
    // The tree writes straight to the stream, past the chunk writer, so its failure has to be
    // passed on by hand. After an earlier failure it is not written at all.
    if (out.ok() && tree->write(stream.get()) != ZVI_STS_Success) {
        out.fail();
    }
    out.endChunk();
    // Buffered data may reach the disk only on closing, so a full disk can show up here first. The
    // stream is closed in either case, and both results count.
    const int32_t closed = stream->close();
    if (!out.ok() || closed != 0) {
        return zvReportStatus(ZVI_STS_SdkApps_ErrorWritingIndex);
    }
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
