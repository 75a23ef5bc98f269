/*
 * Opens a NITF file or a caller's stream, builds its header and segment tables, and makes readers
 * and stages for its image segments. Opening by file name creates an owned stream and continues in
 * initializeFromStream, which fills the prefix, size, header and tables that the lookups later
 * use. createImageReader finds a segment, opens a window on its data and picks the decoder by
 * image format. createImageStage builds on that reader and reorders its bands where needed. Until
 * something has been opened the tables are empty, so lookups answer null and a reader is refused.
 */
#include "nitf/NITFReaderManager.h"

#include "core/ZVIImageStage.h"
#include "core/ZVIRef.h"
#include "filters/bandselect/ZVIBandSelectFilter.h"
#include "nitf/NitfImageReader.h"
#include "nitf/NitfJp2Reader.h"
#include "nitf/NitfSegmentReaders.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"
#include "support/ZVStatusGuard.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace Zenvarlabs {

using namespace Nitf;

NITFReaderManager* NITFReaderManager::create() {
    return new (std::nothrow) NITFReaderManager();
}

NITFReaderManager::NITFReaderManager() = default;

NITFReaderManager::~NITFReaderManager() {
    // Segments read through the stream: they go first.
    for (auto& table : tables_.segments) {
        table.clear();
    }
    // The header was built on the stream as well, so it is dropped while the owned stream still
    // exists.
    fileHeader_.reset();
    // A stream passed in by the caller is not closed here, because ownedStream_ is empty in that
    // case.
    if (ownedStream_ && ownedStream_->isOpen()) {
        // Opened for reading only: closing it cannot lose anything.
        (void)ownedStream_->close();
    }
}

ZVStatus NITFReaderManager::initialize(const ZVFileSpec& file, ZVISideFileUse sideFiles) {
    ZVStatus status = zvStatusGuard([&]() -> ZVStatus {
        fileSpec_ = file;
        ownedStream_.reset(zvOpenFileStream(file, "rb"));
        // The stream pointer is not tested here: initializeFromStream turns a null into
        // ZVI_STS_NITF_OpenFailed.
        return initializeFromStream(ownedStream_.get());
    });
    // initializeFromStream resets this flag to false, so the caller's choice must be stored after
    // it has run.
    useWorldFile_ = sideFiles.worldFile;
    return status;
}

ZVStatus NITFReaderManager::initializeFromStream(ZVIOStreamInf* stream) {
    stream_ = stream;
    useWorldFile_ = false;
    if (stream == nullptr) {
        return zvReportStatus(ZVI_STS_NITF_OpenFailed);
    }
    return zvStatusGuard([&]() -> ZVStatus {
        // The array holds 26 bytes and at most 25 are read, so this zeroing also leaves a
        // terminator behind the prefix.
        std::memset(headerPrefix_, 0, sizeof headerPrefix_);
        if (!stream->isOpen()) {
            if (ZVStatus status = stream->open(); status != ZVI_STS_Success) {
                return status;
            }
        }
        // The first 25 bytes (the fixed fields up to OSTAID) are kept for the
        // information report; a file shorter than that is cut short.
        fileSize_ = zvStreamGetSize(stream);
        if (fileSize_ < 0) {
            return zvReportStatus(ZVI_STS_NITF_ReadFailed);
        }
        // Past this test the size is at least 25, so the unsigned cast for the header below cannot
        // wrap a negative value.
        if (fileSize_ < 25) {
            return zvNitfReportTruncatedFile("the file is truncated: it ends inside its header");
        }
        if (stream->read(headerPrefix_, 25) != 25) {
            // A short read may have stored some bytes; clearing them leaves the prefix either
            // complete or empty.
            std::memset(headerPrefix_, 0, sizeof headerPrefix_);
            return zvReportStreamFailure(*stream, ZVI_STS_NITF_ReadFailed);
        }
        // Undoes the prefix read, so the header is handed a stream standing at byte 0.
        if (ZVStatus status = stream->seek(0, ZVIO_SEEK_START); status != ZVI_STS_Success) {
            return status;
        }
        fileHeader_ = std::make_unique<FileHeader>(this, stream, static_cast<uint64_t>(fileSize_));
        if (ZVStatus status = fileHeader_->read(); status != ZVI_STS_Success) {
            return status;
        }
        if (ZVStatus status = fileHeader_->createSegments(&tables_); status != ZVI_STS_Success) {
            return status;
        }
        // The image count comes from the table just built, so stage indexes 0 to count - 1 match
        // segment numbers 1 to count.
        setNumImages(static_cast<uint32_t>(getNumImageSegments()));
        return ZVI_STS_Success;
    });
}

int32_t NITFReaderManager::getVersion() const {
    return fileHeader_ ? fileHeader_->getVersionCode() : 0;
}

Segment* NITFReaderManager::segment(SegmentKind kind, int32_t number) const {
    const auto& table = tables_.segments[kind];
    // Testing for less than 1 first keeps a negative number from becoming a huge unsigned one.
    // With three entries, number 3 yields table[2], while 0 and 4 yield null.
    if (number < 1 || static_cast<std::size_t>(number) > table.size()) {
        return nullptr;
    }
    return table[static_cast<std::size_t>(number - 1)].get();
}

ImageSegment* NITFReaderManager::getImageSegment(int32_t number) const {
    // The downcast is unchecked and relies on each table holding only segments of its own kind;
    // the five getters below do the same. A null passes through unchanged.
    return static_cast<ImageSegment*>(segment(kImageKind, number));
}

GraphicSegment* NITFReaderManager::getGraphicSegment(int32_t number) const {
    return static_cast<GraphicSegment*>(segment(kGraphicKind, number));
}

LabelSegment* NITFReaderManager::getLabelSegment(int32_t number) const {
    return static_cast<LabelSegment*>(segment(kLabelKind, number));
}

TextSegment* NITFReaderManager::getTextSegment(int32_t number) const {
    return static_cast<TextSegment*>(segment(kTextKind, number));
}

DataSegment* NITFReaderManager::getDataSegment(int32_t number) const {
    return static_cast<DataSegment*>(segment(kDataKind, number));
}

ReservedSegment* NITFReaderManager::getReservedSegment(int32_t number) const {
    return static_cast<ReservedSegment*>(segment(kReservedKind, number));
}

const char* NITFReaderManager::getImageId(int32_t number) const {
    const ImageSegment* image = getImageSegment(number);
    return image != nullptr ? image->getImageId() : nullptr;
}

const FileIdentFields* NITFReaderManager::getFileIdentFields() const {
    return fileHeader_ ? &fileHeader_->getFileIdentFields() : nullptr;
}

const SecurityFields* NITFReaderManager::getFileSecurityFields() const {
    return fileHeader_ ? &fileHeader_->getSecurityFields() : nullptr;
}

ZVStatus NITFReaderManager::createImageReader(ImageReader** reader, int32_t number) {
    if (reader == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    *reader = nullptr;
    ImageSegment* image = getImageSegment(number);
    if (image == nullptr) {
        return zvReportStatus(ZVI_STS_NITF_BadImageSegmentNumber);
    }
    // The refusal concerns this segment alone: other segments of the same file can still get
    // readers.
    if (image->getStatus() != ZVI_STS_Success) {
        return zvReportStatus(image->getStatus());
    }
    // An owned stream is closed again at the end of a successful set-up, so the next call usually
    // finds it closed and reopens it.
    if (!stream_->isOpen()) {
        if (ZVStatus status = stream_->open(); status != ZVI_STS_Success) {
            return status;
        }
    }
    // A blocked JPEG segment finds its blocks now, once.
    if (ZVStatus status = image->ensureBlockOffsets(); status != ZVI_STS_Success) {
        return status;
    }
    std::unique_ptr<ZVIOStreamInf> window;
    if (ZVStatus status = image->openImageData(&window); status != ZVI_STS_Success) {
        return status;
    }
    // Closing waits until the block offsets and the data window have been set up through the
    // stream. A caller's stream stays open.
    if (ownedStream_) {
        if (ZVStatus status = stream_->close(); status != ZVI_STS_Success) {
            return status;
        }
    }
    // The segment decoders, by compression. (Bilevel, VQ and the other JPEG
    // forms never get here: their stored status answers first.)
    switch (image->getImageFormat()) {
    case kFormatRaw:
    case kFormatJpeg:
        return zvNitfCreateSegmentReader(std::move(window), this, image, useWorldFile_, reader);
    case kFormatJpeg2000:
        return zvCreateNitfJp2Reader(std::move(window), this, image, useWorldFile_, reader);
    default:
        return zvReportStatus(ZVI_STS_NITF_FormatUnsupported);
    }
}

ZVStatus NITFReaderManager::createImageStage(uint32_t index, ZVIImageStage** stage) {
    if (stage == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    *stage = nullptr;
    ImageReader* made = nullptr;
    // Index 0 becomes segment 1. An index of INT32_MAX or more would overflow on adding 1, so it
    // becomes 0, a number no segment has, and createImageReader reports it.
    const int32_t number =
        index >= static_cast<uint32_t>(INT32_MAX) ? 0 : static_cast<int32_t>(index) + 1;
    if (ZVStatus status = createImageReader(&made, number); status != ZVI_STS_Success) {
        return status;
    }
    // Holds the new reader so that the error returns below let go of it; detach hands it to the
    // caller on success.
    ZVIRef<ZVIImageStage> reader(made);
    return zvStatusGuard([&]() -> ZVStatus {
        const ZVIPixel& props = made->getPixelProps();
        const uint16_t n = props.getNumBands();
        // Yields the lowest band of that colour, or -1. Further bands of the same colour are
        // treated as ordinary remaining bands.
        auto firstOf = [&](ZVISampleColor color) -> int32_t {
            for (uint16_t band = 0; band < n; ++band) {
                if (props.getSample(band).getColor() == color) {
                    return band;
                }
            }
            return -1;
        };
        const int32_t red = firstOf(ZVI_SAMPLECOLOR_RED);
        const int32_t green = firstOf(ZVI_SAMPLECOLOR_GREEN);
        const int32_t blue = firstOf(ZVI_SAMPLECOLOR_BLUE);
        const int32_t gray = firstOf(ZVI_SAMPLECOLOR_GRAY);
        const int32_t alpha = firstOf(ZVI_SAMPLECOLOR_ALPHA);
        const int32_t premultiplied = firstOf(ZVI_SAMPLECOLOR_PREMULTIPLIED_ALPHA);
        const int32_t alphaBand = premultiplied >= 0 ? premultiplied : alpha;
        std::vector<uint16_t> map(n, 0);
        std::vector<int32_t> leading;
        if (red >= 0 && green >= 0 && blue >= 0) {
            leading = {red, green, blue};
        } else if (gray >= 0) {
            leading = {gray};
        }
        // Without a full RGB set or a gray band there is no order to establish, and with both
        // kinds of alpha no single band belongs last. The reader is then returned as it is.
        if (leading.empty() || (alpha >= 0 && premultiplied >= 0) || leading.size() > n) {
            *stage = reader.detach();
            return ZVI_STS_Success;
        }
        // Builds the order colour, remaining bands, alpha. For bands alpha, red, green, blue,
        // extra, leading is {1, 2, 3}, alpha band 0 goes to map[4], and the extra band 4 fills
        // map[3], giving {1, 2, 3, 4, 0}.
        std::vector<bool> used(n, false);
        for (std::size_t i = 0; i < leading.size(); ++i) {
            map[i] = static_cast<uint16_t>(leading[i]);
            used[static_cast<std::size_t>(leading[i])] = true;
        }
        if (alphaBand >= 0 && !used[static_cast<std::size_t>(alphaBand)]) {
            map[n - 1] = static_cast<uint16_t>(alphaBand);
            used[static_cast<std::size_t>(alphaBand)] = true;
        }
        // The remaining bands exactly fill the gap between the colours and the alpha slot, so
        // map[n - 1] is not overwritten when an alpha band sits there.
        std::size_t next = leading.size();
        for (uint16_t band = 0; band < n; ++band) {
            if (!used[band] && next < n) {
                map[next++] = band;
            }
        }
        bool identity = true;
        for (uint16_t i = 0; i < n; ++i) {
            identity = identity && map[i] == i;
        }
        // Bands already in order, such as red, green, blue, alpha with map {0, 1, 2, 3}, need no
        // filter.
        if (identity) {
            *stage = reader.detach();
            return ZVI_STS_Success;
        }
        ZVIRef<ZVIBandSelectFilter> filter(ZVIBandSelectFilter::create());
        if (!filter) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        // All n bands and the colour space are kept; only the band order changes.
        if (ZVStatus status =
                filter->initialize(reader.get(), map.data(), n, props.getColorSpace());
            status != ZVI_STS_Success) {
            return status;
        }
        *stage = filter.detach();
        return ZVI_STS_Success;
    });
}

int32_t zvNitfImageNumberFromEnvironment() {
    const char* value = std::getenv("ZV_NITF_IMAGENUM");
    if (value == nullptr) {
        return 1;
    }
    int64_t number = 0;
    // The parser saturates instead of wrapping, so an overlong number still exceeds INT32_MAX and
    // gives 0. Negative values give 0 as well, which createImageReader rejects as a segment
    // number.
    if (!zvNitfParseInt64(value, std::strlen(value), &number) || number < 0 || number > INT32_MAX) {
        return 0;
    }
    return static_cast<int32_t>(number);
}

} // namespace Zenvarlabs
