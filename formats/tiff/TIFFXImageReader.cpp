/*
 * Reads a TIFF or BigTIFF file strip by strip: libtiff delivers the blocks, and a separately
 * parsed first directory supplies the no-data, sample range and geo tags. initialize opens the
 * file, derives pixel format and block layout and fills the metadata; beginDecode must follow
 * before either strip decoder accepts a call. Both decoders run through decodeWindow, which checks
 * the strip, visits the blocks it touches and finally inverts MinIsWhite samples. A block comes
 * from kept_ when an earlier strip left it there, otherwise from the file through blocks_. The
 * stream is closed between strips while the libtiff handle stays open.
 */
#include "formats/tiff/TIFFXImageReader.h"

#include "core/ZVIDeclaredNoData.h"
#include "core/ZVIInterleavedStrip.h"
#include "core/ZVIMetadataAccessor.h"
#include "core/ZVISceneBuffer.h"
#include "formats/tiff/ZVTIFFGeoTags.h"
#include "formats/tiff/ZVTIFFReaderStatus.h"
#include "metadata/ZVIExifData.h"
#include "support/ZVIODynamicMemStream.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatusData.h"

#include <tiffio.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace Zenvarlabs {

namespace {

// GDAL stores its no-data value here, normally as text; readNoData takes numeric types as well.
constexpr uint16_t kTagGdalNoData = 42113;
constexpr uint16_t kTagMinSampleValue = 280;
constexpr uint16_t kTagMaxSampleValue = 281;
// The S variants can hold signed and floating-point limits, so readSampleRange looks for them
// before the plain pair.
constexpr uint16_t kTagSMinSampleValue = 340;
constexpr uint16_t kTagSMaxSampleValue = 341;
constexpr const char* kInputCompressionFormat = "IMAGE::INPUT_COMPRESSION_FORMAT";

// Text for the metadata entry on the input compression. The result is never null: a code without a
// case yields "Unknown". Code 1, no compression, has no case because
// readPrintDensityAndCompression returns before asking for it.
const char* compressionName(uint16_t code) {
    switch (code) {
    case 2:
        return "Run-length encoding";
    case 3:
        return "CCITT group 3 fax";
    case 4:
        return "CCITT group 4 fax";
    case 5:
        return "Limpel-Ziv-Welsh (LZW)";
    case 6:
        return "Old JPEG";
    case 7:
        return "Standard JPEG";
    case 32766:
        return "NeXT run-length";
    case 32771:
        return "CCITT run-length encoding";
    case 32773:
        return "Pack-bits encoding";
    case 32809:
        return "ThunderScan";
    case 32908:
        return "Pixar image format";
    case 32909:
        return "Pixer image format";
    case 32946:
        return "Deflate method (for PNG)";
    case 32947:
        return "Desktop Color Separation";
    case 34661:
        return "Standard JBIG";
    default:
        return "Unknown";
    }
}

// A number written as text in the C locale, leading blanks allowed.
bool parseNumber(const uint8_t* bytes, std::size_t count, double* value) {
    // Text after the number is ignored, so "-9999 m" gives -9999. The result is false for blank
    // text, for text that does not start with a number and for a number outside the range of
    // double.
    const char* begin = reinterpret_cast<const char*>(bytes);
    const char* end = begin + count;
    // The count of an ASCII tag includes its terminating NUL, and the text may end earlier still;
    // without a NUL the whole count is used.
    end = std::find(begin, end, '\0');
    while (begin < end && (*begin == ' ' || *begin == '\t')) {
        ++begin;
    }
    // std::from_chars accepts a minus sign but neither a plus sign nor leading blanks, so both are
    // skipped by hand.
    if (begin < end && *begin == '+') {
        ++begin;
    }
    const auto result = std::from_chars(begin, end, *value);
    return result.ec == std::errc() && result.ptr != begin;
}

// Closes the stream when the scope ends.
// Whether the stream begins with the byte order mark and version of a classic
// TIFF or a BigTIFF.
bool startsAsTiff(ZVIOStreamInf& stream) {
    // Moves the stream's position, so a caller that goes on reading must seek again. A closed
    // stream, a failed seek or fewer than four bytes count as no TIFF.
    if (!stream.isOpen() || stream.seek(0, ZVIO_SEEK_START) != ZVI_STS_Success) {
        return false;
    }
    uint8_t start[4] = {};
    if (stream.read(start, sizeof start) != sizeof start) {
        return false;
    }
    // The version is a 16-bit number in the file's own byte order, so its high byte must be zero:
    // 49 49 2A 00 is a little-endian classic TIFF, 4D 4D 00 2B a big-endian BigTIFF.
    const bool little = start[0] == 'I' && start[1] == 'I' && start[3] == 0;
    const bool big = start[0] == 'M' && start[1] == 'M' && start[2] == 0;
    // With neither byte order mark this picks a meaningless byte, which the test of the marks
    // below discards.
    const uint8_t version = little ? start[2] : start[3];
    return (little || big) && (version == 42 || version == 43);
}

// Closes a stream it does not own, so the stream must outlive it and must not be null. It may be
// set up before anything has opened the stream: the destructor leaves a closed one alone.
class StreamCloser {
public:
    explicit StreamCloser(ZVIOStreamInf* stream) : stream_(stream) {}
    ~StreamCloser() {
        if (stream_->isOpen()) {
            // An input stream: closing it loses nothing.
            (void)stream_->close();
        }
    }
    StreamCloser(const StreamCloser&) = delete;
    StreamCloser& operator=(const StreamCloser&) = delete;

private:
    ZVIOStreamInf* stream_;
};

// Gathers every stride-th sample into a packed run. Stride and count are in samples, not bytes:
// with 2-byte samples and stride 3, sample i comes from byte 6i and goes to byte 2i. memcpy is
// used because the byte pointers need not be aligned for T.
template <typename T>
void copyStrided(const uint8_t* source, uint32_t stride, uint32_t count, uint8_t* target) {
    for (uint32_t i = 0; i < count; ++i) {
        std::memcpy(target + i * sizeof(T), source + std::size_t{i} * stride * sizeof(T),
                    sizeof(T));
    }
}

// Picks the copy loop by sample size, so that the size is a compile-time constant inside the loop.
// A size other than 1, 2 or 4 is copied as 8 bytes, so callers must pass none but these four.
void copySamples(uint32_t sampleBytes, const uint8_t* source, uint32_t stride, uint32_t count,
                 uint8_t* target) {
    switch (sampleBytes) {
    case 1:
        copyStrided<uint8_t>(source, stride, count, target);
        break;
    case 2:
        copyStrided<uint16_t>(source, stride, count, target);
        break;
    case 4:
        copyStrided<uint32_t>(source, stride, count, target);
        break;
    default:
        copyStrided<uint64_t>(source, stride, count, target);
        break;
    }
}

// Turns count samples into maxValue - v (unsigned) or ~v (signed), the
// inversion of MinIsWhite samples.
template <typename T>
void invertSamples(void* samples, std::size_t count, T maxValue) {
    // Works in place, so a second pass over the same samples undoes the first.
    auto* values = static_cast<T*>(samples);
    for (std::size_t i = 0; i < count; ++i) {
        if constexpr (std::is_signed_v<T>) {
            // ~v equals -1 - v, which maps the signed range onto itself without overflow: -128
            // becomes 127 and 0 becomes -1. maxValue plays no part here.
            values[i] = static_cast<T>(~values[i]);
        } else {
            // A value above maxValue would wrap round: with maxValue 15, 3 becomes 12, but 16
            // would become 255 in a byte.
            values[i] = static_cast<T>(maxValue - values[i]);
        }
    }
}

// The MinIsWhite inversion of count samples of the data type, stored with
// that many bits: widened 4 and 12-bit samples are inverted within their own
// range, 1-bit samples arrive as 0 and 255 and invert like bytes. False for
// the data types MinIsWhite samples cannot have.
bool invertMinIsWhiteSamples(ZVIDataType type, uint32_t bits, void* samples, std::size_t count) {
    // The switch sees the type the samples have in memory, while bits is the depth in the file. A
    // 12-bit sample of 100 held in 16 bits becomes 3995; inverted over the full 16 bits it would
    // become 65435, far outside its range.
    switch (type) {
    case ZVI_DATATYPE_UINT8:
        invertSamples<uint8_t>(samples, count, static_cast<uint8_t>(bits == 4 ? 15 : 255));
        return true;
    case ZVI_DATATYPE_SINT8:
        invertSamples<int8_t>(samples, count, 0);
        return true;
    case ZVI_DATATYPE_UINT16:
        invertSamples<uint16_t>(samples, count, static_cast<uint16_t>(bits == 12 ? 4095 : 65535));
        return true;
    case ZVI_DATATYPE_SINT16:
        invertSamples<int16_t>(samples, count, 0);
        return true;
    default:
        return false;
    }
}

} // namespace

// --- Construction ---

TIFFXImageReader::TIFFXImageReader(Mode mode) : ZVIGeoImageReader(true), mode_(mode) {}

TIFFXImageReader::~TIFFXImageReader() {
    // The handle goes first: closing it may close the stream.
    tiff_.close();
}

// The caller owns the reader; null means that memory ran out. The reader is unusable until
// initialize has succeeded.
TIFFXImageReader* TIFFXImageReader::create() {
    return new (std::nothrow) TIFFXImageReader(kModeAutomatic);
}

// In this mode readGeoTiff passes over the geo tags, so the coordinates come from the generated
// default or from a world file.
TIFFImageReader::TIFFImageReader() : TIFFXImageReader(kModeTIFF) {}
TIFFImageReader::~TIFFImageReader() = default;
TIFFImageReader* TIFFImageReader::create() {
    return new (std::nothrow) TIFFImageReader();
}

// readGeoTiff tests only for kModeTIFF, so this mode reads the geo tags as the automatic one does,
// and a file without them still opens.
GeoTIFFImageReader::GeoTIFFImageReader() : TIFFXImageReader(kModeGeoTIFF) {}
GeoTIFFImageReader::~GeoTIFFImageReader() = default;
GeoTIFFImageReader* GeoTIFFImageReader::create() {
    return new (std::nothrow) GeoTIFFImageReader();
}

// --- Set-up ---

ZVStatus TIFFXImageReader::initialize(const ZVFileSpec& spec, ZVISideFileUse sideFiles) {
    // Setting up again in the middle of a read would pull the handle and the block buffers from
    // under the decoder.
    if (isReading()) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    // The reader can be initialized repeatedly, so everything tied to the former file goes first.
    // The handle is closed before the stream it reads through is destroyed, and the kept blocks
    // are dropped because their indices would match blocks of the new file.
    tiff_.close();
    stream_.reset();
    blocks_.end();
    kept_.clear();
    previousStrip_.reset();
    firstDirectory_.reset();

    if (ZVStatus status = init(sideFiles.worldFile); status != ZVI_STS_Success) {
        return status;
    }
    // Copying the file specification and allocating the directory may both throw; the exceptions
    // are turned into status codes here so that none leaves initialize.
    try {
        fileSpec_ = spec;
        firstDirectory_ = std::make_unique<ZVIIFD>();
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (ZVStatus status = openFile(); status != ZVI_STS_Success) {
        return status;
    }

    ZVIMetadataWriteAccessor metadata(ZVIOverrideMetadataData::getMetadata());
    const ZVTIFFBlockTags blockTags = ZVTIFFBlockTags::fromHandle(tiff_.get());
    if (ZVStatus status = metadata.setInputName(fileSpec_.getPath()); status != ZVI_STS_Success) {
        return status;
    }
    // Must precede readBlockLayout, which passes getWidth and getHeight on to the kept blocks.
    if (ZVStatus status = setDimensions(blockTags.width, blockTags.height);
        status != ZVI_STS_Success) {
        return status;
    }
    // A default coordinate that readGeoTiff and readWorldFileBeside replace through setGeoCoord
    // when they find a better one, so it has to be set before them.
    if (ZVStatus status = setGeneratedGeoCoord(*this); status != ZVI_STS_Success) {
        return status;
    }
    uint16_t value16 = 0;
    // A file without the tag counts as uncompressed, the default of the TIFF standard.
    compression_ =
        TIFFGetField(tiff_.get(), TIFFTAG_COMPRESSION, &value16) == 1 ? value16 : COMPRESSION_NONE;
    // -1 records that the file states no orientation, which no value of the tag can be mistaken
    // for.
    orientation_ = TIFFGetField(tiff_.get(), TIFFTAG_ORIENTATION, &value16) == 1 ? value16 : -1;

    bool foundTransform = false;
    bool worldFileRead = false;
    // The order of these steps matters. The sample range needs the pixel properties set by
    // readPixelFormat, the world file comes after the geo tags so that its transform wins, and the
    // description comes last because it names the source that was used. The first failure skips
    // all the rest.
    ZVStatus status = readPixelFormat();
    if (status == ZVI_STS_Success) {
        status = readBlockLayout();
    }
    if (status == ZVI_STS_Success) {
        status = readSampleRange();
    }
    if (status == ZVI_STS_Success) {
        status = readPrintDensityAndCompression();
    }
    if (status == ZVI_STS_Success) {
        status = readGeoTiff(&foundTransform);
    }
    if (status == ZVI_STS_Success && getUseWorldFile()) {
        status = readWorldFileBeside(&worldFileRead);
    }
    if (status == ZVI_STS_Success) {
        status = writeInputDescription(worldFileRead, foundTransform);
    }
    if (status != ZVI_STS_Success) {
        return status;
    }
    // A file whose single block spans all rows must be decoded whole for any part of it. For
    // example, 1000 rows in one 1000-row strip are not selective, while the same rows in strips of
    // 16 are.
    setIsSelective(layout_.blockHeight != getHeight());
    return ZVI_STS_Success;
}

// Has the directory read twice from one stream, by libtiff and by firstDirectory_, which keeps the
// raw entries that the tag lookups in this class use. The stream is closed again on return;
// decodeWindow's block reads reopen it later under the same handle.
ZVStatus TIFFXImageReader::openFile() {
    ZVIOFileStream* file = zvOpenFileStream(fileSpec_, "rb");
    if (file == nullptr) {
        zvStatusDataReset(ZVI_STS_Image_CannotOpenFile);
        zvStatusDataAddFileSpec(fileSpec_);
        zvStatusDataEnd();
        return ZVI_STS_Image_CannotOpenFile;
    }
    stream_.reset(file);
    StreamCloser closer(stream_.get());

    // The "m" turns off libtiff's memory mapping, so that its reads go through the stream.
    const bool opened =
        tiff_.open(stream_.get(), fileSpec_.getNativePath(), "rm", ZVTIFF_STREAM_READ_ONLY);
    // libtiff can return a handle and still have reported an error on the way; such a file is
    // refused as well.
    if (!opened || tiff_.hasError()) {
        // A file that starts as a TIFF but whose directory libtiff cannot
        // read is damaged or cut short, named as a strip's failure names it;
        // any other file is no TIFF at all.
        if (!startsAsTiff(*stream_)) {
            return tiffTakeLibraryError(tiff_, ZVI_STS_Image_CannotReadFile);
        }
        const ZVStatus status = tiffTakeDamageError(tiff_, ZVI_STS_Image_CannotReadFile);
        // The damage message is given the input's name so that the user can tell which file is cut
        // short.
        zvStatusDataSetSource(status, getInputName());
        return status;
    }
    // libtiff has left the position wherever its last read ended, and the directory parser has to
    // start at the file header.
    if (ZVStatus status = stream_->seek(0, ZVIO_SEEK_START); status != ZVI_STS_Success) {
        return zvStreamReportStatus(status);
    }
    return firstDirectory_->readFromStream(stream_.get());
}

ZVStatus TIFFXImageReader::readPixelFormat() {
    const ZVTIFFPixelTags tags = ZVTIFFPixelTags::fromHandle(tiff_.get());
    if (ZVStatus status = tiffDerivePixelFormat(tags, &format_); status != ZVI_STS_Success) {
        return status;
    }
    // Makes libtiff convert the JPEG data to RGB while decoding, so that the blocks match the RGB
    // pixel format set below. readBlockLayout fetches the block tags afresh after this, with the
    // mode already in force.
    if (format_.needsJpegRgbConversion &&
        TIFFSetField(tiff_.get(), TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) != 1) {
        return tiffTakeLibraryError(tiff_, ZVI_STS_TIFFRead_InternalError);
    }
    if (ZVStatus status = setPixelProps(format_.props); status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = setPixelLookupTable(format_.lookupTable.get());
        status != ZVI_STS_Success) {
        return status;
    }
    // Comes last because the no-data value is checked against the pixel properties set above.
    return readNoData();
}

// An absent, empty or unreadable tag, or a value that the bands cannot hold, leaves the image
// without a no-data pixel and is no error. Only a failure while building or setting the pixel is
// returned.
ZVStatus TIFFXImageReader::readNoData() {
    const ZVIIFDEntry* entry = firstDirectory_->findEntry(kTagGdalNoData);
    if (entry == nullptr || entry->getCount() == 0) {
        return ZVI_STS_Success;
    }
    double value = 0.0;
    if (entry->getType() == ZVI_TIFF_ASCII) {
        if (!parseNumber(entry->getValues(), static_cast<std::size_t>(entry->getValueSize()),
                         &value)) {
            return ZVI_STS_Success;
        }
    } else {
        // Of a numeric tag only the first value counts, even if it holds one for every band.
        value = entry->getValueAsDouble(0);
    }
    try {
        ZVIPixel noData;
        // One value for every band; one the bands cannot hold marks no pixel.
        if (!zvNoDataPixelOfBands(getPixelProps(), {value}, &noData)) {
            return ZVI_STS_Success;
        }
        return setNoDataPixel(&noData);
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
}

ZVStatus TIFFXImageReader::readBlockLayout() {
    ZVStatus status = tiffComputeBlockLayout(ZVTIFFBlockTags::fromHandle(tiff_.get()), &layout_);
    if (status != ZVI_STS_Success) {
        return status;
    }
    // The kept blocks work out block areas from this layout, so it must be set before the first
    // strip is decoded.
    kept_.setLayout(layout_, getWidth(), getHeight());
    // A strip of one block's height covers a single row of blocks, so reading strip by strip needs
    // no block twice.
    return setStripHeight(layout_.blockHeight);
}

// Takes the declared range only when both ends are present with one value for each band. Each end
// falls back from the S tag to the plain one on its own, so the two may come from different pairs.
ZVStatus TIFFXImageReader::readSampleRange() {
    const ZVIIFDEntry* minimum = firstDirectory_->findEntry(kTagSMinSampleValue);
    if (minimum == nullptr) {
        minimum = firstDirectory_->findEntry(kTagMinSampleValue);
    }
    const ZVIIFDEntry* maximum = firstDirectory_->findEntry(kTagSMaxSampleValue);
    if (maximum == nullptr) {
        maximum = firstDirectory_->findEntry(kTagMaxSampleValue);
    }
    const ZVIPixel& props = getPixelProps();
    // One value for a three-band image is ignored, not spread over the bands; getValueAsDouble
    // below is called with every band index, so the counts must match.
    if (minimum == nullptr || maximum == nullptr || minimum->getCount() != props.getNumBands() ||
        maximum->getCount() != props.getNumBands()) {
        return ZVI_STS_Success;
    }
    try {
        std::vector<std::optional<double>> minima;
        std::vector<std::optional<double>> maxima;
        for (uint16_t band = 0; band < props.getNumBands(); ++band) {
            minima.emplace_back(minimum->getValueAsDouble(band));
            maxima.emplace_back(maximum->getValueAsDouble(band));
        }
        ZVIPixel low;
        ZVIPixel high;
        zvDeclaredDynamicRange(props, minima, maxima, &low, &high);
        // A range whose ends agree in all bands, such as 0 to 0, says nothing about the image and
        // is dropped. One band that differs is enough to set the range for all of them.
        bool differs = false;
        for (uint16_t band = 0; band < props.getNumBands(); ++band) {
            differs = differs || low.getSample(band).getValueAsDouble() !=
                                     high.getSample(band).getValueAsDouble();
        }
        return differs ? setDynamicRange(low, high) : ZVI_STS_Success;
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
}

ZVStatus TIFFXImageReader::readPrintDensityAndCompression() {
    ZVIMetadataWriteAccessor metadata(ZVIOverrideMetadataData::getMetadata());
    float x = 0.0f;
    // Without a usable horizontal resolution no density is recorded at all, even if the vertical
    // one is fine.
    if (TIFFGetField(tiff_.get(), TIFFTAG_XRESOLUTION, &x) == 1 && zvIsResolution(x)) {
        float y = 0.0f;
        if (TIFFGetField(tiff_.get(), TIFFTAG_YRESOLUTION, &y) != 1 || !zvIsResolution(y)) {
            // A missing or unusable vertical resolution is taken to be the horizontal one, that
            // is, square pixels.
            y = x;
        }
        // Inch is the unit the TIFF standard assumes when the tag is absent.
        uint16_t unit = RESUNIT_INCH;
        if (TIFFGetField(tiff_.get(), TIFFTAG_RESOLUTIONUNIT, &unit) != 1) {
            unit = RESUNIT_INCH;
        }
        if (ZVStatus status = metadata.setPrintDensity(x, y, unit); status != ZVI_STS_Success) {
            return status;
        }
    }
    // An uncompressed file gets no entry; readers of the metadata see its absence, not a name for
    // "none".
    if (compression_ == COMPRESSION_NONE) {
        return ZVI_STS_Success;
    }
    return metadata.setStringNamed(kInputCompressionFormat, compressionName(compression_));
}

// foundTransform becomes true only when the tags give a usable transform. Until then the
// coordinate set earlier in initialize stays in place.
ZVStatus TIFFXImageReader::readGeoTiff(bool* foundTransform) {
    *foundTransform = false;
    if (mode_ == kModeTIFF || !tiffHasGeoTags(*firstDirectory_)) {
        return ZVI_STS_Success;
    }
    ZVIMetadataDatabase* database = ZVIOverrideMetadataData::getMetadata();
    try {
        ZVIGeoCoord geoCoord;
        bool hasTransform = false;
        // Tags without a transform are no failure: the status is then success, the coordinate is
        // left as it was and the file is described as plain TIFF.
        if (ZVStatus status =
                tiffGeoTagsToMetadata(*firstDirectory_, *database, &geoCoord, &hasTransform);
            status != ZVI_STS_Success || !hasTransform) {
            return status;
        }
        // Clears the coordinate entry from the metadata before setGeoCoord supplies the new one,
        // so that the former one does not linger.
        if (ZVStatus status = ZVIMetadataWriteAccessor(database).removeGeoCoord();
            status != ZVI_STS_Success) {
            return status;
        }
        *foundTransform = true;
        return setGeoCoord(geoCoord);
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    }
}

// The first extension for which a file exists decides. If that file yields no coordinate, the
// search ends without trying the other extensions, and found stays false.
ZVStatus TIFFXImageReader::readWorldFileBeside(bool* found) {
    *found = false;
    try {
        for (const char* extension : kWorldFileExtensions) {
            const ZVFileSpec worldFile = fileSpec_.replaceExtension(extension);
            if (!worldFile.exists()) {
                continue;
            }
            // The world file is read into a copy, so a read that fails or finds nothing leaves the
            // reader's own coordinate untouched.
            ZVIGeoCoord geoCoord = getGeoCoord() != nullptr ? *getGeoCoord() : ZVIGeoCoord();
            bool read = false;
            if (ZVStatus status = geoCoord.readWorldFile(worldFile, false, &read);
                status != ZVI_STS_Success || !read) {
                return status;
            }
            *found = true;
            return setGeoCoord(geoCoord);
        }
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    }
    return ZVI_STS_Success;
}

ZVStatus TIFFXImageReader::writeInputDescription(bool worldFileRead, bool geoTiffRead) {
    ZVIMetadataWriteAccessor metadata(ZVIOverrideMetadataData::getMetadata());
    // The world file is named first because its coordinate replaced the one from the geo tags. Geo
    // tags without a transform do not make the file "GeoTIFF" here.
    const char* format = worldFileRead ? "TIFF w/ World File" : geoTiffRead ? "GeoTIFF" : "TIFF";
    if (ZVStatus status = metadata.setInputFormat(format); status != ZVI_STS_Success) {
        return status;
    }
    return metadata.setInputFileSize(static_cast<double>(fileSpec_.getFileSize()));
}

// --- Metadata blobs ---

ZVStatus TIFFXImageReader::getMetadataStream(const char* name, ZVIOStreamInf** stream) const {
    // A null stream pointer is an error, whereas an unknown name or an absent block gives success
    // with a null stream. Callers must therefore test the stream as well as the status.
    if (stream == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    *stream = nullptr;
    if (name == nullptr || !tiff_.isOpen()) {
        return ZVI_STS_Success;
    }
    uint32_t tag = 0;
    if (std::strcmp(name, "xmp") == 0) {
        tag = TIFFTAG_XMLPACKET;
    } else if (std::strcmp(name, "photoshop") == 0) {
        tag = TIFFTAG_PHOTOSHOP;
    } else if (std::strcmp(name, "iccprofile") == 0) {
        tag = TIFFTAG_ICCPROFILE;
    } else if (std::strcmp(name, "exif") == 0) {
        // Exif is no single tag value but a directory of its own, so it is collected from the
        // parsed directory and written out as a new stream instead of being fetched through
        // libtiff.
        if (firstDirectory_ == nullptr ||
            firstDirectory_->findEntry(ZVI_TIFFTAG_EXIF_IFD) == nullptr) {
            return ZVI_STS_Success;
        }
        ZVIExifData exif;
        if (ZVStatus status = exif.initFromTiffDirectory(*firstDirectory_);
            status != ZVI_STS_Success) {
            return status;
        }
        // Held by the unique_ptr until the block is complete, so each early return below frees it;
        // on success it passes to the caller.
        std::unique_ptr<ZVIODynamicMemStream> memory(new (std::nothrow) ZVIODynamicMemStream());
        if (memory == nullptr) {
            return zvStreamReportStatus(ZVI_STS_IO_OutOfMemory);
        }
        if (ZVStatus status = memory->initialize(4096, 2.0f); status != ZVI_STS_Success) {
            return zvStreamReportStatus(status);
        }
        if (ZVStatus status = memory->open(); status != ZVI_STS_Success) {
            return zvStreamReportStatus(status);
        }
        if (ZVStatus status = exif.writeToStream(memory.get(), true); status != ZVI_STS_Success) {
            return status;
        }
        // Writing has left the position at the end; the caller expects to read from the beginning.
        if (ZVStatus status = memory->seek(0, ZVIO_SEEK_START); status != ZVI_STS_Success) {
            return zvStreamReportStatus(status);
        }
        *stream = memory.release();
        return ZVI_STS_Success;
    } else {
        return ZVI_STS_Success;
    }
    uint32_t count = 0;
    void* data = nullptr;
    // libtiff keeps ownership of the bytes behind data, which must not be freed here and last no
    // longer than the open handle.
    if (TIFFGetField(tiff_.get(), tag, &count, &data) != 1 || data == nullptr) {
        return ZVI_STS_Success;
    }
    return zvCreateMemStreamFromBytes(stream, data, count);
}

// --- Decoding ---

ZVStatus TIFFXImageReader::beginDecode(const ZVIPixel&, const ZVIScene&) {
    if (!tiff_.isOpen()) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    // From here on blocks_ counts as reading, which both strip decoders check first.
    blocks_.begin(layout_);
    return ZVI_STS_Success;
}

// Ends only the block reading. kept_ and previousStrip_ stay, so a following decode of the same
// file can still find kept blocks; initialize is what clears them.
ZVStatus TIFFXImageReader::endDecode() {
    blocks_.end();
    return ZVI_STS_Success;
}

// Maps an image band to its place in the file. With an expanded palette bands 0 to 2 all come from
// sample 0, the index, and band 3 comes from sample 1 (3 - 2). In an interleaved file the sample
// number is an offset within the pixel of plane 0; otherwise it is the plane itself.
bool TIFFXImageReader::sourceOf(uint16_t band, uint32_t* plane, uint32_t* sample,
                                bool* lookedUp) const {
    *lookedUp = format_.expandedPalette && band < 3;
    uint32_t source = band;
    if (format_.expandedPalette) {
        source = band < 3 ? 0 : band - 2u;
    }
    // The file has no data for such a band. The callers skip it and leave its samples in the
    // buffer as they were.
    if (source >= layout_.samplesPerPixel) {
        return false;
    }
    *plane = layout_.interleaved ? 0 : source;
    *sample = layout_.interleaved ? source : 0;
    return true;
}

// Turns the strip's scene into unsigned, inclusive pixel bounds. Everything after this relies on
// the window lying inside the image and fitting into the target.
ZVStatus TIFFXImageReader::stripWindow(const ZVIScene& stripScene, uint32_t cols, uint32_t rows,
                                       PixelWindow* window) const {
    int32_t firstCol = 0;
    int32_t firstRow = 0;
    int32_t lastCol = 0;
    int32_t lastRow = 0;
    stripScene.getPixelBounds(&firstCol, &firstRow, &lastCol, &lastRow);
    // The signed tests come first, so that the casts after them never see a negative number that
    // would turn into a huge one.
    if (firstCol < 0 || firstRow < 0 || lastCol < firstCol || lastRow < firstRow ||
        static_cast<uint32_t>(lastCol) >= getWidth() ||
        static_cast<uint32_t>(lastRow) >= getHeight()) {
        return zvReportStatus(ZVI_STS_Stage_SceneOutOfRange);
    }
    *window = PixelWindow{static_cast<uint32_t>(firstCol), static_cast<uint32_t>(firstRow),
                          static_cast<uint32_t>(lastCol), static_cast<uint32_t>(lastRow)};
    // The target may be larger than the window; the samples beyond it are not written.
    if (cols < window->getNumCols() || rows < window->getNumRows()) {
        return zvReportStatus(ZVI_STS_Stage_BufferSize);
    }
    return ZVI_STS_Success;
}

// The frame common to planar and interleaved strips: reads copies the blocks into the target, and
// the steps before and after it are the same for both.
template <typename Target, typename BlockReads>
ZVStatus TIFFXImageReader::decodeWindow(Target& target, const ZVIScene& stripScene,
                                        BlockReads&& reads) {
    PixelWindow window{};
    if (ZVStatus status =
            stripWindow(stripScene, target.getNumCols(), target.getNumRows(), &window);
        status != ZVI_STS_Success) {
        return status;
    }
    // The window is recorded before the reads, so a failed strip too counts as the previous one
    // for the next call.
    const std::optional<PixelWindow> before = std::exchange(previousStrip_, window);
    {
        // Opened by the first block read from the file (openStream): a strip
        // of kept blocks reads none.
        StreamCloser closer(stream_.get());
        const ZVStatus status = reads(window);
        // Tells kept_ that the read has left a row of blocks behind, and in which direction. This
        // is done even when the reads failed, hence the status is examined only afterwards.
        if (before.has_value() && movesOn(*before, window)) {
            kept_.pass(areaOf(*before), areaOf(window), window.firstRow < before->firstRow);
        }
        if (status != ZVI_STS_Success) {
            return status;
        }
    }
    // The inversion is applied to the target and never to a block. A kept block thus stays as it
    // was read and can serve several strips without being inverted twice.
    return format_.minIsWhite ? invertMinIsWhite(target, window.getNumCols(), window.getNumRows())
                              : ZVI_STS_Success;
}

// Does nothing when the stream is open already, so the blocks of one strip share a single opening,
// which decodeWindow's closer ends.
ZVStatus TIFFXImageReader::openStream() {
    if (stream_->isOpen()) {
        return ZVI_STS_Success;
    }
    if (ZVStatus status = stream_->open(); status != ZVI_STS_Success) {
        return zvStreamReportStatus(status);
    }
    // libtiff reads a block in one call, which then goes straight into
    // place in one system call; through the C library's buffer it would
    // take more. Refused, the buffer only costs time.
    (void)stream_->setVBuf(nullptr, _IONBF, 0);
    return ZVI_STS_Success;
}

// Intersects the window with one block, in image coordinates with inclusive ends. With blocks 256
// wide and a window over columns 300 to 700, block column 1 starts at 256 and contributes columns
// 300 to 511.
TIFFXImageReader::BlockPart TIFFXImageReader::partOf(const PixelWindow& window, uint32_t blockCol,
                                                     uint32_t blockRow) const {
    BlockPart part{};
    part.blockLeft = blockCol * layout_.blockWidth;
    part.blockTop = blockRow * layout_.blockHeight;
    const uint32_t rowsRead = layout_.rowsInBlockRow(blockRow, getHeight());
    part.firstCol = std::max(window.firstCol, part.blockLeft);
    // The last block column may reach past the image, and its right edge past 32 bits, so the sum
    // is formed in 64 bits before the window limits it.
    part.lastCol = static_cast<uint32_t>(
        std::min<uint64_t>(window.lastCol, uint64_t{part.blockLeft} + layout_.blockWidth - 1));
    part.firstRow = std::max(window.firstRow, part.blockTop);
    // Relies on the block row holding at least one row: with rowsRead at 0 the subtraction would
    // wrap round.
    part.lastRow = std::min(window.lastRow, part.blockTop + (rowsRead - 1));
    return part;
}

// True when the strip has the same columns as the last one and has left a row of blocks behind.
// Changed columns or an unchanged first row do not count as moving on.
bool TIFFXImageReader::movesOn(const PixelWindow& before, const PixelWindow& window) const {
    if (before.firstCol != window.firstCol || before.lastCol != window.lastCol ||
        before.firstRow == window.firstRow) {
        return false;
    }
    const uint32_t height = layout_.blockHeight;
    // Going down, the first row decides; going up, the last one. With blocks 256 high, a step from
    // rows 100-199 to 200-299 leaves nothing behind, since both start in block row 0, but the next
    // step to 300-399 does.
    return window.firstRow < before.firstRow ? window.lastRow / height != before.lastRow / height
                                             : window.firstRow / height != before.firstRow / height;
}

ZVTIFFKeptBlocks::Area TIFFXImageReader::areaOf(const PixelWindow& window) {
    return {window.firstCol, window.firstRow, window.lastCol, window.lastRow};
}

// Pairs the strip with the scene being read as a whole, so that kept_ can judge a block by what
// the rest of the scene still needs and not by this strip alone.
ZVTIFFKeptBlocks::Read TIFFXImageReader::readOf(const PixelWindow& window) const {
    int32_t firstCol = 0;
    int32_t firstRow = 0;
    int32_t lastCol = 0;
    int32_t lastRow = 0;
    getCurrentScene().getPixelBounds(&firstCol, &firstRow, &lastCol, &lastRow);
    // The strip lies in the scene, which lies in the image; a scene outside
    // it (the shared default one) is taken as the strip's own.
    if (firstCol < 0 || firstRow < 0 || lastCol < firstCol || lastRow < firstRow ||
        uint32_t(firstCol) > window.firstCol || uint32_t(firstRow) > window.firstRow ||
        uint32_t(lastCol) < window.lastCol || uint32_t(lastRow) < window.lastRow) {
        return {areaOf(window), areaOf(window)};
    }
    return {areaOf(window),
            {uint32_t(firstCol), uint32_t(firstRow), uint32_t(lastCol), uint32_t(lastRow)}};
}

// Hands one block to use from the first source that works: the kept copy, fresh memory that is
// then kept, or the shared block buffer. The pointer is good only during the call of use, because
// the buffer is overwritten by the next read, so use must copy what it needs.
template <typename Use>
ZVStatus TIFFXImageReader::useBlock(uint32_t index, uint32_t rows, const BlockPart& part,
                                    const ZVTIFFKeptBlocks::Read& read, Use&& use) {
    if (part.isEmpty()) {
        return ZVI_STS_Success;
    }
    const ZVTIFFKeptBlocks::Area used{part.firstCol, part.firstRow, part.lastCol, part.lastRow};
    if (const uint8_t* kept = kept_.find(index); kept != nullptr) {
        use(kept);
        // Reported only after the copy is done, so whatever kept_ does with the block then cannot
        // affect the bytes just used.
        kept_.deliver(index, used, read);
        return ZVI_STS_Success;
    }
    if (ZVStatus status = openStream(); status != ZVI_STS_Success) {
        return status;
    }
    // A block of which this strip takes only a part is worth keeping, since other strips may want
    // the rest. With 256-row blocks and 100-row strips, keeping spares decoding the same block for
    // several strips. A block used up at once is kept only if keepsWhole asks for it.
    const bool keeps = used != kept_.blockArea(index) || kept_.keepsWhole(index, read);
    // The size of the shared block buffer is passed along, so that the room for kept blocks is
    // judged with that buffer taken into account.
    const uint64_t reserve = blocks_.getBufferBytes();
    if (keeps && kept_.fits(reserve)) {
        // Memory of its own, so that the block buffer stays for the blocks
        // that are not kept; without it the block is read as they are.
        std::unique_ptr<uint8_t[]> memory(new (std::nothrow) uint8_t[layout_.blockBytes]);
        if (memory != nullptr) {
            // On failure the memory is freed with the unique_ptr, and no half-read block gets into
            // kept_.
            if (ZVStatus status = blocks_.readInto(tiff_, index, rows, memory.get());
                status != ZVI_STS_Success) {
                return status;
            }
            use(memory.get());
            // Must follow the use above, because the move gives up this method's hold on the
            // memory.
            kept_.keep(index, std::move(memory), used, read, reserve);
            return ZVI_STS_Success;
        }
    }
    if (ZVStatus status = blocks_.read(tiff_, index, rows); status != ZVI_STS_Success) {
        return status;
    }
    use(blocks_.data());
    return ZVI_STS_Success;
}

// Visits the blocks that touch the window by block row, then plane, then column, and stops at the
// first failure. With two planes and three columns, one block row gives three blocks of plane 0
// followed by three of plane 1.
template <typename BlockStep>
ZVStatus TIFFXImageReader::forEachBlock(const PixelWindow& window,
                                        const std::vector<uint32_t>& planes, BlockStep&& step) {
    const uint32_t firstBlockRow = window.firstRow / layout_.blockHeight;
    const uint32_t lastBlockRow = window.lastRow / layout_.blockHeight;
    const uint32_t firstBlockCol = window.firstCol / layout_.blockWidth;
    const uint32_t lastBlockCol = window.lastCol / layout_.blockWidth;
    for (uint32_t blockRow = firstBlockRow; blockRow <= lastBlockRow; ++blockRow) {
        // The last block row may hold fewer rows than the layout's block height, so the count is
        // asked for per block row.
        const uint32_t rows = layout_.rowsInBlockRow(blockRow, getHeight());
        for (uint32_t plane : planes) {
            for (uint32_t blockCol = firstBlockCol; blockCol <= lastBlockCol; ++blockCol) {
                const uint32_t index = layout_.blockIndex(blockCol, blockRow, plane);
                if (ZVStatus status = step(plane, blockCol, blockRow, index, rows);
                    status != ZVI_STS_Success) {
                    return status;
                }
            }
        }
    }
    return ZVI_STS_Success;
}

// Copies the part into every buffer band that this plane feeds. An interleaved block serves all
// its bands in one visit; with separate planes the other bands wait for the visit of their own
// plane.
void TIFFXImageReader::copyBlockPart(ZVISceneBuffer& buffer, const PixelWindow& window,
                                     uint32_t plane, const BlockPart& part,
                                     const uint8_t* block) const {
    if (part.isEmpty()) {
        return;
    }
    const uint32_t count = part.lastCol - part.firstCol + 1;
    // Distance between neighbouring pixels of one band, in samples: all samples of a pixel when
    // interleaved, a single one in a separate plane.
    const uint32_t stride = layout_.interleaved ? layout_.samplesPerPixel : 1;
    const uint32_t sampleBytes = layout_.sampleBytes;
    const ZVIPixelLookupTable* table = format_.lookupTable.get();

    for (uint16_t band = 0; band < buffer.getNumBands(); ++band) {
        // The buffer may hold a selection of the image's bands. The image band picks the source,
        // while the buffer's own index, band, picks the target.
        const uint16_t imageBand = buffer.getBandIndex(band);
        uint32_t bandPlane = 0;
        uint32_t sample = 0;
        bool lookedUp = false;
        if (!sourceOf(imageBand, &bandPlane, &sample, &lookedUp) || bandPlane != plane) {
            continue;
        }
        for (uint32_t row = part.firstRow; row <= part.lastRow; ++row) {
            // With three interleaved 2-byte samples, a part starting 10 columns into the block and
            // sample 1, the source lies (10 * 3 + 1) * 2 = 62 bytes into the block's row.
            const uint8_t* source =
                block + (row - part.blockTop) * layout_.unpackedRowBytes +
                (std::size_t{part.firstCol - part.blockLeft} * stride + sample) * sampleBytes;
            auto* target = static_cast<uint8_t*>(buffer.getSampleAddress(
                part.firstCol - window.firstCol, row - window.firstRow, band));
            if (lookedUp) {
                // Palette indices are whole bytes here; the table has a power
                // of two entries, so masking keeps every index inside it (a
                // 1-bit index arrives widened to 0 or 255).
                const uint32_t entries = table->getNumEntries();
                // The table stores its bands one after the other: with 256 entries the values of
                // band 1 start at byte 256. For a 1-bit file with 2 entries the widened index 255
                // is masked with 1 and gives entry 1.
                const uint8_t* colors = table->getTableData() + std::size_t{imageBand} * entries;
                for (uint32_t i = 0; i < count; ++i) {
                    target[i] = colors[source[std::size_t{i} * stride] & (entries - 1)];
                }
            } else {
                copySamples(sampleBytes, source, stride, count, target);
            }
        }
    }
}

ZVStatus TIFFXImageReader::copyBlocks(ZVISceneBuffer& buffer, const PixelWindow& window,
                                      const std::vector<uint32_t>& planes) {
    // Worked out once, as it is the same for all blocks of the strip.
    const ZVTIFFKeptBlocks::Read read = readOf(window);
    return forEachBlock(
        window, planes,
        [&](uint32_t plane, uint32_t blockCol, uint32_t blockRow, uint32_t index, uint32_t rows) {
            const BlockPart part = partOf(window, blockCol, blockRow);
            return useBlock(index, rows, part, read, [&](const uint8_t* block) {
                copyBlockPart(buffer, window, plane, part, block);
            });
        });
}

ZVStatus TIFFXImageReader::decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) {
    if (!blocks_.isReading()) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    // The planes the buffer's bands come from, each read once.
    std::vector<uint32_t> planes;
    // Bands 2 and 0 of a file with separate planes give planes 2 and 0; in an interleaved file any
    // choice of bands gives just plane 0. If no band has a source, the list stays empty and
    // nothing is read.
    for (uint16_t band = 0; band < buffer.getNumBands(); ++band) {
        uint32_t plane = 0;
        uint32_t sample = 0;
        bool lookedUp = false;
        if (sourceOf(buffer.getBandIndex(band), &plane, &sample, &lookedUp) &&
            std::find(planes.begin(), planes.end(), plane) == planes.end()) {
            planes.push_back(plane);
        }
    }
    return decodeWindow(buffer, stripScene, [&](const PixelWindow& window) {
        return copyBlocks(buffer, window, planes);
    });
}

ZVStatus TIFFXImageReader::invertMinIsWhite(ZVISceneBuffer& buffer, uint32_t cols,
                                            uint32_t rows) const {
    for (uint16_t band = 0; band < buffer.getNumBands(); ++band) {
        // The type is asked for per band and the rows are inverted one by one, because only the
        // window's columns and rows hold samples of this strip.
        const ZVIDataType type = buffer.getPixelProps().getSample(band).getDataType();
        for (uint32_t row = 0; row < rows; ++row) {
            if (!invertMinIsWhiteSamples(type, layout_.bitsPerSample,
                                         buffer.getSampleAddress(0, row, band), cols)) {
                return zvReportStatus(ZVI_STS_TIFFRead_InternalError);
            }
        }
    }
    return ZVI_STS_Success;
}

// --- Decoding pixel-interleaved ---

bool TIFFXImageReader::canReadInterleaved(const ZVIPixel& props, const ZVIScene& scene) const {
    // Samples of a pixel must lie side by side in band order as libtiff
    // delivers them: no colour-map expansion, no separate planes.
    if (!tiff_.isOpen() || scene.getMagnification() != 1.0 || format_.expandedPalette ||
        (!layout_.interleaved && layout_.samplesPerPixel > 1) ||
        props.getNumBands() != layout_.samplesPerPixel || needsBandRemap(props)) {
        return false;
    }
    // The rows are copied byte for byte without conversion, so type and size of each sample must
    // agree with what the file delivers.
    const ZVIPixel& own = getPixelProps();
    for (uint16_t band = 0; band < props.getNumBands(); ++band) {
        const ZVISample& sample = props.getSample(band);
        if (sample.getDataType() != own.getSample(band).getDataType() ||
            sample.getNumBytes() != layout_.sampleBytes) {
            return false;
        }
    }
    return true;
}

// Copies whole pixels, row by row. With 3 bytes per pixel, a part that starts at column 300 in a
// block starting at 256 is read from byte 44 * 3 = 132 of each block row. The part must not be
// empty, which useBlock ensures.
void TIFFXImageReader::copyBlockPartInterleaved(ZVIInterleavedStrip& strip,
                                                const PixelWindow& window, const BlockPart& part,
                                                const uint8_t* block) const {
    const std::size_t pixelBytes = strip.getBytesPerPixel();
    const std::size_t bytes = std::size_t{part.lastCol - part.firstCol + 1} * pixelBytes;
    for (uint32_t row = part.firstRow; row <= part.lastRow; ++row) {
        const uint8_t* source = block + (row - part.blockTop) * layout_.unpackedRowBytes +
                                (part.firstCol - part.blockLeft) * pixelBytes;
        uint8_t* target =
            strip.getRow(row - window.firstRow) + (part.firstCol - window.firstCol) * pixelBytes;
        std::memcpy(target, source, bytes);
    }
}

// Whether the block's full width and all its rows fall into the strip, beginning at the strip's
// left edge. A block that sticks out past the image's right edge fails, since its part is narrower
// than the block, and decoding it in place would write beyond the pixels wanted.
bool TIFFXImageReader::isRunOfStripRows(const BlockPart& part, const PixelWindow& window,
                                        uint32_t blockRows) const {
    return part.blockLeft == window.firstCol &&
           part.lastCol - part.firstCol + 1 == layout_.blockWidth &&
           part.firstRow == part.blockTop && part.lastRow - part.firstRow + 1 == blockRows;
}

ZVStatus TIFFXImageReader::copyBlocksInterleaved(ZVIInterleavedStrip& strip,
                                                 const PixelWindow& window) {
    // With equal row lengths the rows of a block follow each other in the strip just as in the
    // block, so it can be decoded there without a copy.
    const bool stripRowsAreBlockRows =
        blocks_.deliversStoredBytes() && strip.getRowBytes() == layout_.unpackedRowBytes;
    const ZVTIFFKeptBlocks::Read read = readOf(window);
    // Plane 0 holds everything here, as canReadInterleaved admits only interleaved files or those
    // with one sample per pixel.
    return forEachBlock(
        window, {0},
        [&](uint32_t, uint32_t blockCol, uint32_t blockRow, uint32_t index, uint32_t rows) {
            const BlockPart part = partOf(window, blockCol, blockRow);
            // A block already kept is copied from memory instead of being read again, and one that
            // is to be kept needs memory of its own; both go through useBlock.
            if (stripRowsAreBlockRows && isRunOfStripRows(part, window, rows) &&
                !kept_.contains(index) && !kept_.keepsWhole(index, read)) {
                if (ZVStatus status = openStream(); status != ZVI_STS_Success) {
                    return status;
                }
                return blocks_.readInPlace(tiff_, index, rows,
                                           strip.getRow(part.blockTop - window.firstRow));
            }
            return useBlock(index, rows, part, read, [&](const uint8_t* block) {
                copyBlockPartInterleaved(strip, window, part, block);
            });
        });
}

ZVStatus TIFFXImageReader::decodeStripInterleaved(ZVIInterleavedStrip& strip,
                                                  const ZVIScene& stripScene) {
    // The strip must have the layout this reader said yes to.
    if (!blocks_.isReading() || !canReadInterleaved(strip.getPixelProps(), getCurrentScene())) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    return decodeWindow(strip, stripScene, [&](const PixelWindow& window) {
        return copyBlocksInterleaved(strip, window);
    });
}

ZVStatus TIFFXImageReader::invertMinIsWhite(ZVIInterleavedStrip& strip, uint32_t cols,
                                            uint32_t rows) const {
    // Every band has the one data type of the file's samples.
    const ZVIPixel& props = strip.getPixelProps();
    // Sample 0 can therefore stand for all bands, and a whole row is inverted in one call.
    const ZVIDataType type = props.getSample(0).getDataType();
    // Counts the window's samples only: 100 columns of 3 bands make 300, and anything further
    // along the strip's row is left alone.
    const std::size_t samples = std::size_t{cols} * props.getNumBands();
    for (uint32_t row = 0; row < rows; ++row) {
        if (!invertMinIsWhiteSamples(type, layout_.bitsPerSample, strip.getRow(row), samples)) {
            return zvReportStatus(ZVI_STS_TIFFRead_InternalError);
        }
    }
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
