#include "j2k/J2KCodec.h"

#include "j2k/J2KMainHeader.h"
#include "j2k/J2KStatus.h"
#include "support/ZVStatusData.h"

#include <openjpeg.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <new>

namespace Zenvarlabs {

namespace {

// The codestream's bytes as OpenJPEG sees them: a window of the stream.
struct StreamWindow {
    ZVIOStreamInf* stream = nullptr;
    uint64_t offset = 0;
    uint64_t length = 0;
    uint64_t position = 0;
};

OPJ_SIZE_T readWindow(void* buffer, OPJ_SIZE_T count, void* user) {
    auto* window = static_cast<StreamWindow*>(user);
    const uint64_t left = window->length - window->position;
    uint64_t wanted = std::min<uint64_t>(count, left);
    if (wanted == 0) {
        return static_cast<OPJ_SIZE_T>(-1);
    }
    if (window->stream->seek(static_cast<int64_t>(window->offset + window->position),
                             ZVIO_SEEK_START) != ZVI_STS_Success) {
        return static_cast<OPJ_SIZE_T>(-1);
    }
    auto* out = static_cast<uint8_t*>(buffer);
    uint64_t done = 0;
    while (done < wanted) {
        const auto chunk = static_cast<uint32_t>(std::min<uint64_t>(wanted - done, 1u << 30));
        const uint32_t got = window->stream->read(out + done, chunk);
        done += got;
        if (got != chunk) {
            break;
        }
    }
    window->position += done;
    return done == 0 ? static_cast<OPJ_SIZE_T>(-1) : static_cast<OPJ_SIZE_T>(done);
}

OPJ_OFF_T skipWindow(OPJ_OFF_T count, void* user) {
    auto* window = static_cast<StreamWindow*>(user);
    if (count < 0) {
        if (static_cast<uint64_t>(-count) > window->position) {
            return -1;
        }
        window->position -= static_cast<uint64_t>(-count);
        return count;
    }
    window->position =
        std::min<uint64_t>(window->length, window->position + static_cast<uint64_t>(count));
    return count;
}

OPJ_BOOL seekWindow(OPJ_OFF_T position, void* user) {
    auto* window = static_cast<StreamWindow*>(user);
    if (position < 0 || static_cast<uint64_t>(position) > window->length) {
        return OPJ_FALSE;
    }
    window->position = static_cast<uint64_t>(position);
    return OPJ_TRUE;
}

void onError(const char* text, void* user) {
    static_cast<J2KCodestream*>(user)->onMessage(true, text);
}

void onWarning(const char* text, void* user) {
    static_cast<J2KCodestream*>(user)->onMessage(false, text);
}

void onInfo(const char*, void*) {}

struct CodecDeleter {
    void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct StreamDeleter {
    void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct ImageDeleter {
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};
struct InfoDeleter {
    void operator()(opj_codestream_info_v2_t* info) const { opj_destroy_cstr_info(&info); }
};

using CodecPtr = std::unique_ptr<opj_codec_t, CodecDeleter>;
using OpjStreamPtr = std::unique_ptr<opj_stream_t, StreamDeleter>;
using ImagePtr = std::unique_ptr<opj_image_t, ImageDeleter>;
using InfoPtr = std::unique_ptr<opj_codestream_info_v2_t, InfoDeleter>;

// Opens the project's stream for the decode when it is closed, and closes it
// again afterwards.
class StreamOpenScope {
public:
    explicit StreamOpenScope(ZVIOStreamInf* stream) : stream_(stream) {}
    ~StreamOpenScope() {
        if (opened_) {
            (void)stream_->close();
        }
    }
    StreamOpenScope(const StreamOpenScope&) = delete;
    StreamOpenScope& operator=(const StreamOpenScope&) = delete;

    ZVStatus open() {
        if (stream_->isOpen()) {
            return ZVI_STS_Success;
        }
        if (stream_->open() != ZVI_STS_Success) {
            return zvReportStatus(ZVI_STS_J2K_ReadError);
        }
        opened_ = true;
        return ZVI_STS_Success;
    }

private:
    ZVIOStreamInf* stream_;
    bool opened_ = false;
};

// A decompressor with the codec's sinks and threads, its main header read.
struct Decompressor {
    StreamWindow window;
    OpjStreamPtr stream;
    CodecPtr codec;
    ImagePtr image;
};

} // namespace

void J2KCodestream::onMessage(bool isError, const char* text) {
    if (text == nullptr) {
        return;
    }
    if (isError) {
        lastError_ = text;
        while (!lastError_.empty() && lastError_.back() == '\n') {
            lastError_.pop_back();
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

namespace {

ZVStatus startDecompressor(J2KCodestream* owner, ZVIOStreamInf* source, uint64_t offset,
                           uint64_t length, uint32_t threads, uint32_t reduce, uint32_t layers,
                           Decompressor* d) {
    d->window = {source, offset, length, 0};
    d->stream.reset(opj_stream_create(1u << 20, OPJ_TRUE));
    d->codec.reset(opj_create_decompress(OPJ_CODEC_J2K));
    if (!d->stream || !d->codec) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    opj_stream_set_user_data(d->stream.get(), &d->window, nullptr);
    opj_stream_set_user_data_length(d->stream.get(), length);
    opj_stream_set_read_function(d->stream.get(), readWindow);
    opj_stream_set_skip_function(d->stream.get(), skipWindow);
    opj_stream_set_seek_function(d->stream.get(), seekWindow);
    opj_set_error_handler(d->codec.get(), onError, owner);
    opj_set_warning_handler(d->codec.get(), onWarning, owner);
    opj_set_info_handler(d->codec.get(), onInfo, owner);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    parameters.cp_reduce = reduce;
    parameters.cp_layer = layers;
    if (!opj_setup_decoder(d->codec.get(), &parameters)) {
        return zvReportStatus(ZVI_STS_J2K_InternalError);
    }
    // Explicitly, so that OPJ_NUM_THREADS in the environment changes nothing.
    if (opj_has_thread_support() && !opj_codec_set_threads(d->codec.get(), int(threads))) {
        return zvReportStatus(ZVI_STS_J2K_InternalError);
    }
    opj_image_t* image = nullptr;
    if (!opj_read_header(d->stream.get(), d->codec.get(), &image)) {
        opj_image_destroy(image);
        return zvReportStatus(ZVI_STS_J2K_InternalError);
    }
    d->image.reset(image);
    return ZVI_STS_Success;
}

} // namespace

ZVStatus J2KCodestream::open(ZVIOStreamInf* stream, uint64_t offset, uint64_t length) {
    if (stream == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    stream_ = stream;
    offset_ = offset;
    length_ = length;
    info_ = J2KCodestreamInfo();
    StreamOpenScope scope(stream_);
    if (ZVStatus status = scope.open(); status != ZVI_STS_Success) {
        return status;
    }
    Decompressor d;
    if (ZVStatus status = startDecompressor(this, stream_, offset_, length_, threads_, 0, 0, &d);
        status != ZVI_STS_Success) {
        return status;
    }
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
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // OpenJPEG reports only the first precinct size correctly; the sizes
    // come from the main header's markers.
    return zvReadMainHeaderPrecincts(stream_, offset_, length_, image.numcomps,
                                     &info_.precinctWidths, &info_.precinctHeights);
}

ZVStatus J2KCodestream::decode(const J2KRestrictions& restrictions,
                               std::vector<J2KDecodedComponent>* out) {
    if (out == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    out->clear();
    if (stream_ == nullptr || info_.components.empty()) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    if (restrictions.discardLevels > info_.numLevels) {
        return zvReportStatus(ZVI_STS_J2K_BadDecoderSetting);
    }
    uint32_t x0 = info_.x0, y0 = info_.y0, x1 = info_.x1, y1 = info_.y1;
    if (restrictions.x1 > restrictions.x0 || restrictions.y1 > restrictions.y0) {
        x0 = std::max(x0, restrictions.x0);
        y0 = std::max(y0, restrictions.y0);
        x1 = std::min(x1, restrictions.x1);
        y1 = std::min(y1, restrictions.y1);
        if (x1 <= x0 || y1 <= y0) {
            return zvReportStatus(ZVI_STS_J2K_InvalidRegion);
        }
    }
    StreamOpenScope scope(stream_);
    if (ZVStatus status = scope.open(); status != ZVI_STS_Success) {
        return status;
    }
    Decompressor d;
    if (ZVStatus status = startDecompressor(this, stream_, offset_, length_, threads_,
                                            restrictions.discardLevels, restrictions.maxLayers, &d);
        status != ZVI_STS_Success) {
        return status;
    }
    const bool whole = x0 == info_.x0 && y0 == info_.y0 && x1 == info_.x1 && y1 == info_.y1;
    if (!whole && !opj_set_decode_area(d.codec.get(), d.image.get(), int32_t(x0), int32_t(y0),
                                       int32_t(x1), int32_t(y1))) {
        return zvReportStatus(ZVI_STS_J2K_InvalidRegion);
    }
    if (!opj_decode(d.codec.get(), d.stream.get(), d.image.get()) ||
        !opj_end_decompress(d.codec.get(), d.stream.get())) {
        return zvReportStatus(ZVI_STS_J2K_InternalError);
    }
    const opj_image_t& image = *d.image;
    try {
        out->resize(image.numcomps);
        for (uint32_t i = 0; i < image.numcomps; ++i) {
            const opj_image_comp_t& c = image.comps[i];
            J2KDecodedComponent& component = (*out)[i];
            component.x0 = c.x0;
            component.y0 = c.y0;
            component.width = c.w;
            component.height = c.h;
            component.precision = c.prec;
            component.isSigned = c.sgnd != 0;
            if (c.data == nullptr) {
                return zvReportStatus(ZVI_STS_J2K_InternalError);
            }
            component.samples.assign(c.data, c.data + std::size_t(c.w) * c.h);
        }
    } catch (const std::bad_alloc&) {
        out->clear();
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
