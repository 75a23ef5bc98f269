// One named metadata value: tag name, value type, shape and elements. A
// record is a value: it owns all of its memory and copies are deep.
#pragma once

#include "metadata/ZVIMetadataTags.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zenvarlabs {

class ZVIMetadataRecord {
public:
    // Every constructor copies the name, the dimensions and the values. For
    // ASCII the values are an array of pointers to NUL-terminated texts, one
    // per element. A record built with no dimensions is a scalar holding the
    // first value. Throws ZVUtilException: 8 when memory runs out or the data
    // would exceed 4 GiB, 3 for missing values or dimensions, 50503 for a tag
    // number without a row in the tag table.
    ZVIMetadataRecord(const char* tagName, ZVIMetadataValueType valueType, const void* value);
    ZVIMetadataRecord(const char* tagName, ZVIMetadataValueType valueType, const void* values,
                      uint32_t count);
    ZVIMetadataRecord(const char* tagName, ZVIMetadataValueType valueType, const void* values,
                      uint32_t numDims, const uint32_t* dims);
    ZVIMetadataRecord(ZVIMetadataTag tag, ZVIMetadataValueType valueType, const void* value);
    ZVIMetadataRecord(ZVIMetadataTag tag, ZVIMetadataValueType valueType, const void* values,
                      uint32_t count);
    ZVIMetadataRecord(ZVIMetadataTag tag, ZVIMetadataValueType valueType, const void* values,
                      uint32_t numDims, const uint32_t* dims);
    ZVIMetadataRecord(const ZVIMetadataRecord& other);
    ZVIMetadataRecord& operator=(const ZVIMetadataRecord& other);
    // The values of a secret tag (zvMetadataTagIsSecret) are wiped first.
    ~ZVIMetadataRecord();

    const char* getTagName() const { return name_.c_str(); }
    ZVIMetadataValueType getValueType() const { return valueType_; }
    uint32_t getNumDims() const { return static_cast<uint32_t>(dims_.size()); }
    const uint32_t* getDims() const { return dims_.data(); }

    // The elements: packed host-order values, or for ASCII an array of
    // pointers to the texts. Null when the record holds no element.
    const void* getArrayData(uint32_t* numDims, const uint32_t** dims) const;
    // The data of a scalar (one dimension of 1), else null.
    const void* getScalarData() const;
    // The data and the single dimension of a one-dimensional record, else
    // null with *count untouched.
    const void* getVectorData(uint32_t* count) const;

    // The product of the dimensions (0 when any dimension is 0).
    uint32_t getElementCount() const;
    // Element size times the element count; 0 for types without elements.
    uint32_t getDataSize() const;
    // Bytes the record takes in serialised form (texts with their NUL, 4 per
    // dimension, the name and 9 bytes of framing).
    uint32_t getSerializedSize() const;
    // The number of the tag name in the tag table; ZVI_TAG_UNNAMED when none.
    [[nodiscard]] int32_t getTagNumber() const;

    bool isScalar() const { return dims_.size() == 1 && dims_[0] == 1; }
    bool isVector() const { return dims_.size() == 1; }
    bool isArray() const { return true; }

    // A scalar of any integer type widened to int32 (UINT32 values above
    // 2^31 - 1 wrap to negative): 50029 when not scalar, then 50021 for a
    // non-integer type.
    [[nodiscard]] int32_t getIntValue(int32_t* value) const;

private:
    void setContents(const char* tagName, const void* values, uint32_t numDims,
                     const uint32_t* dims);
    void copyTexts(const char* const* texts, std::size_t count);
    void wipeIfSecret();

    std::string name_;
    ZVIMetadataValueType valueType_;
    std::vector<uint32_t> dims_;
    // Numeric elements, packed.
    std::vector<uint8_t> data_;
    // ASCII elements: the texts back to back, NULs included, and one pointer
    // into that block per element.
    std::vector<char> textBlock_;
    std::vector<const char*> texts_;
};

} // namespace Zenvarlabs
