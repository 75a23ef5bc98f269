/*
 * Gives a mosaic tile readers that compute their pixels from a formula, and counts how the mosaic
 * uses them. Specs are stored first with addTile and setOverview; the three stage methods look one
 * up and pass it to makeReader, which builds a TileReader and initializes it before handing it
 * out. The reader works from its own copy of the spec, with a RectMaskSource beside it when the
 * spec names a valid area. Manager and readers share one Counters object through a shared_ptr, so
 * a reader that outlives its manager can still count itself out.
 */
#include "common/ZVTestMosaicStageManager.h"

#include "core/ZVIGeoImageReader.h"
#include "core/ZVIMask.h"
#include "core/ZVIMaskSource.h"
#include "core/ZVIMetadataAccessor.h"
#include "core/ZVIRef.h"
#include "core/ZVISceneBuffer.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace Zenvarlabs {

namespace {

// Valid pixels: those whose full-resolution pixel lies in a rectangle. A
// pixel (col, row) at magnification m stands for the full-resolution pixel
// (floor(col / m), floor(row / m)), as the tile readers sample.
class RectMaskSource : public ZVIMaskSource {
public:
    explicit RectMaskSource(const ZVIPixelRect& valid) : valid_(valid) {}

    // A row yields at most one run, because the pixels that sample a rectangle's columns lie side
    // by side. With valid columns 4 to 7 and a scene at magnification 0.5 from column 0, columns 2
    // and 3 stand for 4 and 6 and column 4 for 8, so the run is 2 to 3.
    ZVStatus getMask(const ZVIScene& scene, ZVIMask* mask) override {
        if (const ZVStatus status = mask->reset(uint32_t(scene.getNumRows()))) {
            return status;
        }
        const double m = scene.getMagnification();
        for (int32_t r = 0; r < scene.getNumRows(); ++r) {
            const auto y = int32_t(std::floor((scene.getUpperLeftRow() + r) / m));
            // A skipped row gets no setRow, so it counts on reset for being empty.
            if (y < valid_.firstRow || y > valid_.lastRow) {
                continue;
            }
            int32_t first = -1;
            int32_t last = -1;
            for (int32_t c = 0; c < scene.getNumCols(); ++c) {
                const auto x = int32_t(std::floor((scene.getUpperLeftCol() + c) / m));
                if (x >= valid_.firstCol && x <= valid_.lastCol) {
                    first = first < 0 ? c : first;
                    last = c;
                }
            }
            if (first >= 0) {
                ZVIRunList* list = zvAllocRunList(1);
                if (list == nullptr) {
                    return ZVI_STS_OutOfMemory;
                }
                list->setCount(1);
                // Both ends are inclusive and count from the scene's left edge, not the image's.
                list->getRuns()[0] = ZVIRun{first, last};
                mask->setRow(uint32_t(r), list);
            }
        }
        return ZVI_STS_Success;
    }
    ZVStatus getArea(const ZVIScene& scene, double* area) override {
        ZVIMask mask;
        const ZVStatus status = getMask(scene, &mask);
        *area = status == ZVI_STS_Success ? mask.getArea() : 0.0;
        return status;
    }
    ZVStatus getBoundingScene(const ZVIScene& scene, ZVIScene* bounding) override {
        ZVIMask mask;
        if (const ZVStatus status = getMask(scene, &mask)) {
            return status;
        }
        ZVIPixelRect box;
        // The box is relative to the scene, hence the upper-left corner added below: box columns 2
        // to 3 in a scene starting at column 10 give column 12, width 2. An empty mask is
        // recognised by a last column before the first and becomes a scene of no size.
        mask.getBounds(&box);
        *bounding =
            box.lastCol < box.firstCol
                ? ZVIScene(0, 0, 0, 0, scene.getMagnification())
                : ZVIScene(scene.getUpperLeftCol() + box.firstCol,
                           scene.getUpperLeftRow() + box.firstRow, box.lastCol - box.firstCol + 1,
                           box.lastRow - box.firstRow + 1, scene.getMagnification());
        return ZVI_STS_Success;
    }
    const char* getSourceName() override { return nullptr; }
    int32_t getLayerIndex() override { return 0; }

private:
    ZVIPixelRect valid_;
};

class TileReader : public ZVIGeoImageReader {
public:
    TileReader(const ZVTestMosaicStageManager::TileSpec& spec, uint32_t tile,
               std::shared_ptr<ZVTestMosaicStageManager::Counters> counters)
        : ZVIGeoImageReader(true), spec_(spec), tile_(tile), counters_(std::move(counters)) {
        // Counted at construction, so a reader whose initialize fails still shows in peakLive.
        ++counters_->live;
        counters_->peakLive = std::max(counters_->peakLive, counters_->live);
    }

    ZVStatus initialize() {
        if (const ZVStatus status = init(false)) {
            return status;
        }
        if (const ZVStatus status = setDimensions(spec_.width, spec_.height)) {
            return status;
        }
        if (const ZVStatus status = setPixelProps(spec_.props)) {
            return status;
        }
        if (const ZVStatus status =
                setMagnification(spec_.minMagnification, spec_.maxMagnification)) {
            return status;
        }
        setIsSelective(spec_.selective);
        if (const ZVStatus status = setGeoCoord(spec_.geoCoord)) {
            return status;
        }
        if (spec_.noDataValue) {
            ZVIPixel noData(spec_.props);
            noData.setAllFromDouble(*spec_.noDataValue);
            if (const ZVStatus status = setNoDataPixel(&noData)) {
                return status;
            }
        }
        if (spec_.validArea) {
            mask_.reset(new (std::nothrow) RectMaskSource(*spec_.validArea));
            if (!mask_) {
                return ZVI_STS_OutOfMemory;
            }
        }
        if (spec_.backgroundValue) {
            ZVIPixel background(spec_.props);
            background.setAllFromDouble(*spec_.backgroundValue);
            if (const ZVStatus status = setBackgroundPixel(&background)) {
                return status;
            }
        }
        ZVIMetadataWriteAccessor writer(ZVIOverrideMetadataData::getMetadata());
        if (!spec_.inputName.empty()) {
            if (const ZVStatus status = writer.setInputName(spec_.inputName.c_str())) {
                return status;
            }
        }
        if (spec_.inputFileSize) {
            if (const ZVStatus status = writer.setInputFileSize(*spec_.inputFileSize)) {
                return status;
            }
        }
        return ZVI_STS_Success;
    }

    const char* getInputName() const override { return "mosaic:tile"; }
    ZVIMaskSource* getMaskSource() const override { return mask_.get(); }

protected:
    ~TileReader() override { --counters_->live; }

    ZVStatus beginDecode(const ZVIPixel&, const ZVIScene&) override { return ZVI_STS_Success; }

    ZVStatus decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& strip) override {
        // Counted before the injected failure, so failed strips and their rows are in the totals
        // too.
        ++counters_->decodedStrips;
        counters_->decodedRows += strip.getNumRows();
        if (spec_.failDecode != 0) {
            zvStatusDataReset(spec_.failDecode);
            zvStatusDataEnd();
            return spec_.failDecode;
        }
        const double m = strip.getMagnification();
        for (uint16_t band = 0; band < buffer.getNumBands(); ++band) {
            // The buffer may hold just some of the bands, so the position in it and the band to
            // compute can differ: a buffer with band 2 alone stores that band's values at position
            // 0.
            const uint16_t source = buffer.getBandIndex(band);
            const ZVIDataType type = buffer.getPixelProps().getSample(band).getDataType();
            for (int32_t row = 0; row < strip.getNumRows(); ++row) {
                const auto y = uint32_t(std::floor((strip.getUpperLeftRow() + row) / m));
                for (int32_t col = 0; col < strip.getNumCols(); ++col) {
                    const auto x = uint32_t(std::floor((strip.getUpperLeftCol() + col) / m));
                    storeSample(buffer.getSampleAddress(uint32_t(col), uint32_t(row), band), type,
                                ZVTestMosaicStageManager::sampleValue(type, valueAt(source, x, y)));
                }
            }
        }
        return ZVI_STS_Success;
    }

    ZVStatus endDecode() override {
        if (spec_.failEndDecode != 0) {
            zvStatusDataReset(spec_.failEndDecode);
            zvStatusDataEnd();
        }
        return spec_.failEndDecode;
    }

private:
    static void storeSample(void* at, ZVIDataType type, double value) {
        switch (type) {
        case ZVI_DATATYPE_UINT8:
            *static_cast<uint8_t*>(at) = uint8_t(value);
            break;
        case ZVI_DATATYPE_UINT16:
            *static_cast<uint16_t*>(at) = uint16_t(value);
            break;
        case ZVI_DATATYPE_FLOAT32:
            *static_cast<float*>(at) = float(value);
            break;
        case ZVI_DATATYPE_FLOAT64:
            *static_cast<double*>(at) = value;
            break;
        default: {
            // Other types get the first bytes of a 64-bit integer, which are its low bytes on a
            // little-endian machine.
            const auto bits = uint64_t(value);
            std::memcpy(at, &bits, zvDataTypeSize(type));
        }
        }
    }

    // The hole is tested at full resolution, so it covers the same ground at any magnification.
    // Its bounds are signed, hence the casts. Without a no-data value the hole holds 0.
    uint32_t valueAt(uint16_t band, uint32_t col, uint32_t row) const {
        if (spec_.hole && int32_t(col) >= spec_.hole->firstCol &&
            int32_t(col) <= spec_.hole->lastCol && int32_t(row) >= spec_.hole->firstRow &&
            int32_t(row) <= spec_.hole->lastRow) {
            return spec_.noDataValue.value_or(0);
        }
        return ZVTestMosaicStageManager::tileValue(tile_, band, col, row);
    }

    ZVTestMosaicStageManager::TileSpec spec_;
    uint32_t tile_;
    ZVIRef<RectMaskSource> mask_;
    std::shared_ptr<ZVTestMosaicStageManager::Counters> counters_;
};

} // namespace

// Gives the expected sample for a comparison, since decodeStrip passes its values through here
// too. Tile 1, band 2, column 10, row 5 has the value 53 + 202 + 70 + 65 = 390, which a uint8
// sample holds as 134 and a uint16 sample as 390. Float32 rounds integers above 2 to the 24th.
double ZVTestMosaicStageManager::sampleValue(ZVIDataType type, uint32_t value) {
    switch (type) {
    case ZVI_DATATYPE_UINT8:
        return value & 0xFFu;
    case ZVI_DATATYPE_UINT16:
        return value & 0xFFFFu;
    case ZVI_DATATYPE_FLOAT32:
        return double(float(value));
    default:
        return value;
    }
}

ZVTestMosaicStageManager::ZVTestMosaicStageManager() : counters_(std::make_shared<Counters>()) {}

ZVTestMosaicStageManager::~ZVTestMosaicStageManager() = default;

ZVTestMosaicStageManager* ZVTestMosaicStageManager::create() {
    return new (std::nothrow) ZVTestMosaicStageManager();
}

// Moves the outer corner by half a pixel on both axes, to the centre of the upper-left pixel. yRes
// is added with its sign: left 10, top 100, xRes 2 and yRes -2 give 11 and 99.
ZVIGeoCoord ZVTestMosaicStageManager::edgeGeoCoord(double left, double top, double xRes,
                                                   double yRes) {
    return ZVIGeoCoord(left + xRes / 2, top + yRes / 2, xRes, yRes, 0.0, 0.0, nullptr);
}

void ZVTestMosaicStageManager::addTile(const TileSpec& spec) {
    tiles_.push_back(spec);
    // Grows in step with tiles_, as createImageStage indexes both with the same number.
    counters_->creates.push_back(0);
    setNumImages(uint32_t(tiles_.size()));
}

void ZVTestMosaicStageManager::resetCounts() {
    std::fill(counters_->creates.begin(), counters_->creates.end(), 0);
    counters_->propertyOpens = 0;
    counters_->overviewCreates = 0;
    // Starts from the readers still alive, as the peak can't be below them.
    counters_->peakLive = counters_->live;
    counters_->decodedStrips = 0;
    counters_->decodedRows = 0;
}

// Writes *stage on success alone; the callers have set it to null before, so a failure leaves
// null.
ZVStatus ZVTestMosaicStageManager::makeReader(const TileSpec& spec, uint32_t tile,
                                              ZVIImageStage** stage) {
    auto* reader = new (std::nothrow) TileReader(spec, tile, counters_);
    if (reader == nullptr) {
        return ZVI_STS_OutOfMemory;
    }
    if (const ZVStatus status = reader->initialize()) {
        // The destructor is protected, so release is the way to drop the reader; its destruction
        // also takes it out of the live count.
        reader->release();
        return status;
    }
    *stage = reader;
    return ZVI_STS_Success;
}

// Counts the call even when the index is out of range. The injected failCreate is not applied
// here.
ZVStatus ZVTestMosaicStageManager::openImageStage(uint32_t index, ZVIImageStage** stage) {
    ++counters_->propertyOpens;
    *stage = nullptr;
    if (index >= tiles_.size()) {
        return ZVI_STS_BadParameter;
    }
    // An unset nullStage_ equals no index. createImageStage does not look at it, so the setting
    // has no effect there.
    if (nullStage_ == index) {
        return ZVI_STS_Success;
    }
    return makeReader(tiles_[index], index, stage);
}

ZVStatus ZVTestMosaicStageManager::createImageStage(uint32_t index, ZVIImageStage** stage) {
    *stage = nullptr;
    if (index >= tiles_.size()) {
        return ZVI_STS_BadParameter;
    }
    // Comes after the range check, as creates has one entry per tile, and before the injected
    // failure, so failed attempts count as well.
    ++counters_->creates[index];
    if (tiles_[index].failCreate != 0) {
        zvStatusDataReset(tiles_[index].failCreate);
        zvStatusDataEnd();
        return tiles_[index].failCreate;
    }
    return makeReader(tiles_[index], index, stage);
}

ZVStatus ZVTestMosaicStageManager::createOverviewImageStage(ZVIImageStage** stage) {
    *stage = nullptr;
    // Having no overview is an answer, not an error: success with a null stage, and nothing
    // counted.
    if (!overview_) {
        return ZVI_STS_Success;
    }
    ++counters_->overviewCreates;
    // The overview's pixels are those of an image numbered 1000.
    return makeReader(*overview_, 1000, stage);
}

} // namespace Zenvarlabs
