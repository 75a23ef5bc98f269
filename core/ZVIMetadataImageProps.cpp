/*
 * Converts image properties between typed objects (pixels, lookup tables, geographic coordinates)
 * and the tagged records of a metadata database. Readers find a record by tag, check its type and
 * count, and decode it; writers do the reverse through the same code tables, so both directions
 * must change together. The window and level records serve twice: as the dynamic range, and as a
 * source of sample precision when no bit count is stored. setImageProperties runs the single
 * setters in a fixed order and stops at the first failure, while removeImageProperties clears the
 * same group of tags in one call. Results are mostly status codes, into which exceptions from
 * building pixels and tables are turned.
 */
#include "core/ZVIMetadataImageProps.h"

#include "core/ZVIDeclaredNoData.h"
#include "core/ZVIGeoCoord.h"
#include "core/ZVIImage.h"
#include "core/ZVIMetadataAccessor.h"
#include "core/ZVIPixel.h"
#include "core/ZVIPixelLookupTable.h"
#include "metadata/ZVIMetadataDatabase.h"
#include "metadata/ZVIMetadataStatus.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>
#include <vector>

namespace Zenvarlabs {

namespace {

// Pairs the number stored in the colour scheme record with the library's colour space.
struct ColorSpaceCode {
    uint32_t code;
    ZVIColorSpace colorSpace;
};

// The numbers are what metadata holds, so changing one alters the meaning of records already
// written. Each code and each colour space appears once, which makes the conversion reversible.
// Numbers in the gaps, such as 1 or 4 to 9, have no colour space and make the lookup fail.
constexpr ColorSpaceCode kColorSpaceCodes[] = {
    {0, ZVI_COLORSPACE_RGB},         {2, ZVI_COLORSPACE_CMYK},
    {3, ZVI_COLORSPACE_GRAY},        {10, ZVI_COLORSPACE_MULTISPECTRAL},
    {11, ZVI_COLORSPACE_GRAY_ALPHA}, {12, ZVI_COLORSPACE_GRAY_PREMULTIPLIED_ALPHA},
    {13, ZVI_COLORSPACE_RGB_ALPHA},  {14, ZVI_COLORSPACE_RGB_PREMULTIPLIED_ALPHA},
    {15, ZVI_COLORSPACE_CMYK_ALPHA}, {16, ZVI_COLORSPACE_CMYK_PREMULTIPLIED_ALPHA},
};

// The same pairing for the data type record.
struct DataTypeCode {
    uint32_t code;
    ZVIDataType dataType;
};

// These are stored values too and must stay stable. Code and type are both unique, so a type
// written with its code is read back as the same type.
constexpr DataTypeCode kDataTypeCodes[] = {
    {0, ZVI_DATATYPE_UINT8},   {1, ZVI_DATATYPE_FLOAT32},  {2, ZVI_DATATYPE_UINT16},
    {10, ZVI_DATATYPE_SINT8},  {11, ZVI_DATATYPE_SINT16},  {12, ZVI_DATATYPE_SINT32},
    {14, ZVI_DATATYPE_UINT32}, {16, ZVI_DATATYPE_FLOAT64},
};

// Tags compared by zvMetadataGeoEqual, in order.
constexpr int32_t kGeoEqualTags[] = {
    ZVI_TAG_IMAGE_X_RESOLUTION,    ZVI_TAG_IMAGE_Y_RESOLUTION,
    ZVI_TAG_IMAGE_Z_RESOLUTION,    ZVI_TAG_IMAGE_HORIZONTAL_UNITS,
    ZVI_TAG_IMAGE_VERTICAL_UNITS,  ZVI_TAG_IMAGE_Z_UNITS,
    ZVI_TAG_IMAGE_DATA_TYPE,       ZVI_TAG_IMAGE_BITS_PER_SAMPLE,
    ZVI_TAG_GEO_HORIZONTAL_DATUM,  ZVI_TAG_GEO_HORIZONTAL_COORDSYSTEMZONE,
    ZVI_TAG_GEO_ModelTypeGeoKey,   ZVI_TAG_GEO_ProjectedCSTypeGeoKey,
    ZVI_TAG_GEO_PCSCitationGeoKey,
};

// A precision beyond every finite double's integer bits; bounds the count for
// an infinite range read from a file.
constexpr uint16_t kMaxPrecisionBits = 1100;

bool isIntegerType(ZVIDataType dataType) {
    return zvDataTypeIsInteger(dataType);
}

// Compares type, shape and then content. The dimension counts are compared before the dimensions
// themselves, so b's array is not read past its end. Two records with the same six values but
// shapes 2 by 3 and 3 by 2 are different.
bool recordsEqual(const ZVIMetadataRecord& a, const ZVIMetadataRecord& b) {
    if (a.getValueType() != b.getValueType() || a.getNumDims() != b.getNumDims() ||
        !std::equal(a.getDims(), a.getDims() + a.getNumDims(), b.getDims())) {
        return false;
    }
    // A value type without a name is unknown here, so its content cannot be interpreted and the
    // records count as different even if their bytes agree.
    if (zvMetadataValueTypeName(a.getValueType()) == nullptr) {
        return false;
    }
    const void* dataA = a.getArrayData(nullptr, nullptr);
    const void* dataB = b.getArrayData(nullptr, nullptr);
    // Text records hold an array of string pointers. Comparing those bytes would compare
    // addresses, so each string is compared by its characters.
    if (a.getValueType() == ZVI_MD_ASCII) {
        const auto* textsA = static_cast<const char* const*>(dataA);
        const auto* textsB = static_cast<const char* const*>(dataB);
        for (uint32_t i = 0; i < a.getElementCount(); ++i) {
            if (std::strcmp(textsA[i], textsB[i]) != 0) {
                return false;
            }
        }
        return true;
    }
    // Other types are compared bit by bit: 0.0 and -0.0 differ, while two NaNs with the same bits
    // are equal. Empty data is equal without calling memcmp, whose pointers must be valid even for
    // a length of zero.
    return a.getDataSize() == 0 || std::memcmp(dataA, dataB, a.getDataSize()) == 0;
}

// Window and level as FLOAT64 vectors: both must be present and well formed.
struct WindowLevel {
    // Null and zero until read has succeeded; the accessors below must not be used before that.
    const double* windows = nullptr;
    const double* levels = nullptr;
    uint32_t windowCount = 0;
    uint32_t levelCount = 0;

    // Reads both vectors but does not compare their lengths with each other or with a band count.
    // Callers must see single() or perBand() hold before using minMax or precision, which index
    // the arrays unchecked.
    [[nodiscard]] int32_t read(const ZVIMetadataAccessor& md) {
        if (int32_t status =
                md.getFloat64Array(ZVI_TAG_IMAGE_DYNAMIC_RANGE_WINDOW, &windows, &windowCount);
            status != ZVI_STS_Success) {
            return status;
        }
        return md.getFloat64Array(ZVI_TAG_IMAGE_DYNAMIC_RANGE_LEVEL, &levels, &levelCount);
    }
    bool single() const { return windowCount == 1 && levelCount == 1; }
    // Both counts must match: with three bands, three windows and one level satisfy neither this
    // nor single(), and callers refuse the record. With one band both tests hold and mean the
    // same.
    bool perBand(uint32_t bands) const { return windowCount == bands && levelCount == bands; }
    // The values for band b; the single pair serves every band.
    void minMax(uint32_t band, double* minimum, double* maximum) const {
        // A single pair is read at index 0 whatever the band; otherwise the band number must be
        // below the stored count.
        const uint32_t i = single() ? 0 : band;
        zvWindowLevelToDynamicRange(windows[i], levels[i], minimum, maximum);
    }
    uint16_t precision(uint32_t band) const {
        const uint32_t i = single() ? 0 : band;
        return zvPrecisionFromWindowLevel(windows[i], levels[i]);
    }
};

} // namespace

// An unknown code returns false and leaves the output as it was. getPixelProps ignores the result
// and relies on this to keep the colour space it started with: 10 gives multispectral, 5 changes
// nothing.
bool zvColorSpaceFromMetadataCode(uint32_t code, ZVIColorSpace* colorSpace) {
    for (const ColorSpaceCode& entry : kColorSpaceCodes) {
        if (entry.code == code) {
            *colorSpace = entry.colorSpace;
            return true;
        }
    }
    return false;
}

// Returns false, with the output untouched, for a colour space that has no stored code;
// setPixelProps then writes no colour scheme.
bool zvColorSpaceToMetadataCode(ZVIColorSpace colorSpace, uint32_t* code) {
    for (const ColorSpaceCode& entry : kColorSpaceCodes) {
        if (entry.colorSpace == colorSpace) {
            *code = entry.code;
            return true;
        }
    }
    return false;
}

// Follows the same rule as the colour space lookup: 1 gives FLOAT32, while 3 is unknown and leaves
// the caller's type in place.
bool zvDataTypeFromMetadataCode(uint32_t code, ZVIDataType* dataType) {
    for (const DataTypeCode& entry : kDataTypeCodes) {
        if (entry.code == code) {
            *dataType = entry.dataType;
            return true;
        }
    }
    return false;
}

// The reverse lookup, for instance SINT16 to 11. The output is only valid when true is returned.
bool zvDataTypeToMetadataCode(ZVIDataType dataType, uint32_t* code) {
    for (const DataTypeCode& entry : kDataTypeCodes) {
        if (entry.dataType == dataType) {
            *code = entry.code;
            return true;
        }
    }
    return false;
}

// Fills the samples of a pixel whose layout the caller has already set up. That layout, not the
// record's value type, decides how the bytes are split among the bands. On failure the pixel has
// not been changed, because the checks come before the first sample is set.
int32_t zvMetadataReadPixel(const ZVIMetadataDatabase& database, int32_t tag, ZVIPixel& pixel) {
    const ZVIMetadataRecord* record = nullptr;
    if (int32_t status = database.getRecordByTag(tag, &record); status != ZVI_STS_Success) {
        return status;
    }
    if (!record->isVector()) {
        return zvMetadataFail(ZVI_STS_Metadata_BadTagFormat);
    }
    // Only bands present on both sides are read: one stored value with a three-band pixel sets
    // band 0 and leaves the others alone. The minimum is taken in 32 bits before narrowing, so a
    // count of 65537 gives 3 for that pixel instead of wrapping to 1.
    const uint16_t bands =
        static_cast<uint16_t>(std::min<uint32_t>(record->getElementCount(), pixel.getNumBands()));
    // The values are the samples' raw bytes; a record of another type from a
    // file may hold fewer bytes than the samples take: refuse it whole.
    std::size_t needed = 0;
    // Three UINT16 bands need 6 bytes, so a record of three UINT8 values, with only 3 bytes, is
    // refused below.
    for (uint16_t b = 0; b < bands; ++b) {
        needed += pixel.getSample(b).getNumBytes();
    }
    // Text is excluded whatever its size, because its data are string pointers and not sample
    // values.
    if (record->getValueType() == ZVI_MD_ASCII || needed > record->getDataSize()) {
        return zvMetadataFail(ZVI_STS_Core_DataTypeMismatch);
    }
    const auto* data = static_cast<const uint8_t*>(record->getArrayData(nullptr, nullptr));
    // The step is the size of the sample just set, so the values must be packed in band order
    // without padding, as zvPixelToRawValues lays them out.
    for (uint16_t b = 0; b < bands; ++b) {
        pixel.getSample(b).setValueRaw(data);
        data += pixel.getSample(b).getNumBytes();
    }
    return ZVI_STS_Success;
}

// Returns null when memory runs out instead of throwing; storePixel turns that into a status. The
// caller owns the buffer.
std::unique_ptr<uint8_t[]> zvPixelToRawValues(const ZVIPixel& pixel) {
    // The extra byte is not part of the values; with it the buffer has at least one byte even for
    // a pixel without bands.
    std::unique_ptr<uint8_t[]> raw(new (std::nothrow) uint8_t[pixel.getNumBytes() + 1]);
    if (!raw) {
        return raw;
    }
    uint8_t* out = raw.get();
    // Three UINT16 bands land at offsets 0, 2 and 4.
    for (uint16_t b = 0; b < pixel.getNumBands(); ++b) {
        const ZVISample& sample = pixel.getSample(b);
        std::memcpy(out, sample.getValuePtr(), sample.getNumBytes());
        out += sample.getNumBytes();
    }
    return raw;
}

// Gives the number of bits for the whole part of the larger of the two magnitudes, and at least 1.
// The sign takes no bit of its own: ranges 0 to 255 and -128 to 127 both give 8.
uint16_t zvPrecisionFromWindowLevel(double window, double level) {
    double minimum = 0;
    double maximum = 0;
    zvWindowLevelToDynamicRange(window, level, &minimum, &maximum);
    uint16_t bits = 1;
    // Halving once before the loop accounts for the first bit. A limit of 255 starts at 127.5 and
    // drops below 1 after seven halvings, giving 8; 256 starts at 128 and needs eight, giving 9.
    double v = std::max(std::fabs(minimum), std::fabs(maximum)) * 0.5;
    // An infinite limit stays infinite when halved, so only the bound on bits ends the loop. If v
    // is NaN the comparison is false at once and the result is 1.
    while (v >= 1 && bits < kMaxPrecisionBits) {
        ++bits;
        v *= 0.5;
    }
    return bits;
}

// Returns 0 for equal and 1 for different, so the result must not be read as a boolean for
// equality. Origin, rotation and WKT are not in the tag list and do not affect the outcome.
int32_t zvMetadataGeoEqual(const ZVIMetadataDatabase& a, const ZVIMetadataDatabase& b) {
    for (int32_t tag : kGeoEqualTags) {
        const ZVIMetadataRecord* recordA = nullptr;
        const ZVIMetadataRecord* recordB = nullptr;
        // A tag missing on either side, or on both, makes the databases different; equality needs
        // every listed record in both.
        if (!a.hasRecordByTag(tag) || !b.hasRecordByTag(tag)) {
            return 1;
        }
        // Cannot fail: both records are there.
        (void)a.getRecordByTag(tag, &recordA);
        (void)b.getRecordByTag(tag, &recordB);
        if (!recordsEqual(*recordA, *recordB)) {
            return 1;
        }
    }
    return 0;
}

int32_t zvGeoCoordReadMetadata(const ZVIMetadataDatabase& database, ZVIGeoCoord& geoCoord,
                               bool* found) {
    // getGeoCoord reports a missing origin or resolution as a tag not found. That is turned into
    // success with found set to false, so absent coordinates are no error. For other failures
    // found is not written, so check the status before reading it.
    const int32_t status = ZVIMetadataAccessor(&database).getGeoCoord(geoCoord);
    if (status == ZVI_STS_Metadata_TagNotFound) {
        *found = false;
        return ZVI_STS_Success;
    }
    if (status == ZVI_STS_Success) {
        *found = true;
    }
    return status;
}

int32_t zvGeoCoordWriteMetadata(ZVIMetadataDatabase& database, const ZVIGeoCoord& geoCoord) {
    return ZVIMetadataWriteAccessor(&database).setGeoCoord(geoCoord);
}

// --- ZVIMetadataAccessor: reading the properties ---

int32_t ZVIMetadataAccessor::getDimensions(uint32_t* width, uint32_t* height) const {
    // Height is left untouched if the width cannot be read.
    if (int32_t status = getUint32(ZVI_TAG_IMAGE_WIDTH, width); status != ZVI_STS_Success) {
        return status;
    }
    return getUint32(ZVI_TAG_IMAGE_HEIGHT, height);
}

// The pixel is both input and output: its colour space and data type are the defaults for missing
// records, and its band count is kept, as no record here supplies one. The object is then replaced
// by a new one, so sample values held before the call are lost.
int32_t ZVIMetadataAccessor::getPixelProps(ZVIPixel& pixel) const {
    ZVIColorSpace colorSpace = pixel.getColorSpace();
    ZVIDataType dataType = pixel.getDataType();
    const uint16_t bands = pixel.getNumBands();
    uint32_t code = 0;
    // The presence test separates a missing record, which keeps the default, from one that exists
    // but cannot be read, which is an error.
    if (database_->hasRecordByTag(ZVI_TAG_IMAGE_COLOR_SCHEME)) {
        if (int32_t status = getUint32(ZVI_TAG_IMAGE_COLOR_SCHEME, &code);
            status != ZVI_STS_Success) {
            return status;
        }
        zvColorSpaceFromMetadataCode(code, &colorSpace);
    }
    if (database_->hasRecordByTag(ZVI_TAG_IMAGE_DATA_TYPE)) {
        if (int32_t status = getUint32(ZVI_TAG_IMAGE_DATA_TYPE, &code); status != ZVI_STS_Success) {
            return status;
        }
        zvDataTypeFromMetadataCode(code, &dataType);
    }
    try {
        // Colour space and type may come from metadata while the band count comes from the caller,
        // so the three may not fit together. An exception from the constructor becomes a status.
        pixel = ZVIPixel(colorSpace, bands, dataType);
    } catch (const ZVUtilException& e) {
        return zvMetadataFail(e.getCode());
    }
    // Stored precision is applied to integer samples only; other types keep what the constructor
    // gave them.
    if (!isIntegerType(dataType)) {
        return ZVI_STS_Success;
    }
    // An explicit bit count wins: it is applied to every band, and window and level are then not
    // looked at.
    if (database_->hasRecordByTag(ZVI_TAG_IMAGE_BITS_PER_SAMPLE)) {
        uint16_t bits = 0;
        if (int32_t status = getUint16(ZVI_TAG_IMAGE_BITS_PER_SAMPLE, &bits);
            status != ZVI_STS_Success) {
            return status;
        }
        for (uint16_t b = 0; b < bands; ++b) {
            pixel.getSample(b).setPrecision(bits);
        }
        return ZVI_STS_Success;
    }
    // Used only when both records exist; one alone is ignored and the precision stays as
    // constructed.
    if (database_->hasRecordByTag(ZVI_TAG_IMAGE_DYNAMIC_RANGE_WINDOW) &&
        database_->hasRecordByTag(ZVI_TAG_IMAGE_DYNAMIC_RANGE_LEVEL)) {
        WindowLevel range;
        if (int32_t status = range.read(*this); status != ZVI_STS_Success) {
            return status;
        }
        // Must come before the loop, which would otherwise index past a vector shorter than the
        // band count.
        if (!range.single() && !range.perBand(bands)) {
            return zvMetadataFail(ZVI_STS_Metadata_UnexpectedValueCount);
        }
        // Each band gets the bits its own range needs: 0 to 1023 gives 10. A single stored pair
        // gives all bands the same precision.
        for (uint16_t b = 0; b < bands; ++b) {
            pixel.getSample(b).setPrecision(range.precision(b));
        }
    }
    return ZVI_STS_Success;
}

// Both pixels are inputs as well as outputs: minimum supplies the band count and sample layout,
// and maximum must have the same number of bands. Missing window or level records are returned as
// a failure here, not skipped as in getPixelProps.
int32_t ZVIMetadataAccessor::getDynamicRange(ZVIPixel& minimum, ZVIPixel& maximum) const {
    if (minimum.getNumBands() != maximum.getNumBands()) {
        return zvMetadataFail(ZVI_STS_BadParameter);
    }
    WindowLevel range;
    if (int32_t status = range.read(*this); status != ZVI_STS_Success) {
        return status;
    }
    const uint16_t bands = minimum.getNumBands();
    if (!range.single() && !range.perBand(bands)) {
        return zvMetadataFail(ZVI_STS_Metadata_UnexpectedValueCount);
    }
    try {
        // The shared range function takes an optional value per band; here every band gets one.
        std::vector<std::optional<double>> lows;
        std::vector<std::optional<double>> highs;
        for (uint16_t b = 0; b < bands; ++b) {
            double low = 0;
            double high = 0;
            range.minMax(b, &low, &high);
            lows.emplace_back(low);
            highs.emplace_back(high);
        }
        // The layout is a copy because minimum is also written by the call; passing minimum itself
        // would make the function read the layout from the object it is changing.
        const ZVIPixel layout(minimum);
        zvDeclaredDynamicRange(layout, lows, highs, &minimum, &maximum);
    } catch (const ZVUtilException& e) {
        return zvMetadataFail(e.getCode());
    } catch (const std::bad_alloc&) {
        return zvMetadataFail(ZVI_STS_OutOfMemory);
    }
    return ZVI_STS_Success;
}

// The default data value record is preferred for any type. Only a UINT8 pixel falls back to the
// no-data value record, which is where setBackgroundPixel puts a UINT8 background.
int32_t ZVIMetadataAccessor::getBackgroundPixel(ZVIPixel& pixel) const {
    int32_t tag = ZVI_TAG_IMAGE_DEFAULT_DATA_VALUE;
    if (!database_->hasRecordByTag(tag) && pixel.getDataType() == ZVI_DATATYPE_UINT8) {
        tag = ZVI_TAG_IMAGE_NO_DATA_VALUE;
    }
    return zvMetadataReadPixel(*database_, tag, pixel);
}

// The no-data pixel is held under the transparent data value tag. The tag named no-data value
// holds UINT8 backgrounds, so the two must not be swapped.
int32_t ZVIMetadataAccessor::getNoDataPixel(ZVIPixel& pixel) const {
    return zvMetadataReadPixel(*database_, ZVI_TAG_IMAGE_TRANSPARENT_DATA_VALUE, pixel);
}

int32_t
ZVIMetadataAccessor::getPixelLookupTable(const ZVIPixel& properties,
                                         std::unique_ptr<ZVIPixelLookupTable>* table) const {
    // Cleared before anything can fail, so a table is present only after a successful read. Having
    // no lookup table record also succeeds, and callers must test the pointer.
    table->reset();
    if (!database_->hasRecordByTag(ZVI_TAG_IMAGE_INPUT_LUT)) {
        return ZVI_STS_Success;
    }
    const ZVIMetadataRecord* record = nullptr;
    if (int32_t status = database_->getRecordByTag(ZVI_TAG_IMAGE_INPUT_LUT, &record);
        status != ZVI_STS_Success) {
        return status;
    }
    const ZVIDataType dataType = zvMetadataValueTypeToDataType(record->getValueType());
    // The record must be two-dimensional, bands by entries, with the same data type as the image.
    // The dimension count is tested before the first dimension is read, and a band count above
    // 65535 is refused because it would be cut by the narrowing below.
    if (record->getNumDims() != 2 || dataType == ZVI_DATATYPE_NONE ||
        dataType != properties.getDataType() || record->getDims()[0] > UINT16_MAX) {
        return zvMetadataFail(ZVI_STS_Metadata_FormatError);
    }
    const auto bands = static_cast<uint16_t>(record->getDims()[0]);
    const uint32_t entries = record->getDims()[1];
    ZVIColorSpace colorSpace = properties.getColorSpace();
    // The table may have another band count than the image, for instance three colours for one
    // grey band. The image's colour space then does not apply, and one is picked from the table's
    // own band count.
    if (bands != properties.getNumBands()) {
        colorSpace = zvColorSpaceOfBandCount(bands, ZVI_COLORSPACE_MULTISPECTRAL);
    }
    try {
        // Built in a local and handed over only after the data are set, so an exception on the way
        // leaves the caller with a null table.
        auto created =
            std::make_unique<ZVIPixelLookupTable>(ZVIPixel(colorSpace, bands, dataType), entries);
        created->setTableData(record->getArrayData(nullptr, nullptr));
        *table = std::move(created);
    } catch (const ZVUtilException& e) {
        return zvMetadataFail(e.getCode());
    } catch (const std::bad_alloc&) {
        return zvMetadataFail(ZVI_STS_OutOfMemory);
    }
    return ZVI_STS_Success;
}

// Origin and both resolutions are required; rotation and WKT are optional. geoCoord is not
// modified until these values have been read and checked.
int32_t ZVIMetadataAccessor::getGeoCoord(ZVIGeoCoord& geoCoord) const {
    const double* origin = nullptr;
    uint32_t count = 0;
    if (int32_t status = getFloat64Array(ZVI_TAG_IMAGE_XY_ORIGIN, &origin, &count);
        status != ZVI_STS_Success) {
        return status;
    }
    // The origin is exactly one x and one y; any other count is malformed.
    if (count != 2) {
        return zvMetadataFail(ZVI_STS_Metadata_FormatError);
    }
    double xRes = 0;
    double storedYRes = 0;
    if (int32_t status = getFloat64(ZVI_TAG_IMAGE_X_RESOLUTION, &xRes); status != ZVI_STS_Success) {
        return status;
    }
    if (int32_t status = getFloat64(ZVI_TAG_IMAGE_Y_RESOLUTION, &storedYRes);
        status != ZVI_STS_Success) {
        return status;
    }
    // A stored resolution of zero is replaced by one unit per pixel: x becomes 1 and y becomes -1,
    // the north-up direction. Otherwise a stored y of 30 is read as -30, and a stored -30 as 30.
    if (xRes == 0) {
        xRes = 1;
    }
    // The y resolution is stored with its sign inverted; a south-up image
    // keeps its positive resolution.
    const double yRes = storedYRes == 0 ? -1.0 : -storedYRes;
    double xRot = 0;
    double yRot = 0;
    // Rotation is taken only as a pair; if either record is missing both angles stay 0.
    if (database_->hasRecordByTag(ZVI_TAG_IMAGE_X_ROTATION) &&
        database_->hasRecordByTag(ZVI_TAG_IMAGE_Y_ROTATION)) {
        if (int32_t status = getFloat64(ZVI_TAG_IMAGE_X_ROTATION, &xRot);
            status != ZVI_STS_Success) {
            return status;
        }
        if (int32_t status = getFloat64(ZVI_TAG_IMAGE_Y_ROTATION, &yRot);
            status != ZVI_STS_Success) {
            return status;
        }
    }
    // From here on geoCoord is changed: a WKT that cannot be read or is refused returns an error
    // with the new coordinates already set.
    geoCoord.set(origin[0], origin[1], xRes, yRes, xRot, yRot);
    if (database_->hasRecordByTag(ZVI_TAG_IMAGE_WKT)) {
        const char* wkt = nullptr;
        if (int32_t status = getString(ZVI_TAG_IMAGE_WKT, &wkt); status != ZVI_STS_Success) {
            return status;
        }
        try {
            geoCoord.setWKT(wkt);
        } catch (const ZVUtilException& e) {
            return zvMetadataFail(e.getCode());
        }
    }
    return ZVI_STS_Success;
}

// --- ZVIMetadataWriteAccessor: writing the properties ---

int32_t ZVIMetadataWriteAccessor::setDimensions(uint32_t width, uint32_t height) {
    if (int32_t status = setUint32(ZVI_TAG_IMAGE_WIDTH, width); status != ZVI_STS_Success) {
        return status;
    }
    return setUint32(ZVI_TAG_IMAGE_HEIGHT, height);
}

int32_t ZVIMetadataWriteAccessor::setBitsPerSample(const ZVIPixel& pixel, bool force) {
    uint32_t precision = 0;
    uint32_t sizeBits = 0;
    // One number is stored for the whole pixel, so the widest band decides: bands of 10 and 12
    // bits store 12.
    for (uint16_t b = 0; b < pixel.getNumBands(); ++b) {
        precision = std::max(precision, pixel.getSample(b).getPrecision());
        sizeBits = std::max(sizeBits, 8 * pixel.getSample(b).getNumBytes());
    }
    // A precision that fills the sample is left out as redundant, unless forced. An existing
    // record must still be overwritten, or its old count would be read back. With UINT16 samples,
    // 12 bits are written, while 16 bits with no record present write nothing.
    if (!target_->hasRecordByTag(ZVI_TAG_IMAGE_BITS_PER_SAMPLE) && precision == sizeBits &&
        !force) {
        return ZVI_STS_Success;
    }
    return setUint16(ZVI_TAG_IMAGE_BITS_PER_SAMPLE, static_cast<uint16_t>(precision));
}

// A colour space or data type without a code is passed over and is no error. force concerns only
// the bit count; the other two are written whenever they have a code.
int32_t ZVIMetadataWriteAccessor::setPixelProps(const ZVIPixel& pixel, bool force) {
    uint32_t code = 0;
    if (zvColorSpaceToMetadataCode(pixel.getColorSpace(), &code)) {
        if (int32_t status = setUint32(ZVI_TAG_IMAGE_COLOR_SCHEME, code);
            status != ZVI_STS_Success) {
            return status;
        }
    }
    if (zvDataTypeToMetadataCode(pixel.getDataType(), &code)) {
        if (int32_t status = setUint32(ZVI_TAG_IMAGE_DATA_TYPE, code); status != ZVI_STS_Success) {
            return status;
        }
    }
    return setBitsPerSample(pixel, force);
}

int32_t ZVIMetadataWriteAccessor::setDynamicRange(const ZVIPixel& minimum,
                                                  const ZVIPixel& maximum) {
    const uint16_t bands = minimum.getNumBands();
    // At least one band is needed because band 0 is the reference for the comparison below.
    // maximum may have more bands than minimum; the surplus is ignored.
    if (bands == 0 || maximum.getNumBands() < bands) {
        return zvMetadataFail(ZVI_STS_BadParameter);
    }
    std::vector<double> windows;
    std::vector<double> levels;
    try {
        windows.resize(bands);
        levels.resize(bands);
    } catch (const std::bad_alloc&) {
        return zvMetadataFail(ZVI_STS_OutOfMemory);
    }
    bool uniform = true;
    for (uint16_t b = 0; b < bands; ++b) {
        // Each band's limits are turned into a window and level, the form that getDynamicRange
        // converts back.
        zvDynamicRangeToWindowLevel(minimum.getSample(b).getValueAsDouble(),
                                    maximum.getSample(b).getValueAsDouble(), &windows[b],
                                    &levels[b]);
        // A NaN never equals band 0, so such ranges are stored per band.
        uniform = uniform && windows[b] == windows[0] && levels[b] == levels[0];
    }
    // Equal ranges are stored as one pair: three bands of 0 to 255 write one window and one level,
    // and if a single band differs, three of each. Both vectors get the same count, as the reader
    // requires.
    const uint32_t count = uniform ? 1 : bands;
    if (int32_t status = setFloat64Array(ZVI_TAG_IMAGE_DYNAMIC_RANGE_WINDOW, windows.data(), count);
        status != ZVI_STS_Success) {
        return status;
    }
    return setFloat64Array(ZVI_TAG_IMAGE_DYNAMIC_RANGE_LEVEL, levels.data(), count);
}

namespace {

// The tag of the background pixel depends on the pixel's data type.
[[nodiscard]] int32_t backgroundTagOf(const ZVIPixel& pixel) {
    // The reader follows the same split, so a change here needs one in getBackgroundPixel.
    return pixel.getDataType() == ZVI_DATATYPE_UINT8 ? ZVI_TAG_IMAGE_NO_DATA_VALUE
                                                     : ZVI_TAG_IMAGE_DEFAULT_DATA_VALUE;
}

} // namespace

int32_t ZVIMetadataWriteAccessor::setBackgroundPixel(const ZVIPixel& pixel) {
    return storePixel(backgroundTagOf(pixel), pixel);
}

// Uses the transparent data value tag for every data type, with no split as for the background.
int32_t ZVIMetadataWriteAccessor::setNoDataPixel(const ZVIPixel& pixel) {
    return storePixel(ZVI_TAG_IMAGE_TRANSPARENT_DATA_VALUE, pixel);
}

int32_t ZVIMetadataWriteAccessor::storePixel(int32_t tag, const ZVIPixel& pixel) {
    // One value type for the record needs one data type for all bands.
    const ZVIMetadataValueType valueType = zvDataTypeToMetadataValueType(pixel.getDataType());
    // Checked before any allocation, so an unsupported pixel leaves the stored record unchanged.
    if (valueType == ZVI_MD_NO_TYPE) {
        return zvMetadataFail(ZVI_STS_Core_UnsupportedDataType);
    }
    std::unique_ptr<uint8_t[]> raw = zvPixelToRawValues(pixel);
    if (!raw) {
        return zvMetadataFail(ZVI_STS_OutOfMemory);
    }
    // Records are replaced by name, so the tag is translated first. The element count is the
    // number of bands, not of bytes; the value type gives the size of each.
    return replace(zvMetadataTagName(tag), valueType, raw.get(), pixel.getNumBands());
}

// Only UINT8 tables with three colour bands can be stored; an alpha band is permitted but not
// written. The check comes before the old record is removed, so a refused table leaves the stored
// one in place.
int32_t ZVIMetadataWriteAccessor::setPixelLookupTable(const ZVIPixelLookupTable& table) {
    if (table.getDataType() != ZVI_DATATYPE_UINT8 || table.getNumBandsWithoutAlpha() != 3) {
        return zvMetadataFail(ZVI_STS_Core_InvalidArgument);
    }
    const int32_t tags[] = {ZVI_TAG_IMAGE_INPUT_LUT};
    if (int32_t status = removeTags(tags, 1); status != ZVI_STS_Success) {
        return status;
    }
    // The colour bands come first in the band-planar table.
    const uint32_t dims[] = {3, table.getNumEntries()};
    // The dimensions are bands, then entries, the order getPixelLookupTable expects. For 256
    // entries the first 768 bytes of the table are described, and a fourth plane with alpha lies
    // beyond them.
    return replace(zvMetadataTagName(ZVI_TAG_IMAGE_INPUT_LUT), ZVI_MD_UINT8, table.getTableData(),
                   2, dims);
}

int32_t ZVIMetadataWriteAccessor::setGeoCoord(const ZVIGeoCoord& geoCoord) {
    const double origin[] = {geoCoord.getX(), geoCoord.getY()};
    if (int32_t status = setFloat64Array(ZVI_TAG_IMAGE_XY_ORIGIN, origin, 2);
        status != ZVI_STS_Success) {
        return status;
    }
    if (int32_t status = setFloat64(ZVI_TAG_IMAGE_X_RESOLUTION, geoCoord.getXRes());
        status != ZVI_STS_Success) {
        return status;
    }
    // Stored with its sign inverted: north-up images store a positive value.
    if (int32_t status = setFloat64(ZVI_TAG_IMAGE_Y_RESOLUTION, -geoCoord.getYRes());
        status != ZVI_STS_Success) {
        return status;
    }
    // Rotation is written only if an angle is not zero, since the reader takes absent angles as 0.
    // Both are then written even if one is zero, because the reader ignores a lone record.
    if (geoCoord.getXRot() != 0 || geoCoord.getYRot() != 0) {
        if (int32_t status = setFloat64(ZVI_TAG_IMAGE_X_ROTATION, geoCoord.getXRot());
            status != ZVI_STS_Success) {
            return status;
        }
        if (int32_t status = setFloat64(ZVI_TAG_IMAGE_Y_ROTATION, geoCoord.getYRot());
            status != ZVI_STS_Success) {
            return status;
        }
    }
    if (geoCoord.getWKT() != nullptr) {
        return setString(ZVI_TAG_IMAGE_WKT, geoCoord.getWKT());
    }
    return ZVI_STS_Success;
}

// Writes the parts one after another and returns the first failure, with the parts before it
// already stored. Optional parts the image does not have are skipped without removing records that
// exist for them.
int32_t ZVIMetadataWriteAccessor::setImageProperties(const ZVIImage& image) {
    if (int32_t status = setDimensions(image.getWidth(), image.getHeight());
        status != ZVI_STS_Success) {
        return status;
    }
    // Not forced, so an image using the full sample size gets no new bit count record.
    if (int32_t status = setPixelProps(image.getPixelProps(), false); status != ZVI_STS_Success) {
        return status;
    }
    const ZVIPixel* minimum = image.getMinDynamicRange();
    const ZVIPixel* maximum = image.getMaxDynamicRange();
    // A full range follows from the data type and is not stored; the pointers are tested because
    // either limit may be absent.
    if (!image.isDynamicRangeFull() && minimum != nullptr && maximum != nullptr) {
        if (int32_t status = setDynamicRange(*minimum, *maximum); status != ZVI_STS_Success) {
            return status;
        }
    }
    // A table that setPixelLookupTable refuses, such as one that is not UINT8, ends the whole
    // call, and the background, no-data pixel and coordinates are then not written.
    if (const ZVIPixelLookupTable* table = image.getPixelLookupTable()) {
        if (int32_t status = setPixelLookupTable(*table); status != ZVI_STS_Success) {
            return status;
        }
    }
    if (const ZVIPixel* background = image.getBackgroundPixel()) {
        if (int32_t status = setBackgroundPixel(*background); status != ZVI_STS_Success) {
            return status;
        }
    }
    if (const ZVIPixel* noData = image.getNoDataPixel()) {
        if (int32_t status = setNoDataPixel(*noData); status != ZVI_STS_Success) {
            return status;
        }
    }
    const ZVIGeoCoord* geoCoord = image.getGeoCoord();
    // Coordinates marked as generated are not stored, so a later reader does not take them for the
    // image's own.
    if (!image.isGeoCoordGenerated() && geoCoord != nullptr) {
        return setGeoCoord(*geoCoord);
    }
    return ZVI_STS_Success;
}

int32_t ZVIMetadataWriteAccessor::removeDimensions() {
    static constexpr int32_t kTags[] = {ZVI_TAG_IMAGE_WIDTH, ZVI_TAG_IMAGE_HEIGHT};
    return removeTags(kTags, std::size(kTags));
}

// The bit count goes as well, because it describes the data type removed with it.
int32_t ZVIMetadataWriteAccessor::removePixelProps() {
    static constexpr int32_t kTags[] = {ZVI_TAG_IMAGE_COLOR_SCHEME, ZVI_TAG_IMAGE_DATA_TYPE,
                                        ZVI_TAG_IMAGE_BITS_PER_SAMPLE};
    return removeTags(kTags, std::size(kTags));
}

int32_t ZVIMetadataWriteAccessor::removeDynamicRange() {
    static constexpr int32_t kTags[] = {ZVI_TAG_IMAGE_DYNAMIC_RANGE_WINDOW,
                                        ZVI_TAG_IMAGE_DYNAMIC_RANGE_LEVEL};
    return removeTags(kTags, std::size(kTags));
}

// Removes both possible tags, because the data type that chose between them when writing is not
// known here.
int32_t ZVIMetadataWriteAccessor::removeBackgroundPixel() {
    static constexpr int32_t kTags[] = {ZVI_TAG_IMAGE_DEFAULT_DATA_VALUE,
                                        ZVI_TAG_IMAGE_NO_DATA_VALUE};
    return removeTags(kTags, std::size(kTags));
}

int32_t ZVIMetadataWriteAccessor::removeNoDataPixel() {
    static constexpr int32_t kTags[] = {ZVI_TAG_IMAGE_TRANSPARENT_DATA_VALUE};
    return removeTags(kTags, std::size(kTags));
}

int32_t ZVIMetadataWriteAccessor::removePixelLookupTable() {
    static constexpr int32_t kTags[] = {ZVI_TAG_IMAGE_INPUT_LUT};
    return removeTags(kTags, std::size(kTags));
}

// Includes the optional rotation and WKT, so they cannot be combined with coordinates set later. Z
// resolution, units and coordinate system codes are separate records and stay.
int32_t ZVIMetadataWriteAccessor::removeGeoCoord() {
    static constexpr int32_t kTags[] = {ZVI_TAG_IMAGE_XY_ORIGIN,    ZVI_TAG_IMAGE_X_RESOLUTION,
                                        ZVI_TAG_IMAGE_Y_RESOLUTION, ZVI_TAG_IMAGE_X_ROTATION,
                                        ZVI_TAG_IMAGE_Y_ROTATION,   ZVI_TAG_IMAGE_WKT};
    return removeTags(kTags, std::size(kTags));
}

// Joins the tags of the single remove methods above into one call. A tag added to one of those
// lists belongs here as well, or it would outlive the image properties. Descriptive records such
// as input name, statistics and print density are not affected.
int32_t ZVIMetadataWriteAccessor::removeImageProperties() {
    static constexpr int32_t kTags[] = {
        ZVI_TAG_IMAGE_WIDTH,
        ZVI_TAG_IMAGE_HEIGHT,
        ZVI_TAG_IMAGE_COLOR_SCHEME,
        ZVI_TAG_IMAGE_DATA_TYPE,
        ZVI_TAG_IMAGE_BITS_PER_SAMPLE,
        ZVI_TAG_IMAGE_DYNAMIC_RANGE_WINDOW,
        ZVI_TAG_IMAGE_DYNAMIC_RANGE_LEVEL,
        ZVI_TAG_IMAGE_INPUT_LUT,
        ZVI_TAG_IMAGE_DEFAULT_DATA_VALUE,
        ZVI_TAG_IMAGE_NO_DATA_VALUE,
        ZVI_TAG_IMAGE_TRANSPARENT_DATA_VALUE,
        ZVI_TAG_IMAGE_XY_ORIGIN,
        ZVI_TAG_IMAGE_X_RESOLUTION,
        ZVI_TAG_IMAGE_Y_RESOLUTION,
        ZVI_TAG_IMAGE_X_ROTATION,
        ZVI_TAG_IMAGE_Y_ROTATION,
        ZVI_TAG_IMAGE_WKT,
    };
    return removeTags(kTags, std::size(kTags));
}

} // namespace Zenvarlabs
