#include "j2k/JPCReader.h"

#include "core/ZVIImageStage.h"
#include "core/ZVIMetadataAccessor.h"
#include "core/ZVIPixel.h"
#include "core/ZVIScene.h"
#include "core/ZVISceneBuffer.h"
#include "filters/ZVIImageFilterStatus.h"
#include "j2k/J2KStatus.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVMath.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace Zenvarlabs {

namespace {

// ceil(value / 2^level) for the non-negative grid coordinates.
uint32_t reduceUp(uint32_t value, uint32_t level) {
    return static_cast<uint32_t>((uint64_t(value) + (uint64_t(1) << level) - 1) >> level);
}

template <typename T>
void copyRows(const J2KDecodedComponent& c, uint32_t col, uint32_t row, uint32_t cols,
              uint32_t rows, uint8_t* out, uint32_t strideSamples) {
    auto* target = reinterpret_cast<T*>(out);
    for (uint32_t r = 0; r < rows; ++r) {
        const int32_t* in = c.samples.data() + std::size_t(row + r) * c.width + col;
        T* line = target + std::size_t(r) * strideSamples;
        for (uint32_t i = 0; i < cols; ++i) {
            line[i] = static_cast<T>(in[i]);
        }
    }
}

} // namespace

JPCReader::JPCReader() : ZVIGeoImageReader(false) {}

JPCReader::~JPCReader() = default;

JPCReader* JPCReader::create() {
    return new (std::nothrow) JPCReader();
}

const char* JPCReader::getInputName() const {
    return path_.c_str();
}

ZVStatus JPCReader::initialize(const ZVFileSpec& spec, bool useWorldFile) {
    if (isReading()) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    if (spec.isEmpty() || !spec.exists()) {
        return zvReportStatus(ZVI_STS_J2K_FileNotFound);
    }
    try {
        path_ = spec.getPath();
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    stream_.reset(zvOpenFileStream(spec, "rb"));
    if (!stream_) {
        return zvReportStatus(ZVI_STS_J2K_ReadError);
    }
    J2KFormatKind kind = ZV_J2K_FORMAT_NONE;
    if (ZVStatus status = zvDetectJpeg2000Format(stream_.get(), &kind); status != ZVI_STS_Success) {
        return status;
    }
    uint64_t offset = 0;
    uint64_t length = 0;
    if (kind == ZV_J2K_FORMAT_FAMILY) {
        isFamily_ = true;
        if (ZVStatus status = zvParseJ2KBoxes(stream_.get(), &structure_);
            status != ZVI_STS_Success) {
            return status;
        }
        offset = structure_.codestreams[0].offset;
        length = structure_.codestreams[0].length;
    } else if (kind == ZV_J2K_FORMAT_CODESTREAM) {
        const int64_t size = zvStreamGetSize(stream_.get());
        if (size < 0) {
            return zvReportStatus(ZVI_STS_J2K_ReadError);
        }
        length = static_cast<uint64_t>(size);
    } else {
        return zvReportStatus(ZVI_STS_J2K_NotJpeg2000);
    }
    if (ZVStatus status = codestream_.open(stream_.get(), offset, length);
        status != ZVI_STS_Success) {
        return status;
    }
    // The file stays closed between reads.
    (void)stream_->close();
    if (ZVStatus status = init(useWorldFile); status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = setUpImage(); status != ZVI_STS_Success) {
        return status;
    }
    ZVIMetadataWriteAccessor metadata(ZVIOverrideMetadataData::getMetadata());
    if (ZVStatus status = metadata.setInputName(path_.c_str()); status != ZVI_STS_Success) {
        return status;
    }
    bool found = false;
    return readWorldFile(spec, &found, true);
}

ZVStatus JPCReader::setUpImage() {
    const J2KCodestreamInfo& info = codestream_.info();
    if (info.components.size() > 65535) {
        return zvReportStatus(ZVI_STS_J2K_UnsupportedColorSpace);
    }
    const J2KComponentInfo& first = info.components[0];
    for (const J2KComponentInfo& c : info.components) {
        if (c.precision != first.precision || c.isSigned != first.isSigned || c.dx != 1 ||
            c.dy != 1 || c.x0 != first.x0 || c.y0 != first.y0 || c.width != first.width ||
            c.height != first.height) {
            return zvReportStatus(ZVI_STS_J2K_IrregularBands);
        }
    }
    ZVIDataType type = ZVI_DATATYPE_NONE;
    if (first.precision == 0 || first.precision > 16) {
        return zvReportStatus(ZVI_STS_J2K_UnsupportedDataType);
    }
    if (first.precision <= 8) {
        type = first.isSigned ? ZVI_DATATYPE_SINT8 : ZVI_DATATYPE_UINT8;
    } else {
        type = first.isSigned ? ZVI_DATATYPE_SINT16 : ZVI_DATATYPE_UINT16;
    }
    const auto bands = static_cast<uint16_t>(info.components.size());
    const ZVIColorSpace space = bands == 1   ? ZVI_COLORSPACE_GRAY
                                : bands == 3 ? ZVI_COLORSPACE_RGB
                                             : ZVI_COLORSPACE_MULTISPECTRAL;
    ZVIPixel props(space, bands, type);
    for (uint16_t band = 0; band < bands; ++band) {
        props.getSample(band).setPrecision(first.precision);
    }
    if (ZVStatus status = setPixelProps(props); status != ZVI_STS_Success) {
        return status;
    }
    setDimensions(info.x1 - info.x0, info.y1 - info.y0);
    numLayers_ = info.numLayers;
    // The smallest scale keeps at least 16 pixels each way.
    uint32_t level = info.numLevels;
    while (level > 1 && (reduceUp(info.x1, level) - reduceUp(info.x0, level) < 16 ||
                         reduceUp(info.y1, level) - reduceUp(info.y0, level) < 16)) {
        --level;
    }
    if (ZVStatus status = setMagnification(zvLevelToMagnification(int32_t(level)), 1.0);
        status != ZVI_STS_Success) {
        return status;
    }
    return setGeneratedGeoCoord(*this);
}

ZVStatus JPCReader::setNumLayers(uint32_t layers) {
    if (layers == 0 || layers > codestream_.info().numLayers) {
        return zvReportStatus(ZVI_STS_J2K_BadLayers);
    }
    numLayers_ = layers;
    return ZVI_STS_Success;
}

ZVStatus JPCReader::levelOf(double magnification, uint32_t* level) const {
    if (magnification < getMinMagnification() || magnification > getMaxMagnification()) {
        return zvReportStatus(ZVI_STS_Stage_MagnificationOutOfRange);
    }
    int32_t l = 0;
    if (zvMagnificationToLevel(magnification, &l) != ZVI_STS_Success || l < 0 ||
        zvLevelToMagnification(l) != magnification) {
        return zvReportStatus(ZVI_STS_Stage_MagnificationOutOfRange);
    }
    *level = static_cast<uint32_t>(l);
    return ZVI_STS_Success;
}

ZVStatus JPCReader::getDimensionsAtMagnification(double magnification, int32_t* width,
                                                 int32_t* height) const {
    if (width == nullptr || height == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    uint32_t level = 0;
    if (ZVStatus status = levelOf(magnification, &level); status != ZVI_STS_Success) {
        return status;
    }
    const J2KCodestreamInfo& info = codestream_.info();
    *width = static_cast<int32_t>(reduceUp(info.x1, level) - reduceUp(info.x0, level));
    *height = static_cast<int32_t>(reduceUp(info.y1, level) - reduceUp(info.y0, level));
    return ZVI_STS_Success;
}

ZVStatus JPCReader::beginDecode(const ZVIPixel&, const ZVIScene& scene) {
    if (!persistent_ && decodesBegun_ > 0) {
        return zvReportStatus(ZVI_STS_J2K_SecondDecode);
    }
    ++decodesBegun_;
    if (ZVStatus status = levelOf(scene.getMagnification(), &level_); status != ZVI_STS_Success) {
        return status;
    }
    int32_t width = 0;
    int32_t height = 0;
    if (ZVStatus status = getDimensionsAtMagnification(scene.getMagnification(), &width, &height);
        status != ZVI_STS_Success) {
        return status;
    }
    const int64_t col0 = std::max<int64_t>(0, scene.getUpperLeftCol());
    const int64_t col1 = std::min<int64_t>(width, int64_t(scene.getUpperLeftCol()) +
                                                      std::max(scene.getNumCols(), 0));
    const int64_t row1 = std::min<int64_t>(height, int64_t(scene.getUpperLeftRow()) +
                                                       std::max(scene.getNumRows(), 0));
    if (col1 <= col0 || row1 <= std::max<int64_t>(0, scene.getUpperLeftRow())) {
        return zvReportStatus(ZVI_STS_J2K_InvalidRegion);
    }
    sceneCol0_ = static_cast<uint32_t>(col0);
    sceneCols_ = static_cast<uint32_t>(col1 - col0);
    windowRow0_ = 0;
    windowRows_ = 0;
    window_.clear();
    return ZVI_STS_Success;
}

ZVStatus JPCReader::fillWindow(uint32_t row0, uint32_t rows) {
    const J2KCodestreamInfo& info = codestream_.info();
    const uint32_t level = level_;
    const uint32_t rx0 = reduceUp(info.x0, level);
    const uint32_t ry0 = reduceUp(info.y0, level);
    const uint32_t ry1 = reduceUp(info.y1, level);
    const uint32_t height = ry1 - ry0;
    // Rows of the window at this level: the request, extended to the end of
    // its last tile row when tiled, else to kJPCWindowRows.
    uint32_t end = std::min(height, row0 + std::max(rows, kJPCWindowRows));
    if (info.tilesDown > 1) {
        const uint64_t lastFull = (uint64_t(ry0) + row0 + rows) << level; // full-res row after
        const uint64_t k = (lastFull - info.tileY0 + info.tileHeight - 1) / info.tileHeight;
        const uint64_t tileEnd = std::min<uint64_t>(info.y1, info.tileY0 + k * info.tileHeight);
        const uint32_t tileEndReduced = reduceUp(static_cast<uint32_t>(tileEnd), level) - ry0;
        end = std::clamp(tileEndReduced, std::min(height, row0 + rows), height);
    }
    J2KRestrictions restrictions;
    restrictions.discardLevels = level;
    restrictions.maxLayers = numLayers_;
    auto full = [level](uint64_t reduced) { return reduced << level; };
    restrictions.x0 = static_cast<uint32_t>(std::max<uint64_t>(info.x0, full(rx0 + sceneCol0_)));
    restrictions.x1 =
        static_cast<uint32_t>(std::min<uint64_t>(info.x1, full(rx0 + sceneCol0_ + sceneCols_)));
    restrictions.y0 = static_cast<uint32_t>(std::max<uint64_t>(info.y0, full(ry0 + row0)));
    restrictions.y1 = static_cast<uint32_t>(std::min<uint64_t>(info.y1, full(ry0 + end)));
    window_.clear();
    windowRows_ = 0;
    if (ZVStatus status = codestream_.decode(restrictions, &window_); status != ZVI_STS_Success) {
        return status;
    }
    ++windowsDecoded_;
    for (const J2KDecodedComponent& c : window_) {
        // OpenJPEG leaves the area's origin on the full-resolution grid.
        if (reduceUp(c.x0, level) != rx0 + sceneCol0_ || reduceUp(c.y0, level) != ry0 + row0 ||
            c.width != sceneCols_ || c.height != end - row0) {
            window_.clear();
            return zvReportStatus(ZVI_STS_J2K_InternalError);
        }
    }
    windowRow0_ = row0;
    windowRows_ = end - row0;
    return ZVI_STS_Success;
}

ZVStatus JPCReader::decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) {
    if (!stream_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    const int32_t col0 = stripScene.getUpperLeftCol();
    const int32_t row0 = stripScene.getUpperLeftRow();
    const int32_t cols = std::min<int32_t>(stripScene.getNumCols(), int32_t(buffer.getNumCols()));
    const int32_t rows = std::min<int32_t>(stripScene.getNumRows(), int32_t(buffer.getNumRows()));
    if (cols <= 0 || rows <= 0) {
        return ZVI_STS_Success;
    }
    if (col0 < int64_t(sceneCol0_) || row0 < 0 ||
        int64_t(col0) + cols > int64_t(sceneCol0_) + sceneCols_) {
        return zvReportStatus(ZVI_STS_J2K_InvalidRegion);
    }
    int32_t width = 0;
    int32_t height = 0;
    if (ZVStatus status =
            getDimensionsAtMagnification(stripScene.getMagnification(), &width, &height);
        status != ZVI_STS_Success) {
        return status;
    }
    if (int64_t(row0) + rows > height) {
        return zvReportStatus(ZVI_STS_J2K_InvalidRegion);
    }
    const auto r0 = static_cast<uint32_t>(row0);
    const auto n = static_cast<uint32_t>(rows);
    if (windowRows_ == 0 || r0 < windowRow0_ || r0 + n > windowRow0_ + windowRows_) {
        if (ZVStatus status = fillWindow(r0, n); status != ZVI_STS_Success) {
            return status;
        }
    }
    const uint32_t c = static_cast<uint32_t>(col0) - sceneCol0_;
    const uint32_t r = r0 - windowRow0_;
    for (uint16_t j = 0; j < buffer.getNumBands(); ++j) {
        const uint16_t k = buffer.getBandIndex(j);
        if (k >= window_.size()) {
            return zvReportStatus(ZVI_STS_BadParameter);
        }
        auto* out = static_cast<uint8_t*>(buffer.getBandData(j));
        const uint32_t stride = buffer.getRowStride();
        switch (buffer.getPixelProps().getSample(j).getDataType()) {
        case ZVI_DATATYPE_UINT8:
            copyRows<uint8_t>(window_[k], c, r, uint32_t(cols), n, out, stride);
            break;
        case ZVI_DATATYPE_SINT8:
            copyRows<int8_t>(window_[k], c, r, uint32_t(cols), n, out, stride);
            break;
        case ZVI_DATATYPE_UINT16:
            copyRows<uint16_t>(window_[k], c, r, uint32_t(cols), n, out, stride);
            break;
        case ZVI_DATATYPE_SINT16:
            copyRows<int16_t>(window_[k], c, r, uint32_t(cols), n, out, stride);
            break;
        default:
            return zvReportStatus(ZVI_STS_ImageFilters_UnsupportedDataType);
        }
    }
    return ZVI_STS_Success;
}

ZVStatus JPCReader::endDecode() {
    window_.clear();
    window_.shrink_to_fit();
    windowRows_ = 0;
    return ZVI_STS_Success;
}

// --- Set-up by a reader manager ---

ZVStatus JPCReader::initializeFromStream(std::unique_ptr<ZVIOStreamInf> stream, const char* name,
                                         uint32_t index, bool persistent, double rate,
                                         const ZVIMetadataDatabase* metadata,
                                         ZVIReferenceCountedObject* owner) {
    if (isReading()) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    if (!stream) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    owner_ = ZVIRef<ZVIReferenceCountedObject>::retainedFrom(owner);
    codestreamIndex_ = index;
    persistent_ = persistent;
    try {
        path_ = name != nullptr ? name : "";
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    stream_ = std::move(stream);
    if (!stream_->isOpen()) {
        if (ZVStatus status = stream_->open(); status != ZVI_STS_Success) {
            return zvReportStatus(ZVI_STS_J2K_ReadError);
        }
    }
    if (ZVStatus status = stream_->seek(0, ZVIO_SEEK_START); status != ZVI_STS_Success) {
        return zvReportStatus(ZVI_STS_J2K_ReadError);
    }
    J2KFormatKind kind = ZV_J2K_FORMAT_NONE;
    if (ZVStatus status = zvDetectJpeg2000Format(stream_.get(), &kind); status != ZVI_STS_Success) {
        return status;
    }
    uint64_t offset = 0;
    uint64_t length = 0;
    if (kind == ZV_J2K_FORMAT_FAMILY) {
        isFamily_ = true;
        if (ZVStatus status = zvParseJ2KBoxes(stream_.get(), &structure_);
            status != ZVI_STS_Success) {
            return status;
        }
        if (index >= structure_.codestreams.size()) {
            return zvReportStatus(ZVI_STS_J2K_BadCodestreamIndex);
        }
        offset = structure_.codestreams[index].offset;
        length = structure_.codestreams[index].length;
    } else if (kind == ZV_J2K_FORMAT_CODESTREAM) {
        if (index != 0) {
            return zvReportStatus(ZVI_STS_J2K_BadCodestreamIndex);
        }
        const int64_t size = zvStreamGetSize(stream_.get());
        if (size < 0) {
            return zvReportStatus(ZVI_STS_J2K_ReadError);
        }
        length = static_cast<uint64_t>(size);
    } else {
        return zvReportStatus(ZVI_STS_J2K_NotJpeg2000);
    }
    if (ZVStatus status = codestream_.open(stream_.get(), offset, length);
        status != ZVI_STS_Success) {
        return status;
    }
    if (rate > 0.0) {
        // A byte budget of rate / 8 bytes per image pixel: the decoder sees
        // the codestream cut there.
        const J2KCodestreamInfo& info = codestream_.info();
        const double pixels = double(info.x1 - info.x0) * double(info.y1 - info.y0);
        const double budget = std::floor(rate * 0.125 * pixels);
        if (budget < double(length)) {
            codestream_.setTruncationAllowed(true);
            if (ZVStatus status = codestream_.open(stream_.get(), offset, uint64_t(budget));
                status != ZVI_STS_Success) {
                return status;
            }
        }
    }
    (void)stream_->close();
    if (ZVStatus status = init(false); status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = setUpImage(); status != ZVI_STS_Success) {
        return status;
    }
    if (metadata != nullptr) {
        if (ZVStatus status = setMetadata(metadata); status != ZVI_STS_Success) {
            return status;
        }
        ZVIPixel props(getPixelProps());
        if (ZVStatus status = initFromMetadata(*metadata, props, false, true);
            status != ZVI_STS_Success) {
            return status;
        }
    }
    ZVIMetadataWriteAccessor accessor(ZVIOverrideMetadataData::getMetadata());
    return accessor.setInputName(path_.c_str());
}

} // namespace Zenvarlabs
