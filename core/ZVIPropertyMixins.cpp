/*
 * Implements the property setters that copy, check or convert what they are given. The larger
 * properties are held as owned copies, mostly made through makeCopy, so an allocation failure
 * comes back as a status instead of an exception. Pixel properties steer the other pixel setters:
 * the default range is derived from them, and background and no-data pixels are adapted to their
 * alpha band. They should therefore be set before those pixels, which are not converted again when
 * the properties change.
 */
#include "core/ZVIPropertyMixins.h"

#include "support/ZVStatusData.h"

#include <cmath>
#include <limits>
#include <new>

namespace Zenvarlabs {

namespace {

// Runs a copy that may throw and turns the throw into its status.
template <typename Make>
[[nodiscard]] ZVStatus makeCopy(Make&& make) {
    // A ZVUtilException keeps its own code, while bad_alloc, as thrown by make_unique, becomes the
    // out-of-memory status. Other exceptions pass through.
    try {
        make();
        return ZVI_STS_Success;
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
}

} // namespace

// --- Metadata ---

ZVIOverrideMetadataData::ZVIOverrideMetadataData() = default;
ZVIOverrideMetadataData::~ZVIOverrideMetadataData() = default;

ZVStatus ZVIOverrideMetadataData::setMetadata(const ZVIMetadataDatabase* database) {
    // This test must come before removeAll, which would otherwise empty the very database to be
    // copied. Requiring a stored database keeps a null argument from matching an empty slot, so
    // null still creates an empty database below.
    if (metadata_ && database == metadata_.get()) {
        return ZVI_STS_Success;
    }
    if (metadata_) {
        // Clearing a database cannot fail.
        (void)metadata_->removeAll();
        // The stored object is refilled rather than replaced, so pointers handed out by
        // getMetadata() stay valid.
        return database != nullptr ? metadata_->merge(*database) : ZVI_STS_Success;
    }
    return makeCopy([&] {
        metadata_ = database != nullptr ? std::make_unique<ZVIMetadataDatabase>(*database)
                                        : std::make_unique<ZVIMetadataDatabase>();
    });
}

// --- Lookup table ---

ZVIOverridePixelLookupTablesData::ZVIOverridePixelLookupTablesData() = default;
ZVIOverridePixelLookupTablesData::~ZVIOverridePixelLookupTablesData() = default;

ZVStatus ZVIOverridePixelLookupTablesData::setPixelLookupTable(const ZVIPixelLookupTable* table) {
    // Passing the stored table back must not reach the reset below, which would free the source of
    // the copy. Null with nothing stored also ends here.
    if (table == table_.get()) {
        return ZVI_STS_Success;
    }
    // The old table is freed before the copy is made, so the two never occupy memory together.
    table_.reset();
    if (table == nullptr) {
        return ZVI_STS_Success;
    }
    return makeCopy([&] { table_ = std::make_unique<ZVIPixelLookupTable>(*table); });
}

// --- Strip height ---

ZVStatus ZVIOverrideStripHeightData::setStripHeight(uint32_t rows) {
    // Accepts 1 to 2147483647.
    if (rows == 0 || rows > uint32_t{std::numeric_limits<int32_t>::max()}) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    stripHeight_ = rows;
    return ZVI_STS_Success;
}

// --- Magnification ---

ZVStatus ZVIOverrideMagnificationData::setMagnification(double minimum, double maximum) {
    // A range no scene could satisfy is a caller's mistake, not an image.
    if (!std::isfinite(minimum) || !std::isfinite(maximum) || minimum <= 0.0 || maximum < minimum) {
        // Also reached for NaN and infinities; the stored range stays as it was. Equal limits are
        // accepted, so 1.0 to 1.0 is a valid range.
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    minimum_ = minimum;
    maximum_ = maximum;
    return ZVI_STS_Success;
}

// --- Geographic coordinates ---

ZVIOverrideGeoCoordData::ZVIOverrideGeoCoordData() = default;
ZVIOverrideGeoCoordData::~ZVIOverrideGeoCoordData() = default;

ZVStatus ZVIOverrideGeoCoordData::setGeoCoord(const ZVIGeoCoord& geoCoord) {
    // Handing back the stored object keeps it but marks it as real, even if it had been generated.
    if (&geoCoord == geoCoord_.get()) {
        generated_ = false;
        return ZVI_STS_Success;
    }
    geoCoord_.reset();
    generated_ = false;
    return makeCopy([&] { geoCoord_ = std::make_unique<ZVIGeoCoord>(geoCoord); });
}

ZVStatus ZVIOverrideGeoCoordData::setGeneratedGeoCoord(const ZVIImage& image) {
    geoCoord_.reset();
    generated_ = false;
    // The height is converted before the subtraction, so 0 gives -1 instead of an unsigned wrap. A
    // height of 100 gives 99: row 0 lies at y 99 and, with the resolution of -1, row 99 at y 0.
    const double lastRow = static_cast<double>(image.getHeight()) - 1.0;
    const ZVStatus status = makeCopy([&] {
        geoCoord_ = std::make_unique<ZVIGeoCoord>(0.0, lastRow, 1.0, -1.0, 0.0, 0.0, nullptr);
    });
    // The flag is raised only once coordinates are stored, so it is never true without them.
    generated_ = status == ZVI_STS_Success;
    return status;
}

// --- Pixel properties ---

ZVIOverridePixelPropsData::ZVIOverridePixelPropsData() = default;
ZVIOverridePixelPropsData::~ZVIOverridePixelPropsData() = default;

const ZVIPixel& ZVIOverridePixelPropsData::getPixelProps() const {
    // The reference to stored properties is valid only until setPixelProps replaces them.
    return props_ ? *props_ : zvEmptyPixelProps();
}

ZVStatus ZVIOverridePixelPropsData::setPixelProps(const ZVIPixel& props) {
    // Passing the stored properties back skips the copy, since the reset would destroy the
    // argument, but the dynamic range is still rebuilt.
    if (&props != props_.get()) {
        props_.reset();
        if (ZVStatus status = makeCopy([&] { props_ = std::make_unique<ZVIPixel>(props); });
            status != ZVI_STS_Success) {
            return status;
        }
    }
    return resetDynamicRange();
}

ZVStatus ZVIOverridePixelPropsData::resetDynamicRange() {
    minimum_.reset();
    maximum_.reset();
    if (!props_) {
        return ZVI_STS_Success;
    }
    return makeCopy([&] {
        // The copies supply the band layout, and their values are then overwritten with the type
        // limits. Both are finished before either is stored, so a failure leaves no range rather
        // than half of one.
        auto minimum = std::make_unique<ZVIPixel>(*props_);
        auto maximum = std::make_unique<ZVIPixel>(*props_);
        minimum->setToMin();
        maximum->setToMax();
        minimum_ = std::move(minimum);
        maximum_ = std::move(maximum);
    });
}

ZVStatus ZVIOverridePixelPropsData::setDynamicRange(const ZVIPixel& minimum,
                                                    const ZVIPixel& maximum) {
    // Copies first: either argument may be the stored pixel itself.
    return makeCopy([&] {
        // If either copy throws, the previous range is still in place.
        auto newMinimum = std::make_unique<ZVIPixel>(minimum);
        auto newMaximum = std::make_unique<ZVIPixel>(maximum);
        minimum_ = std::move(newMinimum);
        maximum_ = std::move(newMaximum);
    });
}

ZVStatus ZVIOverridePixelPropsData::storeSpecialPixel(const ZVIPixel* pixel,
                                                      std::unique_ptr<ZVIPixel>* slot) {
    if (pixel == nullptr) {
        slot->reset();
        return ZVI_STS_Success;
    }
    // The result is built outside the slot because pixel may be the one stored there. On failure
    // it is still null, so the slot ends up empty.
    std::unique_ptr<ZVIPixel> stored;
    const ZVStatus status = makeCopy([&] {
        // Without properties there is nothing to adapt to, so the pixel is copied as it is. A
        // three-band colour pixel for a four-band image with alpha takes the other branch: three
        // values are converted and alpha keeps the properties' value.
        if (!props_ || pixel->hasAlphaBand() == props_->hasAlphaBand()) {
            stored = std::make_unique<ZVIPixel>(*pixel);
        } else {
            // Same bands as the image: the colours from the pixel, the alpha
            // band (when the image has one) from the properties.
            stored = std::make_unique<ZVIPixel>(*props_);
            stored->convertColorValuesFrom(*pixel);
        }
    });
    *slot = std::move(stored);
    return status;
}

ZVStatus ZVIOverridePixelPropsData::setBackgroundPixel(const ZVIPixel* pixel) {
    return storeSpecialPixel(pixel, &background_);
}

ZVStatus ZVIOverridePixelPropsData::setNoDataPixel(const ZVIPixel* pixel) {
    return storeSpecialPixel(pixel, &noData_);
}

ZVStatus ZVIOverridePixelPropsData::setPrecision(uint8_t bits) {
    // Without properties the call succeeds and has no effect.
    if (bits == 0 || !props_) {
        return ZVI_STS_Success;
    }
    for (uint16_t band = 0; band < props_->getNumBands(); ++band) {
        // Only the properties change here; the stored range, background and no-data pixels keep
        // their precision.
        props_->getSample(band).setPrecision(bits);
    }
    return ZVI_STS_Success;
}

ZVStatus ZVIOverridePixelPropsData::setColorSpace(ZVIColorSpace colorSpace) {
    // The list holds pointers to the slots because a unique_ptr cannot be copied into it. Empty
    // slots are skipped, and pixels handled before a failure keep the new colour space.
    for (const std::unique_ptr<ZVIPixel>* pixel :
         {&props_, &minimum_, &maximum_, &background_, &noData_}) {
        if (*pixel) {
            if (ZVStatus status = (*pixel)->setColorSpace(colorSpace); status != ZVI_STS_Success) {
                return status;
            }
        }
    }
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
