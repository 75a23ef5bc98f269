// Descriptive values kept in metadata: input file, compression parameters,
// units and codes, comments, print density and per-band statistics.
#include "core/ZVIDataTypes.h"
#include "core/ZVIMetadataAccessor.h"
#include "core/ZVIPixel.h"
#include "metadata/ZVIExifData.h"
#include "metadata/ZVIMetadataStatus.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <new>
#include <strings.h>
#include <type_traits>
#include <vector>

namespace Zenvarlabs {

namespace {

// Shared by the getter and the setter of the compression version: the getter refuses records with
// fewer values, and the setter reads exactly this many from its pointer.
constexpr uint32_t kCompressionVersionCount = 3;

// Pairs a print density unit code, as callers use it, with the text that is stored in its place.
struct DensityUnit {
    int32_t unit;
    const char* text;
};

// Searched in both directions: setPrintDensity goes from code to text, getPrintDensity from text
// to code. A unit added here is therefore both written and recognised, and changing a text stops
// records that hold the old one from being recognised.
constexpr DensityUnit kDensityUnits[] = {
    {ZVI_PRINT_DENSITY_NONE, "none"},
    {ZVI_PRINT_DENSITY_INCH, "in"},
    {ZVI_PRINT_DENSITY_CENTIMETRE, "cm"},
};

// A statistic in the band's data type: integers truncated toward zero and
// held within the type's range (NaN gives 0), float32 rounded, with values
// beyond its range becoming infinite.
template <typename T>
T convertStatistic(double value) {
    // The branch is chosen at compile time from T, so the integer limits are applied only to
    // integer types. A double falls through to the last branch unchanged, NaN and infinities
    // included.
    if constexpr (std::is_integral_v<T>) {
        // This test must come first: comparisons with NaN are false, so a NaN would pass both
        // range checks below and reach the integer cast, where the result is undefined.
        if (std::isnan(value)) {
            return 0;
        }
        const double truncated = std::trunc(value);
        // Values at or beyond a limit return the limit itself, so the final cast only sees values
        // strictly inside the range. For uint8_t, 300 gives 255, -4.2 gives 0 and 254.9 is
        // truncated to 254 and cast.
        if (truncated <= static_cast<double>(std::numeric_limits<T>::min())) {
            return std::numeric_limits<T>::min();
        }
        if (truncated >= static_cast<double>(std::numeric_limits<T>::max())) {
            return std::numeric_limits<T>::max();
        }
        return static_cast<T>(truncated);
    } else if constexpr (std::is_same_v<T, float>) {
        // Casting a double beyond the float range is undefined, so the infinity is chosen by sign
        // here: 1e39 gives plus infinity and -1e39 minus infinity. A NaN fails the comparison and
        // stays NaN through the cast below.
        if (std::fabs(value) > std::numeric_limits<float>::max()) {
            return value < 0 ? -std::numeric_limits<float>::infinity()
                             : std::numeric_limits<float>::infinity();
        }
        return static_cast<float>(value);
    } else {
        return value;
    }
}

// Minima and maxima stored as vectors of the properties' own value type.
template <typename T>
[[nodiscard]] int32_t storeStatisticsRange(ZVIMetadataWriteAccessor& md, uint16_t bands,
                                           const double* minima, const double* maxima) {
    // T decides the value type of both records. The two vectors are allocated and filled before
    // the first write, so running out of memory here leaves the stored minimum and maximum as they
    // were.
    std::vector<T> low;
    std::vector<T> high;
    try {
        low.resize(bands);
        high.resize(bands);
    } catch (const std::bad_alloc&) {
        return zvMetadataFail(ZVI_STS_OutOfMemory);
    }
    for (uint16_t b = 0; b < bands; ++b) {
        low[b] = convertStatistic<T>(minima[b]);
        high[b] = convertStatistic<T>(maxima[b]);
    }
    // A failure on the minimum returns before the maximum is touched.
    if (int32_t status = md.setVector(ZVI_TAG_IMAGE_STATISTICS_MIN, low.data(), bands);
        status != ZVI_STS_Success) {
        return status;
    }
    return md.setVector(ZVI_TAG_IMAGE_STATISTICS_MAX, high.data(), bands);
}

} // namespace

// --- Getters ---

int32_t ZVIMetadataAccessor::getInputFormat(const char** text) const {
    return getString(ZVI_TAG_IMAGE_INPUT_FORMAT, text);
}

int32_t ZVIMetadataAccessor::getCreationDate(const char** text) const {
    return getString(ZVI_TAG_IMAGE_CREATION_DATE, text);
}

int32_t ZVIMetadataAccessor::getInputName(const char** text) const {
    return getString(ZVI_TAG_IMAGE_INPUT_NAME, text);
}

int32_t ZVIMetadataAccessor::getNoDither(uint8_t* value) const {
    return getUint8(ZVI_TAG_IMAGE_NO_DITHER, value);
}

// The size travels as a double, which holds whole byte counts exactly up to 2^53, well past the
// 32-bit limit.
int32_t ZVIMetadataAccessor::getInputFileSize(double* bytes) const {
    return getFloat64(ZVI_TAG_IMAGE_INPUT_FILE_SIZE, bytes);
}

int32_t ZVIMetadataAccessor::getTargetCompressionRatio(float* value) const {
    return getFloat32(ZVI_TAG_IMAGE_TARGET_COMPRESSION_RATIO, value);
}

int32_t ZVIMetadataAccessor::getCompressionWeight(float* value) const {
    return getFloat32(ZVI_TAG_IMAGE_COMPRESSION_WEIGHT, value);
}

int32_t ZVIMetadataAccessor::getCompressionKWeight(float* value) const {
    return getFloat32(ZVI_TAG_IMAGE_COMPRESSION_KWEIGHT, value);
}

int32_t ZVIMetadataAccessor::getCompressionGamma(float* value) const {
    return getFloat32(ZVI_TAG_IMAGE_COMPRESSION_GAMMA, value);
}

int32_t ZVIMetadataAccessor::getCompressionBlockSize(uint32_t* value) const {
    return getUint32(ZVI_TAG_IMAGE_COMPRESSION_BLOCK_SIZE, value);
}

int32_t ZVIMetadataAccessor::getCompressionLevels(uint32_t* value) const {
    return getUint32(ZVI_TAG_IMAGE_COMPRESSION_NLEV, value);
}

// Hands out only a pointer, without the count, so the length must be checked here. A record of two
// values is refused; one of four is accepted, and the caller reads its first three.
int32_t ZVIMetadataAccessor::getCompressionVersion(const int32_t** values) const {
    const int32_t* stored = nullptr;
    uint32_t count = 0;
    // The result goes to a local first, so the caller's pointer is left alone when the lookup or
    // the count check fails.
    if (int32_t status = getSint32Array(ZVI_TAG_IMAGE_COMPRESSION_VERSION, &stored, &count);
        status != ZVI_STS_Success) {
        return status;
    }
    // Callers read three values; a shorter record from a file must not let
    // them read past it.
    if (count < kCompressionVersionCount) {
        return zvMetadataFail(ZVI_STS_Metadata_UnexpectedValueCount);
    }
    *values = stored;
    return ZVI_STS_Success;
}

int32_t ZVIMetadataAccessor::getZResolution(double* value) const {
    return getFloat64(ZVI_TAG_IMAGE_Z_RESOLUTION, value);
}

int32_t ZVIMetadataAccessor::getHorizontalUnits(uint16_t* value) const {
    return getUint16(ZVI_TAG_IMAGE_HORIZONTAL_UNITS, value);
}

int32_t ZVIMetadataAccessor::getHorizontalDatum(uint16_t* value) const {
    return getUint16(ZVI_TAG_GEO_HORIZONTAL_DATUM, value);
}

int32_t ZVIMetadataAccessor::getProjectedCSType(uint16_t* value) const {
    return getUint16(ZVI_TAG_GEO_ProjectedCSTypeGeoKey, value);
}

int32_t ZVIMetadataAccessor::getAsciiComment(const char** text) const {
    return getString(ZVI_TAG_ASCII_COMMENT, text);
}

// Needs all three records: x density, y density and unit text. The densities are read straight
// into the caller's variables, so x and y may have changed even when a failure is returned; use
// them only on success.
int32_t ZVIMetadataAccessor::getPrintDensity(float* x, float* y, int32_t* unit) const {
    if (int32_t status = getFloat32(ZVI_TAG_IMAGE_PRINT_X_DENSITY, x); status != ZVI_STS_Success) {
        return status;
    }
    if (int32_t status = getFloat32(ZVI_TAG_IMAGE_PRINT_Y_DENSITY, y); status != ZVI_STS_Success) {
        return status;
    }
    // Records that did not come through setPrintDensity (a file's own
    // metadata block) may hold values that are no density.
    if (!zvIsResolution(*x) || !zvIsResolution(*y)) {
        // Reported as a missing tag, so a caller handles an unusable density in the same way as an
        // absent one.
        return zvMetadataFail(ZVI_STS_Metadata_TagNotFound);
    }
    const char* text = nullptr;
    if (int32_t status = getString(ZVI_TAG_IMAGE_PRINT_DENSITY_UNIT, &text);
        status != ZVI_STS_Success) {
        return status;
    }
    *unit = ZVI_PRINT_DENSITY_UNRECOGNISED;
    // The match ignores case, so "IN" and "in" both give ZVI_PRINT_DENSITY_INCH. A text outside
    // the table, such as "mm", keeps the unrecognised code set above, and the call still succeeds
    // with valid densities.
    for (const DensityUnit& entry : kDensityUnits) {
        if (strcasecmp(text, entry.text) == 0) {
            *unit = entry.unit;
        }
    }
    return ZVI_STS_Success;
}

// --- Setters ---

int32_t ZVIMetadataWriteAccessor::setInputFormat(const char* text) {
    return setString(ZVI_TAG_IMAGE_INPUT_FORMAT, text);
}

int32_t ZVIMetadataWriteAccessor::setCreationDate(const char* text) {
    return setString(ZVI_TAG_IMAGE_CREATION_DATE, text);
}

int32_t ZVIMetadataWriteAccessor::setInputName(const char* text) {
    return setString(ZVI_TAG_IMAGE_INPUT_NAME, text);
}

// Takes no value because the stored number is fixed at 0; a record written here tells something by
// being present, not by its value.
int32_t ZVIMetadataWriteAccessor::setNoDither() {
    return setUint8(ZVI_TAG_IMAGE_NO_DITHER, 0);
}

int32_t ZVIMetadataWriteAccessor::setInputFileSize(double bytes) {
    return setFloat64(ZVI_TAG_IMAGE_INPUT_FILE_SIZE, bytes);
}

int32_t ZVIMetadataWriteAccessor::setTargetCompressionRatio(float value) {
    return setFloat32(ZVI_TAG_IMAGE_TARGET_COMPRESSION_RATIO, value);
}

int32_t ZVIMetadataWriteAccessor::setCompressionWeight(float value) {
    return setFloat32(ZVI_TAG_IMAGE_COMPRESSION_WEIGHT, value);
}

int32_t ZVIMetadataWriteAccessor::setCompressionKWeight(float value) {
    return setFloat32(ZVI_TAG_IMAGE_COMPRESSION_KWEIGHT, value);
}

int32_t ZVIMetadataWriteAccessor::setCompressionGamma(float value) {
    return setFloat32(ZVI_TAG_IMAGE_COMPRESSION_GAMMA, value);
}

int32_t ZVIMetadataWriteAccessor::setCompressionBlockSize(uint32_t value) {
    return setUint32(ZVI_TAG_IMAGE_COMPRESSION_BLOCK_SIZE, value);
}

int32_t ZVIMetadataWriteAccessor::setCompressionLevels(uint32_t value) {
    return setUint32(ZVI_TAG_IMAGE_COMPRESSION_NLEV, value);
}

// The array must hold at least three values, as no count is passed with it.
int32_t ZVIMetadataWriteAccessor::setCompressionVersion(const int32_t* values) {
    return setSint32Array(ZVI_TAG_IMAGE_COMPRESSION_VERSION, values, kCompressionVersionCount);
}

// Stored with the sign as given, unlike the y resolution, which setGeoCoord inverts before
// writing.
int32_t ZVIMetadataWriteAccessor::setZResolution(double value) {
    return setFloat64(ZVI_TAG_IMAGE_Z_RESOLUTION, value);
}

int32_t ZVIMetadataWriteAccessor::setHorizontalUnits(uint16_t value) {
    return setUint16(ZVI_TAG_IMAGE_HORIZONTAL_UNITS, value);
}

int32_t ZVIMetadataWriteAccessor::setHorizontalDatum(uint16_t value) {
    return setUint16(ZVI_TAG_GEO_HORIZONTAL_DATUM, value);
}

int32_t ZVIMetadataWriteAccessor::setProjectedCSType(uint16_t value) {
    return setUint16(ZVI_TAG_GEO_ProjectedCSTypeGeoKey, value);
}

int32_t ZVIMetadataWriteAccessor::setAsciiComment(const char* text) {
    return setString(ZVI_TAG_ASCII_COMMENT, text);
}

int32_t ZVIMetadataWriteAccessor::setEncodingApplication(const char* text) {
    return setString(ZVI_TAG_IMAGE_ENCODING_APPLICATION, text);
}

int32_t ZVIMetadataWriteAccessor::setEncodingComment(const char* text) {
    return setString(ZVI_TAG_IMAGE_ENCODING_COMMENT, text);
}

int32_t ZVIMetadataWriteAccessor::setFormat(const char* text) {
    return setString(ZVI_TAG_IMAGE_FORMAT, text);
}

// The caller must supply count floats; the count is not compared with the number of bands.
int32_t ZVIMetadataWriteAccessor::setQuantizationScale(const float* values, uint16_t count) {
    return setFloat32Array(ZVI_TAG_IMAGE_QUANTIZATION_SCALE, values, count);
}

int32_t ZVIMetadataWriteAccessor::setPrintDensity(double x, double y, int32_t unit) {
    // A pair in which either value is no resolution counts as nothing to store: the call succeeds
    // and the existing records stay as they are. Callers can thus pass on an unset density without
    // testing it first.
    if (!zvIsResolution(x) || !zvIsResolution(y)) {
        return ZVI_STS_Success;
    }
    for (const DensityUnit& entry : kDensityUnits) {
        if (entry.unit == unit) {
            if (int32_t status = setString(ZVI_TAG_IMAGE_PRINT_DENSITY_UNIT, entry.text);
                status != ZVI_STS_Success) {
                return status;
            }
        }
    }
    // Densities arrive as doubles but are kept as float32, the type getPrintDensity reads, so a
    // value read back may differ by rounding.
    if (int32_t status = setFloat32(ZVI_TAG_IMAGE_PRINT_X_DENSITY, static_cast<float>(x));
        status != ZVI_STS_Success) {
        return status;
    }
    return setFloat32(ZVI_TAG_IMAGE_PRINT_Y_DENSITY, static_cast<float>(y));
}

// Each of the four arrays must hold at least one value per band of the given pixel, which supplies
// only the band count and the data type. Records are written in the order mean, standard
// deviation, minimum, maximum; the first failure ends the sequence with the earlier ones already
// set.
int32_t ZVIMetadataWriteAccessor::setStatistics(const ZVIPixel& properties, const double* means,
                                                const double* standardDeviations,
                                                const double* minima, const double* maxima) {
    const uint16_t bands = properties.getNumBands();
    if (int32_t status = setFloat64Array(ZVI_TAG_IMAGE_STATISTICS_MEAN, means, bands);
        status != ZVI_STS_Success) {
        return status;
    }
    if (int32_t status =
            setFloat64Array(ZVI_TAG_IMAGE_STATISTICS_STANDARD_DEVIATION, standardDeviations, bands);
        status != ZVI_STS_Success) {
        return status;
    }
    // Means and standard deviations are FLOAT64 for any pixel type, but the range takes the type
    // of the pixel. For UINT8 a mean of 12.7 stays 12.7, while a maximum of 254.9 is stored as
    // 254.
    switch (properties.getDataType()) {
    case ZVI_DATATYPE_UINT8:
        return storeStatisticsRange<uint8_t>(*this, bands, minima, maxima);
    case ZVI_DATATYPE_SINT8:
        return storeStatisticsRange<int8_t>(*this, bands, minima, maxima);
    case ZVI_DATATYPE_UINT16:
        return storeStatisticsRange<uint16_t>(*this, bands, minima, maxima);
    case ZVI_DATATYPE_SINT16:
        return storeStatisticsRange<int16_t>(*this, bands, minima, maxima);
    case ZVI_DATATYPE_UINT32:
        return storeStatisticsRange<uint32_t>(*this, bands, minima, maxima);
    case ZVI_DATATYPE_SINT32:
        return storeStatisticsRange<int32_t>(*this, bands, minima, maxima);
    case ZVI_DATATYPE_FLOAT32:
        return storeStatisticsRange<float>(*this, bands, minima, maxima);
    case ZVI_DATATYPE_FLOAT64:
        return storeStatisticsRange<double>(*this, bands, minima, maxima);
    // A type with no case here has no matching vector type for the range, so it is refused rather
    // than stored as something else.
    default:
        return zvMetadataFail(ZVI_STS_Core_UnsupportedDataType);
    }
}

int32_t ZVIMetadataWriteAccessor::removeInputName() {
    static constexpr int32_t kTags[] = {ZVI_TAG_IMAGE_INPUT_NAME};
    return removeTags(kTags, std::size(kTags));
}

// The unit goes together with both densities, since getPrintDensity needs all three and a leftover
// one would have no use.
int32_t ZVIMetadataWriteAccessor::removePrintDensity() {
    static constexpr int32_t kTags[] = {ZVI_TAG_IMAGE_PRINT_DENSITY_UNIT,
                                        ZVI_TAG_IMAGE_PRINT_X_DENSITY,
                                        ZVI_TAG_IMAGE_PRINT_Y_DENSITY};
    return removeTags(kTags, std::size(kTags));
}

} // namespace Zenvarlabs
