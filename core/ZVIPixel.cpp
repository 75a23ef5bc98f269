/*
 * Builds and maintains the description of one pixel: an ordered array of samples, one per band,
 * and a colour space that must agree with the colours those samples carry. The constructors fill
 * the array by copying, picking or defaulting bands and then settle the model and its alpha bits
 * from what was kept. Alpha, when its bits are set, is taken to be the last band, and the
 * counting, converting and checking methods rely on that. Changing the colour space later
 * recolours the bands in step, while the impedance checks compare two pixels without altering
 * either.
 */
#include "core/ZVIPixel.h"

#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <initializer_list>
#include <new>
#include <utility>

namespace Zenvarlabs {

namespace {

// Clears both the alpha and the premultiplied bit, so that two colour spaces can be compared by
// model alone.
constexpr int32_t kModelMask = ~ZVI_COLORSPACE_ALPHA_MASK;

bool isAlphaColor(ZVISampleColor color) {
    return color == ZVI_SAMPLECOLOR_ALPHA || color == ZVI_SAMPLECOLOR_PREMULTIPLIED_ALPHA;
}

ZVISampleColor alphaColorFor(int32_t alphaBits) {
    return (alphaBits & ZVI_COLORSPACE_PREMULTIPLIED_BIT) != 0 ? ZVI_SAMPLECOLOR_PREMULTIPLIED_ALPHA
                                                               : ZVI_SAMPLECOLOR_ALPHA;
}

// The models setColorSpace can apply by recolouring bands. Multispectral is absent because
// setColorSpace handles it before asking.
bool isKnownModel(ZVIColorSpace model) {
    switch (model) {
    case ZVI_COLORSPACE_GRAY:
    case ZVI_COLORSPACE_PALETTE:
    case ZVI_COLORSPACE_RGB:
    case ZVI_COLORSPACE_CMY:
    case ZVI_COLORSPACE_YIQ:
    case ZVI_COLORSPACE_RGBK:
    case ZVI_COLORSPACE_CMYK:
    case ZVI_COLORSPACE_YIQK:
        return true;
    default:
        return false;
    }
}

// The set of colour meanings kept while copying bands.
class ColorSet {
public:
    // A colour outside 0 to 31 is left out, since shifting a 32-bit value by 32 or more is
    // undefined. The query below has no such guard, so ask it only about colours in that range.
    void add(ZVISampleColor color) {
        if (color >= 0 && color < 32) {
            bits_ |= 1u << color;
        }
    }
    bool has(ZVISampleColor color) const { return (bits_ & (1u << color)) != 0; }
    bool hasAll(std::initializer_list<ZVISampleColor> colors) const {
        return std::all_of(colors.begin(), colors.end(), [this](auto c) { return has(c); });
    }

private:
    uint32_t bits_ = 0;
};

// Whether the kept bands still carry the model they were built under.
bool modelIsKept(ZVIColorSpace model, const ColorSet& kept, uint32_t fromModelBands,
                 uint32_t modelBands) {
    // Models with named colours are judged by the set of colours kept, so order does not matter:
    // blue, green, red is still RGB. YIQ and YIQK have no sample colours for their first three
    // bands, so they are judged by how many bands came from the model's own positions. NONE fails
    // on purpose, which makes the caller derive a model from the colours. The default keeps a
    // palette a palette; its band is coloured grey and would otherwise be derived as grey.
    switch (model) {
    case ZVI_COLORSPACE_GRAY:
        return kept.has(ZVI_SAMPLECOLOR_GRAY);
    case ZVI_COLORSPACE_RGB:
        return kept.hasAll({ZVI_SAMPLECOLOR_RED, ZVI_SAMPLECOLOR_GREEN, ZVI_SAMPLECOLOR_BLUE});
    case ZVI_COLORSPACE_CMY:
        return kept.hasAll({ZVI_SAMPLECOLOR_CYAN, ZVI_SAMPLECOLOR_MAGENTA, ZVI_SAMPLECOLOR_YELLOW});
    case ZVI_COLORSPACE_RGBK:
        return kept.hasAll({ZVI_SAMPLECOLOR_RED, ZVI_SAMPLECOLOR_GREEN, ZVI_SAMPLECOLOR_BLUE,
                            ZVI_SAMPLECOLOR_BLACK});
    case ZVI_COLORSPACE_CMYK:
        return kept.hasAll({ZVI_SAMPLECOLOR_CYAN, ZVI_SAMPLECOLOR_MAGENTA, ZVI_SAMPLECOLOR_YELLOW,
                            ZVI_SAMPLECOLOR_BLACK});
    case ZVI_COLORSPACE_YIQ:
    case ZVI_COLORSPACE_YIQK:
        return fromModelBands >= modelBands;
    case ZVI_COLORSPACE_NONE:
        return false;
    default:
        return true;
    }
}

// The model the kept colours describe, first match.
ZVIColorSpace deriveModel(const ColorSet& kept) {
    // Grey is tested first and wins even if red, green and blue are present too. Black only
    // refines a complete triple; black alone, an incomplete triple or no colour at all ends as
    // multispectral.
    if (kept.has(ZVI_SAMPLECOLOR_GRAY)) {
        return ZVI_COLORSPACE_GRAY;
    }
    const bool black = kept.has(ZVI_SAMPLECOLOR_BLACK);
    if (kept.hasAll({ZVI_SAMPLECOLOR_RED, ZVI_SAMPLECOLOR_GREEN, ZVI_SAMPLECOLOR_BLUE})) {
        return black ? ZVI_COLORSPACE_RGBK : ZVI_COLORSPACE_RGB;
    }
    if (kept.hasAll({ZVI_SAMPLECOLOR_CYAN, ZVI_SAMPLECOLOR_MAGENTA, ZVI_SAMPLECOLOR_YELLOW})) {
        return black ? ZVI_COLORSPACE_CMYK : ZVI_COLORSPACE_CMY;
    }
    return ZVI_COLORSPACE_MULTISPECTRAL;
}

// Only adds bits, so the model passed in must already be free of alpha bits; old ones would
// survive.
ZVIColorSpace withAlphaBits(ZVIColorSpace model, int32_t alphaBits) {
    return static_cast<ZVIColorSpace>(model | alphaBits);
}

} // namespace

// Gives the meaning of a band from its position in a model. The switch compares the whole value,
// so strip the alpha bits first: a model with them still set falls to the default and yields
// UNDEFINED. Positions past the model's bands are UNDEFINED as well, for example position 3 of
// RGB, which is black in RGBK.
ZVISampleColor zvColorSpaceSampleColor(ZVIColorSpace colorSpace, uint32_t position) {
    static constexpr ZVISampleColor kRgb[] = {ZVI_SAMPLECOLOR_RED, ZVI_SAMPLECOLOR_GREEN,
                                              ZVI_SAMPLECOLOR_BLUE, ZVI_SAMPLECOLOR_BLACK};
    static constexpr ZVISampleColor kCmy[] = {ZVI_SAMPLECOLOR_CYAN, ZVI_SAMPLECOLOR_MAGENTA,
                                              ZVI_SAMPLECOLOR_YELLOW, ZVI_SAMPLECOLOR_BLACK};
    switch (colorSpace) {
    case ZVI_COLORSPACE_GRAY:
    case ZVI_COLORSPACE_PALETTE:
        return position == 0 ? ZVI_SAMPLECOLOR_GRAY : ZVI_SAMPLECOLOR_UNDEFINED;
    case ZVI_COLORSPACE_RGB:
        return position < 3 ? kRgb[position] : ZVI_SAMPLECOLOR_UNDEFINED;
    case ZVI_COLORSPACE_RGBK:
        return position < 4 ? kRgb[position] : ZVI_SAMPLECOLOR_UNDEFINED;
    case ZVI_COLORSPACE_CMY:
        return position < 3 ? kCmy[position] : ZVI_SAMPLECOLOR_UNDEFINED;
    case ZVI_COLORSPACE_CMYK:
        return position < 4 ? kCmy[position] : ZVI_SAMPLECOLOR_UNDEFINED;
    case ZVI_COLORSPACE_YIQK:
        return position == 3 ? ZVI_SAMPLECOLOR_BLACK : ZVI_SAMPLECOLOR_UNDEFINED;
    default:
        return ZVI_SAMPLECOLOR_UNDEFINED;
    }
}

// The data type matters only when no samples are given; otherwise the samples are copied with the
// types they have, and the colour space may be changed to fit their colours.
ZVIPixel::ZVIPixel(ZVIColorSpace colorSpace, uint16_t bandCount, ZVIDataType dataType,
                   const ZVISample* samples)
    : colorSpace_(colorSpace) {
    if (samples != nullptr) {
        initFromSamples(samples, bandCount, nullptr, bandCount);
    } else {
        bandCount_ = bandCount;
        initDefaultSamples(dataType);
    }
}

ZVIPixel::ZVIPixel(const ZVISample* samples, uint16_t count, ZVIColorSpace colorSpace)
    : colorSpace_(colorSpace) {
    initFromSamples(samples, count, nullptr, count);
}

// The copy runs through the same steps as a subset, so its model and alpha bits are settled again
// from the band colours.
ZVIPixel::ZVIPixel(const ZVIPixel& other) : colorSpace_(other.colorSpace_) {
    initFromSamples(other.samples_.get(), other.bandCount_, nullptr, other.bandCount_);
}

// Picks bands by position, in the order listed; a position may repeat. Positions the source does
// not have are skipped, so the result can hold fewer than count bands.
ZVIPixel::ZVIPixel(const ZVIPixel& source, const uint16_t* positions, uint16_t count)
    : colorSpace_(source.colorSpace_) {
    initFromSamples(source.samples_.get(), source.bandCount_, positions, count);
}

// The given colour space replaces the source's, without its alpha bits: those are decided by the
// bands actually kept. NONE means that the model is to be derived from the kept colours instead of
// imposed on them.
ZVIPixel::ZVIPixel(const ZVIPixel& source, const uint16_t* positions, uint16_t count,
                   ZVIColorSpace colorSpace)
    : colorSpace_(zvColorSpaceWithoutAlpha(colorSpace)) {
    if (colorSpace_ == ZVI_COLORSPACE_NONE) {
        initFromSamples(source.samples_.get(), source.bandCount_, positions, count);
    } else {
        initSubsetRecolored(source, positions, count);
    }
}

// The copy is made before anything here changes, so if its allocation throws, this pixel keeps its
// old state. All three fields must be swapped together, as the count and colour space describe the
// array.
ZVIPixel& ZVIPixel::operator=(const ZVIPixel& other) {
    if (this != &other) {
        ZVIPixel copy(other);
        std::swap(samples_, copy.samples_);
        std::swap(bandCount_, copy.bandCount_);
        std::swap(colorSpace_, copy.colorSpace_);
    }
    return *this;
}

// Turns a failed allocation into the library's own exception, because constructors have no status
// to return.
void ZVIPixel::allocateSamples(uint16_t count) {
    samples_.reset(new (std::nothrow) ZVISample[count]);
    if (!samples_) {
        throw ZVUtilException(ZVI_STS_OutOfMemory);
    }
}

// Copies the chosen bands, closing gaps left by skipped positions, then corrects the colour space.
// Take RGB with alpha, four bands: positions {2, 1, 0} keep all three colours, so the model stays
// RGB, but the last band is red and the alpha bits go. Positions {0, 3} lose green and blue, so
// the model becomes multispectral, and the alpha bits stay because alpha is last. With a count of
// zero the colour space is left as given.
void ZVIPixel::initFromSamples(const ZVISample* source, uint16_t sourceCount,
                               const uint16_t* positions, uint16_t count) {
    bandCount_ = 0;
    if (count == 0) {
        return;
    }
    allocateSamples(count);
    const ZVIColorSpace model = zvColorSpaceWithoutAlpha(colorSpace_);
    // The second-lowest byte of the model value is read as its number of bands. Multispectral has
    // no fixed positions, so its count is taken as 0.
    const uint32_t colorBands = (static_cast<uint32_t>(model) >> 8) & 0xFFu;
    const uint32_t modelBands = model == ZVI_COLORSPACE_MULTISPECTRAL ? 0 : colorBands;
    ColorSet kept;
    uint32_t fromModelBands = 0;
    for (uint16_t j = 0; j < count; ++j) {
        const uint16_t k = positions != nullptr ? positions[j] : j;
        if (k >= sourceCount) {
            continue;
        }
        samples_[bandCount_++] = source[k];
        kept.add(source[k].getColor());
        // Tests the position in the source, not the new one: an extra band moved to the front
        // still does not count as a model band.
        if (k < modelBands) {
            ++fromModelBands;
        }
    }
    const ZVIColorSpace keptModel =
        modelIsKept(model, kept, fromModelBands, modelBands) ? model : deriveModel(kept);
    // The alpha bits describe the last band, so they stay only when the last
    // kept band is the alpha band.
    const bool lastIsAlpha = bandCount_ > 0 && isAlphaColor(samples_[bandCount_ - 1].getColor());
    colorSpace_ =
        lastIsAlpha ? withAlphaBits(keptModel, colorSpace_ & ZVI_COLORSPACE_ALPHA_MASK) : keptModel;
}

// Needs bandCount_ and colorSpace_ set beforehand. Each band gets its own position as band index.
// RGB with alpha and four bands gives red, green, blue, alpha; plain RGB with five bands leaves
// the last two UNDEFINED. The early return also keeps bandCount_ - 1 from wrapping to 65535.
void ZVIPixel::initDefaultSamples(ZVIDataType dataType) {
    if (bandCount_ == 0) {
        return;
    }
    allocateSamples(bandCount_);
    const int32_t alphaBits = colorSpace_ & ZVI_COLORSPACE_ALPHA_MASK;
    const uint16_t colorCount = alphaBits != 0 ? bandCount_ - 1 : bandCount_;
    const ZVIColorSpace model = zvColorSpaceWithoutAlpha(colorSpace_);
    for (uint16_t i = 0; i < colorCount; ++i) {
        samples_[i] = ZVISample(i, zvColorSpaceSampleColor(model, i), dataType);
    }
    if (alphaBits != 0) {
        const uint16_t last = bandCount_ - 1;
        samples_[last] = ZVISample(last, alphaColorFor(alphaBits), dataType);
    }
}

// Bands are coloured by their new position, not their old one: taking positions {2, 0, 1} of an
// RGB pixel as RGB turns the former blue band into red. An alpha band keeps its colour but still
// uses up a position.
void ZVIPixel::initSubsetRecolored(const ZVIPixel& source, const uint16_t* positions,
                                   uint16_t count) {
    bandCount_ = 0;
    if (count == 0) {
        return;
    }
    allocateSamples(count);
    for (uint16_t j = 0; j < count; ++j) {
        const uint16_t k = positions != nullptr ? positions[j] : j;
        if (k >= source.bandCount_) {
            continue;
        }
        ZVISample& band = samples_[bandCount_];
        band = source.samples_[k];
        if (!isAlphaColor(band.getColor())) {
            band.setColor(zvColorSpaceSampleColor(colorSpace_, bandCount_));
        }
        ++bandCount_;
    }
    // Alpha bits return only if the source had them and an alpha band ended up last. Premultiplied
    // alpha sets the whole mask, not just its own bit.
    if (source.hasAlphaBand() && bandCount_ > 0) {
        const ZVISampleColor last = samples_[bandCount_ - 1].getColor();
        if (last == ZVI_SAMPLECOLOR_ALPHA) {
            colorSpace_ = withAlphaBits(colorSpace_, ZVI_COLORSPACE_ALPHA_BIT);
        } else if (last == ZVI_SAMPLECOLOR_PREMULTIPLIED_ALPHA) {
            colorSpace_ = withAlphaBits(colorSpace_, ZVI_COLORSPACE_ALPHA_MASK);
        }
    }
}

// An empty pixel can still carry alpha bits, so the count is tested too; otherwise 0 - 1 would
// wrap to 65535.
uint16_t ZVIPixel::getNumBandsWithoutAlpha() const {
    return hasAlphaBand() && bandCount_ > 0 ? bandCount_ - 1 : bandCount_;
}

ZVIColorSpace ZVIPixel::getColorSpaceWithoutAlpha() const {
    return zvColorSpaceWithoutAlpha(colorSpace_);
}

bool ZVIPixel::hasAlphaBand() const {
    return zvColorSpaceHasAlpha(colorSpace_);
}

bool ZVIPixel::hasPremultipliedAlpha() const {
    return (colorSpace_ & ZVI_COLORSPACE_PREMULTIPLIED_BIT) != 0;
}

// Multispectral counts as having extra bands whatever its band count. For the rest, alpha is left
// out: RGB with four colour bands has an extra one, RGB plus alpha has none.
bool ZVIPixel::hasExtraBands() const {
    const ZVIColorSpace model = getColorSpaceWithoutAlpha();
    return model == ZVI_COLORSPACE_MULTISPECTRAL ||
           zvColorSpaceBandCount(model) < getNumBandsWithoutAlpha();
}

// NONE stands for both an empty pixel and bands of differing types, so isSigned is false in either
// case.
ZVIDataType ZVIPixel::getDataType() const {
    if (bandCount_ == 0) {
        return ZVI_DATATYPE_NONE;
    }
    const ZVIDataType first = samples_[0].getDataType();
    for (uint16_t i = 1; i < bandCount_; ++i) {
        if (samples_[i].getDataType() != first) {
            return ZVI_DATATYPE_NONE;
        }
    }
    return first;
}

bool ZVIPixel::isSigned() const {
    const ZVIDataType type = getDataType();
    return type != ZVI_DATATYPE_NONE && zvDataTypeIsSigned(type);
}

uint32_t ZVIPixel::getMaxSampleSize() const {
    uint32_t largest = 0;
    for (uint16_t i = 0; i < bandCount_; ++i) {
        largest = std::max(largest, samples_[i].getNumBytes());
    }
    return largest;
}

uint32_t ZVIPixel::getNumBytes() const {
    uint32_t total = 0;
    for (uint16_t i = 0; i < bandCount_; ++i) {
        total += samples_[i].getNumBytes();
    }
    return total;
}

uint32_t ZVIPixel::getNumBytesWithoutAlpha() const {
    uint32_t total = 0;
    for (uint16_t i = 0; i < getNumBandsWithoutAlpha(); ++i) {
        total += samples_[i].getNumBytes();
    }
    return total;
}

// On success the caller owns the array and must release it with delete[]. An empty pixel yields a
// non-null array of no elements; on failure the pointer is null.
int32_t ZVIPixel::getBandIndexList(uint16_t** list) const {
    *list = new (std::nothrow) uint16_t[bandCount_];
    if (*list == nullptr) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    for (uint16_t i = 0; i < bandCount_; ++i) {
        (*list)[i] = samples_[i].getBandIndex();
    }
    return 0;
}

// True for a pixel without bands, as is the minimum test below.
bool ZVIPixel::isTypeMaximum() const {
    for (uint16_t i = 0; i < bandCount_; ++i) {
        if (!samples_[i].isTypeMaximum()) {
            return false;
        }
    }
    return true;
}

bool ZVIPixel::isTypeMinimum() const {
    for (uint16_t i = 0; i < bandCount_; ++i) {
        if (!samples_[i].isTypeMinimum()) {
            return false;
        }
    }
    return true;
}

bool ZVIPixel::operator==(const ZVIPixel& other) const {
    if (colorSpace_ != other.colorSpace_ || bandCount_ != other.bandCount_) {
        return false;
    }
    for (uint16_t i = 0; i < bandCount_; ++i) {
        if (samples_[i] != other.samples_[i]) {
            return false;
        }
    }
    return true;
}

// T is deduced from the value and Setter from the member function's address, so the ZVISample
// setters named below must not be overloaded, or the deduction fails. The alpha band is written
// too.
template <typename T, typename Setter>
void ZVIPixel::storeAll(T value, Setter setter) {
    for (uint16_t i = 0; i < bandCount_; ++i) {
        (samples_[i].*setter)(value);
    }
}

// The values array must hold at least bandCount_ entries, one for alpha included; its length
// cannot be checked here.
template <typename T, typename Setter>
void ZVIPixel::storeEach(const T* values, Setter setter) {
    for (uint16_t i = 0; i < bandCount_; ++i) {
        (samples_[i].*setter)(values[i]);
    }
}

void ZVIPixel::setAllUInt8(uint8_t v) {
    storeAll(v, &ZVISample::setUInt8);
}
void ZVIPixel::setAllUInt8(const uint8_t* values) {
    storeEach(values, &ZVISample::setUInt8);
}
void ZVIPixel::setAllSInt8(int8_t v) {
    storeAll(v, &ZVISample::setSInt8);
}
void ZVIPixel::setAllSInt8(const int8_t* values) {
    storeEach(values, &ZVISample::setSInt8);
}
void ZVIPixel::setAllUInt16(uint16_t v) {
    storeAll(v, &ZVISample::setUInt16);
}
void ZVIPixel::setAllUInt16(const uint16_t* values) {
    storeEach(values, &ZVISample::setUInt16);
}
void ZVIPixel::setAllSInt16(int16_t v) {
    storeAll(v, &ZVISample::setSInt16);
}
void ZVIPixel::setAllSInt16(const int16_t* values) {
    storeEach(values, &ZVISample::setSInt16);
}
void ZVIPixel::setAllUInt32(uint32_t v) {
    storeAll(v, &ZVISample::setUInt32);
}
void ZVIPixel::setAllUInt32(const uint32_t* values) {
    storeEach(values, &ZVISample::setUInt32);
}
void ZVIPixel::setAllSInt32(int32_t v) {
    storeAll(v, &ZVISample::setSInt32);
}
void ZVIPixel::setAllSInt32(const int32_t* values) {
    storeEach(values, &ZVISample::setSInt32);
}
void ZVIPixel::setAllFloat32(float v) {
    storeAll(v, &ZVISample::setFloat32);
}
void ZVIPixel::setAllFloat32(const float* values) {
    storeEach(values, &ZVISample::setFloat32);
}
void ZVIPixel::setAllFloat64(double v) {
    storeAll(v, &ZVISample::setFloat64);
}
void ZVIPixel::setAllFloat64(const double* values) {
    storeEach(values, &ZVISample::setFloat64);
}

void ZVIPixel::setAllFromDouble(double value) {
    for (uint16_t i = 0; i < bandCount_; ++i) {
        // A band that cannot hold the value keeps its old one.
        (void)samples_[i].setValueFromDouble(value);
    }
}

// Unlike setAllFromDouble, this leaves the alpha band alone: with RGB plus alpha only bands 0 to 2
// are written.
void ZVIPixel::setColorValuesFromDouble(double value) {
    for (uint16_t i = 0; i < getNumBandsWithoutAlpha(); ++i) {
        // A band that cannot hold the value keeps its old one.
        (void)samples_[i].setValueFromDouble(value);
    }
}

void ZVIPixel::setToMax() {
    for (uint16_t i = 0; i < bandCount_; ++i) {
        samples_[i].setToTypeMaximum();
    }
}

void ZVIPixel::setToMin() {
    for (uint16_t i = 0; i < bandCount_; ++i) {
        samples_[i].setToTypeMinimum();
    }
}

// A double holds every integer of up to 32 bits exactly, so such values lose nothing on the way.
// No scaling between the ranges of the two types is done here.
void ZVIPixel::convertBand(uint16_t band, const ZVISample& source) {
    // A value the band cannot hold leaves it as it was.
    (void)samples_[band].setValueFromDouble(source.getValueAsDouble());
}

void ZVIPixel::convertColorValuesFrom(const ZVIPixel& source) {
    const uint16_t mine = getNumBandsWithoutAlpha();
    const uint16_t theirs = source.getNumBandsWithoutAlpha();
    // Without this return, theirs - 1 would become 65535 as a uint16_t and the index below would
    // run past the source's bands.
    if (theirs == 0) {
        return;
    }
    for (uint16_t i = 0; i < mine; ++i) {
        // When the source has fewer colour bands, its last one is repeated: one grey band fills
        // red, green and blue, and two bands feed four as 0, 1, 1, 1. Surplus source bands are
        // ignored.
        convertBand(i, source.samples_[std::min<uint16_t>(i, theirs - 1)]);
    }
}

// Alpha is matched last band to last band, since the two pixels may have different band counts. If
// either side lacks alpha, this pixel's own alpha value stays.
void ZVIPixel::convertValuesFrom(const ZVIPixel& source) {
    convertColorValuesFrom(source);
    if (hasAlphaBand() && source.hasAlphaBand() && bandCount_ > 0 && source.bandCount_ > 0) {
        convertBand(bandCount_ - 1, source.samples_[source.bandCount_ - 1]);
    }
}

// Changes the meaning of the bands, not their number. For example, RGB plus alpha set to plain
// grey makes band 0 grey and leaves bands 1 to 3 UNDEFINED. On an error status the pixel is
// unchanged.
int32_t ZVIPixel::setColorSpace(ZVIColorSpace colorSpace) {
    const int32_t newAlpha = colorSpace & ZVI_COLORSPACE_ALPHA_MASK;
    const ZVIColorSpace model = zvColorSpaceWithoutAlpha(colorSpace);
    const bool multispectral = model == ZVI_COLORSPACE_MULTISPECTRAL;
    // An alpha band needs a band to be.
    if (newAlpha != 0 && bandCount_ == 0) {
        return zvReportStatus(ZVI_STS_Core_ImpedanceBandCount);
    }
    const uint32_t colorCount = newAlpha != 0 ? bandCount_ - 1u : bandCount_;
    const uint32_t modelBands = zvColorSpaceBandCount(model);
    // Everything is checked before any band is touched.
    if (!multispectral) {
        if (colorCount < modelBands) {
            return zvReportStatus(ZVI_STS_Core_ImpedanceBandCount);
        }
        if (!isKnownModel(model)) {
            return zvReportStatus(ZVI_STS_Core_UnsupportedColorSpace);
        }
    }

    // The last band must be handled before the model's colours are set. Going from RGB plus alpha
    // to CMYK, band 3 first loses its alpha colour and then becomes black; in the reverse order
    // the black would be wiped.
    if (newAlpha != (colorSpace_ & ZVI_COLORSPACE_ALPHA_MASK) && bandCount_ > 0) {
        samples_[bandCount_ - 1].setColor(newAlpha != 0 ? alphaColorFor(newAlpha)
                                                        : ZVI_SAMPLECOLOR_UNDEFINED);
    }
    if (!multispectral) {
        for (uint32_t i = 0; i < modelBands; ++i) {
            samples_[i].setColor(zvColorSpaceSampleColor(model, i));
        }
        // Bands the old model coloured but the new one does not are cleared;
        // bands beyond the old model keep their colours.
        if (getColorSpaceWithoutAlpha() != ZVI_COLORSPACE_MULTISPECTRAL) {
            // From CMYK to RGB with four bands this runs over band 3 alone and clears its black.
            // The limit of colorCount protects a new alpha band. It reads the old colour space, so
            // colorSpace_ may be assigned only afterwards.
            const uint32_t oldBands = zvColorSpaceBandCount(colorSpace_);
            const uint32_t end = std::min(colorCount, oldBands);
            for (uint32_t i = modelBands; i < end; ++i) {
                samples_[i].setColor(ZVI_SAMPLECOLOR_UNDEFINED);
            }
        }
    }
    colorSpace_ = colorSpace;
    return 0;
}

// Equal band counts are established first, which lets the type loop index both arrays. A
// difference in alpha bits alone also counts as a mismatch, unless the model on both sides is
// multispectral.
int32_t ZVIPixel::checkImpedance(const ZVIPixel& other, bool compareColorSpaces) const {
    if (bandCount_ != other.bandCount_) {
        return zvReportStatus(ZVI_STS_Core_ImpedanceBandCount);
    }
    // Multispectral matches the models of the 0x01 family (grey, RGB, RGBK).
    if (compareColorSpaces && colorSpace_ != other.colorSpace_ &&
        ((colorSpace_ | other.colorSpace_) & kModelMask) != ZVI_COLORSPACE_MULTISPECTRAL) {
        return zvReportStatus(ZVI_STS_Core_ImpedanceColorSpace);
    }
    for (uint16_t i = 0; i < bandCount_; ++i) {
        if (samples_[i].getDataType() != other.samples_[i].getDataType()) {
            return zvReportStatus(ZVI_STS_Core_ImpedanceDataType);
        }
    }
    return 0;
}

// Lets RGB match RGB plus alpha: both have three colour bands and the same model. The type of an
// alpha band is not compared.
int32_t ZVIPixel::checkImpedanceIgnoringAlpha(const ZVIPixel& other) const {
    const uint16_t colorCount = getNumBandsWithoutAlpha();
    if (colorCount != other.getNumBandsWithoutAlpha()) {
        return zvReportStatus(ZVI_STS_Core_ImpedanceBandCount);
    }
    const int32_t mine = getColorSpaceWithoutAlpha();
    const int32_t theirs = other.getColorSpaceWithoutAlpha();
    if (mine != theirs && (mine | theirs) != ZVI_COLORSPACE_MULTISPECTRAL) {
        return zvReportStatus(ZVI_STS_Core_ImpedanceColorSpace);
    }
    for (uint16_t i = 0; i < colorCount; ++i) {
        if (samples_[i].getDataType() != other.samples_[i].getDataType()) {
            return zvReportStatus(ZVI_STS_Core_ImpedanceDataType);
        }
    }
    return 0;
}

// Looks up each band in the source by its stored band index, not by its place here: a single band
// with index 2 needs a source of at least three bands and is compared with the third. Colours and
// colour spaces play no part.
int32_t ZVIPixel::checkBandMapping(const ZVIPixel& source) const {
    for (uint16_t i = 0; i < bandCount_; ++i) {
        const uint16_t k = samples_[i].getBandIndex();
        if (k >= source.bandCount_) {
            return zvReportStatus(ZVI_STS_Core_ImpedanceBandCount);
        }
        if (source.samples_[k].getDataType() != samples_[i].getDataType()) {
            return zvReportStatus(ZVI_STS_Core_ImpedanceDataType);
        }
    }
    return 0;
}

} // namespace Zenvarlabs
