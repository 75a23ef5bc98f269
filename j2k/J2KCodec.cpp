#include "j2k/J2KCodec.h"

#include "j2k/J2KDecompressor.h"
#include "j2k/J2KMainHeader.h"
#include "j2k/J2KMemoryEstimate.h"
#include "j2k/J2KMessageHold.h"
#include "j2k/J2KTileParts.h"
#include "j2k/J2KWorkerTask.h"
#include "support/ZVBigEndian.h"
#include "support/ZVCapturedStatus.h"
#include "support/ZVMath.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <openjpeg.h>
#include <tbb/info.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <numeric>

namespace Zenvarlabs {

namespace {

// Error text of one failing call kept for its status message, at most
// (the decoder's messages are short; this bounds a long chain of them).
constexpr std::size_t kMaxCallErrorText = 400;

// The threads the machine runs at once.
uint32_t machineThreads() {
    return static_cast<uint32_t>(std::max(tbb::info::default_concurrency(), 1));
}

} // namespace

void J2KCodestream::onMessage(bool isError, const char* text) {
    if (text == nullptr || quiet_) {
        return;
    }
    const std::lock_guard<std::mutex> lock(messageMutex_);
    if (isError) {
        lastError_ = text;
        while (!lastError_.empty() && lastError_.back() == '\n') {
            lastError_.pop_back();
        }
        // Every error of the call, in order: the first names the cause, the
        // last what failed because of it.
        if (!lastError_.empty() && callErrors_.size() < kMaxCallErrorText) {
            if (!callErrors_.empty()) {
                callErrors_ += "; ";
            }
            callErrors_ += lastError_;
        }
    }
    if (sink_ != nullptr) {
        if (isError) {
            sink_->error(text);
        } else {
            sink_->warning(text);
        }
    }
}

// The decompressor kept between decodes, with the resolution and layers it
// was set up for.
struct J2KCodestream::Session {
    J2KDecompressor d;
    uint32_t reduce = 0;
    uint32_t layers = 0;
    uint32_t threads = 1;
    // Nothing decoded yet: the decoder takes an area of a tiled codestream
    // only then.
    bool fresh = true;
    // An area of a tiled codestream was decoded: the decompressor is done.
    bool spent = false;
    // The area of the decode to come is set.
    bool areaSet = false;
    // The tile the decoder reaches next when it decodes tiles in order.
    uint32_t nextTile = 0;
    // What the areas decoded so far added to the decompressor (an estimate,
    // J2KDecodePlanner::keptDecodeGrowth).
    uint64_t growth = 0;
};

// Decompressors that decode whole tiles at once, each reading a duplicate of
// the stream, kept between decodes while the resolution and layers stay.
struct J2KCodestream::TilePool {
    struct Worker {
        std::unique_ptr<ZVIOStreamInf> stream;
        J2KDecompressor d;
    };
    uint32_t reduce = 0;
    uint32_t layers = 0;
    std::vector<std::unique_ptr<Worker>> workers;
};

J2KCodestream::J2KCodestream()
    : blocks_(
          [this](const J2KBlockGroup& group, uint64_t index) { return blockArea(group, index); }) {}
J2KCodestream::~J2KCodestream() = default;

void J2KCodestream::setThreadCount(uint32_t count) {
    threads_ = std::clamp(count, 1u, machineThreads());
}

ZVStatus J2KCodestream::startSession(uint32_t reduce, uint32_t layers) {
    session_.reset();
    std::unique_ptr<Session> session(new (std::nothrow) Session());
    if (!session) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // A byte limit cuts the codestream short, but never inside its main
    // header.
    uint64_t length = length_;
    if (byteLimit_ != 0) {
        length = std::min(length_, std::max(byteLimit_, mainHeaderLength_));
    }
    if (ZVStatus status = zvStartJ2KDecompressor(&relay_, stream_, offset_, length, threads_,
                                                 reduce, layers, byteLimit_ != 0, &session->d);
        status != ZVI_STS_Success) {
        return status;
    }
    session->reduce = reduce;
    session->layers = layers;
    session->threads = threads_;
    session_ = std::move(session);
    ++sessionsStarted_;
    return ZVI_STS_Success;
}

ZVStatus J2KCodestream::open(ZVIOStreamInf* stream, uint64_t offset, uint64_t length) {
    if (stream == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    stream_ = stream;
    offset_ = offset;
    length_ = length;
    info_ = J2KCodestreamInfo();
    session_.reset();
    pool_.reset();
    blocks_.clear();
    tileParts_ = J2KTileParts();
    estimate_ = J2KMemoryEstimate();
    callErrors_.clear();
    J2KStreamOpenScope scope(stream_);
    if (ZVStatus status = scope.open(); status != ZVI_STS_Success) {
        return status;
    }
    return withDecoderMessages(openHeader());
}

ZVStatus J2KCodestream::checkMainHeader(ZVStatus* parsed) {
    *parsed = zvReadJ2KMainHeader(stream_, offset_, length_, &header_);
    if (*parsed != ZVI_STS_Success && *parsed != ZVI_STS_J2K_NotJpeg2000) {
        return *parsed;
    }
    // Without a whole size marker the decoder allocates nothing and refuses
    // the codestream itself.
    if (!header_.hasSize) {
        return ZVI_STS_Success;
    }
    // The decoder sets up every tile's parameters as soon as it has read the
    // size marker, even when the header breaks off after it; a header that
    // does so has no tile-parts to pay for them.
    if (*parsed == ZVI_STS_Success) {
        if (ZVStatus status = zvScanJ2KTileParts(stream_, offset_, length_, header_, &tileParts_);
            status != ZVI_STS_Success) {
            return status;
        }
    }
    return zvCheckJ2KMemory(header_, tileParts_.bytes, &estimate_);
}

ZVStatus J2KCodestream::openHeader() {
    // The decoder allocates from the main header's values as it reads them:
    // what they would make it allocate is checked first.
    ZVStatus parsed = ZVI_STS_Success;
    if (ZVStatus status = checkMainHeader(&parsed); status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = startSession(0, 0); status != ZVI_STS_Success) {
        return status;
    }
    // The decoder took a header the project could not read to its end.
    if (parsed != ZVI_STS_Success) {
        return zvReportStatus(parsed);
    }
    mainHeaderLength_ = header_.end;
    J2KDecompressor& d = session_->d;
    const opj_image_t& image = *d.image;
    InfoPtr cstr(opj_get_cstr_info(d.codec.get()));
    if (!cstr || image.numcomps == 0 || cstr->m_default_tile_info.tccp_info == nullptr) {
        return zvReportStatus(ZVI_STS_J2K_InternalError);
    }
    info_.x0 = image.x0;
    info_.y0 = image.y0;
    info_.x1 = image.x1;
    info_.y1 = image.y1;
    info_.tileX0 = cstr->tx0;
    info_.tileY0 = cstr->ty0;
    info_.tileWidth = cstr->tdx;
    info_.tileHeight = cstr->tdy;
    info_.tilesAcross = cstr->tw;
    info_.tilesDown = cstr->th;
    try {
        info_.components.resize(image.numcomps);
        for (uint32_t i = 0; i < image.numcomps; ++i) {
            const opj_image_comp_t& c = image.comps[i];
            info_.components[i] = {c.x0, c.y0, c.w, c.h, c.dx, c.dy, c.prec, c.sgnd != 0};
        }
        const opj_tile_info_v2_t& tile = cstr->m_default_tile_info;
        info_.numLayers = tile.numlayers;
        info_.progression = static_cast<int32_t>(tile.prg);
        info_.usesColorTransform = tile.mct != 0;
        const opj_tccp_info_t& first = tile.tccp_info[0];
        info_.usesWavelet97 = first.qmfbid == 0;
        info_.codeblockWidth = 1u << first.cblkw;
        info_.codeblockHeight = 1u << first.cblkh;
        uint32_t resolutions = first.numresolutions;
        for (uint32_t i = 1; i < cstr->nbcomps; ++i) {
            resolutions = std::min(resolutions, tile.tccp_info[i].numresolutions);
        }
        info_.numLevels = resolutions == 0 ? 0 : resolutions - 1;
        // OpenJPEG reports only the first precinct size correctly; the sizes
        // come from the main header as the project read it.
        const J2KCodingStyle& style = header_.styleOf(0);
        for (std::size_t r = 0; r < style.precinctWidthExponents.size(); ++r) {
            info_.precinctWidths.push_back(1u << style.precinctWidthExponents[r]);
            info_.precinctHeights.push_back(1u << style.precinctHeightExponents[r]);
        }
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    planner_.reset(&info_, header_, estimate_, tileParts_);
    return ZVI_STS_Success;
}

void J2KCodestream::setBandSamples(uint64_t samples) {
    planner_.setBandSamples(samples);
    blocks_.clear();
}

void J2KCodestream::setByteLimit(uint64_t limit) {
    if (limit != byteLimit_) {
        byteLimit_ = limit;
        session_.reset();
        pool_.reset();
        blocks_.clear();
        planner_.clearWholeImageFailure();
    }
}

namespace {

using Rect = J2KGridRect;

// Copies the part of decoded components (the area `from` on the reference
// grid) inside the output's area `to` into the output's storage: component
// i is sizeOf(i) (width, height) samples, and copyRow(i, x, y, count, line)
// puts count samples of its row y, from column x, into line.
template <typename SizeOf, typename CopyRow>
[[nodiscard]] ZVStatus copyArea(const J2KCodestreamInfo& info, uint32_t reduce, SizeOf sizeOf,
                                CopyRow copyRow, const Rect& from, const Rect& to,
                                std::vector<J2KDecodedComponent>* out) {
    for (std::size_t i = 0; i < info.components.size(); ++i) {
        const J2KComponentInfo& component = info.components[i];
        const auto [width, height] = sizeOf(i);
        const Rect t = zvJ2KOnComponent(component, reduce, from.x0, from.y0, from.x1, from.y1);
        const Rect a = zvJ2KOnComponent(component, reduce, to.x0, to.y0, to.x1, to.y1);
        if (width != t.x1 - t.x0 || height != t.y1 - t.y0) {
            return zvReportStatus(ZVI_STS_J2K_InternalError);
        }
        const uint64_t cx0 = std::max(t.x0, a.x0), cx1 = std::min(t.x1, a.x1);
        const uint64_t cy0 = std::max(t.y0, a.y0), cy1 = std::min(t.y1, a.y1);
        if (cx1 <= cx0 || cy1 <= cy0) {
            continue;
        }
        J2KDecodedComponent& target = (*out)[i];
        for (uint64_t y = cy0; y < cy1; ++y) {
            int32_t* line = target.storage.data() + (y - a.y0) * target.width + (cx0 - a.x0);
            copyRow(i, cx0 - t.x0, y - t.y0, cx1 - cx0, line);
        }
    }
    return ZVI_STS_Success;
}

// The same from the decoder's image.
[[nodiscard]] ZVStatus copyInto(const J2KCodestreamInfo& info, uint32_t reduce,
                                const opj_image_t& image, const Rect& from, const Rect& to,
                                std::vector<J2KDecodedComponent>* out) {
    if (image.numcomps != info.components.size()) {
        return zvReportStatus(ZVI_STS_J2K_InternalError);
    }
    for (uint32_t i = 0; i < image.numcomps; ++i) {
        if (image.comps[i].data == nullptr) {
            return zvReportStatus(ZVI_STS_J2K_InternalError);
        }
    }
    auto sizeOf = [&image](std::size_t i) {
        return std::pair<uint64_t, uint64_t>(image.comps[i].w, image.comps[i].h);
    };
    auto copyRow = [&image](std::size_t i, uint64_t x, uint64_t y, uint64_t count, int32_t* line) {
        const opj_image_comp_t& c = image.comps[i];
        const int32_t* in = c.data + y * c.w + x;
        std::copy(in, in + count, line);
    };
    return copyArea(info, reduce, sizeOf, copyRow, from, to, out);
}

// The same from a kept block.
[[nodiscard]] ZVStatus copyInto(const J2KCodestreamInfo& info, uint32_t reduce,
                                const J2KDecodedBlock& block, const Rect& to,
                                std::vector<J2KDecodedComponent>* out) {
    if (block.components() != info.components.size()) {
        return zvReportStatus(ZVI_STS_J2K_InternalError);
    }
    auto sizeOf = [&block](std::size_t i) {
        return std::pair<uint64_t, uint64_t>(block.width(i), block.height(i));
    };
    auto copyRow = [&block](std::size_t i, uint64_t x, uint64_t y, uint64_t count, int32_t* line) {
        block.read(i, x, y, count, line);
    };
    return copyArea(info, reduce, sizeOf, copyRow, block.area, to, out);
}

// The tile's area on the reference grid, cut to the image.
Rect tileArea(const J2KCodestreamInfo& info, uint64_t tx, uint64_t ty) {
    const uint64_t tw = info.tileWidth, th = info.tileHeight;
    return Rect{std::max<uint64_t>(info.x0, info.tileX0 + tx * tw),
                std::max<uint64_t>(info.y0, info.tileY0 + ty * th),
                std::min<uint64_t>(info.x1, info.tileX0 + (tx + 1) * tw),
                std::min<uint64_t>(info.y1, info.tileY0 + (ty + 1) * th)};
}

Rect tileAreaOf(const J2KCodestreamInfo& info, uint32_t index) {
    return tileArea(info, index % info.tilesAcross, index / info.tilesAcross);
}

// Decodes tile `index` whole and copies its part of the area into the
// output; when `keep` is not null, a block of its samples goes there (none
// for want of memory: the tile is decoded all the same). The decompressor
// keeps none of the tile's samples.
[[nodiscard]] ZVStatus decodeTileInto(const J2KCodestreamInfo& info, J2KDecompressor* d,
                                      uint32_t index, uint32_t reduce, const Rect& area,
                                      std::vector<J2KDecodedComponent>* out,
                                      std::unique_ptr<J2KDecodedBlock>* keep) {
    zvReleaseJ2KSamples(d->image.get());
    if (!opj_get_decoded_tile(d->codec.get(), d->stream.get(), d->image.get(), index)) {
        return zvReportStatus(ZVI_STS_J2K_InternalError);
    }
    const Rect tile = tileAreaOf(info, index);
    ZVStatus status = copyInto(info, reduce, *d->image, tile, area, out);
    if (status == ZVI_STS_Success && keep != nullptr) {
        *keep = zvJ2KBlockOf(*d->image, tile);
    }
    zvReleaseJ2KSamples(d->image.get());
    return status;
}

} // namespace

ZVStatus J2KCodestream::withDecoderMessages(ZVStatus status) {
    if (status != ZVI_STS_J2K_InternalError || callErrors_.empty()) {
        return status;
    }
    zvStatusDataReset(ZVI_STS_J2K_InternalErrorText);
    zvStatusDataAddString(callErrors_.c_str());
    zvStatusDataEnd();
    return ZVI_STS_J2K_InternalErrorText;
}

ZVStatus J2KCodestream::decode(const J2KRestrictions& restrictions,
                               std::vector<J2KDecodedComponent>* out) {
    callErrors_.clear();
    return withDecoderMessages(decodeWithin(restrictions, out));
}

ZVStatus J2KCodestream::decodeWithin(const J2KRestrictions& restrictions,
                                     std::vector<J2KDecodedComponent>* out) {
    if (out == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    if (stream_ == nullptr || info_.components.empty()) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    if (restrictions.discardLevels > info_.numLevels) {
        return zvReportStatus(ZVI_STS_J2K_BadDecoderSetting);
    }
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!clipArea(restrictions, &x0, &y0, &x1, &y1)) {
        return zvReportStatus(ZVI_STS_J2K_InvalidRegion);
    }
    const uint32_t reduce = restrictions.discardLevels;
    const J2KArea area{x0, y0, x1, y1, reduce};
    const J2KDecodeRoute route = planner_.route(area);
    if (route == J2KDecodeRoute::Refused) {
        return planner_.reportRefusal(area);
    }
    J2KStreamOpenScope scope(stream_);
    if (ZVStatus status = scope.open(); status != ZVI_STS_Success) {
        return status;
    }
    // Every layer is the same decode as no limit.
    const uint32_t layers = restrictions.maxLayers >= info_.numLayers ? 0 : restrictions.maxLayers;
    const bool fromWhole = route == J2KDecodeRoute::WholeImage;
    const bool wholeTiles = route == J2KDecodeRoute::Tiles || route == J2KDecodeRoute::TilesInOrder;
    // One tile: the decoder may decode area after area on the same codec.
    // Whole tiles: each tile is decoded on its own, in any order, on the same
    // codec. Part of tiles: one area on a codec that has decoded nothing
    // before, and nothing after it.
    // A failed decode leaves the codec unusable; the next one starts afresh.
    // So does a codestream cut short by a byte limit: the decoder cannot
    // decode a second area of data that ended early.
    const bool areaOfTiles = route == J2KDecodeRoute::AreaOfTiles;
    // An untiled area is decoded itself, or cut from bands of rows (each
    // decoded as an area of its own).
    const bool fromBands = route == J2KDecodeRoute::Area && restrictions.fromBands;
    if (route == J2KDecodeRoute::Area && !fromBands) {
        if (ZVStatus status = prepareAreaSession(area, layers); status != ZVI_STS_Success) {
            return status;
        }
    } else if (!fromWhole && !fromBands) {
        if (!session_ || session_->reduce != reduce || session_->layers != layers ||
            session_->threads != threads_ || byteLimit_ != 0 || session_->spent ||
            (areaOfTiles && !session_->fresh)) {
            if (ZVStatus status = startSession(reduce, layers); status != ZVI_STS_Success) {
                return status;
            }
        }
        session_->fresh = false;
        session_->spent = areaOfTiles;
    }
    // A decode that may fail where a wider one succeeds (a part of tiles,
    // an area of an untiled codestream): its messages are held back until
    // it stands.
    const std::optional<J2KDecodeRoute> wider = planner_.fallback(area, route);
    J2KMessageHold hold;
    J2KMessageSink* const sink = sink_;
    const std::string lastError = lastError_;
    auto useSink = [this](J2KMessageSink* s) {
        const std::lock_guard<std::mutex> lock(messageMutex_);
        sink_ = s;
    };
    // A failed attempt leaves neither its messages nor its decompressor: the
    // status of a decode that fails again names that failure alone.
    auto dropAttempt = [&]() {
        hold.clear();
        lastError_ = lastError;
        callErrors_.clear();
        session_.reset();
    };
    if (wider) {
        useSink(&hold);
    }
    ZVStatus status = fromWhole    ? decodeFromWholeImage(x0, y0, x1, y1, reduce, layers, out)
                      : wholeTiles ? decodeTiles(x0, y0, x1, y1, reduce, layers,
                                                 route == J2KDecodeRoute::TilesInOrder, out)
                      : fromBands  ? decodeFromBands(x0, y0, x1, y1, reduce, layers, out)
                                   : decodeArea(x0, y0, x1, y1, handOverAreas_, out);
    useSink(sink);
    bool widened = false;
    if (status == ZVI_STS_Success) {
        hold.replayTo(sink);
    } else if (fromWhole) {
        // The whole image is not decoded again for the next area: each is
        // decoded in one pass of its own where the codestream allows it.
        planner_.noteWholeImageFailed();
    } else if (wider) {
        dropAttempt();
        status = decodeWider(x0, y0, x1, y1, reduce, layers, *wider, out);
        widened = status == ZVI_STS_Success;
        if (widened) {
            hold.replayTo(sink);
            // Some codestreams decode only tile after tile from the first:
            // from then on so, wherever those tiles fit.
            if (*wider == J2KDecodeRoute::TilesInOrder) {
                planner_.noteTilesInOrder();
            }
        }
        fallbacksTaken_ += widened ? 1 : 0;
    }
    if (status != ZVI_STS_Success) {
        out->clear();
        session_.reset();
        pool_.reset();
        return status;
    }
    if (areaOfTiles && !widened) {
        const uint64_t tw = info_.tileWidth, th = info_.tileHeight;
        for (uint64_t ty = (y0 - info_.tileY0) / th; ty < zvJ2KCeilDiv(y1 - info_.tileY0, th);
             ++ty) {
            for (uint64_t tx = (x0 - info_.tileX0) / tw; tx < zvJ2KCeilDiv(x1 - info_.tileX0, tw);
                 ++tx) {
                tilesDecoded_ += tileContributes(tx, ty, x0, y0, x1, y1, reduce) ? 1 : 0;
            }
        }
    }
    return status;
}

ZVStatus J2KCodestream::prepareAreaSession(const J2KArea& area, uint32_t layers) {
    // The decompressor kept for the areas of an untiled codestream grows with
    // each area it decodes: it is replaced once that growth reaches its
    // allowance, so that many small reads take no more memory than a few
    // large ones. A codestream cut short by a byte limit is decoded afresh
    // for each area: the decoder cannot decode a second area of data that
    // ended early.
    const uint64_t growth = planner_.keptDecodeGrowth(area);
    const bool grown =
        session_ && session_->growth > 0 &&
        zvSaturatingAdd(session_->growth, growth) > planner_.keptGrowthAllowance(length_);
    if (!session_ || session_->reduce != area.reduce || session_->layers != layers ||
        session_->threads != threads_ || byteLimit_ != 0 || session_->spent || grown) {
        if (ZVStatus status = startSession(area.reduce, layers); status != ZVI_STS_Success) {
            return status;
        }
    }
    if (!session_->fresh && !acceptsArea(area.x0, area.y0, area.x1, area.y1)) {
        // The decoder takes no further area once it has decoded the whole
        // of some images (those off the grid's origin): a new one does.
        if (ZVStatus status = startSession(area.reduce, layers); status != ZVI_STS_Success) {
            return status;
        }
    }
    session_->fresh = false;
    session_->spent = false;
    session_->growth = zvSaturatingAdd(session_->growth, growth);
    return ZVI_STS_Success;
}

bool J2KCodestream::acceptsArea(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    if (session_->areaSet) {
        return true;
    }
    J2KDecompressor& d = session_->d;
    // The previous area's samples are no longer read: freed before the
    // decoder builds the next area, not after.
    zvReleaseJ2KSamples(d.image.get());
    // A refusal here is no error of the read: the decoder's message is
    // neither passed on nor kept.
    quiet_ = true;
    session_->areaSet = opj_set_decode_area(d.codec.get(), d.image.get(), int32_t(x0), int32_t(y0),
                                            int32_t(x1), int32_t(y1)) != 0;
    quiet_ = false;
    return session_->areaSet;
}

ZVStatus J2KCodestream::decodeArea(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                                   bool handOver, std::vector<J2KDecodedComponent>* out) {
    J2KDecompressor& d = session_->d;
    if (!acceptsArea(x0, y0, x1, y1)) {
        return zvReportStatus(ZVI_STS_J2K_InvalidRegion);
    }
    session_->areaSet = false;
    if (!opj_decode(d.codec.get(), d.stream.get(), d.image.get())) {
        return zvReportStatus(ZVI_STS_J2K_InternalError);
    }
    opj_image_t& image = *d.image;
    try {
        out->resize(image.numcomps);
        for (uint32_t i = 0; i < image.numcomps; ++i) {
            opj_image_comp_t& c = image.comps[i];
            J2KDecodedComponent& component = (*out)[i];
            zvJ2KDescribe(c, &component);
            component.handedOver.reset();
            if (c.data == nullptr) {
                return zvReportStatus(ZVI_STS_J2K_InternalError);
            }
            // Read in place, or taken from the decoder: no copy of the area.
            component.samples = c.data;
            if (handOver) {
                component.handedOver.reset(c.data);
                c.data = nullptr;
            }
        }
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    return ZVI_STS_Success;
}

bool J2KCodestream::tileContributes(uint64_t tx, uint64_t ty, uint32_t x0, uint32_t y0, uint32_t x1,
                                    uint32_t y1, uint32_t reduce) const {
    const Rect t = tileArea(info_, tx, ty);
    for (const J2KComponentInfo& c : info_.components) {
        const Rect a =
            zvJ2KOnComponent(c, reduce, std::max<uint64_t>(t.x0, x0), std::max<uint64_t>(t.y0, y0),
                             std::min<uint64_t>(t.x1, x1), std::min<uint64_t>(t.y1, y1));
        if (a.x1 > a.x0 && a.y1 > a.y0) {
            return true;
        }
    }
    return false;
}

ZVStatus J2KCodestream::prepareStorage(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                                       uint32_t reduce,
                                       std::vector<J2KDecodedComponent>* out) const {
    try {
        out->resize(info_.components.size());
        for (std::size_t i = 0; i < info_.components.size(); ++i) {
            const J2KComponentInfo& c = info_.components[i];
            const Rect r = zvJ2KOnComponent(c, reduce, x0, y0, x1, y1);
            J2KDecodedComponent& component = (*out)[i];
            component.x0 = static_cast<uint32_t>(zvJ2KCeilDiv(x0, c.dx));
            component.y0 = static_cast<uint32_t>(zvJ2KCeilDiv(y0, c.dy));
            component.width = static_cast<uint32_t>(r.x1 - r.x0);
            component.height = static_cast<uint32_t>(r.y1 - r.y0);
            component.precision = c.precision;
            component.isSigned = c.isSigned;
            component.handedOver.reset();
            // The pieces decoded cover the area, so the storage needs no
            // clearing.
            component.storage.resize(std::size_t(component.width) * component.height);
            component.samples = component.storage.data();
        }
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    return ZVI_STS_Success;
}

uint32_t J2KCodestream::parallelDecompressors() const {
    // A codestream cut short is decoded on one decompressor afresh each time.
    if (threads_ <= 1 || byteLimit_ != 0) {
        return 1;
    }
    const int scheduler = tbb::this_task_arena::max_concurrency();
    uint64_t count = std::min<uint64_t>(threads_, uint64_t(std::max(scheduler, 1)));
    // Each decompressor sets up the parameters of every tile and the
    // structures of the tile it decodes, and holds that tile's samples (at
    // full resolution, the most a decode asks): the pool's extra ones may
    // hold at most kJ2KPoolMemory between them.
    const uint64_t bytes = zvSaturatingAdd(
        estimate_.total(), zvSaturatingMul(planner_.tileSamples(0), sizeof(int32_t)));
    if (bytes > 0) {
        count = std::min<uint64_t>(count, 1 + kJ2KPoolMemory / bytes);
    }
    return static_cast<uint32_t>(std::max<uint64_t>(count, 1));
}

ZVStatus J2KCodestream::decodeTiles(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                                    uint32_t reduce, uint32_t layers, bool inOrder,
                                    std::vector<J2KDecodedComponent>* out) {
    if (ZVStatus status = prepareStorage(x0, y0, x1, y1, reduce, out); status != ZVI_STS_Success) {
        return status;
    }
    const Rect area{x0, y0, x1, y1};
    blocks_.beginArea({J2KBlockKind::Tile, reduce, layers}, area);
    // A tile that adds no sample to the area at this resolution (an edge
    // tile narrower than the reduction) is not decoded: the decoder refuses
    // empty tile-components. A kept tile serves the area from what it holds;
    // the others are decoded, and kept where the reads after this one may
    // need them.
    std::vector<uint32_t> tiles;
    std::vector<bool> keep;
    const uint64_t tw = info_.tileWidth, th = info_.tileHeight;
    try {
        for (uint64_t ty = (y0 - info_.tileY0) / th; ty < zvJ2KCeilDiv(y1 - info_.tileY0, th);
             ++ty) {
            for (uint64_t tx = (x0 - info_.tileX0) / tw; tx < zvJ2KCeilDiv(x1 - info_.tileX0, tw);
                 ++tx) {
                if (!tileContributes(tx, ty, x0, y0, x1, y1, reduce)) {
                    continue;
                }
                const auto index = static_cast<uint32_t>(ty * info_.tilesAcross + tx);
                if (const J2KDecodedBlock* kept = blocks_.find(index); kept != nullptr) {
                    if (ZVStatus status = copyInto(info_, reduce, *kept, area, out);
                        status != ZVI_STS_Success) {
                        return status;
                    }
                    blocks_.dropIfPassed(index);
                    continue;
                }
                tiles.push_back(index);
                keep.push_back(blocks_.isNeeded(index));
            }
        }
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (parallelDecompressors() > 1 && tiles.size() > 1 && !inOrder) {
        return decodeTilesInParallel(tiles, keep, reduce, layers, x0, y0, x1, y1, out);
    }
    const uint64_t reserve = planner_.wholeTilesBytes({x0, y0, x1, y1, reduce}, 1);
    for (std::size_t k = 0; k < tiles.size(); ++k) {
        const uint32_t index = tiles[k];
        if (inOrder) {
            // Every tile before it is decoded first, on a decompressor that
            // keeps its place between decodes and starts from the first tile
            // only when it has passed this one.
            if (index < session_->nextTile) {
                if (ZVStatus status = startSession(reduce, layers); status != ZVI_STS_Success) {
                    return status;
                }
                session_->fresh = false;
            }
            for (; session_->nextTile < index; ++session_->nextTile, ++tilesDecoded_) {
                if (!opj_get_decoded_tile(session_->d.codec.get(), session_->d.stream.get(),
                                          session_->d.image.get(), session_->nextTile)) {
                    return zvReportStatus(ZVI_STS_J2K_InternalError);
                }
            }
            session_->nextTile = index + 1;
        }
        std::unique_ptr<J2KDecodedBlock> kept;
        if (ZVStatus status = decodeTileInto(info_, &session_->d, index, reduce, area, out,
                                             keep[k] ? &kept : nullptr);
            status != ZVI_STS_Success) {
            return status;
        }
        ++tilesDecoded_;
        if (kept) {
            (void)blocks_.keep(index, std::move(kept), reserve); // one not kept is decoded again
        }
    }
    return ZVI_STS_Success;
}

ZVStatus J2KCodestream::decodeTilesInParallel(const std::vector<uint32_t>& tiles,
                                              const std::vector<bool>& keep, uint32_t reduce,
                                              uint32_t layers, uint32_t x0, uint32_t y0,
                                              uint32_t x1, uint32_t y1,
                                              std::vector<J2KDecodedComponent>* out) {
    const auto wanted =
        static_cast<uint32_t>(std::min<std::size_t>(parallelDecompressors(), tiles.size()));
    std::vector<std::unique_ptr<J2KStreamOpenScope>> scopes;
    try {
        if (!pool_ || pool_->reduce != reduce || pool_->layers != layers) {
            pool_ = std::make_unique<TilePool>();
            pool_->reduce = reduce;
            pool_->layers = layers;
        }
        // Each decompressor reads a duplicate of the stream, open for the
        // decode only.
        const std::size_t kept = std::min<std::size_t>(pool_->workers.size(), wanted);
        for (std::size_t i = 0; i < kept; ++i) {
            scopes.push_back(std::make_unique<J2KStreamOpenScope>(pool_->workers[i]->stream.get()));
            if (ZVStatus status = scopes.back()->open(); status != ZVI_STS_Success) {
                return status;
            }
        }
        while (pool_->workers.size() < wanted) {
            auto worker = std::make_unique<TilePool::Worker>();
            worker->stream = stream_->duplicate();
            if (!worker->stream) {
                return zvReportStatus(ZVI_STS_OutOfMemory);
            }
            scopes.push_back(std::make_unique<J2KStreamOpenScope>(worker->stream.get()));
            if (ZVStatus status = scopes.back()->open(); status != ZVI_STS_Success) {
                return status;
            }
            if (ZVStatus status =
                    zvStartJ2KDecompressor(&relay_, worker->stream.get(), offset_, length_, 1,
                                           reduce, layers, false, &worker->d);
                status != ZVI_STS_Success) {
                return status;
            }
            ++sessionsStarted_;
            pool_->workers.push_back(std::move(worker));
        }
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // One task per decompressor, each taking the next tile until none is
    // left or one has failed. The tiles' parts of the area do not overlap,
    // and each tile's slot of the kept ones is its own. A failure is taken
    // whole from the worker's status record (one slot each) to this
    // thread's.
    const Rect area{x0, y0, x1, y1};
    std::vector<ZVCapturedStatus> failures;
    std::vector<std::unique_ptr<J2KDecodedBlock>> decoded;
    try {
        failures.resize(wanted);
        decoded.resize(tiles.size());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    tbb::task_group group;
    auto job = [&](uint32_t slot) {
        J2KDecompressor* d = &pool_->workers[slot]->d;
        for (std::size_t i = next++; i < tiles.size() && !failed.load(); i = next++) {
            if (ZVStatus status = decodeTileInto(info_, d, tiles[i], reduce, area, out,
                                                 keep[i] ? &decoded[i] : nullptr);
                status != ZVI_STS_Success) {
                failures[slot] = ZVCapturedStatus::capture(status);
                failed.store(true);
                break;
            }
        }
    };
    std::atomic<uint32_t> finished{0};
    bool started = true;
    try {
        for (uint32_t i = 1; i < wanted; ++i) {
            group.run(J2KWorkerTask<decltype(job)>{&job, &finished, i});
        }
    } catch (const std::bad_alloc&) {
        started = false;
    }
    // The calling thread decodes too.
    job(0);
    group.wait();
    // Pairs with the workers' release: what they decoded is visible from here on.
    (void)finished.load(std::memory_order_acquire);
    for (const ZVCapturedStatus& failure : failures) {
        if (failure.failed()) {
            return failure.restore();
        }
    }
    if (!started) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    tilesDecoded_ += tiles.size();
    const uint64_t reserve = planner_.wholeTilesBytes({x0, y0, x1, y1, reduce}, wanted);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        if (decoded[i]) {
            // One not kept is decoded again when it is needed.
            (void)blocks_.keep(tiles[i], std::move(decoded[i]), reserve);
        }
    }
    return ZVI_STS_Success;
}

J2KGridRect J2KCodestream::blockArea(const J2KBlockGroup& group, uint64_t index) const {
    switch (group.kind) {
    case J2KBlockKind::Tile:
        return tileAreaOf(info_, static_cast<uint32_t>(index));
    case J2KBlockKind::Band:
        return planner_.bandArea(group.reduce, index);
    case J2KBlockKind::WholeImage:
        break;
    }
    return Rect{info_.x0, info_.y0, info_.x1, info_.y1};
}

ZVStatus J2KCodestream::decodeFromBands(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                                        uint32_t reduce, uint32_t layers,
                                        std::vector<J2KDecodedComponent>* out) {
    if (ZVStatus status = prepareStorage(x0, y0, x1, y1, reduce, out); status != ZVI_STS_Success) {
        return status;
    }
    const Rect area{x0, y0, x1, y1};
    blocks_.beginArea({J2KBlockKind::Band, reduce, layers}, area);
    const uint64_t height = planner_.bandHeight(reduce);
    const uint64_t reserve = planner_.bandBytes({x0, y0, x1, y1, reduce});
    std::vector<J2KDecodedComponent> decoded;
    for (uint64_t b = y0 / height; b * height < y1; ++b) {
        const Rect band = planner_.bandArea(reduce, b);
        if (const J2KDecodedBlock* kept = blocks_.find(b); kept != nullptr) {
            if (ZVStatus status = copyInto(info_, reduce, *kept, area, out);
                status != ZVI_STS_Success) {
                return status;
            }
            blocks_.dropIfPassed(b);
            continue;
        }
        const J2KArea bandArea{uint32_t(band.x0), uint32_t(band.y0), uint32_t(band.x1),
                               uint32_t(band.y1), reduce};
        if (ZVStatus status = prepareAreaSession(bandArea, layers); status != ZVI_STS_Success) {
            return status;
        }
        if (ZVStatus status =
                decodeArea(bandArea.x0, bandArea.y0, bandArea.x1, bandArea.y1, false, &decoded);
            status != ZVI_STS_Success) {
            return status;
        }
        ++bandsDecoded_;
        const opj_image_t& image = *session_->d.image;
        if (ZVStatus status = copyInto(info_, reduce, image, band, area, out);
            status != ZVI_STS_Success) {
            return status;
        }
        if (!blocks_.isNeeded(b)) {
            continue;
        }
        // A band that cannot be kept for want of memory is decoded again
        // when it is needed.
        if (std::unique_ptr<J2KDecodedBlock> block = zvJ2KBlockOf(image, band)) {
            (void)blocks_.keep(b, std::move(block), reserve); // likewise
        }
    }
    return ZVI_STS_Success;
}

ZVStatus J2KCodestream::decodeBands(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                                    uint32_t reduce, uint32_t layers,
                                    std::vector<J2KDecodedComponent>* out) {
    if (ZVStatus status = prepareStorage(x0, y0, x1, y1, reduce, out); status != ZVI_STS_Success) {
        return status;
    }
    // Band edges inside the area fall on multiples of the step, where every
    // component's reduced rows begin, so the bands' rows follow on exactly.
    uint64_t step = 1;
    for (const J2KComponentInfo& c : info_.components) {
        step = std::min<uint64_t>(std::lcm(step, uint64_t(c.dy)), uint64_t(1) << 16);
    }
    step <<= reduce;
    // No more samples than the area itself holds.
    const uint64_t width = info_.x1 - info_.x0;
    const uint64_t budgetRows = uint64_t(x1 - x0) * (y1 - y0) / width;
    const uint64_t rows = std::max(step, budgetRows / step * step);
    std::vector<J2KDecodedComponent> band;
    for (uint64_t b0 = y0; b0 < y1;) {
        const uint64_t b1 = std::min<uint64_t>(y1, b0 / step * step + rows);
        if (!session_ ||
            (!session_->fresh && !acceptsArea(info_.x0, uint32_t(b0), info_.x1, uint32_t(b1)))) {
            if (ZVStatus status = startSession(reduce, layers); status != ZVI_STS_Success) {
                return status;
            }
        }
        session_->fresh = false;
        if (ZVStatus status =
                decodeArea(info_.x0, uint32_t(b0), info_.x1, uint32_t(b1), false, &band);
            status != ZVI_STS_Success) {
            return status;
        }
        if (ZVStatus status = copyInto(info_, reduce, *session_->d.image,
                                       Rect{info_.x0, b0, info_.x1, b1}, Rect{x0, y0, x1, y1}, out);
            status != ZVI_STS_Success) {
            return status;
        }
        b0 = b1;
    }
    return ZVI_STS_Success;
}

bool J2KCodestream::clipArea(const J2KRestrictions& restrictions, uint32_t* x0, uint32_t* y0,
                             uint32_t* x1, uint32_t* y1) const {
    *x0 = info_.x0;
    *y0 = info_.y0;
    *x1 = info_.x1;
    *y1 = info_.y1;
    if (restrictions.x1 > restrictions.x0 || restrictions.y1 > restrictions.y0) {
        *x0 = std::max(*x0, restrictions.x0);
        *y0 = std::max(*y0, restrictions.y0);
        *x1 = std::min(*x1, restrictions.x1);
        *y1 = std::min(*y1, restrictions.y1);
    }
    return *x1 > *x0 && *y1 > *y0;
}

ZVStatus J2KCodestream::decodeFromWholeImage(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                                             uint32_t reduce, uint32_t layers,
                                             std::vector<J2KDecodedComponent>* out) {
    const Rect image{info_.x0, info_.y0, info_.x1, info_.y1};
    const Rect area{x0, y0, x1, y1};
    blocks_.beginArea({J2KBlockKind::WholeImage, reduce, layers}, area);
    if (const J2KDecodedBlock* whole = blocks_.find(0); whole != nullptr) {
        if (ZVStatus status = prepareStorage(x0, y0, x1, y1, reduce, out);
            status != ZVI_STS_Success) {
            return status;
        }
        return copyInto(info_, reduce, *whole, area, out);
    }
    if (ZVStatus status = startSession(reduce, layers); status != ZVI_STS_Success) {
        return status;
    }
    // The whole image as the decode's area (0, 0, 0, 0): the decoder reads
    // every tile-part in codestream order, and sizes each reduced component
    // as ceil(x1 / 2^r) - ceil(x0 / 2^r) (without an area it takes
    // ceil((x1 - x0) / 2^r), wrong for an image off the grid's origin).
    // The decompressor is done after it: the decoder decodes a whole image
    // once.
    session_->fresh = false;
    session_->spent = true;
    J2KDecompressor& d = session_->d;
    if (!opj_set_decode_area(d.codec.get(), d.image.get(), 0, 0, 0, 0) ||
        !opj_decode(d.codec.get(), d.stream.get(), d.image.get())) {
        return zvReportStatus(ZVI_STS_J2K_InternalError);
    }
    for (uint64_t ty = 0; ty < info_.tilesDown; ++ty) {
        for (uint64_t tx = 0; tx < info_.tilesAcross; ++tx) {
            tilesDecoded_ +=
                tileContributes(tx, ty, info_.x0, info_.y0, info_.x1, info_.y1, reduce) ? 1 : 0;
        }
    }
    // The whole image serves every later area at its resolution, in any
    // order: it is kept whether or not the reads have passed it (its decode
    // held it all the same), and its samples are not held twice. The
    // decoder's samples go before the area's storage is made, the area then
    // cut from the kept samples, so that the decoder's whole image, the kept
    // one and the area are never held at once.
    std::unique_ptr<J2KDecodedBlock> decoded = zvJ2KBlockOf(*d.image, image);
    if (decoded) {
        session_.reset();
    }
    if (ZVStatus status = prepareStorage(x0, y0, x1, y1, reduce, out); status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = decoded ? copyInto(info_, reduce, *decoded, area, out)
                                  : copyInto(info_, reduce, *d.image, image, area, out);
        status != ZVI_STS_Success) {
        return status;
    }
    session_.reset();
    if (decoded) {
        // Not kept for want of memory, it is decoded again for the next area.
        (void)blocks_.keep(0, std::move(decoded), planner_.areaBytes({x0, y0, x1, y1, reduce}));
    }
    return ZVI_STS_Success;
}

ZVStatus J2KCodestream::decodeWider(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                                    uint32_t reduce, uint32_t layers, J2KDecodeRoute route,
                                    std::vector<J2KDecodedComponent>* out) {
    if (ZVStatus status = startSession(reduce, layers); status != ZVI_STS_Success) {
        return status;
    }
    if (route == J2KDecodeRoute::TilesInOrder) {
        session_->fresh = false;
        return decodeTiles(x0, y0, x1, y1, reduce, layers, true, out);
    }
    return decodeBands(x0, y0, x1, y1, reduce, layers, out);
}

} // namespace Zenvarlabs
