// Typed views over a metadata database: ZVIMetadataAccessor reads one value of
// a known type and shape by tag number or name, ZVIMetadataWriteAccessor also
// replaces records. The image properties, history, areas of interest and
// descriptive values kept in metadata are read and written through them.
//
// An accessor is a short-lived view that must not outlive its database.
// Pointers a getter hands out point into the database's records and stay
// valid until that record is removed or replaced.
#pragma once

#include "core/ZVIDataTypes.h"
#include "metadata/ZVIMetadataDatabase.h"
#include "metadata/ZVIMetadataRecord.h"
#include "metadata/ZVIMetadataTags.h"
#include "metadata/ZVIModificationFlags.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace Zenvarlabs {

class ZVIGeoCoord;
class ZVIImage;
class ZVIPixel;
class ZVIPixelLookupTable;
class ZVIScene;

// The metadata value type of each element type of the typed family.
template <typename T>
struct ZVIMetadataValueTraits;
template <>
struct ZVIMetadataValueTraits<uint8_t> {
    static constexpr ZVIMetadataValueType kValueType = ZVI_MD_UINT8;
};
template <>
struct ZVIMetadataValueTraits<int8_t> {
    static constexpr ZVIMetadataValueType kValueType = ZVI_MD_SINT8;
};
template <>
struct ZVIMetadataValueTraits<uint16_t> {
    static constexpr ZVIMetadataValueType kValueType = ZVI_MD_UINT16;
};
template <>
struct ZVIMetadataValueTraits<int16_t> {
    static constexpr ZVIMetadataValueType kValueType = ZVI_MD_SINT16;
};
template <>
struct ZVIMetadataValueTraits<uint32_t> {
    static constexpr ZVIMetadataValueType kValueType = ZVI_MD_UINT32;
};
template <>
struct ZVIMetadataValueTraits<int32_t> {
    static constexpr ZVIMetadataValueType kValueType = ZVI_MD_SINT32;
};
template <>
struct ZVIMetadataValueTraits<float> {
    static constexpr ZVIMetadataValueType kValueType = ZVI_MD_FLOAT32;
};
template <>
struct ZVIMetadataValueTraits<double> {
    static constexpr ZVIMetadataValueType kValueType = ZVI_MD_FLOAT64;
};
template <>
struct ZVIMetadataValueTraits<const char*> {
    static constexpr ZVIMetadataValueType kValueType = ZVI_MD_ASCII;
};

// Pixel data type to metadata value type; ZVI_MD_NO_TYPE for anything else.
ZVIMetadataValueType zvDataTypeToMetadataValueType(ZVIDataType dataType);
// The reverse; ZVI_DATATYPE_NONE for ASCII and every unknown value type.
ZVIDataType zvMetadataValueTypeToDataType(int32_t valueType);

// Blending method of an area of interest.
enum ZVIAOIMethod : int32_t {
    ZVI_AOI_METHOD_UNKNOWN = -1,
    ZVI_AOI_METHOD_WEIGHT = 0,
    ZVI_AOI_METHOD_SHIFT_INNER = 1,
    ZVI_AOI_METHOD_SHIFT_OUTER = 2,
};

// Print-density units, numbered like TIFF's ResolutionUnit.
enum ZVIPrintDensityUnit : int32_t {
    ZVI_PRINT_DENSITY_UNRECOGNISED = 0,
    ZVI_PRINT_DENSITY_NONE = 1,
    ZVI_PRINT_DENSITY_INCH = 2,
    ZVI_PRINT_DENSITY_CENTIMETRE = 3,
};

class ZVIMetadataAccessor {
public:
    explicit ZVIMetadataAccessor(const ZVIMetadataDatabase* database) : database_(database) {}

    // The typed family. A getter fetches the record (its status, 50503 when
    // absent, is returned), then checks the value type (50021) before the
    // shape (50029): a scalar needs one dimension of 1, a vector exactly one
    // dimension. Outputs are written only on success.
    template <typename T>
    [[nodiscard]] int32_t getScalar(int32_t tag, T* value) const {
        return copyScalar(fetch(tag), value);
    }
    template <typename T>
    [[nodiscard]] int32_t getScalarNamed(const char* tagName, T* value) const {
        return copyScalar(fetchNamed(tagName), value);
    }
    template <typename T>
    [[nodiscard]] int32_t getVector(int32_t tag, const T** values, uint32_t* count) const {
        return exposeVector(fetch(tag), values, count);
    }
    template <typename T>
    [[nodiscard]] int32_t getVectorNamed(const char* tagName, const T** values,
                                         uint32_t* count) const {
        return exposeVector(fetchNamed(tagName), values, count);
    }

    [[nodiscard]] int32_t getUint8(int32_t tag, uint8_t* v) const { return getScalar(tag, v); }
    [[nodiscard]] int32_t getUint8Named(const char* n, uint8_t* v) const {
        return getScalarNamed(n, v);
    }
    [[nodiscard]] int32_t getUint8Array(int32_t tag, const uint8_t** v, uint32_t* count) const {
        return getVector(tag, v, count);
    }
    [[nodiscard]] int32_t getUint8ArrayNamed(const char* n, const uint8_t** v,
                                             uint32_t* count) const {
        return getVectorNamed(n, v, count);
    }
    [[nodiscard]] int32_t getSint8(int32_t tag, int8_t* v) const { return getScalar(tag, v); }
    [[nodiscard]] int32_t getSint8Named(const char* n, int8_t* v) const {
        return getScalarNamed(n, v);
    }
    [[nodiscard]] int32_t getSint8Array(int32_t tag, const int8_t** v, uint32_t* count) const {
        return getVector(tag, v, count);
    }
    [[nodiscard]] int32_t getSint8ArrayNamed(const char* n, const int8_t** v,
                                             uint32_t* count) const {
        return getVectorNamed(n, v, count);
    }
    [[nodiscard]] int32_t getUint16(int32_t tag, uint16_t* v) const { return getScalar(tag, v); }
    [[nodiscard]] int32_t getUint16Named(const char* n, uint16_t* v) const {
        return getScalarNamed(n, v);
    }
    [[nodiscard]] int32_t getUint16Array(int32_t tag, const uint16_t** v, uint32_t* count) const {
        return getVector(tag, v, count);
    }
    [[nodiscard]] int32_t getUint16ArrayNamed(const char* n, const uint16_t** v,
                                              uint32_t* count) const {
        return getVectorNamed(n, v, count);
    }
    [[nodiscard]] int32_t getSint16(int32_t tag, int16_t* v) const { return getScalar(tag, v); }
    [[nodiscard]] int32_t getSint16Named(const char* n, int16_t* v) const {
        return getScalarNamed(n, v);
    }
    [[nodiscard]] int32_t getSint16Array(int32_t tag, const int16_t** v, uint32_t* count) const {
        return getVector(tag, v, count);
    }
    [[nodiscard]] int32_t getSint16ArrayNamed(const char* n, const int16_t** v,
                                              uint32_t* count) const {
        return getVectorNamed(n, v, count);
    }
    [[nodiscard]] int32_t getUint32(int32_t tag, uint32_t* v) const { return getScalar(tag, v); }
    [[nodiscard]] int32_t getUint32Named(const char* n, uint32_t* v) const {
        return getScalarNamed(n, v);
    }
    [[nodiscard]] int32_t getUint32Array(int32_t tag, const uint32_t** v, uint32_t* count) const {
        return getVector(tag, v, count);
    }
    [[nodiscard]] int32_t getUint32ArrayNamed(const char* n, const uint32_t** v,
                                              uint32_t* count) const {
        return getVectorNamed(n, v, count);
    }
    [[nodiscard]] int32_t getSint32(int32_t tag, int32_t* v) const { return getScalar(tag, v); }
    [[nodiscard]] int32_t getSint32Named(const char* n, int32_t* v) const {
        return getScalarNamed(n, v);
    }
    [[nodiscard]] int32_t getSint32Array(int32_t tag, const int32_t** v, uint32_t* count) const {
        return getVector(tag, v, count);
    }
    [[nodiscard]] int32_t getSint32ArrayNamed(const char* n, const int32_t** v,
                                              uint32_t* count) const {
        return getVectorNamed(n, v, count);
    }
    [[nodiscard]] int32_t getFloat32(int32_t tag, float* v) const { return getScalar(tag, v); }
    [[nodiscard]] int32_t getFloat32Named(const char* n, float* v) const {
        return getScalarNamed(n, v);
    }
    [[nodiscard]] int32_t getFloat32Array(int32_t tag, const float** v, uint32_t* count) const {
        return getVector(tag, v, count);
    }
    [[nodiscard]] int32_t getFloat32ArrayNamed(const char* n, const float** v,
                                               uint32_t* count) const {
        return getVectorNamed(n, v, count);
    }
    [[nodiscard]] int32_t getFloat64(int32_t tag, double* v) const { return getScalar(tag, v); }
    [[nodiscard]] int32_t getFloat64Named(const char* n, double* v) const {
        return getScalarNamed(n, v);
    }
    [[nodiscard]] int32_t getFloat64Array(int32_t tag, const double** v, uint32_t* count) const {
        return getVector(tag, v, count);
    }
    [[nodiscard]] int32_t getFloat64ArrayNamed(const char* n, const double** v,
                                               uint32_t* count) const {
        return getVectorNamed(n, v, count);
    }
    // The record's own text.
    [[nodiscard]] int32_t getString(int32_t tag, const char** text) const {
        return getScalar(tag, text);
    }
    [[nodiscard]] int32_t getStringNamed(const char* n, const char** text) const {
        return getScalarNamed(n, text);
    }

    // A scalar of any integer type widened to int32 (shape tested first).
    [[nodiscard]] int32_t getInt(int32_t tag, int32_t* value) const;
    [[nodiscard]] int32_t getIntNamed(const char* tagName, int32_t* value) const;

    // --- Image properties ---
    [[nodiscard]] int32_t getDimensions(uint32_t* width, uint32_t* height) const;
    // Rebuilds the pixel from the colour-space, data-type and precision (or
    // dynamic-range) tags.
    [[nodiscard]] int32_t getPixelProps(ZVIPixel& pixel) const;
    // Every band of both pixels, in the minimum's layout, from the window and
    // level tags as the bands hold them (zvDeclaredDynamicRange).
    [[nodiscard]] int32_t getDynamicRange(ZVIPixel& minimum, ZVIPixel& maximum) const;
    [[nodiscard]] int32_t getBackgroundPixel(ZVIPixel& pixel) const;
    [[nodiscard]] int32_t getNoDataPixel(ZVIPixel& pixel) const;
    // The table of the lookup-table tag; null and 0 when there is none.
    [[nodiscard]] int32_t getPixelLookupTable(const ZVIPixel& properties,
                                              std::unique_ptr<ZVIPixelLookupTable>* table) const;
    [[nodiscard]] int32_t getGeoCoord(ZVIGeoCoord& geoCoord) const;

    // --- Image history, areas of interest ---
    // Always sets the mask: UNKNOWN when the history is absent or unusable.
    [[nodiscard]] int32_t getModifications(ZVIModificationFlags* mask) const;
    // The region of AOI n as pointers to the records' points; the count is
    // the smaller of the two lists'. overlay, name, comment and url may be
    // null; the layer is read only when it holds other than -1 on entry.
    [[nodiscard]] int32_t getAOI(uint16_t n, const double** x, const double** y, uint32_t* count,
                                 double* magnification, ZVIAOIMethod* method, double* weight,
                                 const char** overlay, int32_t* layer, const char** name,
                                 const char** comment, const char** url) const;
    // The AOI as a scene: 0 for an axis-aligned four-point rectangle, else
    // 50112 with the bounding box; 50029 for an AOI without points.
    [[nodiscard]] int32_t getAOIScene(uint16_t n, ZVIScene* scene, ZVIAOIMethod* method,
                                      double* weight, const char** overlay, int32_t* layer,
                                      const char** name, const char** comment,
                                      const char** url) const;
    // The distinct AOI numbers in database order of first appearance.
    [[nodiscard]] int32_t getAOIIndices(std::vector<uint16_t>* numbers) const;

    // --- Descriptive values ---
    [[nodiscard]] int32_t getInputFormat(const char** text) const;
    [[nodiscard]] int32_t getCreationDate(const char** text) const;
    [[nodiscard]] int32_t getInputName(const char** text) const;
    [[nodiscard]] int32_t getNoDither(uint8_t* value) const;
    [[nodiscard]] int32_t getInputFileSize(double* bytes) const;
    [[nodiscard]] int32_t getTargetCompressionRatio(float* value) const;
    [[nodiscard]] int32_t getCompressionWeight(float* value) const;
    [[nodiscard]] int32_t getCompressionKWeight(float* value) const;
    [[nodiscard]] int32_t getCompressionGamma(float* value) const;
    [[nodiscard]] int32_t getCompressionBlockSize(uint32_t* value) const;
    [[nodiscard]] int32_t getCompressionLevels(uint32_t* value) const;
    // Three values; 50029 when the record holds fewer.
    [[nodiscard]] int32_t getCompressionVersion(const int32_t** values) const;
    [[nodiscard]] int32_t getZResolution(double* value) const;
    [[nodiscard]] int32_t getHorizontalUnits(uint16_t* value) const;
    [[nodiscard]] int32_t getHorizontalDatum(uint16_t* value) const;
    [[nodiscard]] int32_t getProjectedCSType(uint16_t* value) const;
    [[nodiscard]] int32_t getAsciiComment(const char** text) const;
    // Densities in pixels per unit and a ZVIPrintDensityUnit; 50503 when any
    // of the three tags is absent or a density is no resolution
    // (zvIsResolution; the densities may already be set then).
    [[nodiscard]] int32_t getPrintDensity(float* x, float* y, int32_t* unit) const;

protected:
    const ZVIMetadataDatabase* database_;

private:
    struct Fetched {
        int32_t status;
        const ZVIMetadataRecord* record;
    };
    Fetched fetch(int32_t tag) const;
    Fetched fetchNamed(const char* tagName) const;
    // Type then shape; on success the record's data and its element count.
    [[nodiscard]] static int32_t checkRecord(const Fetched& fetched, ZVIMetadataValueType valueType,
                                             bool scalarOnly, const void** data, uint32_t* count);

    template <typename T>
    [[nodiscard]] static int32_t copyScalar(const Fetched& fetched, T* value) {
        const void* data = nullptr;
        uint32_t count = 0;
        int32_t status =
            checkRecord(fetched, ZVIMetadataValueTraits<T>::kValueType, true, &data, &count);
        if (status == 0) {
            std::memcpy(value, data, sizeof(T));
        }
        return status;
    }
    template <typename T>
    [[nodiscard]] static int32_t exposeVector(const Fetched& fetched, const T** values,
                                              uint32_t* count) {
        const void* data = nullptr;
        uint32_t elements = 0;
        int32_t status =
            checkRecord(fetched, ZVIMetadataValueTraits<T>::kValueType, false, &data, &elements);
        if (status == 0) {
            *values = static_cast<const T*>(data);
            *count = elements;
        }
        return status;
    }
};

class ZVIMetadataWriteAccessor : public ZVIMetadataAccessor {
public:
    explicit ZVIMetadataWriteAccessor(ZVIMetadataDatabase* database)
        : ZVIMetadataAccessor(database), target_(database) {}

    // The typed family. A setter removes the record (absence is no error),
    // builds the new one from a copy of the value(s) and appends it: the
    // replaced record moves to the end. Returns the status of the add, 8
    // when the record cannot be built, 50503 for a number without a row.
    template <typename T>
    [[nodiscard]] int32_t setScalar(int32_t tag, T value) {
        return replace(zvMetadataTagName(tag), ZVIMetadataValueTraits<T>::kValueType, &value, 1);
    }
    template <typename T>
    [[nodiscard]] int32_t setScalarNamed(const char* tagName, T value) {
        return replace(tagName, ZVIMetadataValueTraits<T>::kValueType, &value, 1);
    }
    template <typename T>
    [[nodiscard]] int32_t setVector(int32_t tag, const T* values, uint32_t count) {
        return replace(zvMetadataTagName(tag), ZVIMetadataValueTraits<T>::kValueType, values,
                       count);
    }
    template <typename T>
    [[nodiscard]] int32_t setVectorNamed(const char* tagName, const T* values, uint32_t count) {
        return replace(tagName, ZVIMetadataValueTraits<T>::kValueType, values, count);
    }

    [[nodiscard]] int32_t setUint8(int32_t tag, uint8_t v) { return setScalar(tag, v); }
    [[nodiscard]] int32_t setUint8Named(const char* n, uint8_t v) { return setScalarNamed(n, v); }
    [[nodiscard]] int32_t setUint8Array(int32_t tag, const uint8_t* v, uint32_t count) {
        return setVector(tag, v, count);
    }
    [[nodiscard]] int32_t setUint8ArrayNamed(const char* n, const uint8_t* v, uint32_t count) {
        return setVectorNamed(n, v, count);
    }
    [[nodiscard]] int32_t setSint8(int32_t tag, int8_t v) { return setScalar(tag, v); }
    [[nodiscard]] int32_t setSint8Named(const char* n, int8_t v) { return setScalarNamed(n, v); }
    [[nodiscard]] int32_t setSint8Array(int32_t tag, const int8_t* v, uint32_t count) {
        return setVector(tag, v, count);
    }
    [[nodiscard]] int32_t setSint8ArrayNamed(const char* n, const int8_t* v, uint32_t count) {
        return setVectorNamed(n, v, count);
    }
    [[nodiscard]] int32_t setUint16(int32_t tag, uint16_t v) { return setScalar(tag, v); }
    [[nodiscard]] int32_t setUint16Named(const char* n, uint16_t v) { return setScalarNamed(n, v); }
    [[nodiscard]] int32_t setUint16Array(int32_t tag, const uint16_t* v, uint32_t count) {
        return setVector(tag, v, count);
    }
    [[nodiscard]] int32_t setUint16ArrayNamed(const char* n, const uint16_t* v, uint32_t count) {
        return setVectorNamed(n, v, count);
    }
    [[nodiscard]] int32_t setSint16(int32_t tag, int16_t v) { return setScalar(tag, v); }
    [[nodiscard]] int32_t setSint16Named(const char* n, int16_t v) { return setScalarNamed(n, v); }
    [[nodiscard]] int32_t setSint16Array(int32_t tag, const int16_t* v, uint32_t count) {
        return setVector(tag, v, count);
    }
    [[nodiscard]] int32_t setSint16ArrayNamed(const char* n, const int16_t* v, uint32_t count) {
        return setVectorNamed(n, v, count);
    }
    [[nodiscard]] int32_t setUint32(int32_t tag, uint32_t v) { return setScalar(tag, v); }
    [[nodiscard]] int32_t setUint32Named(const char* n, uint32_t v) { return setScalarNamed(n, v); }
    [[nodiscard]] int32_t setUint32Array(int32_t tag, const uint32_t* v, uint32_t count) {
        return setVector(tag, v, count);
    }
    [[nodiscard]] int32_t setUint32ArrayNamed(const char* n, const uint32_t* v, uint32_t count) {
        return setVectorNamed(n, v, count);
    }
    [[nodiscard]] int32_t setSint32(int32_t tag, int32_t v) { return setScalar(tag, v); }
    [[nodiscard]] int32_t setSint32Named(const char* n, int32_t v) { return setScalarNamed(n, v); }
    [[nodiscard]] int32_t setSint32Array(int32_t tag, const int32_t* v, uint32_t count) {
        return setVector(tag, v, count);
    }
    [[nodiscard]] int32_t setSint32ArrayNamed(const char* n, const int32_t* v, uint32_t count) {
        return setVectorNamed(n, v, count);
    }
    [[nodiscard]] int32_t setFloat32(int32_t tag, float v) { return setScalar(tag, v); }
    [[nodiscard]] int32_t setFloat32Named(const char* n, float v) { return setScalarNamed(n, v); }
    [[nodiscard]] int32_t setFloat32Array(int32_t tag, const float* v, uint32_t count) {
        return setVector(tag, v, count);
    }
    [[nodiscard]] int32_t setFloat32ArrayNamed(const char* n, const float* v, uint32_t count) {
        return setVectorNamed(n, v, count);
    }
    [[nodiscard]] int32_t setFloat64(int32_t tag, double v) { return setScalar(tag, v); }
    [[nodiscard]] int32_t setFloat64Named(const char* n, double v) { return setScalarNamed(n, v); }
    [[nodiscard]] int32_t setFloat64Array(int32_t tag, const double* v, uint32_t count) {
        return setVector(tag, v, count);
    }
    [[nodiscard]] int32_t setFloat64ArrayNamed(const char* n, const double* v, uint32_t count) {
        return setVectorNamed(n, v, count);
    }
    // The text is copied; null is stored as the empty text.
    [[nodiscard]] int32_t setString(int32_t tag, const char* text) { return setScalar(tag, text); }
    [[nodiscard]] int32_t setStringNamed(const char* n, const char* text) {
        return setScalarNamed(n, text);
    }

    // --- Image properties ---
    [[nodiscard]] int32_t setDimensions(uint32_t width, uint32_t height);
    [[nodiscard]] int32_t setPixelProps(const ZVIPixel& pixel, bool force);
    [[nodiscard]] int32_t setBitsPerSample(const ZVIPixel& pixel, bool force);
    [[nodiscard]] int32_t setDynamicRange(const ZVIPixel& minimum, const ZVIPixel& maximum);
    [[nodiscard]] int32_t setBackgroundPixel(const ZVIPixel& pixel);
    [[nodiscard]] int32_t setNoDataPixel(const ZVIPixel& pixel);
    [[nodiscard]] int32_t setPixelLookupTable(const ZVIPixelLookupTable& table);
    [[nodiscard]] int32_t setGeoCoord(const ZVIGeoCoord& geoCoord);
    // Every image property of an image (normally a stage): dimensions,
    // pixel properties, a dynamic range narrower than the type's, lookup
    // table, background and no-data pixels, and coordinates unless made up.
    [[nodiscard]] int32_t setImageProperties(const ZVIImage& image);
    // Each removes its tags that are present, in a fixed order; the first
    // failed removal is returned.
    [[nodiscard]] int32_t removeDimensions();
    [[nodiscard]] int32_t removePixelProps();
    [[nodiscard]] int32_t removeDynamicRange();
    [[nodiscard]] int32_t removeBackgroundPixel();
    [[nodiscard]] int32_t removeNoDataPixel();
    [[nodiscard]] int32_t removePixelLookupTable();
    [[nodiscard]] int32_t removeGeoCoord();
    [[nodiscard]] int32_t removeImageProperties();

    // --- Image history, areas of interest, library version ---
    [[nodiscard]] int32_t setModifications(ZVIModificationFlags mask);
    // Replaces the records of AOI n; texts and the layer that are not given
    // (null, -1) keep what the AOI had, an empty text removes its record.
    // 1 for a region without points.
    [[nodiscard]] int32_t setAOI(uint16_t n, const double* x, const double* y, uint32_t count,
                                 double magnification, ZVIAOIMethod method, double weight,
                                 const char* overlay, int32_t layer, const char* name,
                                 const char* comment, const char* url);
    // The four corner pixels of the scene: upper-left, upper-right,
    // lower-left, lower-right.
    [[nodiscard]] int32_t setAOIRectangle(uint16_t n, const ZVIScene& scene, ZVIAOIMethod method,
                                          double weight, const char* overlay, int32_t layer,
                                          const char* name, const char* comment, const char* url);
    // Stores the rectangle under the first number that holds no AOI.
    [[nodiscard]] int32_t addAOIRectangle(uint16_t* n, const ZVIScene& scene, ZVIAOIMethod method,
                                          double weight, const char* overlay, int32_t layer,
                                          const char* name, const char* comment, const char* url);
    // Clamps every AOI's points to the scene and makes them relative to its
    // upper-left pixel.
    [[nodiscard]] int32_t cropAOIs(const ZVIScene& scene);
    // The 70-character version text of the library.
    [[nodiscard]] int32_t setSdkVersion();

    // --- Descriptive values ---
    [[nodiscard]] int32_t setInputFormat(const char* text);
    [[nodiscard]] int32_t setCreationDate(const char* text);
    [[nodiscard]] int32_t setInputName(const char* text);
    // Always stores 0.
    [[nodiscard]] int32_t setNoDither();
    [[nodiscard]] int32_t setInputFileSize(double bytes);
    [[nodiscard]] int32_t setTargetCompressionRatio(float value);
    [[nodiscard]] int32_t setCompressionWeight(float value);
    [[nodiscard]] int32_t setCompressionKWeight(float value);
    [[nodiscard]] int32_t setCompressionGamma(float value);
    [[nodiscard]] int32_t setCompressionBlockSize(uint32_t value);
    [[nodiscard]] int32_t setCompressionLevels(uint32_t value);
    // Exactly three values.
    [[nodiscard]] int32_t setCompressionVersion(const int32_t* values);
    [[nodiscard]] int32_t setZResolution(double value);
    [[nodiscard]] int32_t setHorizontalUnits(uint16_t value);
    [[nodiscard]] int32_t setHorizontalDatum(uint16_t value);
    [[nodiscard]] int32_t setProjectedCSType(uint16_t value);
    [[nodiscard]] int32_t setAsciiComment(const char* text);
    [[nodiscard]] int32_t setEncodingApplication(const char* text);
    [[nodiscard]] int32_t setEncodingComment(const char* text);
    [[nodiscard]] int32_t setFormat(const char* text);
    [[nodiscard]] int32_t setQuantizationScale(const float* values, uint16_t count);
    // A unit other than 1, 2 or 3 leaves the unit tag as it is. A density
    // that is no resolution (zvIsResolution: NaN, infinite, 0, negative) is
    // no print density: nothing is stored, a density set before stays, and
    // 0 is returned.
    [[nodiscard]] int32_t setPrintDensity(double x, double y, int32_t unit);
    // Means and standard deviations as FLOAT64, minima and maxima converted
    // to the properties' data type; one value per band each.
    [[nodiscard]] int32_t setStatistics(const ZVIPixel& properties, const double* means,
                                        const double* standardDeviations, const double* minima,
                                        const double* maxima);
    [[nodiscard]] int32_t removeInputName();
    [[nodiscard]] int32_t removePrintDensity();

private:
    [[nodiscard]] int32_t replace(const char* tagName, ZVIMetadataValueType valueType,
                                  const void* values, uint32_t count) {
        return replace(tagName, valueType, values, 1, &count);
    }
    [[nodiscard]] int32_t replace(const char* tagName, ZVIMetadataValueType valueType,
                                  const void* values, uint32_t numDims, const uint32_t* dims);
    // Replaces the tag by a vector of the pixel's raw sample values; 50001
    // when the bands do not share one data type.
    [[nodiscard]] int32_t storePixel(int32_t tag, const ZVIPixel& pixel);
    // Removes each listed tag that is present; the first failure ends it.
    [[nodiscard]] int32_t removeTags(const int32_t* tags, std::size_t count);

    ZVIMetadataDatabase* target_;
};

} // namespace Zenvarlabs
