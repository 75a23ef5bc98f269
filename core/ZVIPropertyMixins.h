// Property mix-ins: one class template per image property, each storing that
// property in a data struct and answering its getters and setters. They are
// stacked over ZVIImageStage for readers, over ZVIImageFilter for filters
// that change some properties, and over ZVIImage for image descriptions that
// are never read:
//
//     class MyFilter : public ZVIOverrideDimensions<ZVIOverridePixelProps<ZVIImageFilter>>
//
// The data structs' operations are what a concrete class calls while it sets
// itself up (setDimensions, setPixelProps, ...). The slot bodies carry no
// `override` keyword because the stage slots (delegates, strip height,
// property setters) only override when the base is a stage.
#pragma once

#include "core/ZVIDataTypes.h"
#include "core/ZVIDelegates.h"
#include "core/ZVIGeoCoord.h"
#include "core/ZVIImage.h"
#include "core/ZVIPixel.h"
#include "core/ZVIPixelLookupTable.h"
#include "metadata/ZVIMetadataDatabase.h"
#include "support/ZVStatus.h"

#include <cstdint>
#include <memory>

namespace Zenvarlabs {

// --- Data structs ---

class ZVIOverrideMetadataData {
public:
    // The stored database itself: 0. A stored database is emptied and then
    // takes copies of the records of database (when not null). Without a
    // stored database a copy (or an empty one for null) is stored; 8 when it
    // cannot be allocated.
    [[nodiscard]] ZVStatus setMetadata(const ZVIMetadataDatabase* database);
    // The stored database, changeable by its owner; null before the first set.
    ZVIMetadataDatabase* getMetadata() const { return metadata_.get(); }

protected:
    ZVIOverrideMetadataData();
    ~ZVIOverrideMetadataData();

private:
    std::unique_ptr<ZVIMetadataDatabase> metadata_;
};

class ZVIOverridePixelLookupTablesData {
public:
    // Replaces the stored table by a copy (null stores none); 8 when the copy
    // cannot be made (no table is stored then).
    [[nodiscard]] ZVStatus setPixelLookupTable(const ZVIPixelLookupTable* table);
    const ZVIPixelLookupTable* getPixelLookupTable() const { return table_.get(); }

protected:
    ZVIOverridePixelLookupTablesData();
    ~ZVIOverridePixelLookupTablesData();

private:
    std::unique_ptr<ZVIPixelLookupTable> table_;
};

class ZVIOverrideDelegatesData {
public:
    void setProgressDelegate(ZVIProgressDelegate* delegate) { progress_ = delegate; }
    ZVIProgressDelegate* getProgressDelegate() const { return progress_; }
    void setInterruptDelegate(ZVIInterruptDelegate* delegate) { interrupt_ = delegate; }
    ZVIInterruptDelegate* getInterruptDelegate() const { return interrupt_; }

protected:
    ZVIOverrideDelegatesData() = default;
    ~ZVIOverrideDelegatesData() = default;

private:
    ZVIProgressDelegate* progress_ = nullptr;
    ZVIInterruptDelegate* interrupt_ = nullptr;
};

class ZVIOverrideStripHeightData {
public:
    static constexpr uint32_t kDefaultStripHeight = 16;

    // 3 for 0 (a read needs at least one row per strip) and for heights
    // beyond the int32 range; the stored height stays then.
    [[nodiscard]] ZVStatus setStripHeight(uint32_t rows);
    uint32_t getStripHeight() const { return stripHeight_; }

protected:
    ZVIOverrideStripHeightData() = default;
    ~ZVIOverrideStripHeightData() = default;

private:
    uint32_t stripHeight_ = kDefaultStripHeight;
};

class ZVIOverrideIsSelectiveData {
public:
    void setIsSelective(bool selective) { selective_ = selective; }
    bool isSelective() const { return selective_; }

protected:
    ZVIOverrideIsSelectiveData() = default;
    ~ZVIOverrideIsSelectiveData() = default;

private:
    bool selective_ = true;
};

class ZVIOverrideMagnificationData {
public:
    [[nodiscard]] ZVStatus setMagnification(double minimum, double maximum);
    double getMinMagnification() const { return minimum_; }
    double getMaxMagnification() const { return maximum_; }

protected:
    ZVIOverrideMagnificationData() = default;
    ~ZVIOverrideMagnificationData() = default;

private:
    double minimum_ = 1.0;
    double maximum_ = 1.0;
};

class ZVIOverrideGeoCoordData {
public:
    // Stores a copy; the coordinates count as real (not generated). 8 when
    // the copy cannot be made (none are stored then).
    [[nodiscard]] ZVStatus setGeoCoord(const ZVIGeoCoord& geoCoord);
    // Stores the made-up coordinates of an image without any: upper-left
    // (0, image height - 1), resolution (1, -1), no rotation, no WKT.
    [[nodiscard]] ZVStatus setGeneratedGeoCoord(const ZVIImage& image);
    const ZVIGeoCoord* getGeoCoord() const { return geoCoord_.get(); }
    bool isGeoCoordGenerated() const { return generated_; }

protected:
    ZVIOverrideGeoCoordData();
    ~ZVIOverrideGeoCoordData();

private:
    std::unique_ptr<ZVIGeoCoord> geoCoord_;
    bool generated_ = false;
};

class ZVIOverridePixelPropsData {
public:
    // Stores a copy as the pixel properties and rebuilds the dynamic range
    // (every band's type minimum and maximum); background and no-data stay.
    [[nodiscard]] ZVStatus setPixelProps(const ZVIPixel& props);
    [[nodiscard]] ZVStatus resetDynamicRange();
    [[nodiscard]] ZVStatus setDynamicRange(const ZVIPixel& minimum, const ZVIPixel& maximum);
    // Null stores none. A pixel whose alpha band presence differs from the
    // properties' is converted into a copy of the properties (colour values
    // band by band, the alpha band kept).
    [[nodiscard]] ZVStatus setBackgroundPixel(const ZVIPixel* pixel);
    [[nodiscard]] ZVStatus setNoDataPixel(const ZVIPixel* pixel);
    // 0 does nothing; otherwise every band of the properties gets the bits.
    [[nodiscard]] ZVStatus setPrecision(uint8_t bits);
    // Recolours the properties, the range and the background and no-data
    // pixels, in that order; the first failure (50018, 50019) is returned.
    [[nodiscard]] ZVStatus setColorSpace(ZVIColorSpace colorSpace);

    // The stored properties, or the pixel of no bands before the first set.
    const ZVIPixel& getPixelProps() const;
    const ZVIPixel* getBackgroundPixel() const { return background_.get(); }
    const ZVIPixel* getNoDataPixel() const { return noData_.get(); }
    const ZVIPixel* getMinDynamicRange() const { return minimum_.get(); }
    const ZVIPixel* getMaxDynamicRange() const { return maximum_.get(); }

protected:
    ZVIOverridePixelPropsData();
    ~ZVIOverridePixelPropsData();

private:
    [[nodiscard]] ZVStatus storeSpecialPixel(const ZVIPixel* pixel,
                                             std::unique_ptr<ZVIPixel>* slot);

    std::unique_ptr<ZVIPixel> props_;
    std::unique_ptr<ZVIPixel> minimum_;
    std::unique_ptr<ZVIPixel> maximum_;
    std::unique_ptr<ZVIPixel> background_;
    std::unique_ptr<ZVIPixel> noData_;
};

class ZVIOverrideDimensionsData {
public:
    [[nodiscard]] ZVStatus setDimensions(uint32_t width, uint32_t height) {
        width_ = width;
        height_ = height;
        return ZVI_STS_Success;
    }
    uint32_t getWidth() const { return width_; }
    uint32_t getHeight() const { return height_; }

protected:
    ZVIOverrideDimensionsData() = default;
    ~ZVIOverrideDimensionsData() = default;

private:
    uint32_t width_ = 0;
    uint32_t height_ = 0;
};

// --- Mix-ins ---

template <typename Base>
class ZVIOverrideMetadata : public Base, public ZVIOverrideMetadataData {
public:
    using Base::Base;

    const ZVIMetadataDatabase* getMetadata() const {
        return ZVIOverrideMetadataData::getMetadata();
    }
    [[nodiscard]] ZVStatus setMetadata(const ZVIMetadataDatabase* database) {
        return ZVIOverrideMetadataData::setMetadata(database);
    }
};

template <typename Base>
class ZVIOverridePixelLookupTables : public Base, public ZVIOverridePixelLookupTablesData {
public:
    using Base::Base;

    const ZVIPixelLookupTable* getPixelLookupTable() const {
        return ZVIOverridePixelLookupTablesData::getPixelLookupTable();
    }
    [[nodiscard]] ZVStatus setPixelLookupTable(const ZVIPixelLookupTable* table) {
        return ZVIOverridePixelLookupTablesData::setPixelLookupTable(table);
    }
};

template <typename Base>
class ZVIOverrideDelegates : public Base, public ZVIOverrideDelegatesData {
public:
    using Base::Base;

    void setProgressDelegate(ZVIProgressDelegate* delegate) {
        ZVIOverrideDelegatesData::setProgressDelegate(delegate);
    }
    ZVIProgressDelegate* getProgressDelegate() const {
        return ZVIOverrideDelegatesData::getProgressDelegate();
    }
    void setInterruptDelegate(ZVIInterruptDelegate* delegate) {
        ZVIOverrideDelegatesData::setInterruptDelegate(delegate);
    }
    ZVIInterruptDelegate* getInterruptDelegate() const {
        return ZVIOverrideDelegatesData::getInterruptDelegate();
    }
};

template <typename Base>
class ZVIOverrideStripHeight : public Base, public ZVIOverrideStripHeightData {
public:
    using Base::Base;

    uint32_t getStripHeight() const { return ZVIOverrideStripHeightData::getStripHeight(); }
    [[nodiscard]] ZVStatus setStripHeight(uint32_t rows) {
        return ZVIOverrideStripHeightData::setStripHeight(rows);
    }
};

template <typename Base>
class ZVIOverrideIsSelective : public Base, public ZVIOverrideIsSelectiveData {
public:
    using Base::Base;

    bool isSelective() const { return ZVIOverrideIsSelectiveData::isSelective(); }
};

template <typename Base>
class ZVIOverrideMagnification : public Base, public ZVIOverrideMagnificationData {
public:
    using Base::Base;

    double getMinMagnification() const {
        return ZVIOverrideMagnificationData::getMinMagnification();
    }
    double getMaxMagnification() const {
        return ZVIOverrideMagnificationData::getMaxMagnification();
    }
};

template <typename Base>
class ZVIOverrideGeoCoord : public Base, public ZVIOverrideGeoCoordData {
public:
    using Base::Base;

    const ZVIGeoCoord* getGeoCoord() const { return ZVIOverrideGeoCoordData::getGeoCoord(); }
    bool isGeoCoordGenerated() const { return ZVIOverrideGeoCoordData::isGeoCoordGenerated(); }
    [[nodiscard]] ZVStatus setGeoCoord(const ZVIGeoCoord& geoCoord) {
        return ZVIOverrideGeoCoordData::setGeoCoord(geoCoord);
    }
};

template <typename Base>
class ZVIOverridePixelProps : public Base, public ZVIOverridePixelPropsData {
public:
    using Base::Base;

    const ZVIPixel& getPixelProps() const { return ZVIOverridePixelPropsData::getPixelProps(); }
    const ZVIPixel* getBackgroundPixel() const {
        return ZVIOverridePixelPropsData::getBackgroundPixel();
    }
    const ZVIPixel* getNoDataPixel() const { return ZVIOverridePixelPropsData::getNoDataPixel(); }
    const ZVIPixel* getMinDynamicRange() const {
        return ZVIOverridePixelPropsData::getMinDynamicRange();
    }
    const ZVIPixel* getMaxDynamicRange() const {
        return ZVIOverridePixelPropsData::getMaxDynamicRange();
    }
    [[nodiscard]] ZVStatus setBackgroundPixel(const ZVIPixel* pixel) {
        return ZVIOverridePixelPropsData::setBackgroundPixel(pixel);
    }
    [[nodiscard]] ZVStatus setNoDataPixel(const ZVIPixel* pixel) {
        return ZVIOverridePixelPropsData::setNoDataPixel(pixel);
    }
    [[nodiscard]] ZVStatus setDynamicRange(const ZVIPixel& minimum, const ZVIPixel& maximum) {
        return ZVIOverridePixelPropsData::setDynamicRange(minimum, maximum);
    }
    [[nodiscard]] ZVStatus setPrecision(uint8_t bits) {
        return ZVIOverridePixelPropsData::setPrecision(bits);
    }
    [[nodiscard]] ZVStatus setColorSpace(ZVIColorSpace colorSpace) {
        return ZVIOverridePixelPropsData::setColorSpace(colorSpace);
    }
};

template <typename Base>
class ZVIOverrideDimensions : public Base, public ZVIOverrideDimensionsData {
public:
    using Base::Base;

    uint32_t getWidth() const { return ZVIOverrideDimensionsData::getWidth(); }
    uint32_t getHeight() const { return ZVIOverrideDimensionsData::getHeight(); }
};

} // namespace Zenvarlabs
