/*
 * Fills the fields of a TIFF directory through libtiff from an image's pixel layout, value range,
 * metadata, GeoTIFF directory and no-data pixel. The steps share one client handle, and a refused
 * field ends its step with a status built from the error that handle recorded. Optional
 * information that is absent counts as success. The layout has to be set before the sample range,
 * because libtiff sizes per-sample arrays by the sample count already in the directory.
 */
#include "formats/tiff/ZVTIFFTagWriter.h"

#include "core/ZVIImage.h"
#include "core/ZVIMetadataAccessor.h"
#include "core/ZVIPixel.h"
#include "core/ZVIScene.h"
#include "metadata/ZVIIFD.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatusData.h"

#include <tiffio.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace Zenvarlabs {

namespace {

// libtiff's pseudo-tags: JPEG quality and per-sample min/max values.
constexpr uint32_t kJpegQualityPseudoTag = 65537;
constexpr uint32_t kPerSamplePseudoTag = 65563;
constexpr uint16_t kCompressionJpeg = 7;

// The 0 returned for an unmapped colour space is also a valid photometric value (min-is-white), so
// the caller must test `known` and not the result.
uint16_t photometricFor(ZVIColorSpace colorSpace, bool* known) {
    *known = true;
    switch (colorSpace) {
    case ZVI_COLORSPACE_GRAY:
    case ZVI_COLORSPACE_MULTISPECTRAL:
        return PHOTOMETRIC_MINISBLACK;
    case ZVI_COLORSPACE_RGB:
        return PHOTOMETRIC_RGB;
    case ZVI_COLORSPACE_CMYK:
        return PHOTOMETRIC_SEPARATED;
    default:
        *known = false;
        return 0;
    }
}

// The colour channels a reader takes from the photometric interpretation:
// every further sample is an extra one.
uint16_t colourChannelsOf(uint16_t photometric) {
    switch (photometric) {
    case PHOTOMETRIC_RGB:
        return 3;
    case PHOTOMETRIC_SEPARATED:
        return 4;
    // Grey and multispectral images end here: six multispectral bands count as one colour channel
    // and five extra samples.
    default:
        return 1;
    }
}

uint16_t sampleFormatFor(ZVIDataType type) {
    if (zvDataTypeIsFloat(type)) {
        return SAMPLEFORMAT_IEEEFP;
    }
    return zvDataTypeIsSigned(type) ? SAMPLEFORMAT_INT : SAMPLEFORMAT_UINT;
}

// Closes and deletes a metadata stream on every path.
struct StreamCloser {
    // Metadata streams are only read here: closing one loses nothing.
    void operator()(ZVIOStreamInf* stream) const { (void)zvStreamCloseAndDelete(&stream); }
};
using OwnedStream = std::unique_ptr<ZVIOStreamInf, StreamCloser>;

} // namespace

// Success means only that no error was recorded, not that a field was stored; refused() relies on
// this to choose its own code.
ZVStatus zvTiffTakeLibraryError(ZVTIFFClientHandle& handle) {
    std::string message;
    if (!handle.takeError(&message)) {
        return ZVI_STS_Success;
    }
    zvStatusDataReset(ZVI_STS_TIFFW_LibraryError);
    // An error without text still yields the library code, just with no string attached.
    if (!message.empty()) {
        zvStatusDataAddString(message.c_str());
    }
    zvStatusDataEnd();
    if (handle.log().streamWriteFailed && handle.getStream() != nullptr) {
        // libtiff's "IO error writing tag data" says nothing of the cause
        // ("No space left on device") or the file: the stream does.
        return zvAddStreamFailureSource(ZVI_STS_TIFFW_LibraryError, *handle.getStream());
    }
    return ZVI_STS_TIFFW_LibraryError;
}

// One byte is held back for the terminator, which to_chars does not write. A result that does not
// fit leaves an empty string. The value -9999 gives "-9999" and 0.1 gives "0.100000000000000006".
void zvTiffFormatNoData(double value, char* text, std::size_t size) {
    // With a size of 0, size - 1 would wrap round to a huge length.
    if (size == 0) {
        return;
    }
    // to_chars never looks at the locale; general form with 18 digits is "%.18g".
    const auto result = std::to_chars(text, text + size - 1, value, std::chars_format::general, 18);
    *(result.ec == std::errc() ? result.ptr : text) = '\0';
}

// Asks the handle first, so libtiff's message wins over the general code. The general code also
// serves refusals decided here without a libtiff call, such as a GeoTIFF count above 65535.
ZVStatus ZVTIFFTagWriter::refused() {
    const ZVStatus status = zvTiffTakeLibraryError(handle_);
    return status != ZVI_STS_Success ? status : zvReportStatus(ZVI_STS_TIFFW_FieldNotSet);
}

ZVStatus ZVTIFFTagWriter::setLayout(const ZVIPixel& props, const ZVIScene& scene,
                                    uint16_t compression, int32_t jpegQuality) {
    TIFF* tiff = handle_.get();
    const ZVIDataType type = props.getDataType();
    // Negative dimensions become 0; converted directly they would wrap to huge unsigned sizes.
    const auto cols = static_cast<uint32_t>(std::max(scene.getNumCols(), 0));
    const auto rows = static_cast<uint32_t>(std::max(scene.getNumRows(), 0));
    // Width, sample size and codec are set before the strip size is asked for below, since libtiff
    // derives its default from them.
    if (!TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, cols) ||
        !TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, rows) ||
        !TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, sampleFormatFor(type)) ||
        !TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(8 * zvDataTypeSize(type))) ||
        !TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression)) {
        return refused();
    }
    // The quality field belongs to the JPEG codec, so libtiff knows it only after Compression has
    // been set to JPEG.
    if (compression == kCompressionJpeg &&
        !TIFFSetField(tiff, kJpegQualityPseudoTag, static_cast<int>(jpegQuality))) {
        return refused();
    }
    // The argument 0 asks for libtiff's default number of rows. SamplesPerPixel must be in place
    // before setExtraSamples runs, because libtiff refuses more extra samples than there are
    // samples.
    if (!TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0)) ||
        !TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG)) ||
        !TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(props.getNumBands()))) {
        return refused();
    }
    // The photometric is chosen without regard to alpha; setExtraSamples declares the alpha band
    // afterwards.
    const ZVIColorSpace colorSpace = props.getColorSpaceWithoutAlpha();
    if (colorSpace == ZVI_COLORSPACE_CMYK && !TIFFSetField(tiff, TIFFTAG_INKSET, uint16_t(1))) {
        return refused();
    }
    bool known = false;
    const uint16_t photometric = photometricFor(colorSpace, &known);
    if (!known) {
        return zvReportStatus(ZVI_STS_TIFFW_UnsupportedOutput);
    }
    if (!TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric)) {
        return refused();
    }
    return setExtraSamples(props, colourChannelsOf(photometric));
}

// Every sample beyond the colour channels is declared, as TIFF asks (readers
// warn about a file that leaves one out): unspecified data, but for the
// alpha band, which is the last.
ZVStatus ZVTIFFTagWriter::setExtraSamples(const ZVIPixel& props, uint16_t colourChannels) {
    const uint16_t samples = props.getNumBands();
    const bool alpha = props.hasAlphaBand();
    // The comparison keeps the difference from going negative and wrapping in 16 bits. RGB with
    // alpha gives max(4 - 3, 1) = 1; five RGB bands without alpha give 2.
    const uint16_t count =
        std::max<uint16_t>(samples > colourChannels ? samples - colourChannels : 0, alpha ? 1 : 0);
    if (count == 0) {
        return ZVI_STS_Success;
    }
    std::unique_ptr<uint16_t[]> extra(new (std::nothrow) uint16_t[count]);
    if (!extra) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    std::fill(extra.get(), extra.get() + count, uint16_t(EXTRASAMPLE_UNSPECIFIED));
    if (alpha) {
        extra[count - 1] =
            props.hasPremultipliedAlpha() ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA;
    }
    // libtiff copies the array, so it can be freed on return.
    if (!TIFFSetField(handle_.get(), TIFFTAG_EXTRASAMPLES, count, extra.get())) {
        return refused();
    }
    return ZVI_STS_Success;
}

ZVStatus ZVTIFFTagWriter::setSampleRange(const ZVIImage& source) {
    const ZVIPixel* minimum = source.getMinDynamicRange();
    const ZVIPixel* maximum = source.getMaxDynamicRange();
    if (source.isDynamicRangeFull() || minimum == nullptr || maximum == nullptr) {
        return ZVI_STS_Success;
    }
    TIFF* tiff = handle_.get();
    // The two pixels may differ in band count; only bands present in both are read.
    const uint16_t bands = std::min(minimum->getNumBands(), maximum->getNumBands());
    const ZVIDataType type = source.getDataType();
    if (type == ZVI_DATATYPE_UINT8 || type == ZVI_DATATYPE_UINT16) {
        // Starting from the opposite extremes lets the first band replace both. Minimums 10 and 4
        // with maximums 200 and 250 are stored as 4 and 250.
        double low = std::numeric_limits<double>::max();
        double high = std::numeric_limits<double>::lowest();
        for (uint16_t band = 0; band < bands; ++band) {
            low = std::min(low, minimum->getSample(band).getValueAsDouble());
            high = std::max(high, maximum->getSample(band).getValueAsDouble());
        }
        // Without bands the start values are still in place, and converting them to uint16_t would
        // be undefined.
        if (bands == 0) {
            return ZVI_STS_Success;
        }
        if (!TIFFSetField(tiff, TIFFTAG_MINSAMPLEVALUE, static_cast<uint16_t>(low)) ||
            !TIFFSetField(tiff, TIFFTAG_MAXSAMPLEVALUE, static_cast<uint16_t>(high))) {
            return refused();
        }
        return ZVI_STS_Success;
    }
    // libtiff takes one value per sample of the image.
    const uint16_t samples = source.getNumBands();
    std::unique_ptr<double[]> lows(new (std::nothrow) double[std::max<uint16_t>(samples, 1)]);
    std::unique_ptr<double[]> highs(new (std::nothrow) double[std::max<uint16_t>(samples, 1)]);
    if (!lows || !highs) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    for (uint16_t band = 0; band < samples; ++band) {
        // Samples past the declared bands repeat the last one: with 2 bands and 4 samples, `from`
        // runs 0, 1, 1, 1.
        const uint16_t from = std::min<uint16_t>(band, bands > 0 ? bands - 1 : 0);
        lows[band] = bands > 0 ? minimum->getSample(from).getValueAsDouble() : 0.0;
        highs[band] = bands > 0 ? maximum->getSample(from).getValueAsDouble() : 0.0;
    }
    // While the pseudo-tag is 1, libtiff reads a pointer to SamplesPerPixel doubles; otherwise it
    // expects a single double.
    const bool stored = TIFFSetField(tiff, kPerSamplePseudoTag, 1) &&
                        TIFFSetField(tiff, TIFFTAG_SMINSAMPLEVALUE, lows.get()) &&
                        TIFFSetField(tiff, TIFFTAG_SMAXSAMPLEVALUE, highs.get());
    // Runs even after a refusal: left in per-sample mode, the handle would take a later single
    // value for a pointer.
    const bool restored = TIFFSetField(tiff, kPerSamplePseudoTag, 0);
    return stored && restored ? ZVI_STS_Success : refused();
}

ZVStatus ZVTIFFTagWriter::setPrintDensity(const ZVIMetadataDatabase* metadata) {
    if (metadata == nullptr) {
        return ZVI_STS_Success;
    }
    float x = 0.0F;
    float y = 0.0F;
    int32_t unit = 0;
    if (ZVIMetadataAccessor(metadata).getPrintDensity(&x, &y, &unit) != ZVI_STS_Success) {
        // No print density: nothing to write (the lookup's status is not ours).
        zvStatusDataClear();
        return ZVI_STS_Success;
    }
    TIFF* tiff = handle_.get();
    // A unit of 0 leaves ResolutionUnit unset, and TIFF's default, the inch, then applies.
    if (unit != 0 && !TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, static_cast<uint16_t>(unit))) {
        return refused();
    }
    if (!TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<double>(x)) ||
        !TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<double>(y))) {
        return refused();
    }
    return ZVI_STS_Success;
}

// Registers no tags, unlike setNoData: libtiff must already know them for this handle, or the
// first one present is refused.
ZVStatus ZVTIFFTagWriter::setGeoTiffTags(const ZVIIFD& directory) {
    TIFF* tiff = handle_.get();
    // Model tags and numeric key tags: counted arrays, in tag order.
    static constexpr uint16_t kCountedTags[] = {33550, 33920, 33922, 34264, 34735, 34736};
    for (uint16_t tag : kCountedTags) {
        const ZVIIFDEntry* entry = directory.findEntry(tag);
        if (entry == nullptr) {
            continue;
        }
        // The limit keeps the count within 16 bits; cut to that width, 65537 would become 1.
        if (entry->getCount() > std::numeric_limits<uint16_t>::max() ||
            !TIFFSetField(tiff, tag, static_cast<int>(entry->getCount()), entry->getValues())) {
            return refused();
        }
    }
    if (const ZVIIFDEntry* ascii = directory.findEntry(34737); ascii != nullptr) {
        // The stored text ends with its NUL; libtiff takes a C string.
        std::string text(reinterpret_cast<const char*>(ascii->getValues()),
                         static_cast<std::size_t>(ascii->getCount()));
        // The string copy adds a NUL of its own, so strlen stays in bounds even when the stored
        // bytes have none.
        text.resize(std::strlen(text.c_str()));
        if (!TIFFSetField(tiff, 34737, text.c_str())) {
            return refused();
        }
    }
    return ZVI_STS_Success;
}

ZVStatus ZVTIFFTagWriter::setNoData(const ZVIPixel& noData) {
    if (noData.getNumBands() == 0) {
        return ZVI_STS_Success;
    }
    TIFF* tiff = handle_.get();
    // libtiff refuses tags it does not know, so this private one is registered first. A second
    // call on the same handle finds it and skips this.
    if (TIFFFindField(tiff, ZVI_TIFFTAG_GDAL_NODATA, TIFF_ANY) == nullptr) {
        static const TIFFFieldInfo kNoDataField = {ZVI_TIFFTAG_GDAL_NODATA,
                                                   TIFF_VARIABLE,
                                                   TIFF_VARIABLE,
                                                   TIFF_ASCII,
                                                   FIELD_CUSTOM,
                                                   1,
                                                   0,
                                                   const_cast<char*>("GDALNoDataValue")};
        // Returns 0 on success, the reverse of TIFFSetField.
        if (TIFFMergeFieldInfo(tiff, &kNoDataField, 1) != 0) {
            return refused();
        }
    }
    char text[64];
    zvTiffFormatNoData(noData.getSample(0).getValueAsDouble(), text, sizeof text);
    if (!TIFFSetField(tiff, ZVI_TIFFTAG_GDAL_NODATA, text)) {
        return refused();
    }
    return ZVI_STS_Success;
}

// Compares the bands as numbers and formats only what is reported. Values 0, 0, 255 give `kept`
// "0" and one dropped entry, band 2 with "255".
std::optional<ZVTiffUnheldNoData> zvTiffUnheldNoData(const ZVIPixel& noData) {
    const uint16_t bands =
        noData.hasAlphaBand() ? uint16_t(noData.getNumBands() - 1) : noData.getNumBands();
    if (bands == 0) {
        return std::nullopt;
    }
    const auto text = [](double value) {
        char formatted[64];
        zvTiffFormatNoData(value, formatted, sizeof formatted);
        return std::string(formatted);
    };
    const double kept = noData.getSample(0).getValueAsDouble();
    ZVTiffUnheldNoData unheld{text(kept), {}};
    for (uint16_t band = 1; band < bands; ++band) {
        const double value = noData.getSample(band).getValueAsDouble();
        // NaN never equals itself, so two NaN bands need their own test to count as agreeing.
        if (value != kept && !(std::isnan(value) && std::isnan(kept))) {
            unheld.dropped.emplace_back(band, text(value));
        }
    }
    if (unheld.dropped.empty()) {
        return std::nullopt;
    }
    return unheld;
}

ZVStatus ZVTIFFTagWriter::setMetadataBlobs(const ZVIImage& source) {
    static constexpr struct {
        const char* name;
        uint32_t tag;
    } kBlobs[] = {{"xmp", TIFFTAG_XMLPACKET},
                  {"photoshop", TIFFTAG_PHOTOSHOP},
                  {"iccprofile", TIFFTAG_ICCPROFILE}};
    // Stops at the first failure; blobs set before it stay in the directory.
    for (const auto& blob : kBlobs) {
        if (ZVStatus status = setBlob(source, blob.name, blob.tag); status != ZVI_STS_Success) {
            return status;
        }
    }
    return ZVI_STS_Success;
}

ZVStatus ZVTIFFTagWriter::setBlob(const ZVIImage& source, const char* name, uint32_t tag) {
    ZVIOStreamInf* raw = nullptr;
    if (ZVStatus status = source.getMetadataStream(name, &raw); status != ZVI_STS_Success) {
        // Whatever the image handed out goes; its failure is the one returned.
        (void)zvStreamCloseAndDelete(&raw);
        return status;
    }
    OwnedStream stream(raw);
    // Success with a null stream means there is no such blob to write.
    if (!stream) {
        return ZVI_STS_Success;
    }
    const int64_t length = zvStreamGetSize(stream.get());
    // The count is handed to libtiff as uint32_t, so a length outside that range cannot be stored.
    if (length < 0 || length > std::numeric_limits<uint32_t>::max()) {
        return zvReportStatus(ZVI_STS_TIFFW_FieldNotSet);
    }
    if (length == 0) {
        return ZVI_STS_Success;
    }
    std::vector<uint8_t> bytes;
    // Turns a failed allocation for a large blob into a status instead of letting the exception
    // escape.
    try {
        bytes.resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    const auto count = static_cast<uint32_t>(length);
    // Reads from the start whatever the stream's position; a short read is a failure, so no
    // partial blob is stored.
    if (stream->seek(0, ZVIO_SEEK_START) != 0 || stream->read(bytes.data(), count) != count) {
        return zvReportStatus(ZVI_STS_TIFFW_FieldNotSet);
    }
    // libtiff keeps its own copy, so the buffer and stream may go when this returns.
    if (!TIFFSetField(handle_.get(), tag, count, bytes.data())) {
        return refused();
    }
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
