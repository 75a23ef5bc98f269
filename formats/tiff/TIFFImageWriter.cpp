#include "formats/tiff/TIFFImageWriter.h"

#include "core/ZVIImageStage.h"
#include "core/ZVIInterleavedStrip.h"
#include "core/ZVIPixel.h"
#include "core/ZVISceneBuffer.h"
#include "formats/tiff/ZVTIFFExifMerge.h"
#include "formats/tiff/ZVTIFFGeoDirectory.h"
#include "formats/tiff/ZVTIFFTagWriter.h"
#include "metadata/ZVIIFD.h"
#include "support/ZVFileSpec.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatusData.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace Zenvarlabs {

namespace {

bool isWritableColorSpace(ZVIColorSpace colorSpace) {
    return colorSpace == ZVI_COLORSPACE_GRAY || colorSpace == ZVI_COLORSPACE_RGB ||
           colorSpace == ZVI_COLORSPACE_CMYK || colorSpace == ZVI_COLORSPACE_MULTISPECTRAL;
}

// Closes and deletes a metadata stream on every path.
struct StreamCloser {
    // Metadata streams are only read here: closing one loses nothing.
    void operator()(ZVIOStreamInf* stream) const { (void)zvStreamCloseAndDelete(&stream); }
};

} // namespace

TIFFImageWriter::TIFFImageWriter(bool writeGeoTIFF)
    : ZVIGeoFileImageWriter(true), writeGeoTIFF_(writeGeoTIFF) {}

TIFFImageWriter::~TIFFImageWriter() = default;

GeoTIFFImageWriter::~GeoTIFFImageWriter() = default;

ZVStatus TIFFImageWriter::initialize(ZVIImageStage* source) {
    if (ZVStatus status = init(source); status != ZVI_STS_Success) {
        return status;
    }
    const ZVIPixel& props = source->getPixelProps();
    const ZVIDataType type = props.getDataType();
    // The strip export serves 1-, 2- and 4-byte samples only: refusing float64
    // here keeps a write from creating a file it cannot fill.
    if (type < ZVI_DATATYPE_UINT8 || type > ZVI_DATATYPE_FLOAT32) {
        return zvReportStatus(ZVI_STS_Writer_UnsupportedDataType);
    }
    if (!isWritableColorSpace(props.getColorSpaceWithoutAlpha())) {
        return zvReportStatus(ZVI_STS_Writer_UnsupportedColorSpace);
    }
    return ZVI_STS_Success;
}

uint64_t TIFFImageWriter::estimateFileSize(uint32_t bytesPerPixel, int32_t cols, int32_t rows) {
    const uint64_t pixels = uint64_t(std::max(cols, 0)) * uint64_t(std::max(rows, 0));
    return uint64_t{bytesPerPixel} * pixels + 1000000;
}

uint64_t TIFFImageWriter::getKnownOutputSize(const ZVIScene& scene) const {
    const ZVIImageStage* source = getImage();
    if (source == nullptr || compression_ != 1) {
        return 0;
    }
    const uint64_t pixels =
        uint64_t(std::max(scene.getNumCols(), 0)) * uint64_t(std::max(scene.getNumRows(), 0));
    return uint64_t{source->getPixelProps().getNumBytes()} * pixels;
}

ZVStatus TIFFImageWriter::chooseOpenMode(const ZVIScene& scene, char* mode) const {
    const ZVIImageStage* source = getImage();
    const uint64_t estimate = estimateFileSize(source->getPixelProps().getNumBytes(),
                                               scene.getNumCols(), scene.getNumRows());
    bool bigTiff = forceBigTIFF_;
    if (estimate > kClassicTiffLimit) {
        // A forced BigTIFF holds any size; otherwise only the permission
        // switches to it.
        if (!allowBigTIFF_ && !forceBigTIFF_) {
            return zvReportStatus(ZVI_STS_TIFFW_TooLarge);
        }
        bigTiff = true;
    }
    std::strcpy(mode, bigTiff ? "w8" : "w4");
    if (byteOrder_ == ZVI_BYTEORDER_BIG_ENDIAN) {
        std::strcat(mode, "b");
    } else if (byteOrder_ == ZVI_BYTEORDER_LITTLE_ENDIAN) {
        std::strcat(mode, "l");
    }
    return ZVI_STS_Success;
}

ZVStatus TIFFImageWriter::openHandle(const char* mode) {
    ZVIOStreamInf* stream = getOutputStream();
    if (stream != nullptr &&
        handle_.open(stream, stream->getID(), mode, ZVTIFF_STREAM_READ_WRITE)) {
        return ZVI_STS_Success;
    }
    zvStatusDataReset(ZVI_STS_TIFFW_CannotWrite);
    if (const ZVFileSpec* spec = getOutputFileSpec(); spec != nullptr) {
        zvStatusDataAddFileSpec(*spec);
    } else {
        zvStatusDataAddString("stream");
    }
    zvStatusDataEnd();
    return ZVI_STS_TIFFW_CannotWrite;
}

ZVStatus TIFFImageWriter::beginWrite(const ZVIScene& scene) {
    if (getImage() == nullptr) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    char mode[8] = {};
    if (ZVStatus status = chooseOpenMode(scene, mode); status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = ZVIGeoFileImageWriter::beginWrite(scene); status != ZVI_STS_Success) {
        return status;
    }
    ZVStatus status = openHandle(mode);
    if (status == ZVI_STS_Success) {
        status = writeFields(scene);
    }
    if (status != ZVI_STS_Success) {
        // The strip loop does no clean-up after a failed begin: the handle,
        // the stream and the file this write created go here.
        handle_.close();
        // The begin's failure is returned; the handle's own error and the clean-up add nothing.
        (void)handle_.takeError(nullptr);
        (void)ZVIGeoFileImageWriter::cleanupAfterFailure();
        return status;
    }
    nextRow_ = 0;
    return ZVI_STS_Success;
}

ZVStatus TIFFImageWriter::writeFields(const ZVIScene& scene) {
    const ZVIImageStage& source = *getImage();
    ZVTIFFTagWriter fields(handle_);
    if (ZVStatus status =
            fields.setLayout(source.getPixelProps(), scene, compression_, jpegQuality_);
        status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = fields.setSampleRange(source); status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = fields.setPrintDensity(source.getMetadata()); status != ZVI_STS_Success) {
        return status;
    }
    if (writeGeoTIFF_) {
        if (ZVStatus status = writeGeoTIFFFields(scene); status != ZVI_STS_Success) {
            return status;
        }
    }
    return fields.setMetadataBlobs(source);
}

ZVStatus TIFFImageWriter::writeGeoTIFFFields(const ZVIScene& scene) {
    const ZVIImageStage& source = *getImage();
    ZVTIFFTagWriter fields(handle_);
    ZVIIFD geoDirectory;
    if (ZVStatus status = zvTiffBuildGeoDirectory(source, scene, &geoDirectory, &unheldSystem_);
        status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = fields.setGeoTiffTags(geoDirectory); status != ZVI_STS_Success) {
        return status;
    }
    unheldNoData_.reset();
    if (const ZVIPixel* noData = source.getNoDataPixel(); noData != nullptr) {
        try {
            unheldNoData_ = zvTiffUnheldNoData(*noData);
        } catch (const std::bad_alloc&) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        return fields.setNoData(*noData);
    }
    return ZVI_STS_Success;
}

ZVStatus TIFFImageWriter::writeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) {
    if (!handle_.isOpen()) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    const ZVIPixel& props = getImage()->getPixelProps();
    const uint32_t cols =
        std::min<uint32_t>(buffer.getNumCols(), uint32_t(std::max(stripScene.getNumCols(), 0)));
    const uint32_t rows =
        std::min<uint32_t>(buffer.getNumRows(), uint32_t(std::max(stripScene.getNumRows(), 0)));
    const uint64_t rowBytes = uint64_t{props.getMaxSampleSize()} * props.getNumBands() * cols;
    const uint64_t stripBytes = rowBytes * rows;
    if (stripBytes > std::numeric_limits<std::size_t>::max() || !stripBuffer_.resize(stripBytes)) {
        return zvReportStatus(ZVI_STS_Writer_MemoryAllocation);
    }
    // The strip's own window: a buffer may be larger than the strip it holds.
    const ZVISceneBuffer window(buffer, 0, 0, cols, rows);
    uint8_t* data = stripBuffer_.getData();
    if (ZVStatus status = window.exportInterleaved(&data); status != ZVI_STS_Success) {
        return status;
    }
    return writeScanlines(data, rowBytes, rows);
}

bool TIFFImageWriter::acceptsInterleavedStrips() const {
    // initialize takes only pixels of one data type, whose interleaved rows
    // are the file's scanlines.
    return true;
}

ZVStatus TIFFImageWriter::writeInterleavedStrip(ZVIInterleavedStrip& strip,
                                                const ZVIScene& stripScene) {
    if (!handle_.isOpen()) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    // libtiff takes a whole scanline from the start of every row.
    if (int64_t{strip.getNumCols()} < stripScene.getNumCols()) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    const uint32_t rows =
        std::min<uint32_t>(strip.getNumRows(), uint32_t(std::max(stripScene.getNumRows(), 0)));
    return writeScanlines(strip.getData(), strip.getRowBytes(), rows);
}

ZVStatus TIFFImageWriter::writeScanlines(uint8_t* data, std::size_t rowStep, uint32_t rows) {
    for (uint32_t row = 0; row < rows; ++row) {
        const int written = TIFFWriteScanline(handle_.get(), data, nextRow_, 0);
        if (ZVStatus status = zvTiffTakeLibraryError(handle_); status != ZVI_STS_Success) {
            return status;
        }
        if (written < 0) {
            handle_.close();
            return zvReportStatus(ZVI_STS_TIFFW_WriteFailed);
        }
        ++nextRow_;
        data += rowStep;
    }
    return ZVI_STS_Success;
}

ZVStatus TIFFImageWriter::endWrite() {
    ZVStatus status = ZVI_STS_Success;
    if (handle_.isOpen()) {
        handle_.close();
        // libtiff writes the directory while closing; a failure there is a
        // failure of the file.
        status = zvTiffTakeLibraryError(handle_);
    }
    // A failed write's file is deleted next: merging into it is pointless.
    if (status == ZVI_STS_Success && !isAbortingWrite()) {
        status = mergeExif();
    }
    if (status != ZVI_STS_Success) {
        // The write's own failure is returned; clean-up only removes what it made.
        (void)cleanupAfterFailure();
        return status;
    }
    return ZVIGeoFileImageWriter::endWrite();
}

ZVStatus TIFFImageWriter::mergeExif() {
    ZVIOStreamInf* raw = nullptr;
    if (getImage()->getMetadataStream("exif", &raw) != ZVI_STS_Success || raw == nullptr) {
        // No stream, or one that failed: either way there is no Exif to merge.
        (void)zvStreamCloseAndDelete(&raw);
        zvStatusDataClear();
        return ZVI_STS_Success;
    }
    // The whole block is read before the written file is touched, so a block
    // that cannot be read leaves nothing half merged.
    ZVIIFD exif;
    ZVStatus readStatus = ZVI_STS_Success;
    {
        std::unique_ptr<ZVIOStreamInf, StreamCloser> blob(raw);
        readStatus = exif.readFromStream(blob.get());
    }
    if (readStatus == ZVI_STS_OutOfMemory) {
        return readStatus;
    }
    if (readStatus != ZVI_STS_Success) {
        // A damaged block (no TIFF structure, a directory or value outside
        // it, a pointer of the wrong type, cut short) is left out: the file
        // stays as written, as for a source without Exif.
        zvStatusDataClear();
        return ZVI_STS_Success;
    }
    return zvTiffMergeExif(getOutputStream(), exif);
}

ZVStatus TIFFImageWriter::cleanupAfterFailure() {
    handle_.close();
    // Clean-up after a failure that is reported already: the handle's error adds nothing.
    (void)handle_.takeError(nullptr);
    return ZVIGeoFileImageWriter::cleanupAfterFailure();
}

} // namespace Zenvarlabs
