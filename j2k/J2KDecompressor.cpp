#include "j2k/J2KDecompressor.h"

#include <algorithm>
#include <new>

namespace Zenvarlabs {

namespace {

OPJ_SIZE_T readWindow(void* buffer, OPJ_SIZE_T count, void* user) {
    auto* window = static_cast<J2KStreamWindow*>(user);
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
    auto* window = static_cast<J2KStreamWindow*>(user);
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
    auto* window = static_cast<J2KStreamWindow*>(user);
    if (position < 0 || static_cast<uint64_t>(position) > window->length) {
        return OPJ_FALSE;
    }
    window->position = static_cast<uint64_t>(position);
    return OPJ_TRUE;
}

void onError(const char* text, void* user) {
    static_cast<J2KMessageSink*>(user)->error(text);
}

void onWarning(const char* text, void* user) {
    static_cast<J2KMessageSink*>(user)->warning(text);
}

void onInfo(const char*, void*) {}

// The decoder's read buffer: the codestream's length, within these bounds.
constexpr uint64_t kMinStreamBuffer = uint64_t(1) << 12;
constexpr uint64_t kMaxStreamBuffer = uint64_t(1) << 20;

} // namespace

ZVStatus zvStartJ2KDecompressor(J2KMessageSink* messages, ZVIOStreamInf* source, uint64_t offset,
                                uint64_t length, uint32_t threads, uint32_t reduce, uint32_t layers,
                                bool partial, J2KDecompressor* d) {
    d->window = {source, offset, length, 0};
    // The decoder reads through a buffer of its own, allocated with every
    // decompressor: no larger than the codestream (nor than 1 MB).
    const auto buffer =
        static_cast<OPJ_SIZE_T>(std::clamp<uint64_t>(length, kMinStreamBuffer, kMaxStreamBuffer));
    d->stream.reset(opj_stream_create(buffer, OPJ_TRUE));
    d->codec.reset(opj_create_decompress(OPJ_CODEC_J2K));
    if (!d->stream || !d->codec) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    opj_stream_set_user_data(d->stream.get(), &d->window, nullptr);
    opj_stream_set_user_data_length(d->stream.get(), length);
    opj_stream_set_read_function(d->stream.get(), readWindow);
    opj_stream_set_skip_function(d->stream.get(), skipWindow);
    opj_stream_set_seek_function(d->stream.get(), seekWindow);
    opj_set_error_handler(d->codec.get(), onError, messages);
    opj_set_warning_handler(d->codec.get(), onWarning, messages);
    opj_set_info_handler(d->codec.get(), onInfo, messages);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    parameters.cp_reduce = reduce;
    parameters.cp_layer = layers;
    if (!opj_setup_decoder(d->codec.get(), &parameters)) {
        return zvReportStatus(ZVI_STS_J2K_InternalError);
    }
    // A codestream cut short on purpose decodes what it holds; otherwise a
    // truncated one is an error.
    if (!opj_decoder_set_strict_mode(d->codec.get(), partial ? OPJ_FALSE : OPJ_TRUE)) {
        return zvReportStatus(ZVI_STS_J2K_InternalError);
    }
    // Explicitly, so that OPJ_NUM_THREADS in the environment changes nothing
    // (the count is at most the machine's: setThreadCount). One thread is the
    // caller's (0): given 1, the decoder starts a pool of one thread, which
    // takes each code-block from the calling thread and back, in another
    // order (last queued first), and so meets other faults of a damaged
    // codestream first.
    if (opj_has_thread_support() &&
        !opj_codec_set_threads(d->codec.get(), threads > 1 ? int(threads) : 0)) {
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

std::unique_ptr<J2KDecodedBlock> zvJ2KBlockOf(const opj_image_t& image, const J2KGridRect& area) {
    std::unique_ptr<J2KDecodedBlock> block(new (std::nothrow) J2KDecodedBlock());
    for (uint32_t i = 0; block && i < image.numcomps; ++i) {
        const opj_image_comp_t& c = image.comps[i];
        if (c.data == nullptr || !block->store(i, c.data, c.w, c.h, c.prec, c.sgnd != 0)) {
            block.reset();
        }
    }
    if (block) {
        block->area = area;
    }
    return block;
}

void zvJ2KDescribe(const opj_image_comp_t& c, J2KDecodedComponent* component) {
    component->x0 = c.x0;
    component->y0 = c.y0;
    component->width = c.w;
    component->height = c.h;
    component->precision = c.prec;
    component->isSigned = c.sgnd != 0;
}

void zvReleaseJ2KSamples(opj_image_t* image) {
    for (uint32_t i = 0; i < image->numcomps; ++i) {
        opj_image_data_free(image->comps[i].data);
        image->comps[i].data = nullptr;
    }
}

} // namespace Zenvarlabs
