// A pixel: an ordered list of bands (samples) and the colour space that
// interprets them. It serves both as the layout of an image or buffer (pixel
// properties) and as one pixel value (background, no-data, fill, range).
#pragma once

#include "core/ZVIDataTypes.h"
#include "core/ZVISample.h"

#include <cstdint>
#include <memory>

namespace Zenvarlabs {

// Colour meaning of the band at a position of a colour space (given without
// its alpha bits).
ZVISampleColor zvColorSpaceSampleColor(ZVIColorSpace colorSpace, uint32_t position);

class ZVIPixel {
public:
    // The constructors that create samples throw ZVUtilException(8) when the
    // sample array cannot be allocated.

    // No bands, no colour space.
    ZVIPixel() = default;
    // With samples: the first bandCount are copied and the colour space is
    // checked against their colours. Without: bandCount zero samples of the
    // data type, numbered 0 .. bandCount - 1, coloured by the colour space.
    ZVIPixel(ZVIColorSpace colorSpace, uint16_t bandCount, ZVIDataType dataType,
             const ZVISample* samples = nullptr);
    // Copies count samples; the colour space is checked against their colours
    // and re-derived from them when they do not carry it.
    ZVIPixel(const ZVISample* samples, uint16_t count, ZVIColorSpace colorSpace);
    ZVIPixel(const ZVIPixel& other);
    // Subset: the bands at the listed positions (null: 0 .. count - 1), in
    // list order; positions beyond the pixel are skipped. Band indices are
    // kept, so the subset still names the source bands it carries.
    ZVIPixel(const ZVIPixel& source, const uint16_t* positions, uint16_t count);
    // Subset recoloured under a chosen colour space (0: derived from the
    // bands' colours).
    ZVIPixel(const ZVIPixel& source, const uint16_t* positions, uint16_t count,
             ZVIColorSpace colorSpace);
    virtual ~ZVIPixel() = default;

    ZVIPixel& operator=(const ZVIPixel& other);

    uint16_t getNumBands() const { return bandCount_; }
    uint16_t getNumBandsWithoutAlpha() const;
    ZVIColorSpace getColorSpace() const { return colorSpace_; }
    ZVIColorSpace getColorSpaceWithoutAlpha() const;
    bool hasAlphaBand() const;
    bool hasPremultipliedAlpha() const;
    // True for multispectral pixels and pixels with more bands than their
    // colour model has.
    bool hasExtraBands() const;
    // The data type shared by all bands; ZVI_DATATYPE_NONE when there are no
    // bands or they differ.
    ZVIDataType getDataType() const;
    bool isSigned() const;
    uint32_t getMaxSampleSize() const;
    // Bytes per pixel.
    uint32_t getNumBytes() const;
    uint32_t getNumBytesWithoutAlpha() const;

    ZVISample* getSamples() { return samples_.get(); }
    const ZVISample* getSamples() const { return samples_.get(); }
    ZVISample& getSample(uint16_t band) { return samples_[band]; }
    const ZVISample& getSample(uint16_t band) const { return samples_[band]; }
    // A new[] array of each band's band index (caller delete[]s it); 8 when
    // it cannot be allocated.
    [[nodiscard]] int32_t getBandIndexList(uint16_t** list) const;

    // Every band at its data type's maximum / minimum (true without bands).
    bool isTypeMaximum() const;
    bool isTypeMinimum() const;

    bool operator==(const ZVIPixel& other) const;
    bool operator!=(const ZVIPixel& other) const { return !(*this == other); }

    // Per-band values; band positions are not checked.
    void* getSampleValuePtr(uint16_t band) { return samples_[band].getValuePtr(); }
    const void* getSampleValuePtr(uint16_t band) const { return samples_[band].getValuePtr(); }
    uint8_t getSampleUInt8(uint16_t band) const { return samples_[band].getUInt8(); }
    int8_t getSampleSInt8(uint16_t band) const { return samples_[band].getSInt8(); }
    uint16_t getSampleUInt16(uint16_t band) const { return samples_[band].getUInt16(); }
    int16_t getSampleSInt16(uint16_t band) const { return samples_[band].getSInt16(); }
    uint32_t getSampleUInt32(uint16_t band) const { return samples_[band].getUInt32(); }
    [[nodiscard]] int32_t getSampleSInt32(uint16_t band) const {
        return samples_[band].getSInt32();
    }
    float getSampleFloat32(uint16_t band) const { return samples_[band].getFloat32(); }
    double getSampleFloat64(uint16_t band) const { return samples_[band].getFloat64(); }
    void setSampleValue(uint16_t band, const void* raw) { samples_[band].setValueRaw(raw); }
    void setSampleUInt8(uint16_t band, uint8_t v) { samples_[band].setUInt8(v); }
    void setSampleSInt8(uint16_t band, int8_t v) { samples_[band].setSInt8(v); }
    void setSampleUInt16(uint16_t band, uint16_t v) { samples_[band].setUInt16(v); }
    void setSampleSInt16(uint16_t band, int16_t v) { samples_[band].setSInt16(v); }
    void setSampleUInt32(uint16_t band, uint32_t v) { samples_[band].setUInt32(v); }
    void setSampleSInt32(uint16_t band, int32_t v) { samples_[band].setSInt32(v); }
    void setSampleFloat32(uint16_t band, float v) { samples_[band].setFloat32(v); }
    void setSampleFloat64(uint16_t band, double v) { samples_[band].setFloat64(v); }

    // All-band raw stores, without conversion: one value for every band, or
    // element i for band i.
    void setAllUInt8(uint8_t v);
    void setAllUInt8(const uint8_t* values);
    void setAllSInt8(int8_t v);
    void setAllSInt8(const int8_t* values);
    void setAllUInt16(uint16_t v);
    void setAllUInt16(const uint16_t* values);
    void setAllSInt16(int16_t v);
    void setAllSInt16(const int16_t* values);
    void setAllUInt32(uint32_t v);
    void setAllUInt32(const uint32_t* values);
    void setAllSInt32(int32_t v);
    void setAllSInt32(const int32_t* values);
    void setAllFloat32(float v);
    void setAllFloat32(const float* values);
    void setAllFloat64(double v);
    void setAllFloat64(const double* values);

    // Converted stores; a band that rejects the value keeps its old one.
    void setAllFromDouble(double value);
    void setColorValuesFromDouble(double value); // all but the alpha band
    void setToMax();
    void setToMin();
    // Colour values converted band by band from source; extra colour bands
    // take the source's last colour band; the alpha band is left alone.
    void convertColorValuesFrom(const ZVIPixel& source);
    // The same, and the alpha value too when both have an alpha band.
    void convertValuesFrom(const ZVIPixel& source);

    // Recolours the bands for a new colour space. 50018 when there are too
    // few bands, 50019 for an unknown colour model; nothing changes then.
    [[nodiscard]] int32_t setColorSpace(ZVIColorSpace colorSpace);

    // Same band count, colour space (optionally) and per-band data types:
    // 0, else 50018, 50017 or 50016, tested in that order.
    [[nodiscard]] int32_t checkImpedance(const ZVIPixel& other, bool compareColorSpaces) const;
    // The same over the bands that are not alpha.
    [[nodiscard]] int32_t checkImpedanceIgnoringAlpha(const ZVIPixel& other) const;
    // Every band's band index names a band of source (else 50018) of the
    // same data type (else 50016): this layout can be filled from source.
    [[nodiscard]] int32_t checkBandMapping(const ZVIPixel& source) const;

private:
    void initFromSamples(const ZVISample* source, uint16_t sourceCount, const uint16_t* positions,
                         uint16_t count);
    void initDefaultSamples(ZVIDataType dataType);
    void initSubsetRecolored(const ZVIPixel& source, const uint16_t* positions, uint16_t count);
    void allocateSamples(uint16_t count);
    template <typename T, typename Setter>
    void storeAll(T value, Setter setter);
    template <typename T, typename Setter>
    void storeEach(const T* values, Setter setter);
    void convertBand(uint16_t band, const ZVISample& source);

    std::unique_ptr<ZVISample[]> samples_;
    uint16_t bandCount_ = 0;
    ZVIColorSpace colorSpace_ = ZVI_COLORSPACE_NONE;
};

} // namespace Zenvarlabs
