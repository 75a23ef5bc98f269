// USGS digital orthophoto quadrangles: an 8-bit grey or RGB raster after a
// keyword header ("BEGIN_USGS_DOQ_HEADER" ... "END_USGS_DOQ_HEADER") or the
// older fixed-record header. The quadrangle's four corners bound the data
// area inside the raster; read cropped (kind DOQ) the image is the data
// area's bounding box with the pixels outside the quadrilateral set to 0, and
// the image is also the mask source of that area; uncropped (DOQNC) it is
// the whole raster. Coordinates and corners are kept in doubles; header
// texts are bounded; the file's size must match the header exactly.
#pragma once

#include "core/ZVIMaskSource.h"
#include "core/ZVISideFiles.h"
#include "formats/legacy/Image.h"
#include "formats/legacy/OldImageReader.h"
#include "support/ZVFileSpec.h"

#include <memory>
#include <string>
#include <vector>

namespace Zenvarlabs {

// The EPSG code of a State Plane zone (state x 100 + zone) for NAD27 (6267)
// or NAD83 (6269): 7150 for another datum, 7151 (naming the zone) for a zone
// the state does not have, 7152-7155 for NAD27 zones without a code.
[[nodiscard]] ZVStatus spcsZoneToEpsg(int32_t zone, int32_t datum, uint16_t* epsg);

class DOQImage : public Image, public ZVIMaskSource {
public:
    struct Point {
        double x = 0, y = 0;
    };

    DOQImage() = default;

    [[nodiscard]] ZVStatus open(const ZVFileSpec& file, bool crop);
    // The same over a stream of the file's bytes, which the image keeps.
    [[nodiscard]] ZVStatus open(std::unique_ptr<ZVIOStreamInf> stream, bool crop);

    [[nodiscard]] ZVStatus read8BitRegion(const ImageRect& rect, void* planes) override;
    [[nodiscard]] ZVStatus writeMetadata(ZVIMetadataDatabase& database) override;
    void destroy() override { release(); }

    [[nodiscard]] ZVStatus getMask(const ZVIScene& scene, ZVIMask* mask) override;
    [[nodiscard]] ZVStatus getArea(const ZVIScene& scene, double* area) override;
    [[nodiscard]] ZVStatus getBoundingScene(const ZVIScene& scene, ZVIScene* bounding) override;
    const char* getSourceName() override { return stream_ ? stream_->getID() : nullptr; }
    [[nodiscard]] int32_t getLayerIndex() override { return 0; }

    // The columns of data-area row r inside the quadrilateral.
    void getRowSpan(int32_t row, int32_t* left, int32_t* right) const;

    void setFill(bool fill, uint8_t value) {
        fill_ = fill;
        fillValue_ = value;
    }
    uint16_t getEpsg() const { return epsg_; }
    [[nodiscard]] int32_t getDatum() const { return datum_; }
    uint16_t getUnits() const { return units_; }
    const Point& corner(int i) const { return corners_[i]; } // NE, NW, SE, SW
    Point origin() const { return origin_; }

protected:
    ~DOQImage() override;

private:
    [[nodiscard]] ZVStatus parseKeywordHeader(const std::string& text);
    [[nodiscard]] ZVStatus parseFixedHeader();
    [[nodiscard]] ZVStatus finish();

    std::unique_ptr<ZVIOStreamInf> stream_;
    Point origin_;
    double xRes_ = 1.0, yRes_ = 1.0;
    Point corners_[4]; // NE, NW, SE, SW
    int32_t cornerCol_[4] = {}, cornerRow_[4] = {};
    int32_t system_ = 1;
    int32_t datum_ = 6269;
    uint16_t epsg_ = 0;
    bool crop_ = false;
    int32_t dataWidth_ = 0, dataHeight_ = 0, dataLeft_ = 0, dataTop_ = 0;
    int32_t samples_ = 0, lines_ = 0;
    int32_t zone_ = 0;
    int32_t month_ = 0, day_ = 0, year_ = 0;
    int32_t bandType_ = -1;
    int64_t headerBytes_ = 0;
    std::vector<std::string> states_, nations_;
    std::string quadName_, quadrant_;
    uint16_t units_ = 9001;
    bool fill_ = false;
    uint8_t fillValue_ = 0;
};

class DOQImageReader : public OldImageReader {
public:
    static DOQImageReader* create();
    // crop: the data area only (kind DOQ), pixels outside it 0; else the whole
    // raster (DOQNC).
    [[nodiscard]] ZVStatus initialize(const ZVFileSpec& file, bool crop, ZVISideFileUse sideFiles);
    // The image's data area when cropping; null without an image.
    ZVIMaskSource* getMaskSource() const override;

protected:
    DOQImageReader() = default;
    ~DOQImageReader() override = default;
};

} // namespace Zenvarlabs
