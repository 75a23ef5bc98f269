/*
 * Puts an alpha band behind the colour bands of an image stage and fills it as strips are read.
 * initialize links the source and extends its pixel properties, and setAlphaMode settles the mode,
 * the reference pixel and the edge flag together. During a read beginDecode decides which bands to
 * request from the source, decodeStrip sends each strip to a plain pass-through, the comparison
 * with a reference pixel or fillAlphaBand, and endDecode closes the source read if one was begun.
 * A mask source has to be in place before a mask mode is set, because the mode is checked against
 * it only at that moment.
 */
#include "filters/alpha/ZVIAddAlphaFilter.h"

#include "core/ZVIMask.h"
#include "filters/ZVIQuietSourceRead.h"
#include "filters/alpha/ZVIAlphaStripCache.h"
#include "support/ZVStatusData.h"
#include "support/ZVStatusGuard.h"

#include <cmath>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>

namespace Zenvarlabs {

namespace {

// The ramp's span from the type minimum: the type's range for 8- and 16-bit
// types, 2^32 for 32-bit integers, 1 for floats.
template <typename T>
void writeRamp(ZVISceneBuffer& buffer, uint16_t band, uint32_t cols, uint32_t rows) {
    float span = 1.0f;
    float minimum = 0.0f;
    if constexpr (std::is_integral_v<T>) {
        minimum = static_cast<float>(std::numeric_limits<T>::min());
        // A float cannot hold 4294967295 exactly, so the 32-bit span is given as 2^32. For int8_t
        // the other branch yields 127 - (-128) = 255.
        span = sizeof(T) == 4 ? 4294967296.0f
                              : static_cast<float>(std::numeric_limits<T>::max()) - minimum;
    }
    for (uint32_t row = 0; row < rows; ++row) {
        T* out = static_cast<T*>(buffer.getSampleAddress(0, row, band));
        for (uint32_t col = 0; col < cols; ++col) {
            // Dividing by cols rather than cols - 1 stops the ramp one step short of the maximum:
            // four uint8_t columns become 0, 63, 127 and 191.
            const float value = minimum + static_cast<float>(col) * span / static_cast<float>(cols);
            if constexpr (std::is_integral_v<T>) {
                out[col] = static_cast<T>(std::trunc(static_cast<double>(value)));
            } else {
                out[col] = static_cast<T>(value);
            }
        }
    }
}

// The sample at its type's maximum or minimum (1.0 and 0.0 for floats).
void setToTypeLimit(ZVISample& sample, bool maximum) {
    const ZVIDataType type = sample.getDataType();
    double value = maximum ? zvDataTypeMaxValue(type) : zvDataTypeMinValue(type);
    // Float alpha runs from 0 to 1, so the huge limits of the float types themselves are replaced.
    if (zvDataTypeIsFloat(type)) {
        value = maximum ? 1.0 : 0.0;
    }
    // The type's own limit (0 or 1 for floats) always fits the sample.
    (void)sample.setValueFromDouble(value);
}

} // namespace

bool zvIsComparingAlphaMode(int32_t mode) {
    // Relies on the enum values 7 to 10 staying contiguous. Modes 3 and 4 are named singly because
    // a range from 3 to 10 would take in the mask modes 5 and 6.
    return mode == ZVI_ADDALPHA_NODATA || mode == ZVI_ADDALPHA_BACKGROUND ||
           (mode >= ZVI_ADDALPHA_NODATA_EDGES && mode <= ZVI_ADDALPHA_BACKGROUND_TOLERANCE);
}

ZVIPixel zvAddAlphaBand(const ZVIPixel& pixel) {
    // An existing alpha band is returned with its value untouched, so callers can pass any pixel
    // without testing it first.
    if (pixel.hasAlphaBand()) {
        return pixel;
    }
    const uint16_t count = pixel.getNumBands();
    ZVIDataType type = pixel.getDataType();
    // The pixel has no single data type here, so the new band copies the type of the last one.
    if (type == ZVI_DATATYPE_NONE && count > 0) {
        type = pixel.getSample(static_cast<uint16_t>(count - 1)).getDataType();
    }
    std::vector<ZVISample> samples(pixel.getSamples(), pixel.getSamples() + count);
    // The old band count is also the new band's index: bands 0, 1 and 2 are followed by alpha at
    // 3. Other code here finds alpha as band count minus one, so it has to stay last.
    samples.emplace_back(count, ZVI_SAMPLECOLOR_ALPHA, type);
    const auto colorSpace =
        static_cast<ZVIColorSpace>(pixel.getColorSpace() | ZVI_COLORSPACE_ALPHA_BIT);
    return ZVIPixel(samples.data(), static_cast<uint16_t>(count + 1), colorSpace);
}

ZVIAddAlphaFilter::ZVIAddAlphaFilter() = default;
ZVIAddAlphaFilter::~ZVIAddAlphaFilter() = default;

ZVIAddAlphaFilter* ZVIAddAlphaFilter::create() {
    return new (std::nothrow) ZVIAddAlphaFilter();
}

bool ZVIAddAlphaFilter::sourceHasAlpha() const {
    const ZVIImageStage* source = getPreviousStage();
    return source != nullptr && source->getPixelProps().hasAlphaBand();
}

ZVIMaskSource* ZVIAddAlphaFilter::getMaskSource() const {
    // Passes on the source stage's own mask source. One given to setMaskSource shapes the alpha of
    // this filter but is not reported here.
    const ZVIImageStage* source = getPreviousStage();
    return source != nullptr ? source->getMaskSource() : nullptr;
}

ZVStatus ZVIAddAlphaFilter::initialize(ZVIImageStage* source) {
    if (source == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    // A filter is linked to one source for good; a second call is refused before anything changes.
    if (getPreviousStage() != nullptr) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    if (ZVStatus status = init(source); status != ZVI_STS_Success) {
        return status;
    }
    ZVStatus status = zvStatusGuard([&]() -> ZVStatus {
        const bool hadAlpha = source->getPixelProps().hasAlphaBand();
        if (ZVStatus s = setPixelProps(zvAddAlphaBand(source->getPixelProps()));
            s != ZVI_STS_Success) {
            return s;
        }
        const ZVIPixel* minimum = source->getMinDynamicRange();
        const ZVIPixel* maximum = source->getMaxDynamicRange();
        if (minimum != nullptr && maximum != nullptr) {
            ZVIPixel low = zvAddAlphaBand(*minimum);
            ZVIPixel high = zvAddAlphaBand(*maximum);
            // An alpha band added just now has value 0 in both pixels, which would be an empty
            // range, so it is widened to the full range of the type. A range that came with alpha
            // is kept as the source gave it.
            if (!hadAlpha) {
                const auto alpha = static_cast<uint16_t>(low.getNumBands() - 1);
                setToTypeLimit(low.getSample(alpha), false);
                setToTypeLimit(high.getSample(alpha), true);
            }
            if (ZVStatus s = setDynamicRange(low, high); s != ZVI_STS_Success) {
                return s;
            }
        }
        if (const ZVIPixel* background = source->getBackgroundPixel(); background != nullptr) {
            const ZVIPixel extended = zvAddAlphaBand(*background);
            if (ZVStatus s = ZVIOverridePixelPropsData::setBackgroundPixel(&extended);
                s != ZVI_STS_Success) {
                return s;
            }
        }
        if (const ZVIPixel* noData = source->getNoDataPixel(); noData != nullptr) {
            const ZVIPixel extended = zvAddAlphaBand(*noData);
            if (ZVStatus s = ZVIOverridePixelPropsData::setNoDataPixel(&extended);
                s != ZVI_STS_Success) {
                return s;
            }
        }
        return ZVI_STS_Success;
    });
    if (status != ZVI_STS_Success) {
        return status;
    }
    // This has to follow init and setPixelProps and precede setAlphaMode, which builds its
    // reference pixel from the filter's own properties and looks at the mask source.
    maskSource_ = ZVIRef<ZVIMaskSource>::retainedFrom(source->getMaskSource());
    return setAlphaMode(ZVI_ADDALPHA_OPAQUE);
}

ZVStatus ZVIAddAlphaFilter::referenceAtTypeLimit(bool maximum) {
    return zvStatusGuard([&]() -> ZVStatus {
        // Every band gets the limit, not only the last. A caller may ask for fewer colour bands,
        // and the mask modes index this pixel by the alpha position in the caller's buffer: with
        // one colour band that is 1, even if the filter's own alpha is band 3.
        auto pixel = std::make_unique<ZVIPixel>(getPixelProps());
        for (uint16_t band = 0; band < pixel->getNumBands(); ++band) {
            setToTypeLimit(pixel->getSample(band), maximum);
        }
        reference_ = std::move(pixel);
        return ZVI_STS_Success;
    });
}

ZVStatus ZVIAddAlphaFilter::setAlphaMode(int32_t mode) {
    // The old reference and edge flag go first, so no exit below can leave them paired with the
    // new mode.
    reference_.reset();
    edges_ = false;
    mode_ = mode;
    const ZVIImageStage* source = getPreviousStage();
    switch (mode) {
    case ZVI_ADDALPHA_OPAQUE:
    case ZVI_ADDALPHA_RAMP:
        return referenceAtTypeLimit(true);
    case ZVI_ADDALPHA_TRANSPARENT:
        return referenceAtTypeLimit(false);
    case ZVI_ADDALPHA_MASK:
    case ZVI_ADDALPHA_MASK_FILL:
        // Without a mask source the mode turns opaque, and stays so even if one is set later,
        // until setAlphaMode is called again.
        if (!maskSource_) {
            mode_ = ZVI_ADDALPHA_OPAQUE;
        }
        return referenceAtTypeLimit(true);
    case ZVI_ADDALPHA_NODATA:
    case ZVI_ADDALPHA_NODATA_EDGES:
    case ZVI_ADDALPHA_NODATA_TOLERANCE:
    case ZVI_ADDALPHA_BACKGROUND:
    case ZVI_ADDALPHA_BACKGROUND_EDGES:
    case ZVI_ADDALPHA_BACKGROUND_TOLERANCE: {
        const bool noData = mode == ZVI_ADDALPHA_NODATA || mode == ZVI_ADDALPHA_NODATA_EDGES ||
                            mode == ZVI_ADDALPHA_NODATA_TOLERANCE;
        const ZVIPixel* pixel = nullptr;
        if (source != nullptr) {
            pixel = noData ? source->getNoDataPixel() : source->getBackgroundPixel();
        }
        if (pixel == nullptr) {
            mode_ = ZVI_ADDALPHA_OPAQUE;
            return referenceAtTypeLimit(true);
        }
        edges_ = mode == ZVI_ADDALPHA_NODATA_EDGES || mode == ZVI_ADDALPHA_BACKGROUND_EDGES;
        return zvStatusGuard([&]() -> ZVStatus {
            // This copies the source's own pixel, without the added alpha band. The comparison
            // depends on that: it expects a view with exactly one band more than the reference.
            reference_ = std::make_unique<ZVIPixel>(*pixel);
            return ZVI_STS_Success;
        });
    }
    default:
        return zvReportStatus(ZVI_STS_Failure);
    }
}

ZVStatus ZVIAddAlphaFilter::setTolerance(double tolerance) {
    // Stored unchecked and used from the next strip on; a change of mode does not reset it. For
    // integer samples the comparisons treat a negative value as 0 and drop the fraction.
    tolerance_ = tolerance;
    return ZVI_STS_Success;
}

ZVStatus ZVIAddAlphaFilter::setMaskSource(ZVIMaskSource* maskSource) {
    // Setting the mask source already held leaves the reference alone. The mode is not looked at
    // again, so call setAlphaMode afterwards to enter a mask mode.
    if (maskSource != maskSource_.get()) {
        maskSource_ = ZVIRef<ZVIMaskSource>::retainedFrom(maskSource);
    }
    return ZVI_STS_Success;
}

ZVIModificationFlags ZVIAddAlphaFilter::getModifications(const ZVIScene& scene) const {
    const ZVIImageStage* source = getPreviousStage();
    if (source == nullptr) {
        return 0;
    }
    ZVIModificationFlags flags = source->getModifications(scene);
    if (sourceHasAlpha()) {
        return flags;
    }
    // An interpreted alpha reported by the source wins over the opaque flag, so the two are not
    // added together here.
    if (mode_ == ZVI_ADDALPHA_OPAQUE) {
        if ((flags & ZVI_MODIFICATION_INTERPRETED_ALPHA) == 0) {
            flags |= ZVI_MODIFICATION_OPAQUE_ALPHA;
        }
    } else if (mode_ >= ZVI_ADDALPHA_TRANSPARENT && mode_ <= ZVI_ADDALPHA_BACKGROUND_TOLERANCE) {
        // Modes 2 to 10 trade the opaque flag for the interpreted one. The ramp lies outside the
        // range and leaves the source's flags as they are.
        flags = (flags & ~ZVI_MODIFICATION_OPAQUE_ALPHA) | ZVI_MODIFICATION_INTERPRETED_ALPHA;
    }
    return flags;
}

ZVStatus ZVIAddAlphaFilter::beginDecode(const ZVIPixel& props, const ZVIScene& scene) {
    ZVIImageStage* source = getPreviousStage();
    if (source == nullptr) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    // The edge test reads its first rows whole and the rest a row ahead of
    // the strips: the filter's strips report the progress.
    const ZVIQuietSourceRead quiet(source);
    // Cleared before any step that can fail, so that endDecode does not close a read that never
    // began.
    sourceReading_ = false;
    const bool hasAlpha = sourceHasAlpha();
    ZVIPixel readProps;
    if (ZVStatus status = zvStatusGuard([&]() -> ZVStatus {
            // A comparison needs every source band, whichever ones the caller wants, so the
            // source's full properties are requested. The other modes request the caller's bands
            // less the last one, the alpha the source cannot deliver.
            if (zvIsComparingAlphaMode(mode_) && !hasAlpha) {
                readProps = source->getPixelProps();
            } else if (props.hasAlphaBand() && !hasAlpha) {
                readProps =
                    ZVIPixel(props, nullptr, static_cast<uint16_t>(props.getNumBands() - 1));
            } else {
                readProps = props;
            }
            return ZVI_STS_Success;
        });
        status != ZVI_STS_Success) {
        return status;
    }
    // Without the edge test each strip needs just its own rows, so the source can be read in step
    // with the filter.
    if (hasAlpha || !edges_) {
        if (ZVStatus status = source->beginRead(readProps, scene); status != ZVI_STS_Success) {
            return status;
        }
        sourceReading_ = true;
        return ZVI_STS_Success;
    }
    cache_.reset(new (std::nothrow) StripCache());
    if (!cache_) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // The cache begins the source read itself, one row ahead, and sets sourceReading_ only if that
    // succeeds. A scene with no rows left to read ahead leaves it false.
    return cache_->begin(readProps, *source, scene, &sourceReading_);
}

ZVStatus ZVIAddAlphaFilter::endDecode() {
    ZVIImageStage* source = getPreviousStage();
    const ZVIQuietSourceRead quiet(source);
    if (!sourceReading_ || source == nullptr) {
        return ZVI_STS_Success;
    }
    // Cleared before the call, so a failing endRead is not tried a second time.
    sourceReading_ = false;
    return source->endRead();
}

ZVStatus ZVIAddAlphaFilter::decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) {
    ZVIImageStage* source = getPreviousStage();
    if (source == nullptr) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    const ZVIQuietSourceRead quiet(source);
    // Nothing has to be computed if the source delivers alpha itself or the caller wants none; the
    // strip goes directly into the caller's buffer.
    if (sourceHasAlpha() || !buffer.getPixelProps().hasAlphaBand()) {
        return source->readStrip(buffer, stripScene);
    }
    if (zvIsComparingAlphaMode(mode_)) {
        return computeAlphaByReference(buffer, stripScene);
    }
    if (edges_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    return fillAlphaBand(buffer, stripScene);
}

ZVStatus ZVIAddAlphaFilter::fillAlphaBand(ZVISceneBuffer& buffer, const ZVIScene& stripScene) {
    ZVIImageStage* source = getPreviousStage();
    const uint32_t cols = static_cast<uint32_t>(stripScene.getNumCols());
    const uint32_t rows = static_cast<uint32_t>(stripScene.getNumRows());
    const auto alpha = static_cast<uint16_t>(buffer.getNumBands() - 1);
    const bool masked = mode_ == ZVI_ADDALPHA_MASK || mode_ == ZVI_ADDALPHA_MASK_FILL;
    ZVIMask mask;
    // The mask is fetched before any colour is read, so a failure here leaves the caller's buffer
    // untouched.
    if (masked) {
        if (ZVStatus status = maskSource_->getMask(stripScene, &mask); status != ZVI_STS_Success) {
            return status;
        }
    }
    // A buffer holding alpha alone has no colour bands to read. Otherwise a view without the last
    // band lets the source write straight into the caller's planes.
    if (alpha > 0) {
        ZVStatus status = zvStatusGuard([&]() -> ZVStatus {
            const ZVIPixel colorProps(buffer.getPixelProps(), nullptr, alpha);
            ZVISceneBuffer colors(colorProps, buffer.getNumCols(), buffer.getNumRows(),
                                  buffer.getBandBuffers(), buffer.getRowStride());
            if (mode_ != ZVI_ADDALPHA_MASK_FILL) {
                return source->readStrip(colors, stripScene);
            }
            // Filling outside the mask needs the source pixels apart from the target: the window
            // is first set to no-data, or to zero without such a pixel, and the masked import then
            // lays the read pixels over it. Reading into the window directly would leave source
            // colours outside the mask.
            ZVISceneBuffer temporary(colorProps, cols, rows, nullptr);
            if (ZVStatus s = source->readStrip(temporary, stripScene); s != ZVI_STS_Success) {
                return s;
            }
            ZVISceneBuffer window(colors, 0, 0, cols, rows);
            if (const ZVIPixel* noData = source->getNoDataPixel(); noData != nullptr) {
                if (ZVStatus s = window.fill(*noData); s != ZVI_STS_Success) {
                    return s;
                }
            } else {
                window.zeroFill();
            }
            return window.importDataMasked(&mask, temporary, false);
        });
        if (status != ZVI_STS_Success) {
            return status;
        }
    }
    switch (mode_) {
    case ZVI_ADDALPHA_OPAQUE:
    case ZVI_ADDALPHA_TRANSPARENT:
        buffer.fillBand(*reference_, alpha);
        return ZVI_STS_Success;
    case ZVI_ADDALPHA_MASK:
    case ZVI_ADDALPHA_MASK_FILL:
        return zvStatusGuard([&]() -> ZVStatus {
            // The whole band starts at the type's minimum and the area under the mask is then
            // raised to the reference, which the mask modes hold at the maximum. The order
            // matters, as the first fill covers everything.
            ZVIPixel minimum(*reference_);
            setToTypeLimit(minimum.getSample(alpha), false);
            ZVISceneBuffer window(buffer, 0, 0, cols, rows);
            window.fillBand(minimum, alpha);
            window.fillBandUnderMask(mask, *reference_, alpha);
            return ZVI_STS_Success;
        });
    case ZVI_ADDALPHA_RAMP: {
        const ZVIDataType type = buffer.getPixelProps().getSample(alpha).getDataType();
        const bool known = zvVisitDataType(
            type, [&](auto zero) { writeRamp<decltype(zero)>(buffer, alpha, cols, rows); });
        return known ? ZVI_STS_Success : zvReportStatus(ZVI_STS_ImageFilters_UnsupportedDataType);
    }
    // Reached by a mode setAlphaMode refused but kept; the colour bands have been read by then.
    default:
        return zvReportStatus(ZVI_STS_Failure);
    }
}

ZVStatus zvAddAlphaForPixelProps(ZVIImageStage** stage, const ZVIPixel& wanted, int32_t mode) {
    if (stage == nullptr || *stage == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    if (!wanted.hasAlphaBand() || (*stage)->getPixelProps().hasAlphaBand()) {
        return ZVI_STS_Success;
    }
    // The reference owns the new filter until detach, so an early return frees it and *stage still
    // names the caller's stage.
    ZVIRef<ZVIAddAlphaFilter> filter(ZVIAddAlphaFilter::create());
    if (!filter) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (ZVStatus status = filter->initialize(*stage); status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = filter->setAlphaMode(mode); status != ZVI_STS_Success) {
        return status;
    }
    // The filter holds its own reference now; the caller's passes to it.
    (*stage)->release();
    *stage = filter.detach();
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
