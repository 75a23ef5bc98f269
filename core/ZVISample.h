// One band of a pixel: which source band it carries, its data type, colour
// meaning, size and precision, and room for one value of that band.
#pragma once

#include "core/ZVIDataTypes.h"

#include <cstdint>
#include <cstring>

namespace Zenvarlabs {

// Colour meaning of one band.
enum ZVISampleColor : int32_t {
    ZVI_SAMPLECOLOR_NONE = 0,
    ZVI_SAMPLECOLOR_RED = 1,
    ZVI_SAMPLECOLOR_GREEN = 2,
    ZVI_SAMPLECOLOR_BLUE = 3,
    ZVI_SAMPLECOLOR_CYAN = 4,
    ZVI_SAMPLECOLOR_MAGENTA = 5,
    ZVI_SAMPLECOLOR_YELLOW = 6,
    ZVI_SAMPLECOLOR_BLACK = 7,
    ZVI_SAMPLECOLOR_GRAY = 8,      // the band of a grey or palette image
    ZVI_SAMPLECOLOR_UNDEFINED = 9, // YIQ, extra and multispectral bands
    ZVI_SAMPLECOLOR_ALPHA = 10,
    ZVI_SAMPLECOLOR_PREMULTIPLIED_ALPHA = 11,
};

constexpr uint16_t ZVI_BAND_INDEX_UNSET = 0xFFFF;

class ZVISample {
public:
    // Unset band index, no type, no colour, size and precision 0.
    ZVISample() = default;
    // Size from the data type, precision 8 x size, value zeroed and then,
    // when value is not null, size bytes copied from it. Nothing is validated.
    ZVISample(uint16_t bandIndex, ZVISampleColor color, ZVIDataType dataType,
              const void* value = nullptr);
    ZVISample(const ZVISample& other) = default;
    virtual ~ZVISample() = default;
    virtual ZVISample& operator=(const ZVISample& other);

    uint16_t getBandIndex() const { return bandIndex_; }
    ZVIDataType getDataType() const { return dataType_; }
    ZVISampleColor getColor() const { return color_; }
    void setColor(ZVISampleColor color) { color_ = color; }
    uint32_t getNumBytes() const { return size_; }
    uint32_t getPrecision() const { return precision_; }
    // Kept within 1 .. 8 x size (0 for a sample of size 0).
    void setPrecision(uint32_t bits);

    // The 8-byte value storage; the value sits in its leading size bytes in
    // host byte order.
    void* getValuePtr() { return value_; }
    const void* getValuePtr() const { return value_; }
    // Copies size bytes from raw.
    void setValueRaw(const void* raw);

    // Typed access to the leading bytes of the storage. They do not look at
    // the data type: the caller uses the accessor that matches it.
    uint8_t getUInt8() const { return load<uint8_t>(); }
    int8_t getSInt8() const { return load<int8_t>(); }
    uint16_t getUInt16() const { return load<uint16_t>(); }
    int16_t getSInt16() const { return load<int16_t>(); }
    uint32_t getUInt32() const { return load<uint32_t>(); }
    [[nodiscard]] int32_t getSInt32() const { return load<int32_t>(); }
    float getFloat32() const { return load<float>(); }
    double getFloat64() const { return load<double>(); }
    void setUInt8(uint8_t v) { store(v); }
    void setSInt8(int8_t v) { store(v); }
    void setUInt16(uint16_t v) { store(v); }
    void setSInt16(int16_t v) { store(v); }
    void setUInt32(uint32_t v) { store(v); }
    void setSInt32(int32_t v) { store(v); }
    void setFloat32(float v) { store(v); }
    void setFloat64(double v) { store(v); }

    // The value widened exactly to double; NaN for an unknown data type.
    double getValueAsDouble() const;
    // Stores x truncated toward zero (integer types) or rounded (float32).
    // 50117 when x lies outside the type's range or is NaN for an integer
    // type, 50001 for an unknown data type; the value is unchanged then.
    [[nodiscard]] int32_t setValueFromDouble(double x);

    // Same band index, colour, data type, precision, size and value bytes.
    bool operator==(const ZVISample& other) const;
    bool operator!=(const ZVISample& other) const { return !(*this == other); }
    // 50016 when the data types differ, else 50017 when the colours differ.
    [[nodiscard]] int32_t checkCompatible(const ZVISample& other) const;

    bool isTypeMaximum() const;
    bool isTypeMinimum() const;
    void setToTypeMaximum();
    void setToTypeMinimum();
    // Take other's value when it is larger / smaller, read in this sample's
    // data type. Both samples are expected to have the same data type.
    void takeMaximum(const ZVISample& other);
    void takeMinimum(const ZVISample& other);

private:
    template <typename T>
    T load() const;
    template <typename T>
    void store(T value);

    uint16_t bandIndex_ = ZVI_BAND_INDEX_UNSET;
    ZVIDataType dataType_ = ZVI_DATATYPE_NONE;
    ZVISampleColor color_ = ZVI_SAMPLECOLOR_NONE;
    uint32_t size_ = 0;
    uint32_t precision_ = 0;
    alignas(8) unsigned char value_[8] = {};
};

template <typename T>
T ZVISample::load() const {
    T value;
    std::memcpy(&value, value_, sizeof value);
    return value;
}

template <typename T>
void ZVISample::store(T value) {
    std::memcpy(value_, &value, sizeof value);
}

} // namespace Zenvarlabs
