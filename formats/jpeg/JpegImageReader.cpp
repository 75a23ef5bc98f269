#include "formats/jpeg/JpegImageReader.h"

#include "core/ZVIMetadataAccessor.h"
#include "core/ZVIPixel.h"
#include "core/ZVISceneBuffer.h"
#include "metadata/ZVIExifData.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVIOSubStream.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>

namespace Zenvarlabs {

JpegImageReader::JpegImageReader() : ZVIGeoImageReader(false) {}

JpegImageReader::~JpegImageReader() {
    decoder_.reset();
    closeStream();
}

JpegImageReader* JpegImageReader::create() {
    return new (std::nothrow) JpegImageReader();
}

const char* JpegImageReader::getInputName() const {
    return stream_ == nullptr ? nullptr : inputName_.c_str();
}

void JpegImageReader::closeStream() {
    if (stream_ != nullptr && stream_->isOpen()) {
        // An input stream: closing it loses nothing.
        (void)stream_->close();
    }
}

ZVStatus JpegImageReader::initialize(const ZVFileSpec& spec, ZVISideFileUse sideFiles) {
    if (isReading()) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    if (!spec.exists()) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    if (ZVStatus status = init(sideFiles.worldFile); status != ZVI_STS_Success) {
        return status;
    }
    inputSize_ = spec.getFileSize();
    closeStream();
    ownedStream_.reset(zvOpenFileStream(spec, "rb"));
    stream_ = ownedStream_.get();
    if (stream_ == nullptr) {
        zvStatusDataReset(ZVI_STS_Image_CannotOpenFile);
        zvStatusDataAddFileSpec(spec);
        zvStatusDataEnd();
        return ZVI_STS_Image_CannotOpenFile;
    }
    try {
        inputName_ = spec.getPath();
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    ZVIMetadataWriteAccessor metadata(ZVIOverrideMetadataData::getMetadata());
    if (ZVStatus status = metadata.setInputName(spec.getPath()); status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = readHeader(); status != ZVI_STS_Success) {
        return status;
    }
    bool found = false;
    return readWorldFile(spec, &found, true);
}

ZVStatus JpegImageReader::initializeFromStream(ZVIOStreamInf* stream, bool ownsStream) {
    if (isReading()) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    if (stream == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    if (ZVStatus status = init(false); status != ZVI_STS_Success) {
        if (ownsStream) {
            // Cleanup after a failure: the first failure is what the caller sees.
            (void)stream->close();
            delete stream;
        }
        return status;
    }
    closeStream();
    ownedStream_.reset(ownsStream ? stream : nullptr);
    stream_ = stream;
    try {
        inputName_ = stream->getID() != nullptr ? stream->getID() : "";
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (!inputName_.empty()) {
        ZVIMetadataWriteAccessor metadata(ZVIOverrideMetadataData::getMetadata());
        if (ZVStatus status = metadata.setInputName(inputName_.c_str());
            status != ZVI_STS_Success) {
            return status;
        }
    }
    inputSize_ = zvStreamGetSize(stream);
    return readHeader();
}

void JpegImageReader::recordMarker(ZVJpegMarkerKind kind, int32_t key, int64_t offset,
                                   uint32_t length) noexcept {
    try {
        markers_[kind].emplace(key, Place{offset, length});
    } catch (...) {
        // Out of memory: the blob is not offered, the read goes on.
    }
}

ZVStatus JpegImageReader::startDecoder(int32_t bits) {
    for (auto& map : markers_) {
        map.clear();
    }
    if (!decoder_ || decoder_->header().bitsPerSample != bits) {
        decoder_ = zvCreateJpegDecoder(bits);
        if (!decoder_) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
    }
    ++counts_.starts;
    const ZVStatus status = decoder_->start(stream_, threeComponents_, this);
    closeStream();
    return status;
}

ZVStatus JpegImageReader::readHeader() {
    decoder_.reset();
    ZVStatus status = startDecoder(8);
    // Only libjpeg's refusal of the precision sends the file to the 12-bit
    // build; any other failure is the 8-bit build's to report.
    if (status != ZVI_STS_Success && decoder_ && decoder_->refusedPrecision() != 0) {
        if (!zvJpegHas12BitBuild()) {
            // A 12-bit file is readable once the 12-bit library is built;
            // other precisions are libjpeg's to report.
            return decoder_->refusedPrecision() == 12
                       ? zvReportStatus(ZVI_STS_JPEG_NoTwelveBitBuild)
                       : status;
        }
        decoder_.reset();
        status = startDecoder(12);
    }
    if (status != ZVI_STS_Success) {
        return status;
    }
    const ZVJpegHeader& header = decoder_->header();
    const ZVIColorSpace colorSpace =
        zvColorSpaceOfBandCount(header.components, ZVI_COLORSPACE_NONE);
    if (colorSpace == ZVI_COLORSPACE_NONE) {
        return zvReportStatus(ZVI_STS_JPEG_UnknownColorSpace);
    }
    const bool twelveBit = header.bitsPerSample == 12;
    if (ZVStatus s =
            bands_.setLayout(header.width, header.height,
                             std::size_t{header.width} * header.components * (twelveBit ? 2 : 1));
        s != ZVI_STS_Success) {
        return s;
    }
    try {
        const ZVIPixel props(colorSpace, static_cast<uint16_t>(header.components),
                             twelveBit ? ZVI_DATATYPE_UINT16 : ZVI_DATATYPE_UINT8);
        if (ZVStatus s = setDimensions(header.width, header.height); s != ZVI_STS_Success) {
            return s;
        }
        if (ZVStatus s = setPixelProps(props); s != ZVI_STS_Success) {
            return s;
        }
        if (twelveBit) {
            ZVIPixel minimum(props);
            ZVIPixel maximum(props);
            minimum.setAllUInt16(uint16_t{0});
            maximum.setAllUInt16(uint16_t{4095});
            if (ZVStatus s = setDynamicRange(minimum, maximum); s != ZVI_STS_Success) {
                return s;
            }
        }
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    }
    setIsSelective(false);
    if (ZVStatus s = setGeneratedGeoCoord(*this); s != ZVI_STS_Success) {
        return s;
    }
    if (ZVStatus s = setBackgroundPixel(nullptr); s != ZVI_STS_Success) {
        return s;
    }
    if (ZVStatus s = setNoDataPixel(nullptr); s != ZVI_STS_Success) {
        return s;
    }
    ZVIMetadataWriteAccessor metadata(ZVIOverrideMetadataData::getMetadata());
    if (ZVStatus s = metadata.setInputFormat("JPEG"); s != ZVI_STS_Success) {
        return s;
    }
    if (ZVStatus s = metadata.setInputFileSize(static_cast<double>(inputSize_));
        s != ZVI_STS_Success) {
        return s;
    }
    if (header.jfifMarker && header.xDensity != 0 && header.yDensity != 0) {
        static constexpr int32_t kUnits[] = {ZVI_PRINT_DENSITY_NONE, ZVI_PRINT_DENSITY_INCH,
                                             ZVI_PRINT_DENSITY_CENTIMETRE};
        const int32_t unit =
            header.densityUnit < 3 ? kUnits[header.densityUnit] : ZVI_PRINT_DENSITY_UNRECOGNISED;
        if (ZVStatus s = metadata.setPrintDensity(header.xDensity, header.yDensity, unit);
            s != ZVI_STS_Success) {
            return s;
        }
    }
    if (ZVStatus s = setStripHeight(kStripRows); s != ZVI_STS_Success) {
        return s;
    }
    return takeExifResolution();
}

ZVStatus JpegImageReader::takeExifResolution() {
    if (markers_[ZVJPEG_MARKER_EXIF].empty()) {
        return ZVI_STS_Success;
    }
    ZVIOStreamInf* raw = nullptr;
    ZVStatus status = getMetadataStream("exif", &raw);
    std::unique_ptr<ZVIOStreamInf> stream(raw);
    if (status != ZVI_STS_Success || !stream) {
        return status;
    }
    ZVIExifData exif;
    float x = 0;
    float y = 0;
    int32_t unit = 0;
    status = exif.readFromStream(stream.get());
    // A read stream: closing it loses nothing; the read's status counts.
    (void)stream->close();
    if (status == ZVI_STS_Success) {
        status = exif.getResolution(&x, &y, &unit);
    }
    // An Exif block that cannot be read gives no resolution; the image is
    // still readable.
    if (status == ZVI_STS_OutOfMemory) {
        return status;
    }
    if (status != ZVI_STS_Success) {
        zvStatusDataClear();
        return ZVI_STS_Success;
    }
    ZVIMetadataWriteAccessor metadata(ZVIOverrideMetadataData::getMetadata());
    return metadata.setPrintDensity(x, y, unit);
}

ZVStatus JpegImageReader::getMetadataStream(const char* name, ZVIOStreamInf** stream) const {
    if (stream == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    *stream = nullptr;
    if (name == nullptr || stream_ == nullptr) {
        return ZVI_STS_Success;
    }
    int kind = -1;
    if (std::strcmp(name, "xmp") == 0) {
        kind = ZVJPEG_MARKER_XMP;
    } else if (std::strcmp(name, "exif") == 0) {
        kind = ZVJPEG_MARKER_EXIF;
    } else if (std::strcmp(name, "iccprofile") == 0) {
        kind = ZVJPEG_MARKER_ICC;
    }
    if (kind < 0 || markers_[kind].empty()) {
        return ZVI_STS_Success;
    }
    const std::map<int32_t, Place>& places = markers_[kind];
    // A stream of its own over the input, so the reader's reads are left alone.
    std::unique_ptr<ZVIOStreamInf> input = stream_->duplicate();
    if (!input) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (places.size() == 1) {
        const Place& place = places.begin()->second;
        auto* window = new (std::nothrow) ZVIOSubStream();
        if (window == nullptr) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        std::unique_ptr<ZVIOStreamInf> owned(window);
        if (ZVStatus status =
                window->initialize(input.get(), place.offset, place.offset + place.length, true);
            status != ZVI_STS_Success) {
            return status;
        }
        input.release();
        if (ZVStatus status = window->open(); status != ZVI_STS_Success) {
            return status;
        }
        *stream = owned.release();
        return ZVI_STS_Success;
    }
    // An ICC profile in several chunks, joined in sequence order.
    std::vector<uint8_t> bytes;
    try {
        uint64_t total = 0;
        for (const auto& [key, place] : places) {
            total += place.length;
        }
        bytes.resize(static_cast<std::size_t>(total));
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (ZVStatus status = input->open(); status != ZVI_STS_Success) {
        return status;
    }
    std::size_t at = 0;
    for (const auto& [key, place] : places) {
        if (input->seek(place.offset, ZVIO_SEEK_START) != 0 ||
            (place.length > 0 && input->read(bytes.data() + at, place.length) != place.length)) {
            // A read error, named with the file and its cause (a file cut
            // short since it was opened).
            const ZVStatus status = zvReportStreamFailure(*input, ZVI_STS_Core_ErrorReadingFile);
            (void)input->close(); // only cleans up: the read error is what counts
            return status;
        }
        at += place.length;
    }
    // Every chunk was read whole: closing the input loses nothing.
    (void)input->close();
    return zvCreateMemStreamFromBytes(stream, bytes.data(), bytes.size());
}

ZVStatus JpegImageReader::beginDecode(const ZVIPixel&, const ZVIScene&) {
    bands_.beginScene();
    return ZVI_STS_Success;
}

ZVStatus JpegImageReader::endDecode() {
    closeStream();
    return ZVI_STS_Success;
}

ZVStatus JpegImageReader::decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) {
    if (!decoder_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    const int32_t firstRow = stripScene.getUpperLeftRow();
    const int32_t endRow = stripScene.getLowerLeftRow() + 1;
    const int32_t firstCol = stripScene.getUpperLeftCol();
    const int32_t cols = stripScene.getNumCols();
    if (firstRow >= endRow || cols <= 0) {
        return ZVI_STS_Success;
    }
    const ZVJpegHeader& header = decoder_->header();
    if (firstRow < 0 || firstCol < 0 || static_cast<uint32_t>(endRow) > header.height ||
        static_cast<uint32_t>(firstCol + cols) > header.width ||
        buffer.getNumBands() != header.components) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    const auto top = static_cast<uint32_t>(firstRow);
    const auto bottom = static_cast<uint32_t>(endRow);
    const ZVIBlockArea area{static_cast<uint64_t>(firstCol), top,
                            static_cast<uint64_t>(firstCol) + static_cast<uint64_t>(cols), bottom};
    bands_.passRowsAbove(top);
    bands_.beginArea(area);
    ZVStatus status = ZVI_STS_Success;
    for (uint32_t band = bands_.bandOf(top); band <= bands_.bandOf(bottom - 1); ++band) {
        const uint32_t bandTop = bands_.firstRowOf(band);
        const uint32_t from = std::max(top, bandTop);
        const uint32_t to = std::min(bottom, bandTop + bands_.rowsOf(band));
        std::unique_ptr<JpegDecodedBand> decoded;
        const JpegDecodedBand* rows = bands_.find(band);
        // A band kept with the rows above damage in the file serves the reads
        // within them; one that reaches past them decodes the band again and
        // fails as that decode does.
        if (rows == nullptr || rows->goodRows() < to - bandTop) {
            status = decodeBand(band, &decoded);
            if (status != ZVI_STS_Success && decoded && decoded->goodRows() >= to - bandTop) {
                // The rows this read needs were decoded before the fault.
                zvStatusDataClear();
                status = ZVI_STS_Success;
            }
            if (status != ZVI_STS_Success) {
                // What was decoded before the fault stays for reads above it.
                bands_.keep(band, std::move(decoded));
                break;
            }
            rows = decoded.get();
        }
        copyRows(rows->data() + std::size_t{from - bandTop} * bands_.rowBytes(), to - from, buffer,
                 from - top, static_cast<uint32_t>(firstCol), static_cast<uint32_t>(cols));
        bands_.cover(band, area);
        if (decoded) {
            // A band the reads have read whole, or that does not fit, is
            // freed; it is decoded again only if a read comes back to it.
            bands_.keep(band, std::move(decoded));
        }
    }
    closeStream();
    return status;
}

ZVStatus JpegImageReader::rewindDecoder() {
    if (decoder_->keepsCoefficients()) {
        ++counts_.passes;
    } else {
        ++counts_.starts;
    }
    return decoder_->rewind();
}

bool JpegImageReader::decodesOnTheWay(uint32_t band, bool rewound) const {
    // Reads that came back above the decoder will want the bands above the
    // one they ask for (reads going up, or in any order); reads going on
    // down, those within the rows they have spanned (blocks in any order).
    // Not those a scene let go: it read them and went on down.
    return !bands_.contains(band) && bands_.mayBeWanted(band) &&
           (rewound || bands_.withinReads(band));
}

ZVStatus JpegImageReader::decodeBand(uint32_t band, std::unique_ptr<JpegDecodedBand>* decoded) {
    // A decoder that failed, or that has passed the band, starts again at
    // the top.
    bool rewound = false;
    if (!decoder_->isReady() || decoder_->nextRow() > bands_.firstRowOf(band)) {
        if (ZVStatus status = rewindDecoder(); status != ZVI_STS_Success) {
            return status;
        }
        rewound = true;
    }
    // A file of one scan has to read the data of the rows between the
    // decoder and the band anyway: the bands there that reads will want are
    // decoded and kept on the way, as many as the limit holds beside the
    // kept ones, the nearest to the band first, instead of being read again
    // from the start of the file when a read comes back to them. (A
    // progressive file passes over rows by counting, and goes back to the
    // top without reading the file.)
    if (!decoder_->keepsCoefficients()) {
        const uint32_t next = decoder_->nextRow();
        const uint32_t first = (next + bands_.bandRows() - 1) / bands_.bandRows();
        uint64_t room = bands_.roomFor(bands_.bytesOf(band));
        uint32_t nearest = band;
        for (uint32_t above = band; above > first && room > 0; --above) {
            if (decodesOnTheWay(above - 1, rewound)) {
                nearest = above - 1;
                --room;
            }
        }
        for (uint32_t above = nearest; above < band; ++above) {
            if (!decodesOnTheWay(above, rewound)) {
                continue;
            }
            std::unique_ptr<JpegDecodedBand> passed;
            const ZVStatus status = readBand(above, &passed);
            // Rows decoded before a fault stay for the reads above it; this
            // read lies below the fault.
            bands_.keep(above, std::move(passed));
            if (status != ZVI_STS_Success) {
                return status;
            }
        }
    }
    return readBand(band, decoded);
}

ZVStatus JpegImageReader::readBand(uint32_t band, std::unique_ptr<JpegDecodedBand>* decoded) {
    const uint32_t first = bands_.firstRowOf(band);
    const uint32_t rows = bands_.rowsOf(band);
    if (decoder_->nextRow() < first) {
        const uint32_t skipped = first - decoder_->nextRow();
        if (ZVStatus status = decoder_->skipRows(skipped); status != ZVI_STS_Success) {
            return status;
        }
        counts_.rowsSkipped += skipped;
    }
    std::unique_ptr<JpegDecodedBand> block = JpegDecodedBand::allocate(bands_.bytesOf(band));
    if (!block) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    try {
        rowPointers_.resize(rows);
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    for (uint32_t i = 0; i < rows; ++i) {
        rowPointers_[i] = block->data() + std::size_t{i} * bands_.rowBytes();
    }
    uint32_t delivered = 0;
    const ZVStatus status = decoder_->readRows(rowPointers_.data(), rows, &delivered);
    counts_.rowsDecoded += delivered;
    block->setGoodRows(delivered);
    if (status == ZVI_STS_Success || delivered > 0) {
        *decoded = std::move(block);
    }
    return status;
}

namespace {

// One row's pixels into the buffer's bands in a single pass over the row,
// the component count known to the compiler for the usual 1, 3 and 4.
template <typename T, int32_t kComponents>
void splitRow(const T* source, T* const* targets, uint32_t cols, bool invert, T maximum) {
    // In locals, which the stores of samples cannot change.
    T* bands[kComponents];
    for (int32_t c = 0; c < kComponents; ++c) {
        bands[c] = targets[c];
    }
    if (invert) {
        for (uint32_t x = 0; x < cols; ++x) {
            for (int32_t c = 0; c < kComponents; ++c) {
                bands[c][x] = static_cast<T>(maximum - source[std::size_t{x} * kComponents + c]);
            }
        }
        return;
    }
    for (uint32_t x = 0; x < cols; ++x) {
        for (int32_t c = 0; c < kComponents; ++c) {
            bands[c][x] = source[std::size_t{x} * kComponents + c];
        }
    }
}

template <typename T>
void copyComponentRows(const uint8_t* interleaved, std::size_t rowBytes, uint32_t rows,
                       int32_t components, uint32_t firstCol, uint32_t cols, bool invert, T maximum,
                       ZVISceneBuffer& buffer, uint32_t bufferRow) {
    using Split = void (*)(const T*, T* const*, uint32_t, bool, T);
    const Split split = components == 1   ? splitRow<T, 1>
                        : components == 3 ? splitRow<T, 3>
                                          : splitRow<T, 4>;
    // The header read refuses any other count (no colour space).
    std::array<T*, 4> targets{};
    // A block's rows lie a whole decoded row apart, in a band decoded long
    // before when blocks go down the columns or shuffled: each row's part
    // is asked of memory some rows ahead, so that the waits overlap.
    constexpr uint32_t kAhead = 8;
    const std::size_t offset = std::size_t{firstCol} * components * sizeof(T);
    const std::size_t span = std::size_t{cols} * components * sizeof(T);
    const auto prefetchRow = [&](uint32_t r) {
        const uint8_t* row = interleaved + r * rowBytes + offset;
        for (std::size_t at = 0; at < span; at += 64) {
            __builtin_prefetch(row + at);
        }
    };
    for (uint32_t r = 0; r < std::min(kAhead, rows); ++r) {
        prefetchRow(r);
    }
    for (uint32_t r = 0; r < rows; ++r) {
        if (r + kAhead < rows) {
            prefetchRow(r + kAhead);
        }
        for (int32_t c = 0; c < components; ++c) {
            targets[static_cast<std::size_t>(c)] =
                static_cast<T*>(buffer.getBandData(static_cast<uint16_t>(c))) +
                std::size_t{bufferRow + r} * buffer.getRowStride();
        }
        split(reinterpret_cast<const T*>(interleaved + r * rowBytes + offset), targets.data(), cols,
              invert, maximum);
    }
}

} // namespace

void JpegImageReader::copyRows(const uint8_t* rows, uint32_t count, ZVISceneBuffer& buffer,
                               uint32_t bufferRow, uint32_t firstCol, uint32_t cols) const {
    const ZVJpegHeader& header = decoder_->header();
    // Adobe's CMYK is stored inverted.
    const bool invert = header.components == 4 && header.adobeMarker;
    if (header.bitsPerSample <= 8) {
        copyComponentRows<uint8_t>(rows, bands_.rowBytes(), count, header.components, firstCol,
                                   cols, invert, 255, buffer, bufferRow);
    } else {
        copyComponentRows<uint16_t>(rows, bands_.rowBytes(), count, header.components, firstCol,
                                    cols, invert, 4095, buffer, bufferRow);
    }
}

} // namespace Zenvarlabs
