/*
 * Writes the image of a source stage as a JPEG file, grey, RGB or CMYK, with its print density,
 * Exif block, XMP packet and ICC profile. initialize settles the sample depth and component count
 * from the source, and the later steps rely on both. beginWrite then creates the encoder, starts
 * it on the output stream and writes the metadata markers, which have to come before the first
 * row. Strips follow from the top down, either as separate bands that are interleaved here or as
 * rows already interleaved. endWrite finishes the stream, or drops the encoder unfinished when the
 * write is being aborted.
 */
#include "formats/jpeg/JpegImageWriter.h"

#include "core/ZVIImageStage.h"
#include "core/ZVIInterleavedStrip.h"
#include "core/ZVIMetadataAccessor.h"
#include "core/ZVIMetadataBlob.h"
#include "core/ZVIPixel.h"
#include "core/ZVISceneBuffer.h"
#include "metadata/ZVIExifData.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatusData.h"
#include "support/ZVTerminalSafeText.h"

#include <cpl_error.h>
#include <cpl_minixml.h>
#include <cpl_string.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

namespace Zenvarlabs {

namespace {

// Marks an APP1 payload as XMP; Exif uses the same marker code and is told apart by its own
// header.
constexpr char kXmpSignature[] = "http://ns.adobe.com/xap/1.0/";
constexpr char kXpacketBegin[] = "<?xpacket begin=\"";

// True when the packet starts with the xpacket header, in UTF-8 or in
// UTF-16 of either byte order.
bool hasXpacketHeader(const std::string& packet) {
    // Without the terminating zero: 17 characters, so the UTF-16 forms need 34 bytes.
    const std::size_t n = sizeof kXpacketBegin - 1;
    if (packet.compare(0, n, kXpacketBegin) == 0) {
        return true;
    }
    if (packet.size() < 2 * n) {
        return false;
    }
    // Both byte orders are tried in one pass, and a single mismatch rules an order out for good.
    // The leading '<' is 00 3C in big-endian and 3C 00 in little-endian.
    bool big = true;
    bool little = true;
    for (std::size_t i = 0; i < n; ++i) {
        big = big && packet[2 * i] == 0 && packet[2 * i + 1] == kXpacketBegin[i];
        little = little && packet[2 * i] == kXpacketBegin[i] && packet[2 * i + 1] == 0;
    }
    return big || little;
}

} // namespace

JpegImageWriter::JpegImageWriter() : ZVIGeoFileImageWriter(true) {}

JpegImageWriter::~JpegImageWriter() = default;

// components_ and cmyk_ are set last, once every check has passed; beginWrite takes a component
// count of 0 to mean that no source was accepted. Quality and smoothing are handed to the encoder
// as given.
ZVStatus JpegImageWriter::initialize(ZVIImageStage* source, int32_t quality, int32_t smoothing) {
    quality_ = quality;
    smoothing_ = smoothing;
    if (ZVStatus status = init(source); status != ZVI_STS_Success) {
        return status;
    }
    const ZVIDataType type = source->getDataType();
    if (type == ZVI_DATATYPE_UINT8) {
        bits_ = 8;
    } else if (type == ZVI_DATATYPE_UINT16) {
        // A 16-bit source is taken when its declared maximum fits 12 bits: 4095 passes, 65535 is
        // refused, and so is a source that declares none. The first band speaks for the others;
        // samples above the limit are held at 4095 in interleaveRow.
        const ZVIPixel* maximum = source->getMaxDynamicRange();
        if (maximum == nullptr || maximum->getNumBands() == 0 ||
            maximum->getSample(0).getValueAsDouble() > 4095.0 || !zvJpegHas12BitBuild()) {
            return zvReportStatus(ZVI_STS_Writer_UnsupportedDataType);
        }
        bits_ = 12;
    } else {
        return zvReportStatus(ZVI_STS_Writer_UnsupportedDataType);
    }
    const ZVIColorSpace colorSpace = source->getColorSpace();
    const uint16_t bands = source->getPixelProps().getNumBands();
    // Multispectral sources are judged by band count: one band is written as grey, three as RGB,
    // and other counts are refused.
    const bool grey =
        (colorSpace == ZVI_COLORSPACE_GRAY || colorSpace == ZVI_COLORSPACE_MULTISPECTRAL) &&
        bands == 1;
    const bool rgb =
        (colorSpace == ZVI_COLORSPACE_RGB || colorSpace == ZVI_COLORSPACE_MULTISPECTRAL) &&
        bands == 3;
    const bool cmyk = colorSpace == ZVI_COLORSPACE_CMYK && bands == 4;
    if (!grey && !rgb && !cmyk) {
        return zvReportStatus(ZVI_STS_Writer_UnsupportedColorSpace);
    }
    components_ = bands;
    cmyk_ = cmyk;
    return ZVI_STS_Success;
}

// Sets the status data and returns the same code, so that a caller can return the result directly.
// A longer text would be cut at the buffer's size.
ZVStatus JpegImageWriter::tooLong(const char* what, std::size_t bytes) {
    char text[160];
    std::snprintf(text, sizeof text, "%s of %zu bytes does not fit the JPEG markers", what, bytes);
    zvStatusDataReset(ZVI_STS_JPEGW_Error);
    zvStatusDataAddString(text);
    zvStatusDataEnd();
    return ZVI_STS_JPEGW_Error;
}

ZVStatus JpegImageWriter::beginWrite(const ZVIScene& scene) {
    if (components_ == 0) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    // The base class goes first because startFile needs the output stream. If it fails, its status
    // is returned without abortWrite.
    if (ZVStatus status = ZVIGeoFileImageWriter::beginWrite(scene); status != ZVI_STS_Success) {
        return status;
    }
    // The output exists from here: a failure removes it.
    if (ZVStatus status = startFile(scene); status != ZVI_STS_Success) {
        return abortWrite(status);
    }
    return ZVI_STS_Success;
}

ZVStatus JpegImageWriter::startFile(const ZVIScene& scene) {
    const ZVIImageStage& source = *getImage();
    encoder_ = zvCreateJpegEncoder(bits_);
    if (!encoder_) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    ZVJpegEncodeParams params;
    params.width = static_cast<uint32_t>(scene.getNumCols());
    params.height = static_cast<uint32_t>(scene.getNumRows());
    params.components = components_;
    params.quality = quality_;
    params.smoothing = smoothing_;
    params.restartInterval = restartInterval_;
    float x = 0;
    float y = 0;
    int32_t unit = 0;
    const bool haveDensity =
        ZVIMetadataAccessor(source.getMetadata()).getPrintDensity(&x, &y, &unit) == ZVI_STS_Success;
    // A source without a print density is no error, so what the lookup reported is dropped.
    zvStatusDataClear();
    if (haveDensity) {
        // The clamp keeps the conversion within 16 bits, and the fraction is cut off: 118.11
        // becomes 118, 0.4 becomes 0.
        auto clampDensity = [](float v) {
            return static_cast<uint16_t>(std::clamp(v, 0.0f, 65535.0f));
        };
        params.xDensity = clampDensity(x);
        params.yDensity = clampDensity(y);
        // JFIF counts whole pixels per unit: a density below 1 would be 0.
        params.writeDensity = params.xDensity != 0 && params.yDensity != 0;
        // Unit 0 gives the two densities as a ratio without a physical size; it stands for every
        // unit other than inch and centimetre.
        params.densityUnit = unit == ZVI_PRINT_DENSITY_INCH         ? 1
                             : unit == ZVI_PRINT_DENSITY_CENTIMETRE ? 2
                                                                    : 0;
    }
    // libjpeg takes markers between the start of compression and the first row, so the three
    // metadata writers run after this call and before any strip.
    if (ZVStatus status = encoder_->start(getOutputStream(), params); status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = writeExif(source, haveDensity, x, y, unit); status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = writeXmp(source); status != ZVI_STS_Success) {
        return status;
    }
    return writeIcc(source);
}

// A source without an Exif block succeeds and writes nothing. Without a print density the block is
// passed on unchanged.
ZVStatus JpegImageWriter::writeExif(const ZVIImage& source, bool haveDensity, float x, float y,
                                    int32_t unit) {
    std::vector<uint8_t> block;
    bool found = false;
    if (ZVStatus status = zvReadMetadataBlob(source, "exif", &block, &found);
        status != ZVI_STS_Success || !found) {
        return status;
    }
    if (haveDensity) {
        // The block's resolution follows the print density; when the block
        // cannot be rewritten it goes out as it came.
        ZVIExifData exif;
        std::unique_ptr<ZVIOStreamInf> in;
        ZVIOStreamInf* raw = nullptr;
        if (zvCreateMemStreamFromBytes(&raw, block.data(), block.size()) == ZVI_STS_Success) {
            in.reset(raw);
            std::unique_ptr<ZVIODynamicMemStream> out(zvCreateDynamicMemStream());
            if (out && exif.readFromStream(in.get()) == ZVI_STS_Success &&
                exif.setResolution(x, y, static_cast<uint32_t>(unit)) == ZVI_STS_Success &&
                exif.writeToStream(out.get(), true) == ZVI_STS_Success) {
                const int64_t size = zvStreamGetSize(out.get());
                std::vector<uint8_t> rewritten;
                try {
                    rewritten.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
                } catch (const std::bad_alloc&) {
                    return zvReportStatus(ZVI_STS_OutOfMemory);
                }
                // The block is replaced only after the new one has been read back whole, so a
                // failure at any earlier step leaves the original bytes in place.
                if (size > 0 && out->seek(0, ZVIO_SEEK_START) == 0 &&
                    out->read(rewritten.data(), static_cast<uint32_t>(size)) == size) {
                    block.swap(rewritten);
                }
            }
            // A memory stream that was only read: closing it loses nothing.
            (void)in->close();
        }
        // A failed rewrite does not fail the file, so its status data must not linger.
        zvStatusDataClear();
    }
    // The block comes without this six-byte header, which is put in front here and counts towards
    // the marker's limit.
    static constexpr uint8_t kHeader[] = {'E', 'x', 'i', 'f', 0, 0};
    if (block.size() + sizeof kHeader > kZVJpegMaxMarkerPayload) {
        return tooLong("Exif block", block.size());
    }
    try {
        block.insert(block.begin(), std::begin(kHeader), std::end(kHeader));
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    return encoder_->writeMarker(0xE1, block.data(), static_cast<uint32_t>(block.size()));
}

// The packet is parsed and serialised again, so XML that cannot be parsed fails the write, whereas
// an Exif block that cannot be rewritten is passed on.
ZVStatus JpegImageWriter::writeXmp(const ZVIImage& source) {
    std::vector<uint8_t> bytes;
    bool found = false;
    if (ZVStatus status = zvReadMetadataBlob(source, "xmp", &bytes, &found);
        status != ZVI_STS_Success || !found) {
        return status;
    }
    std::string packet;
    try {
        // The parser wants a zero-terminated string, which the blob's bytes are not.
        const std::string text(bytes.begin(), bytes.end());
        // GDAL's message goes into the status data instead of being printed. The reset keeps an
        // earlier error from being taken for this parse's reason.
        CPLPushErrorHandler(CPLQuietErrorHandler);
        CPLErrorReset();
        CPLXMLNode* tree = CPLParseXMLString(text.c_str());
        char* serialised = tree != nullptr ? CPLSerializeXMLTree(tree) : nullptr;
        // GDAL's reason, read before anything else can replace it.
        const std::string reason = serialised == nullptr && CPLGetLastErrorType() >= CE_Failure
                                       ? zvTerminalSafeText(CPLGetLastErrorMsg())
                                       : std::string();
        CPLPopErrorHandler();
        // The serialised text is a separate allocation, so the tree can go before the result is
        // checked; this frees it on the failure path too.
        if (tree != nullptr) {
            CPLDestroyXMLNode(tree);
        }
        if (serialised == nullptr) {
            zvStatusDataReset(ZVI_STS_Failure);
            zvStatusDataSetSource(ZVI_STS_Failure, reason.c_str());
            zvStatusDataEnd();
            return ZVI_STS_Failure;
        }
        packet = serialised;
        CPLFree(serialised);
        // A packet that brings its own header keeps it; wrapping it again would nest one packet in
        // another. The three bytes in the begin attribute are the UTF-8 byte order mark, and
        // end="r" marks the packet as not to be edited in place.
        if (!hasXpacketHeader(packet)) {
            packet = std::string(kXpacketBegin) +
                     "\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?> " + packet +
                     " <?xpacket end=\"r\"?>";
        }
        packet.insert(0, kXmpSignature, kXmpSignatureLength);
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // The signature is already in the packet and counts towards the limit, but the message gives
    // the size without it.
    if (packet.size() > kZVJpegMaxMarkerPayload) {
        return tooLong("XMP packet", packet.size() - kXmpSignatureLength);
    }
    return encoder_->writeMarker(0xE1, reinterpret_cast<const uint8_t*>(packet.data()),
                                 static_cast<uint32_t>(packet.size()));
}

// A profile too large for one marker is split over several APP2 markers, each carrying its number
// and the total so that a reader can join them.
ZVStatus JpegImageWriter::writeIcc(const ZVIImage& source) {
    std::vector<uint8_t> profile;
    bool found = false;
    if (ZVStatus status = zvReadMetadataBlob(source, "iccprofile", &profile, &found);
        status != ZVI_STS_Success || !found || profile.empty()) {
        return status;
    }
    // Rounded up: a profile of exactly kIccChunkBytes takes one chunk, one byte more takes two.
    const std::size_t chunks = (profile.size() + kIccChunkBytes - 1) / kIccChunkBytes;
    // Number and count are stored in one byte each, so kIccMaxChunks must not exceed 255.
    if (chunks > kIccMaxChunks) {
        return tooLong("ICC profile", profile.size());
    }
    std::vector<uint8_t> payload;
    try {
        payload.resize(14 + kIccChunkBytes);
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // Twelve bytes take in the terminating zero after the eleven letters. With the two number
    // bytes that makes the 14 in front of the profile data.
    std::memcpy(payload.data(), "ICC_PROFILE", 12);
    for (std::size_t k = 0; k < chunks; ++k) {
        const std::size_t begin = k * kIccChunkBytes;
        // The last chunk may be shorter: a profile of two full chunks and 100 bytes ends with a
        // length of 100.
        const std::size_t length = std::min<std::size_t>(kIccChunkBytes, profile.size() - begin);
        // Chunks are numbered from 1, not 0.
        payload[12] = static_cast<uint8_t>(k + 1);
        payload[13] = static_cast<uint8_t>(chunks);
        std::memcpy(payload.data() + 14, profile.data() + begin, length);
        // The next chunk overwrites the same buffer, so writeMarker must be done with the bytes
        // when it returns.
        if (ZVStatus status =
                encoder_->writeMarker(0xE2, payload.data(), static_cast<uint32_t>(14 + length));
            status != ZVI_STS_Success) {
            return status;
        }
    }
    return ZVI_STS_Success;
}

namespace {

// Goes through the row band by band, writing every components-th sample: with three components,
// column 2 of band 1 lands at index 2 * 3 + 1 = 7. The row stride counts samples, not bytes.
template <typename T>
void interleaveRow(const ZVISceneBuffer& buffer, uint32_t row, int32_t components, bool invert,
                   T maximum, T* target) {
    const uint32_t cols = buffer.getNumCols();
    for (int32_t c = 0; c < components; ++c) {
        const T* source = static_cast<const T*>(buffer.getBandData(static_cast<uint16_t>(c))) +
                          std::size_t{row} * buffer.getRowStride();
        T* out = target + c;
        for (uint32_t x = 0; x < cols; ++x) {
            // Samples beyond the build's range are held at its maximum.
            const T v = std::min(source[x], maximum);
            // Holding the sample first matters when inverting: 5000 against a maximum of 4095
            // gives 0, where the plain difference would be negative and wrap to a large value.
            out[std::size_t{x} * components] = invert ? static_cast<T>(maximum - v) : v;
        }
    }
}

} // namespace

ZVStatus JpegImageWriter::writeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) {
    if (!encoder_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    const uint32_t rows = static_cast<uint32_t>(stripScene.getNumRows());
    const uint32_t cols = buffer.getNumCols();
    const std::size_t sampleBytes = bits_ > 8 ? 2 : 1;
    const std::size_t rowBytes = std::size_t{cols} * components_ * sampleBytes;
    try {
        rows_.resize(rowBytes * rows);
        rowPointers_.resize(rows);
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // The pointers are taken after the resize, which may move the storage.
    for (uint32_t r = 0; r < rows; ++r) {
        uint8_t* target = rows_.data() + r * rowBytes;
        rowPointers_[r] = target;
        if (sampleBytes == 1) {
            interleaveRow<uint8_t>(buffer, r, components_, cmyk_, 255, target);
        } else {
            // Row sizes are even at two bytes a sample, so each row starts aligned for uint16_t.
            interleaveRow<uint16_t>(buffer, r, components_, cmyk_, 4095,
                                    reinterpret_cast<uint16_t*>(target));
        }
    }
    return encoder_->writeRows(rowPointers_.data(), rows);
}

// Interleaved rows reach the encoder untouched, which rules out 12-bit output, whose samples have
// to be held at 4095, and CMYK, which has to be inverted.
bool JpegImageWriter::acceptsInterleavedStrips() const {
    return components_ != 0 && bits_ == 8 && !cmyk_;
}

ZVStatus JpegImageWriter::writeInterleavedStrip(ZVIInterleavedStrip& strip,
                                                const ZVIScene& stripScene) {
    if (!encoder_ || !acceptsInterleavedStrips()) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    // libjpeg reads a whole row of the image's width from every pointer.
    if (int64_t{strip.getNumCols()} < stripScene.getNumCols()) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    // The smaller of the two row counts, so that no pointer goes past the strip; a negative scene
    // height counts as 0.
    const uint32_t rows =
        std::min<uint32_t>(strip.getNumRows(), uint32_t(std::max(stripScene.getNumRows(), 0)));
    try {
        rowPointers_.resize(rows);
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // The encoder reads straight from the strip, which must stay unchanged until writeRows
    // returns.
    for (uint32_t r = 0; r < rows; ++r) {
        rowPointers_[r] = strip.getRow(r);
    }
    return encoder_->writeRows(rowPointers_.data(), rows);
}

ZVStatus JpegImageWriter::endWrite() {
    ZVStatus status = ZVI_STS_Success;
    if (encoder_) {
        // Finishing writes the end of the JPEG data, which is pointless for an output about to be
        // removed. It has to happen before the base class ends the write below.
        if (!isAbortingWrite()) {
            status = encoder_->finish();
        }
        encoder_.reset();
    }
    // Clearing alone would keep the capacity of a whole strip; the second call asks for it to be
    // given back.
    rows_.clear();
    rows_.shrink_to_fit();
    if (status != ZVI_STS_Success) {
        // The write's own failure is returned; clean-up only removes what it made.
        (void)cleanupAfterFailure();
        return status;
    }
    return ZVIGeoFileImageWriter::endWrite();
}

} // namespace Zenvarlabs
