/*
 * Decodes a scene of an image strip by strip into the caller's buffers. init() takes the plane
 * source and client and publishes the image's properties; beginDecode() maps the scene to a
 * rectangle at the decode level, selects the bands and builds a context and a decoder;
 * decodeStrip() then advances one strip per call until endDecode(). Data flows from the client
 * through the context to the decoder, so these are torn down in the opposite order. The file-based
 * subclass wraps the same calls in opening and closing streams, and keeps the client's stream open
 * while background fills still read from it.
 */
#include "tessara/tg3decoder/TG3DecoderTool.h"

#include "core/ZVIDataTypes.h"
#include "core/ZVIGeoCoord.h"
#include "core/ZVIPixel.h"
#include "core/ZVISceneBuffer.h"
#include "support/ZVMath.h"
#include "support/ZVStatusData.h"
#include "tessara/common/TG3FileCodes.h"
#include "tessara/common/TG3ImageInfo.h"
#include "tessara/common/TG3KernelStatus.h"
#include "tessara/common/TG3PixelRect.h"
#include "tessara/container/TG3FileSimpleContainer.h"
#include "tessara/container/TG3ImageSource.h"
#include "tessara/planestore/TG3PlaneSource.h"
#include "tessara/planestore/TG3PlaneStoreClient.h"
#include "tessara/tg3decoder/DecodeBase.h"
#include "tessara/tg3decoder/PipelinedWaveletDecoder.h"
#include "tessara/tg3decoder/TG3LevelGeometry.h"

#include <tbb/info.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <vector>

namespace Zenvarlabs {

namespace {

constexpr int32_t kStripHeight = 16;

// Both ends of a rectangle are inclusive, so a single pixel has first equal to last and is not
// empty.
bool isEmpty(const ZVIPixelRect& rect) {
    return rect.firstCol > rect.lastCol || rect.firstRow > rect.lastRow;
}

} // namespace

int32_t zvTG3DefaultThreadCount() {
    static std::once_flag once;
    static int32_t count = 1;
    // The scheduler is asked once and the answer kept, so the default stays the same for the life
    // of the process, even with concurrent first calls.
    std::call_once(once, [] { count = std::max(1, tbb::info::default_concurrency()); });
    return count;
}

int32_t zvTG3MaxThreadCount() {
    // On a machine whose default exceeds the fixed cap, the default becomes the limit, so a caller
    // can always ask for as many threads as it would get by default.
    return std::max(kTG3ThreadCountCap, zvTG3DefaultThreadCount());
}

TG3DecoderTool::TG3DecoderTool()
    : ZVIGeoImageReader(true), sceneFillBytes_(DecodeBase::kDefaultSceneFillBytes) {}

TG3DecoderTool::~TG3DecoderTool() {
    // The decoder reads through the context, which reads through the client.
    decoder_.reset();
    context_.reset();
    client_.reset();
}

const TG3ImageInfo* TG3DecoderTool::getImageInfo() const {
    return planeSource_ != nullptr ? &planeSource_->getImageInfo() : nullptr;
}

const char* TG3DecoderTool::getInputName() const {
    return planeSource_ != nullptr ? planeSource_->getContainer().getID() : nullptr;
}

int32_t TG3DecoderTool::getDimensionsAtLevel(int32_t level, int32_t* width, int32_t* height) const {
    if (planeSource_ == nullptr) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadContext);
    }
    return planeSource_->getImageSource().getDimensionsAtLevel(level, width, height);
}

ZVStatus TG3DecoderTool::getDimensionsAtMagnification(double magnification, int32_t* width,
                                                      int32_t* height) const {
    // Written as a negated range test so that a NaN magnification, which fails both comparisons,
    // is refused too.
    if (!(magnification >= getMinMagnification() && magnification <= getMaxMagnification())) {
        return zvReportStatus(ZVI_STS_Stage_MagnificationOutOfRange);
    }
    int32_t level = 0;
    if (zvMagnificationToLevel(magnification, &level) != 0) {
        return zvReportStatus(ZVI_STS_Stage_MagnificationOutOfRange);
    }
    return getDimensionsAtLevel(level, width, height);
}

int32_t TG3DecoderTool::init(TG3PlaneSource& planeSource,
                             std::unique_ptr<TG3PlaneStoreClient> client, int32_t threadCount) {
    if (client == nullptr) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
    }
    planeSource_ = &planeSource;
    client_ = std::move(client);
    // Zero or a negative count selects the default; a larger request is cut to the maximum without
    // an error.
    threadCount_ =
        threadCount > 0 ? std::min(threadCount, zvTG3MaxThreadCount()) : zvTG3DefaultThreadCount();
    ZVStatus status = initFromImage(nullptr);
    if (status == 0) {
        status = initImageProperties();
    }
    if (status != 0) {
        return status;
    }
    const TG3ImageInfo& info = planeSource.getImageInfo();
    levelCount_ = info.numLevels;
    if (info.parameterWord != 0 || info.parameterByte2 != 0) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadArgument);
    }
    return 0;
}

int32_t TG3DecoderTool::initImageProperties() {
    const TG3ImageInfo& info = planeSource_->getImageInfo();
    const TG3ImageSource& source = planeSource_->getImageSource();
    ZVStatus status =
        setDimensions(static_cast<uint32_t>(info.width), static_cast<uint32_t>(info.height));
    if (status != 0) {
        return status;
    }
    const auto colorSpace = static_cast<ZVIColorSpace>(zvTG3ColorSpaceFromCode(info.colorSpace));
    if (colorSpace == ZVI_COLORSPACE_NONE) {
        return zvReportStatus(ZVI_STS_Core_UnsupportedColorSpace);
    }
    const auto dataType = static_cast<ZVIDataType>(zvTG3DataTypeFromCode(info.dataType));
    if (dataType == ZVI_DATATYPE_NONE) {
        return zvReportStatus(ZVI_STS_Core_UnsupportedDataType);
    }
    // Exceptions thrown while the pixel values and coordinates are built become status codes here,
    // since callers of init() expect a status. Inside, each step runs only while status is 0, so
    // the first failure is the one returned.
    try {
        const ZVIPixel props(colorSpace, info.numBands, dataType);
        status = setPixelProps(props);
        if (status == 0 && source.getBackgroundPixel() != nullptr) {
            status = setBackgroundPixel(source.getBackgroundPixel());
        }
        if (status == 0 && source.getNoDataPixel() != nullptr) {
            status = setNoDataPixel(source.getNoDataPixel());
        }
        if (status == 0) {
            if (source.hasGeoCoord()) {
                ZVIGeoCoord geoCoord;
                source.getGeoCoord(&geoCoord);
                status = setGeoCoord(geoCoord);
            } else {
                status = setGeneratedGeoCoord(*this);
            }
        }
        if (status == 0) {
            status = initDynamicRange(props);
        }
    } catch (const ZVUtilException& exception) {
        return zvReportStatus(exception.getCode());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (status == 0) {
        // The smallest magnification is one halving per stored level: 5 levels give 1/32. The
        // upper bound of 2^127 matches the level range of -127 to 127 that beginDecode() accepts.
        status = setMagnification(std::ldexp(1.0, -source.getNumLevels()), std::ldexp(1.0, 127));
    }
    if (status == 0) {
        status = setStripHeight(kStripHeight);
    }
    return status;
}

int32_t TG3DecoderTool::initDynamicRange(const ZVIPixel& props) {
    ZVIPixel minimum;
    ZVIPixel maximum;
    zvTG3DeclaredDynamicRange(planeSource_->getImageInfo(), props, &minimum, &maximum);
    return setDynamicRange(minimum, maximum);
}

uint64_t TG3DecoderTool::getDecodedSubblockCount() const {
    return context_ != nullptr ? context_->getDecodedSubblockCount() : 0;
}

void TG3DecoderTool::settleContext() {
    if (context_ != nullptr) {
        context_->settle();
    }
}

bool TG3DecoderTool::hasBackgroundFills() const {
    return context_ != nullptr && context_->hasBackgroundFills();
}

void TG3DecoderTool::dropDecoder() {
    // The context survives this call; only the decoder reading from it goes. A null decoder_ is
    // also how decodeStrip() knows that no decode is running.
    if (decoder_ != nullptr) {
        // Only frees buffers: it cannot fail.
        (void)decoder_->endDecode();
        decoder_.reset();
    }
}

ZVStatus TG3DecoderTool::beginDecode(const ZVIPixel& props, const ZVIScene& scene) {
    if (planeSource_ == nullptr || client_ == nullptr) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadContext);
    }
    // Fills a previous decode left running read through the client, whose
    // band selection changes below.
    settleContext();
    const TG3ImageInfo& info = planeSource_->getImageInfo();
    // Asked before the band selection is rewritten below, so the client still judges the new
    // request against the state the previous decode left.
    if (context_ != nullptr && client_->needsCacheRelease(props, scene)) {
        context_->releaseSubblockCache();
    }
    int32_t level = 0;
    if (zvMagnificationToLevel(scene.getMagnification(), &level) != 0 || level < -127 ||
        level > 127) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadArgument);
    }
    // level counts from the size callers see, composite from the full stored image. With
    // levelCount_ 5, level 1 and levelOffset 1, composite is 2 and 5 - 2 = 3 synthesis levels are
    // run. The upper bound keeps that difference from going negative before it is cast to an
    // unsigned byte.
    const int32_t composite = level + info.levelOffset;
    if (composite > static_cast<int32_t>(levelCount_) || composite < -127) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadArgument);
    }
    int32_t levelWidth = 0;
    int32_t levelHeight = 0;
    int32_t status = zvScaleSizeToLevel(info.width, info.height, static_cast<int8_t>(composite),
                                        &levelWidth, &levelHeight);
    if (status != 0) {
        return zvTG3Fail(status);
    }
    ZVIPixelRect placement;
    // The placement is scaled by level alone, while the image size above used composite. Both
    // results are compared below, so info.placement is taken to be in pixels already levelOffset
    // levels down.
    if (zvPixelRectToLevelIfInside(info.placement, static_cast<int8_t>(level), info.placement,
                                   &placement) != 0) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadArgument);
    }
    // The scene is relative to the placement, so it is shifted there and then clipped to it. With
    // a placement of rows 100 to 199, requested rows -10 to 49 become 90 to 149 and the decoded
    // rows are 100 to 149. A scene that misses the placement entirely is refused.
    const ZVIPixelRect requested = scene.toPixelRect();
    const ZVIPixelRect moved =
        zvPixelRectAddPoint(requested, placement.firstCol, placement.firstRow);
    const ZVIPixelRect decodeRect = zvPixelRectIntersect(moved, placement);
    if (isEmpty(decodeRect) || decodeRect.lastCol >= levelWidth ||
        decodeRect.lastRow >= levelHeight) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadArgument);
    }

    // Float output needs the per-band scale and offset of the header.
    bool wantsFloat = false;
    for (uint16_t band = 0; band < props.getNumBands(); ++band) {
        const ZVIDataType type = props.getSample(band).getDataType();
        wantsFloat = wantsFloat || type == ZVI_DATATYPE_FLOAT32 || type == ZVI_DATATYPE_FLOAT64;
    }
    if (wantsFloat && info.getQuantisation().size() < info.numBands) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_CorruptFile);
    }

    // This is the client's own selection, not a copy: what is set here governs the reads of the
    // context created below.
    TG3BandSelection& selection = client_->getBandSelection();
    try {
        selection.resize(info.numBands);
    } catch (const ZVUtilException&) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
    }
    selection.clearAll();
    for (uint16_t band = 0; band < props.getNumBands(); ++band) {
        const uint16_t index = props.getSample(band).getBandIndex();
        if (index >= info.numBands) {
            return zvTG3Fail(ZVI_STS_TessaraKernel_BadBandSelection);
        }
        selection.select(index);
    }
    // Selecting a band twice counts once, so requesting bands 2 and 2 gives a count of 1 against 2
    // and is refused. The ranks below rely on this, as duplicates would share a position.
    if (selection.getSelectedCount() != props.getNumBands()) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadBandSelection);
    }
    // The decoder delivers the selected bands in increasing band order; each
    // requested band takes its rank among them.
    std::vector<uint16_t> positions(props.getNumBands());
    for (uint16_t band = 0; band < props.getNumBands(); ++band) {
        const uint16_t index = props.getSample(band).getBandIndex();
        uint16_t rank = 0;
        for (uint16_t other = 0; other < props.getNumBands(); ++other) {
            // The rank is the number of requested bands with a lower index: a request for bands 4,
            // 0 and 2 yields positions 2, 0 and 1.
            rank += props.getSample(other).getBandIndex() < index ? 1 : 0;
        }
        positions[band] = rank;
    }

    // The decoder holds a reference to the context as its row source, so it must go first. The new
    // context is created only after the selection is complete.
    dropDecoder();
    context_.reset();
    context_ = DecodeBase::create(info, *client_, getInterruptDelegate(), threadCount_, &status);
    if (context_ == nullptr) {
        return status;
    }
    status =
        context_->setScene(decodeRect, static_cast<uint8_t>(levelCount_ - composite), levelWidth,
                           levelHeight, static_cast<int8_t>(composite), sceneFillBytes_);
    if (status != 0) {
        return status;
    }
    // Height comes before width here, the reverse of setScene() above. Both are int32_t, so the
    // compiler does not notice a swap.
    status = PipelinedWaveletDecoder::create(
        info, decodeRect, static_cast<uint8_t>(levelCount_ - composite), levelHeight, levelWidth,
        selection.getSelectedCount(), static_cast<int8_t>(composite), *context_, &decoder_);
    if (status != 0) {
        return status;
    }
    status = decoder_->setOutputBands(positions.data(), props.getNumBands());
    if (status != 0) {
        dropDecoder();
        return status;
    }
    // decodeStrip() reads the strip height again to place each strip, so it must not change
    // between this call and the last strip.
    status = decoder_->beginDecode(static_cast<int32_t>(getStripHeight()), info.minSampleValue,
                                   info.maxSampleValue);
    if (status != 0) {
        dropDecoder();
        return status;
    }
    // The geometry is stored only once everything has succeeded. relativeDecodeRect_ is the
    // decoded area counted from the scene's own corner: decoded rows 100 to 149 of a scene
    // starting at row 90 become 10 to 59.
    decodeLevel_ = static_cast<int8_t>(level);
    compositeLevel_ = static_cast<int8_t>(composite);
    sceneRect_ = requested;
    compositeSceneRect_ = moved;
    decodeRect_ = decodeRect;
    relativeDecodeRect_ = zvPixelRectSubtractPoint(decodeRect, moved.firstCol, moved.firstRow);
    stripCounter_ = 0;
    return 0;
}

ZVStatus TG3DecoderTool::decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& /*stripScene*/) {
    if (decoder_ == nullptr) {
        // After a failed strip or the end of the decode.
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadContext);
    }
    // The position comes from the strip counter alone, so strips must be requested in order, once
    // each. With relative rows 10 to 59, a scene starting at row 90 and height 16, strip 0 covers
    // rows 10 to 25, decoded as 100 to 115, and strip 3 is cut to 58 and 59, decoded as 148 and
    // 149. The 64-bit product keeps a high counter from overflowing.
    const auto height = static_cast<int32_t>(getStripHeight());
    const int64_t first = int64_t{relativeDecodeRect_.firstRow} + int64_t{height} * stripCounter_;
    const int64_t last = std::min<int64_t>(first + height - 1, relativeDecodeRect_.lastRow);
    // A strip past the decoded area succeeds and leaves the buffer untouched; only the counter
    // moves on.
    if (first <= last) {
        ZVIPixelRect strip;
        strip.firstCol = decodeRect_.firstCol;
        strip.lastCol = decodeRect_.lastCol;
        strip.firstRow = static_cast<int32_t>(
            std::max<int64_t>(decodeRect_.firstRow, first + compositeSceneRect_.firstRow));
        strip.lastRow = static_cast<int32_t>(
            std::min<int64_t>(last + compositeSceneRect_.firstRow, decodeRect_.lastRow));
        const int32_t status = decoder_->decodeStrip(strip, buffer);
        if (status != 0) {
            // A failed strip ends the decode: the counter stays put and later calls report a bad
            // context until beginDecode() runs again.
            dropDecoder();
            return status;
        }
    }
    ++stripCounter_;
    return 0;
}

ZVStatus TG3DecoderTool::endDecode() {
    if (decoder_ != nullptr) {
        const int32_t status = decoder_->endDecode();
        decoder_.reset();
        if (status != 0) {
            return status;
        }
    }
    if (context_ != nullptr) {
        // Only the cache is released. The context itself stays until the next beginDecode(), so
        // getDecodedSubblockCount() still answers after the end.
        context_->releaseSubblockCache();
    }
    return 0;
}

TG3FileSimpleDecoderTool* TG3FileSimpleDecoderTool::create() {
    return new (std::nothrow) TG3FileSimpleDecoderTool();
}

int32_t TG3FileSimpleDecoderTool::initialize(TG3FileSimplePlaneSource& planeSource,
                                             int32_t threadCount) {
    std::unique_ptr<TG3PlaneStoreClient> client = planeSource.createClient();
    if (client == nullptr) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
    }
    // Kept in its own type beside the base class's pointer because withStreams() needs it. The
    // source is not owned and must outlive this tool.
    filePlaneSource_ = &planeSource;
    return init(planeSource, std::move(client), threadCount);
}

template <typename Operation>
ZVStatus TG3FileSimpleDecoderTool::withStreams(Operation operation) {
    // Runs one operation with both streams open: the container's is opened and closed on every
    // call, the client's possibly across several. If a strip leaves a fill running, the next call
    // finds clientStreamInUse_ set and skips opening; the first call that ends without fills
    // closes the stream.
    if (filePlaneSource_ == nullptr || getClient() == nullptr) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadContext);
    }
    auto* container = dynamic_cast<TG3FileSimpleContainer*>(&filePlaneSource_->getContainer());
    if (container == nullptr) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadContext);
    }
    int32_t status = container->openStream();
    if (status != 0) {
        return status;
    }
    // A client stream left open for background fills is open still.
    status = clientStreamInUse_ ? 0 : getClient()->openStream();
    if (status != 0) {
        // Cleanup after a failure: the first failure is what the caller sees.
        (void)container->closeStream();
        return status;
    }
    // The streams are closed even when the operation fails. Its status then takes precedence,
    // followed by that of the container's close and last that of the client's.
    const ZVStatus result = operation();
    int32_t closeStatus = container->closeStream();
    // Background fills read through the client's stream: while they go on
    // (into the next strip), it stays open; it closes once none is left, at
    // the end of the decode at the latest.
    clientStreamInUse_ = hasBackgroundFills();
    if (!clientStreamInUse_) {
        const int32_t clientClose = getClient()->closeStream();
        if (closeStatus == 0) {
            closeStatus = clientClose;
        }
    }
    return result != 0 ? result : closeStatus;
}

ZVStatus TG3FileSimpleDecoderTool::endDecode() {
    // Ending the decode settles the context: no fill reads any more.
    ZVStatus status = TG3DecoderTool::endDecode();
    if (clientStreamInUse_ && getClient() != nullptr) {
        // Cleared before closing, so a failed close is not repeated and the next decode opens the
        // stream afresh.
        clientStreamInUse_ = false;
        const int32_t closed = getClient()->closeStream();
        if (status == 0) {
            status = closed;
        }
    }
    return status;
}

ZVStatus TG3FileSimpleDecoderTool::beginDecode(const ZVIPixel& props, const ZVIScene& scene) {
    // Streams are needed already here, not just for strips, because starting the decoder pulls the
    // first pair of rows.
    return withStreams([&] { return TG3DecoderTool::beginDecode(props, scene); });
}

ZVStatus TG3FileSimpleDecoderTool::decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) {
    return withStreams([&] { return TG3DecoderTool::decodeStrip(buffer, stripScene); });
}

} // namespace Zenvarlabs
