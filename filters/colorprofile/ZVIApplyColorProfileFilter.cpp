/*
 * Converts an image's colour bands from one ICC profile to another with lcms2 and passes the
 * remaining bands, such as alpha, through unchanged. Initialisation takes over both profile
 * streams, builds the transform, derives the output's band layout and value ranges, and converts
 * the no-data and background pixels. Reading then runs from beginDecode, which works out the
 * source bands needed, through decodeStrip for the pixels of a strip, to endDecode. Samples travel
 * as source value, fraction of the source range, interleaved floats for lcms2, and finally a value
 * in the output range. The members set by initialize are what the later steps rely on, so it has
 * to succeed first.
 */
#include "filters/colorprofile/ZVIApplyColorProfileFilter.h"

#include "core/ZVISceneBuffer.h"
#include "metadata/ZVIIccProfile.h"
#include "metadata/ZVIMetadataDatabase.h"
#include "metadata/ZVIMetadataTags.h"
#include "metadata/ZVIModificationFlags.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace Zenvarlabs {

namespace {

// The library's colour model of an lcms2 colour space, 0 for the others.
ZVIColorSpace modelOf(cmsColorSpaceSignature space) {
    // initialize turns the 0 into a failure, so a profile whose device space is, say, Lab or XYZ
    // is refused before a transform is built.
    switch (space) {
    case cmsSigGrayData:
        return ZVI_COLORSPACE_GRAY;
    case cmsSigRgbData:
        return ZVI_COLORSPACE_RGB;
    case cmsSigCmyData:
        return ZVI_COLORSPACE_CMY;
    case cmsSigCmykData:
        return ZVI_COLORSPACE_CMYK;
    default:
        return ZVI_COLORSPACE_NONE;
    }
}

// lcms2 expresses floating-point ink values as percentages, 0 to 100, while grey and RGB run from
// 0 to 1. initialize picks its two scale factors from this test.
bool isInk(cmsColorSpaceSignature space) {
    return space == cmsSigCmyData || space == cmsSigCmykData;
}

// The index i counts samples, not bytes. A double holds every 32-bit integer exactly, so reading
// loses no precision before the value is scaled.
double load(const void* plane, ZVIDataType type, std::size_t i) {
    switch (type) {
    case ZVI_DATATYPE_UINT8:
        return static_cast<const uint8_t*>(plane)[i];
    case ZVI_DATATYPE_SINT8:
        return static_cast<const int8_t*>(plane)[i];
    case ZVI_DATATYPE_UINT16:
        return static_cast<const uint16_t*>(plane)[i];
    case ZVI_DATATYPE_SINT16:
        return static_cast<const int16_t*>(plane)[i];
    case ZVI_DATATYPE_UINT32:
        return static_cast<const uint32_t*>(plane)[i];
    case ZVI_DATATYPE_SINT32:
        return static_cast<const int32_t*>(plane)[i];
    case ZVI_DATATYPE_FLOAT32:
        return static_cast<const float*>(plane)[i];
    case ZVI_DATATYPE_FLOAT64:
        return static_cast<const double*>(plane)[i];
    default:
        return 0;
    }
}

// The integer casts cut off the fraction and are undefined for values outside the type, so v has
// to be rounded and clamped beforehand; toOutput does both.
void store(void* plane, ZVIDataType type, std::size_t i, double v) {
    switch (type) {
    case ZVI_DATATYPE_UINT8:
        static_cast<uint8_t*>(plane)[i] = static_cast<uint8_t>(v);
        break;
    case ZVI_DATATYPE_SINT8:
        static_cast<int8_t*>(plane)[i] = static_cast<int8_t>(v);
        break;
    case ZVI_DATATYPE_UINT16:
        static_cast<uint16_t*>(plane)[i] = static_cast<uint16_t>(v);
        break;
    case ZVI_DATATYPE_SINT16:
        static_cast<int16_t*>(plane)[i] = static_cast<int16_t>(v);
        break;
    case ZVI_DATATYPE_UINT32:
        static_cast<uint32_t*>(plane)[i] = static_cast<uint32_t>(v);
        break;
    case ZVI_DATATYPE_SINT32:
        static_cast<int32_t*>(plane)[i] = static_cast<int32_t>(v);
        break;
    case ZVI_DATATYPE_FLOAT32:
        static_cast<float*>(plane)[i] = static_cast<float>(v);
        break;
    case ZVI_DATATYPE_FLOAT64:
        static_cast<double*>(plane)[i] = v;
        break;
    default:
        break;
    }
}

// Smallest minimum and largest maximum over the first `bands` samples; the
// type's range for a pixel that is missing.
void rangeOf(const ZVIPixel* minimum, const ZVIPixel* maximum, ZVIDataType type, uint32_t bands,
             double* low, double* high) {
    *low = zvDataTypeIsFloat(type) ? 0.0 : zvDataTypeMinValue(type);
    *high = zvDataTypeIsFloat(type) ? 1.0 : zvDataTypeMaxValue(type);
    // The fallback also covers pixels with fewer than `bands` samples. Integer types then use
    // their full range and floating-point types 0 to 1.
    if (minimum == nullptr || maximum == nullptr || minimum->getNumBands() < bands ||
        maximum->getNumBands() < bands || bands == 0) {
        return;
    }
    *low = minimum->getSample(0).getValueAsDouble();
    *high = maximum->getSample(0).getValueAsDouble();
    // One common range serves all colour bands. Minima 10, 0, 5 with maxima 200, 255, 180 give 0
    // to 255, so the bands are scaled alike and keep their balance.
    for (uint16_t i = 1; i < bands; ++i) {
        *low = std::min(*low, minimum->getSample(i).getValueAsDouble());
        *high = std::max(*high, maximum->getSample(i).getValueAsDouble());
    }
}

} // namespace

// Null when memory runs out. beginDecode answers with a bad-context status as long as there is no
// transform.
ZVIApplyColorProfileFilter* ZVIApplyColorProfileFilter::create() {
    return new (std::nothrow) ZVIApplyColorProfileFilter();
}

ZVIApplyColorProfileFilter::~ZVIApplyColorProfileFilter() {
    // The transform is an lcms2 handle that this object owns, so it has to be released through
    // lcms2 itself.
    if (transform_ != nullptr) {
        cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
    }
    for (auto* stream : {inputStream_.get(), outputStream_.get()}) {
        if (stream != nullptr && stream->isOpen()) {
            // The profiles were only read: closing loses nothing.
            (void)stream->close();
        }
    }
}

// The opened streams go straight to initialize, which owns them from then on and rejects a null
// one, so the results need no check here.
ZVStatus ZVIApplyColorProfileFilter::initializeFromFiles(ZVIImageStage* source,
                                                         const ZVFileSpec& inputProfile,
                                                         const ZVFileSpec& outputProfile,
                                                         bool embedOutputProfile) {
    return initialize(source, zvOpenFileStream(inputProfile, "rb"),
                      zvOpenFileStream(outputProfile, "rb"), embedOutputProfile);
}

// The filter takes ownership of inputProfile even when the call fails, so the caller must not
// delete it afterwards.
ZVStatus ZVIApplyColorProfileFilter::initializeFromStreamAndFile(ZVIImageStage* source,
                                                                 ZVIOStreamInf* inputProfile,
                                                                 const ZVFileSpec& outputProfile,
                                                                 bool embedOutputProfile) {
    return initialize(source, inputProfile, zvOpenFileStream(outputProfile, "rb"),
                      embedOutputProfile);
}

ZVStatus ZVIApplyColorProfileFilter::initializeFromEmbeddedProfile(ZVIImageStage* source,
                                                                   const ZVFileSpec& outputProfile,
                                                                   bool embedOutputProfile) {
    ZVIOStreamInf* embedded = nullptr;
    // Success alone is not enough: a stage may report success and still hand back a null stream
    // when it has no profile, as this class's own getMetadataStream does.
    if (source == nullptr || source->getMetadataStream("iccprofile", &embedded) != 0 ||
        embedded == nullptr) {
        // Covers a stage that delivered a stream together with a failure status; deleting null is
        // harmless.
        delete embedded;
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    return initialize(source, embedded, zvOpenFileStream(outputProfile, "rb"), embedOutputProfile);
}

ZVStatus ZVIApplyColorProfileFilter::initialize(ZVIImageStage* source, ZVIOStreamInf* inputProfile,
                                                ZVIOStreamInf* outputProfile,
                                                bool embedOutputProfile) {
    // Ownership is taken before the first check, so whichever return is taken below, the streams
    // already belong to the filter and the caller has nothing to free.
    inputStream_.reset(inputProfile);
    outputStream_.reset(outputProfile);
    embed_ = embedOutputProfile;
    if (ZVStatus status = init(source); status != ZVI_STS_Success) {
        return status;
    }
    if (source == nullptr || !inputStream_ || !outputStream_) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    if (ZVStatus status = setMetadata(source->getMetadata()); status != ZVI_STS_Success) {
        return status;
    }
    // The source's profile no longer describes the output.
    (void)ZVIOverrideMetadataData::getMetadata()->removeRecordByTag(ZVI_TAG_ICC_Profile);
    // The removal's result is ignored because a source without a profile record is no error here;
    // status data it may have left behind is cleared so that it does not look like a failure of
    // this call.
    zvStatusDataClear();

    std::unique_ptr<ZVIIccProfile> in = zvIccProfileFromStream(inputStream_.get());
    std::unique_ptr<ZVIIccProfile> out = zvIccProfileFromStream(outputStream_.get());
    if (!in || !out) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    // The handles belong to the two local profile objects, which last until this function returns.
    // That is long enough, since an lcms2 transform no longer needs its profiles once it has been
    // created.
    auto* inHandle = static_cast<cmsHPROFILE>(in->handle());
    auto* outHandle = static_cast<cmsHPROFILE>(out->handle());
    const cmsColorSpaceSignature inSpace = cmsGetColorSpace(inHandle);
    const cmsColorSpaceSignature outSpace = cmsGetColorSpace(outHandle);
    const ZVIColorSpace outModel = modelOf(outSpace);
    if (modelOf(inSpace) == ZVI_COLORSPACE_NONE || outModel == ZVI_COLORSPACE_NONE) {
        return zvReportStatus(ZVI_STS_Failure);
    }
    // a_ is the number of colour channels going into the transform and b_ the number coming out,
    // for example 3 and 4 for RGB to CMYK. In the source, bands from a_ on are extras; in the
    // output, bands from b_ on.
    a_ = cmsChannelsOf(inSpace);
    b_ = cmsChannelsOf(outSpace);
    inScale_ = isInk(inSpace) ? 100.0f : 1.0f;
    outScale_ = isInk(outSpace) ? 100.0f : 1.0f;
    const ZVIPixel& sourceProps = source->getPixelProps();
    // The source may have more bands than the input profile has channels, but not fewer, because
    // the first a_ bands feed the transform.
    if (sourceProps.getNumBands() < a_) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    // The arguments 4 and TRUE ask for 4-byte floating-point samples with the channels of a pixel
    // side by side. This has to match the float arrays passed to transformPixels, whatever the
    // image's own data type is.
    transform_ =
        cmsCreateTransform(inHandle, cmsFormatterForColorspaceOfProfile(inHandle, 4, TRUE),
                           outHandle, cmsFormatterForColorspaceOfProfile(outHandle, 4, TRUE),
                           INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_BLACKPOINTCOMPENSATION);
    if (transform_ == nullptr) {
        return zvReportStatus(ZVI_STS_Failure);
    }
    const ZVIDataType type = sourceProps.getDataType();
    try {
        // The colour model comes from the output profile, the alpha bits from the source. The
        // extra bands are kept, so the count changes by b_ - a_: RGB with alpha to CMYK gives 4 +
        // 4 - 3 = 5 bands.
        const auto colorSpace = static_cast<ZVIColorSpace>(
            outModel | (sourceProps.getColorSpace() & ZVI_COLORSPACE_ALPHA_MASK));
        const ZVIPixel props(colorSpace, static_cast<uint16_t>(sourceProps.getNumBands() + b_ - a_),
                             type);
        if (ZVStatus status = setPixelProps(props); status != ZVI_STS_Success) {
            return status;
        }
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    }
    integerOutput_ = zvDataTypeIsInteger(type);
    // Both ranges have to be in place before the loop below, because transformPixel scales with
    // them.
    rangeOf(source->getMinDynamicRange(), source->getMaxDynamicRange(), type, a_, &sourceMin_,
            &sourceMax_);
    rangeOf(getMinDynamicRange(), getMaxDynamicRange(), type, b_, &destMin_, &destMax_);
    // Normalising divides by the width of this range, so an empty one is widened: 7 to 7 becomes 7
    // to 8, and a sample of 7 maps to 0.
    if (sourceMax_ <= sourceMin_) {
        sourceMax_ = sourceMin_ + 1;
    }
    // No-data and background colours are given in source colours, so they go through the same
    // conversion as the image. Otherwise they would no longer match the converted pixels.
    for (int kind = 0; kind < 2; ++kind) {
        const ZVIPixel* pixel = kind == 0 ? source->getNoDataPixel() : source->getBackgroundPixel();
        if (pixel == nullptr) {
            continue;
        }
        std::unique_ptr<ZVIPixel> transformed;
        if (ZVStatus status = transformPixel(*pixel, &transformed); status != ZVI_STS_Success) {
            return status;
        }
        // For a pixel with fewer than a_ bands transformPixel succeeds without producing anything,
        // and the setter then receives null.
        const ZVStatus status =
            kind == 0 ? setNoDataPixel(transformed.get()) : setBackgroundPixel(transformed.get());
        if (status != ZVI_STS_Success) {
            return status;
        }
    }
    return ZVI_STS_Success;
}

// Maps a transform result to the output range. With a range of 0 to 255, an RGB result of 0.5 or
// an ink result of 50 percent both give 127.5, which an integer type rounds to 128.
double ZVIApplyColorProfileFilter::toOutput(float value) const {
    double v = (destMax_ - destMin_) * (static_cast<double>(value) / outScale_) + destMin_;
    if (integerOutput_) {
        v = std::floor(v + 0.5);
    }
    // Floating-point transforms can return values slightly outside their nominal range. The clamp
    // keeps them within what store can cast.
    return std::clamp(v, destMin_, destMax_);
}

// count is in pixels, so `in` must hold count * a_ floats and `out` needs room for count * b_.
// lcms2 reports no status from this call.
void ZVIApplyColorProfileFilter::transformPixels(const float* in, float* out,
                                                 uint32_t count) const {
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), in, out, count);
}

ZVStatus ZVIApplyColorProfileFilter::transformPixel(const ZVIPixel& source,
                                                    std::unique_ptr<ZVIPixel>* out) const {
    // Too few bands is not treated as an error: *out stays as it was, and the caller has to expect
    // it to be empty.
    if (source.getNumBands() < a_) {
        return ZVI_STS_Success;
    }
    std::vector<float> in(a_);
    std::vector<float> result(b_);
    for (uint16_t i = 0; i < a_; ++i) {
        // This has to stay the same arithmetic as in decodeStrip. If the two differed, a no-data
        // colour could come out different from the image pixels that carry it.
        const double v =
            (source.getSample(i).getValueAsDouble() - sourceMin_) / (sourceMax_ - sourceMin_);
        in[i] = static_cast<float>(std::clamp(v, 0.0, 1.0)) * inScale_;
    }
    transformPixels(in.data(), result.data(), 1);
    try {
        *out = std::make_unique<ZVIPixel>(getPixelProps());
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    for (uint16_t j = 0; j < b_; ++j) {
        // toOutput keeps the value inside the output type, so the sample takes it.
        (void)(*out)->getSample(j).setValueFromDouble(toOutput(result[j]));
    }
    // Extra bands follow the colour bands, so their position shifts by b_ - a_: the alpha at index
    // 3 of an RGB pixel lands at 4 + 3 - 3 = 4 in CMYK. Bands beyond the output layout are
    // dropped.
    for (uint16_t i = static_cast<uint16_t>(a_); i < source.getNumBands(); ++i) {
        const uint16_t target = static_cast<uint16_t>(b_ + i - a_);
        if (target < (*out)->getNumBands()) {
            (*out)->setSampleValue(target, source.getSampleValuePtr(i));
        }
    }
    return ZVI_STS_Success;
}

ZVStatus ZVIApplyColorProfileFilter::getMetadataStream(const char* name,
                                                       ZVIOStreamInf** stream) const {
    if (name == nullptr || std::strcmp(name, "iccprofile") != 0) {
        return ZVIImageFilter::getMetadataStream(name, stream);
    }
    *stream = nullptr;
    // Without embedding, the answer is success with a null stream. The request is not passed on to
    // the source, whose profile would describe the colours before conversion.
    if (!embed_ || !outputStream_) {
        return ZVI_STS_Success;
    }
    // The caller receives a separate, already opened stream that it owns, while the filter keeps
    // its own. If opening fails, the duplicate is freed here.
    std::unique_ptr<ZVIOStreamInf> copy = outputStream_->duplicate();
    if (!copy) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (ZVStatus status = copy->open(); status != ZVI_STS_Success) {
        return status;
    }
    *stream = copy.release();
    return ZVI_STS_Success;
}

ZVIModificationFlags ZVIApplyColorProfileFilter::getModifications(const ZVIScene& scene) const {
    ZVIModificationFlags flags =
        getPreviousStage() != nullptr ? getPreviousStage()->getModifications(scene) : 0;
    // The source may report its alpha as opaque, but that says nothing about an output without an
    // alpha band.
    if (!getPixelProps().hasAlphaBand()) {
        flags &= ~ZVI_MODIFICATION_OPAQUE_ALPHA;
    }
    return flags | ZVI_MODIFICATION_TRANSFORMED_COLORSPACE;
}

ZVStatus ZVIApplyColorProfileFilter::beginDecode(const ZVIPixel& props, const ZVIScene& scene) {
    // Dropping the old request first means that decodeStrip refuses to run if this call fails
    // before a new one is built.
    request_.reset();
    ZVIImageStage* source = getPreviousStage();
    if (source == nullptr || transform_ == nullptr) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    colorRequested_ = false;
    std::vector<uint16_t> positions;
    try {
        for (uint16_t i = 0; i < props.getNumBands(); ++i) {
            // Band indices in props refer to the output. One requested colour band is enough to
            // need all a_ source colour bands, since a transformed channel can depend on every
            // input channel.
            colorRequested_ = colorRequested_ || props.getSample(i).getBandIndex() < b_;
        }
        if (colorRequested_) {
            for (uint16_t i = 0; i < a_; ++i) {
                positions.push_back(i);
            }
        }
        // Extras are appended in request order after any colour bands, and decodeStrip counts on
        // that order. For RGB with alpha to CMYK, a request for bands 4 and 0 reads source bands
        // 0, 1, 2 and then 3 + 4 - 4 = 3.
        for (uint16_t i = 0; i < props.getNumBands(); ++i) {
            const uint16_t index = props.getSample(i).getBandIndex();
            if (index >= b_) {
                positions.push_back(static_cast<uint16_t>(a_ + index - b_));
            }
        }
        request_ = std::make_unique<ZVIPixel>(source->getPixelProps(), positions.data(),
                                              static_cast<uint16_t>(positions.size()));
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    return source->beginRead(*request_, scene);
}

// Ends the source read that beginDecode started. With the request gone, a further decodeStrip is
// refused until the next beginDecode.
ZVStatus ZVIApplyColorProfileFilter::endDecode() {
    request_.reset();
    return getPreviousStage() != nullptr ? getPreviousStage()->endRead() : ZVI_STS_Success;
}

ZVStatus ZVIApplyColorProfileFilter::decodeStrip(ZVISceneBuffer& buffer,
                                                 const ZVIScene& stripScene) {
    if (!request_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    const auto cols = static_cast<uint32_t>(stripScene.getNumCols());
    const auto rows = static_cast<uint32_t>(stripScene.getNumRows());
    std::unique_ptr<ZVISceneBuffer> input;
    try {
        input = std::make_unique<ZVISceneBuffer>(*request_, cols, rows, nullptr);
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (ZVStatus status = getPreviousStage()->readStrip(*input, stripScene);
        status != ZVI_STS_Success) {
        return status;
    }
    // Extras start behind the a_ colour bands in the input, or at 0 if no colour was requested.
    // The counter advances once per extra band, so buffer must list its bands in the order
    // beginDecode saw.
    uint16_t nextExtra = colorRequested_ ? static_cast<uint16_t>(a_) : 0;
    for (uint16_t k = 0; k < buffer.getNumBands(); ++k) {
        if (buffer.getBandIndex(k) >= b_) {
            if (ZVStatus status = buffer.importBand(k, *input, nextExtra++);
                status != ZVI_STS_Success) {
                return status;
            }
        }
    }
    // A read of extra bands alone ends here, without running the transform or the data type check
    // below.
    if (!colorRequested_) {
        return ZVI_STS_Success;
    }
    const ZVIDataType type = request_->getDataType();
    // For a type they do not handle, load gives 0 and store writes nothing, so without this check
    // the strip would come out wrong with a success status.
    if (type < ZVI_DATATYPE_UINT8 || type > ZVI_DATATYPE_FLOAT64) {
        return zvReportStatus(ZVI_STS_ImageFilters_UnsupportedDataType);
    }
    // Widening before the multiplication keeps the product from wrapping at 32 bits.
    const std::size_t n = std::size_t{cols} * rows;
    std::vector<float> in;
    std::vector<float> out;
    try {
        in.resize(n * a_);
        out.resize(n * b_);
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    const double span = sourceMax_ - sourceMin_;
    // Gathers the separate source planes into interleaved pixels, the layout the transform was
    // created for.
    for (uint16_t c = 0; c < a_; ++c) {
        const void* plane = input->getBandData(c);
        for (uint32_t r = 0; r < rows; ++r) {
            for (uint32_t x = 0; x < cols; ++x) {
                // p counts pixels without row padding, while the plane is addressed by its row
                // stride in samples. With 100 columns and a stride of 128, row 2, column 5 is
                // plane sample 261 but pixel 205, and its channel 1 of 3 goes to in[616].
                const std::size_t p = std::size_t{r} * cols + x;
                const double v =
                    (load(plane, type, std::size_t{r} * input->getRowStride() + x) - sourceMin_) /
                    span;
                in[p * a_ + c] = static_cast<float>(std::clamp(v, 0.0, 1.0)) * inScale_;
            }
        }
    }
    // One call into lcms2 for the whole strip.
    transformPixels(in.data(), out.data(), static_cast<uint32_t>(n));
    // The transform has produced all b_ channels, but only the requested ones are written. A
    // channel requested twice is simply stored twice.
    for (uint16_t k = 0; k < buffer.getNumBands(); ++k) {
        const uint16_t j = buffer.getBandIndex(k);
        // These extra bands were already filled by importBand above.
        if (j >= b_) {
            continue;
        }
        void* plane = buffer.getBandData(k);
        for (uint32_t r = 0; r < rows; ++r) {
            for (uint32_t x = 0; x < cols; ++x) {
                const std::size_t p = std::size_t{r} * cols + x;
                // The output buffer has its own stride, which may differ from the input's. One
                // type serves both load and store because initialize gives the output the source's
                // data type.
                store(plane, type, std::size_t{r} * buffer.getRowStride() + x,
                      toOutput(out[p * b_ + j]));
            }
        }
    }
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
