/*
 * Delivers a source stage's image turned or mirrored according to an EXIF orientation, and
 * rewrites the EXIF stream to match. Every orientation is reduced to an optional transpose
 * followed by optional mirrors in output coordinates. mapToSource runs that backwards to find the
 * source window of a scene, and decodeStrip reads the window and runs it forwards on the pixels,
 * so the two must keep the same order. The free functions at the end put the filter over a stage
 * in a caller's slot, taking the orientation as an argument or from the stage's own EXIF data.
 */
#include "filters/orientation/ZVIApplyOrientationFilter.h"

#include "core/ZVIPixel.h"
#include "core/ZVISceneBuffer.h"
#include "filters/ZVIQuietSourceRead.h"
#include "metadata/ZVIExifData.h"
#include "metadata/ZVIModificationFlags.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace Zenvarlabs {

namespace {

// The transpose comes first and the mirrors act on its result. Orientation 6 transposes and then
// mirrors columns, which is a quarter turn clockwise: the source's bottom-left pixel ends up at
// the top left.
struct Flags {
    bool mirrorColumns, mirrorRows, transpose;
};

// Index: orientation 1-8.
constexpr Flags kFlags[9] = {
    {false, false, false}, {false, false, false}, {true, false, false},
    {true, true, false},   {false, true, false},  {false, false, true},
    {true, false, true},   {true, true, true},    {false, true, true},
};

// Reverses the samples inside each row, which is what the mirrorColumns flag asks for; the
// mirrorRows flag is served by the row swap in decodeStrip. Padding between rowLength and
// rowStride stays in place.
template <typename T>
void mirrorRows(T* block, uint32_t rowLength, uint32_t rowCount, uint32_t rowStride) {
    for (uint32_t r = 0; r < rowCount; ++r) {
        T* row = block + std::size_t{r} * rowStride;
        std::reverse(row, row + rowLength);
    }
}

// Width and height are those of the target. The source must be packed, with width rows of exactly
// height samples, and must not overlap the target. For a target 3 wide and 2 high, row 1, column 2
// comes from source[1 + 2 * 2], the sample at index 5.
template <typename T>
void transposeCopy(T* target, const T* source, uint32_t width, uint32_t height,
                   uint32_t targetStride) {
    for (uint32_t i = 0; i < height; ++i) {
        T* out = target + std::size_t{i} * targetStride;
        for (uint32_t j = 0; j < width; ++j) {
            out[j] = source[i + std::size_t{j} * height];
        }
    }
}

} // namespace

// Samples are only moved, so an unsigned type of the same size serves integer and floating-point
// data alike. rowStride counts samples, not bytes. Any other sample size leaves the block
// unchanged without an error, so callers must check the size first.
void zvMirrorRowsInPlace(void* block, uint32_t sampleBytes, uint32_t rowLength, uint32_t rowCount,
                         uint32_t rowStride) {
    switch (sampleBytes) {
    case 1:
        mirrorRows(static_cast<uint8_t*>(block), rowLength, rowCount, rowStride);
        break;
    case 2:
        mirrorRows(static_cast<uint16_t*>(block), rowLength, rowCount, rowStride);
        break;
    case 4:
        mirrorRows(static_cast<uint32_t*>(block), rowLength, rowCount, rowStride);
        break;
    case 8:
        mirrorRows(static_cast<uint64_t*>(block), rowLength, rowCount, rowStride);
        break;
    default:
        break;
    }
}

// Width, height and targetStride describe the target in samples. An unlisted sample size copies
// nothing and reports nothing, which is why decodeStrip rejects such sizes before it reads.
void zvTransposeCopy(void* target, const void* source, uint32_t sampleBytes, uint32_t width,
                     uint32_t height, uint32_t targetStride) {
    switch (sampleBytes) {
    case 1:
        transposeCopy(static_cast<uint8_t*>(target), static_cast<const uint8_t*>(source), width,
                      height, targetStride);
        break;
    case 2:
        transposeCopy(static_cast<uint16_t*>(target), static_cast<const uint16_t*>(source), width,
                      height, targetStride);
        break;
    case 4:
        transposeCopy(static_cast<uint32_t*>(target), static_cast<const uint32_t*>(source), width,
                      height, targetStride);
        break;
    case 8:
        transposeCopy(static_cast<uint64_t*>(target), static_cast<const uint64_t*>(source), width,
                      height, targetStride);
        break;
    default:
        break;
    }
}

// Returns null when out of memory instead of throwing.
ZVIApplyOrientationFilter* ZVIApplyOrientationFilter::create() {
    return new (std::nothrow) ZVIApplyOrientationFilter();
}

ZVIApplyOrientationFilter::~ZVIApplyOrientationFilter() = default;

ZVStatus ZVIApplyOrientationFilter::initialize(ZVIImageStage* source, uint16_t orientation) {
    if (ZVStatus status = init(source); status != ZVI_STS_Success) {
        return status;
    }
    if (orientation < 1 || orientation > 8) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    // Orientation 1 needs no filter and is refused here; zvApplyOrientation returns success for it
    // without creating one.
    if (orientation == 1) {
        return zvReportStatus(ZVI_STS_Failure);
    }
    if (source == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    mirrorColumns_ = kFlags[orientation].mirrorColumns;
    mirrorRows_ = kFlags[orientation].mirrorRows;
    transpose_ = kFlags[orientation].transpose;
    const uint32_t width = source->getWidth();
    const uint32_t height = source->getHeight();
    // A transpose swaps the sides: a 4000 by 3000 source becomes 3000 by 4000, and the strip
    // height below becomes 4000, the full output height. Shorter strips would each map to a window
    // spanning the whole source height, so every strip would go through all source rows again.
    if (ZVStatus status = transpose_ ? setDimensions(height, width) : setDimensions(width, height);
        status != ZVI_STS_Success) {
        return status;
    }
    // A transposed image reads as one strip.
    return setStripHeight(transpose_ ? width : source->getStripHeight());
}

ZVStatus ZVIApplyOrientationFilter::getDimensionsAtMagnification(double magnification,
                                                                 int32_t* width,
                                                                 int32_t* height) const {
    if (ZVStatus status =
            ZVIImageFilter::getDimensionsAtMagnification(magnification, width, height);
        status != ZVI_STS_Success) {
        return status;
    }
    // mapToSource measures its mirrors against these sizes, so they must be those of the turned
    // image.
    if (transpose_) {
        std::swap(*width, *height);
    }
    return ZVI_STS_Success;
}

// Undoes the mirrors in output coordinates first and swaps the axes last, the reverse of
// decodeStrip. For orientation 6 with a 3000 by 4000 output, the scene at (0, 0) of 100 by 50 gets
// x = 3000 - 100 - 0 = 2900 and, after the swap, becomes the source window at (0, 2900) of 50 by
// 100.
ZVStatus ZVIApplyOrientationFilter::mapToSource(const ZVIScene& scene, ZVIScene* out) const {
    double x = scene.getUpperLeftX();
    double y = scene.getUpperLeftY();
    const double w = scene.getWidth();
    const double h = scene.getHeight();
    const double m = scene.getMagnification();
    // The image size is needed only to mirror; it is taken at the scene's magnification because
    // the scene's coordinates are in pixels at that magnification.
    if (mirrorColumns_ || mirrorRows_) {
        int32_t width = 0;
        int32_t height = 0;
        if (ZVStatus status = getDimensionsAtMagnification(m, &width, &height);
            status != ZVI_STS_Success) {
            return status;
        }
        if (mirrorColumns_) {
            x = width - w - x;
        }
        if (mirrorRows_) {
            y = height - h - y;
        }
    }
    *out = transpose_ ? ZVIScene(y, x, h, w, m) : ZVIScene(x, y, w, h, m);
    return ZVI_STS_Success;
}

// A result of 0 can also mean that there is no source or that the scene could not be mapped.
ZVIModificationFlags ZVIApplyOrientationFilter::getModifications(const ZVIScene& scene) const {
    ZVIScene mapped;
    if (getPreviousStage() == nullptr || mapToSource(scene, &mapped) != ZVI_STS_Success) {
        return 0;
    }
    ZVIModificationFlags flags = getPreviousStage()->getModifications(mapped);
    if (mirrorColumns_ || mirrorRows_ || transpose_) {
        flags |= ZVI_MODIFICATION_REPROJECTED;
    }
    return flags;
}

int64_t ZVIApplyOrientationFilter::getSceneSizeKB(const ZVIScene& scene) const {
    ZVIScene mapped;
    if (getPreviousStage() == nullptr || mapToSource(scene, &mapped) != ZVI_STS_Success) {
        return 0;
    }
    return getPreviousStage()->getSceneSizeKB(mapped);
}

// Undoes this filter's turn and hands the result to the previous stage, so the scene that comes
// out has passed through the whole chain below.
bool ZVIApplyOrientationFilter::mapSceneToSource(const ZVIScene& scene, ZVIScene* out) const {
    ZVIScene mapped;
    if (getPreviousStage() == nullptr || mapToSource(scene, &mapped) != ZVI_STS_Success) {
        return false;
    }
    return getPreviousStage()->mapSceneToSource(mapped, out);
}

ZVStatus ZVIApplyOrientationFilter::getMetadataStream(const char* name,
                                                      ZVIOStreamInf** stream) const {
    if (ZVStatus status = ZVIImageFilter::getMetadataStream(name, stream);
        status != ZVI_STS_Success) {
        return status;
    }
    // Streams other than EXIF pass through unchanged, and success with a null stream is possible,
    // so callers must check the pointer too.
    if (*stream == nullptr || std::strcmp(name, "exif") != 0) {
        return ZVI_STS_Success;
    }
    // Takes ownership of the source's stream. The caller's pointer is cleared along with it, so
    // every failure below leaves null there instead of a stream about to be deleted.
    std::unique_ptr<ZVIOStreamInf> source(*stream);
    *stream = nullptr;
    ZVIExifData exif;
    ZVStatus status = exif.readFromStream(source.get());
    // A read stream: closing it loses nothing; the read's status counts.
    (void)source->close();
    if (status != ZVI_STS_Success) {
        return status;
    }
    // The pixels are delivered upright now.
    if (status = exif.setOrientation(1); status != ZVI_STS_Success) {
        return status;
    }
    // The pixel dimensions recorded in the EXIF data must follow the swapped sides of the
    // delivered image.
    if (transpose_) {
        if (status = exif.swapPixelDimensions(); status != ZVI_STS_Success) {
            return status;
        }
    }
    std::unique_ptr<ZVIODynamicMemStream> out(zvCreateDynamicMemStream());
    if (!out) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (status = exif.writeToStream(out.get(), true); status != ZVI_STS_Success) {
        return status;
    }
    // Writing leaves the position at the end; without the rewind the caller would start reading
    // there.
    if (status = out->seek(0, ZVIO_SEEK_START); status != ZVI_STS_Success) {
        return zvReportStatus(status);
    }
    *stream = out.release();
    return ZVI_STS_Success;
}

// Nothing is prepared or kept between strips, as decodeStrip opens and finishes its own source
// read each time.
ZVStatus ZVIApplyOrientationFilter::beginDecode(const ZVIPixel&, const ZVIScene&) {
    return ZVI_STS_Success;
}

ZVStatus ZVIApplyOrientationFilter::endDecode() {
    return ZVI_STS_Success;
}

// Reads the source window that belongs to this strip, transposes it if needed, then mirrors within
// the strip. Mirroring locally is enough because mapToSource has already picked the window from
// the opposite side. With 100 rows and mirrored rows, output rows 0 to 9 read source rows 90 to
// 99, and the swap puts row 99 on top.
ZVStatus ZVIApplyOrientationFilter::decodeStrip(ZVISceneBuffer& buffer,
                                                const ZVIScene& stripScene) {
    ZVIImageStage* source = getPreviousStage();
    if (source == nullptr) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    // Each strip reads its turned source window whole: the filter's strips
    // report the progress.
    const ZVIQuietSourceRead quiet(source);
    ZVIScene mapped;
    if (ZVStatus status = mapToSource(stripScene, &mapped); status != ZVI_STS_Success) {
        return status;
    }
    const auto cols = static_cast<uint32_t>(stripScene.getNumCols());
    const auto rows = static_cast<uint32_t>(stripScene.getNumRows());
    const ZVIPixel& props = buffer.getPixelProps();
    const uint32_t sampleBytes = props.getMaxSampleSize();
    // Checked before any pixel is read, since the mirror and transpose helpers silently skip other
    // sizes.
    if (sampleBytes != 1 && sampleBytes != 2 && sampleBytes != 4 && sampleBytes != 8) {
        return zvReportStatus(ZVI_STS_ImageFilters_UnsupportedDataType);
    }
    // Without a transpose the strip and its source window have the same shape, so the source
    // writes straight into the output buffer and the mirrors work there in place.
    if (!transpose_) {
        ZVISceneBuffer window(buffer, 0, 0, cols, rows);
        if (ZVStatus status = source->read(mapped, window); status != ZVI_STS_Success) {
            return status;
        }
    } else {
        std::unique_ptr<ZVISceneBuffer> turned;
        try {
            // The holder has the sides swapped, rows wide and cols high, which is the layout
            // zvTransposeCopy expects of its source. The constructor can throw, and the handlers
            // turn that into a status.
            turned = std::make_unique<ZVISceneBuffer>(props, rows, cols, nullptr);
        } catch (const ZVUtilException& e) {
            return zvReportStatus(e.getCode());
        } catch (const std::bad_alloc&) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        if (ZVStatus status = source->read(mapped, *turned); status != ZVI_STS_Success) {
            return status;
        }
        for (uint16_t b = 0; b < buffer.getNumBands(); ++b) {
            zvTransposeCopy(buffer.getBandData(b), turned->getBandData(b), sampleBytes, cols, rows,
                            buffer.getRowStride());
        }
    }
    // Runs after the transpose because the mirror flags refer to output rows and columns.
    for (uint16_t b = 0; b < buffer.getNumBands(); ++b) {
        if (mirrorColumns_ && cols > 1) {
            zvMirrorRowsInPlace(buffer.getBandData(b), sampleBytes, cols, rows,
                                buffer.getRowStride());
        }
        if (mirrorRows_ && rows > 1) {
            auto* base = static_cast<uint8_t*>(buffer.getBandData(b));
            const std::size_t rowBytes = std::size_t{cols} * sampleBytes;
            const std::size_t strideBytes = std::size_t{buffer.getRowStride()} * sampleBytes;
            // Swaps the outer rows inwards, and an odd middle row stays where it is: 5 rows swap 0
            // with 4 and 1 with 3. Only the cols samples of each row move, not the padding up to
            // the stride.
            for (uint32_t i = 0; i < rows / 2; ++i) {
                std::swap_ranges(base + i * strideBytes, base + i * strideBytes + rowBytes,
                                 base + (rows - 1 - i) * strideBytes);
            }
        }
    }
    return ZVI_STS_Success;
}

// On success with orientation 2 to 8 the slot holds the filter, and the caller's reference to the
// old stage has been given up. On failure the slot and that reference are unchanged.
ZVStatus zvApplyOrientation(ZVIImageStage** stage, int32_t orientation) {
    if (stage == nullptr || *stage == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    // Values without a turn to apply, including 1 and the -1 that zvApplyExifOrientation passes
    // when it found nothing, count as success and leave the stage as it is.
    if (orientation < 2 || orientation > 8) {
        return ZVI_STS_Success;
    }
    ZVIApplyOrientationFilter* filter = ZVIApplyOrientationFilter::create();
    if (filter == nullptr) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (ZVStatus status = filter->initialize(*stage, static_cast<uint16_t>(orientation));
        status != ZVI_STS_Success) {
        filter->release();
        return status;
    }
    // The filter holds its own reference now.
    (*stage)->release();
    *stage = filter;
    return ZVI_STS_Success;
}

// Missing or unreadable EXIF data is not an error; the stage then stays as it is. Calling this
// again on the result does not turn the image twice, because the filter's own EXIF stream reports
// orientation 1.
ZVStatus zvApplyExifOrientation(ZVIImageStage** stage) {
    if (stage == nullptr || *stage == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    int32_t orientation = -1;
    ZVIOStreamInf* raw = nullptr;
    if ((*stage)->getMetadataStream("exif", &raw) == ZVI_STS_Success && raw != nullptr) {
        std::unique_ptr<ZVIOStreamInf> stream(raw);
        ZVIExifData exif;
        if (exif.readFromStream(stream.get()) == ZVI_STS_Success) {
            orientation = exif.getOrientation();
        }
        // A read stream: closing it loses nothing.
        (void)stream->close();
    }
    // Drops whatever the optional EXIF lookup reported. It must come before the next call, whose
    // own failure report would otherwise be wiped.
    zvStatusDataClear();
    return zvApplyOrientation(stage, orientation);
}

} // namespace Zenvarlabs
