// One OpenJPEG decompressor of a codestream read through a window of one of
// the project's streams, with its message sink and threads set and its main
// header read: what the codec and the decoders of a read's windows share.
// Internal to the layer (it speaks OpenJPEG's types).
#pragma once

#include "j2k/J2KCodestreamInfo.h"
#include "j2k/J2KDecodedBlocks.h"
#include "j2k/J2KDecodedComponent.h"
#include "j2k/J2KMessageSink.h"
#include "support/ZVIOStream.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <openjpeg.h>

#include <cstdint>
#include <memory>

namespace Zenvarlabs {

// The codestream's bytes as OpenJPEG sees them: a window of the stream.
struct J2KStreamWindow {
    ZVIOStreamInf* stream = nullptr;
    uint64_t offset = 0;
    uint64_t length = 0;
    uint64_t position = 0;
};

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
class J2KStreamOpenScope {
public:
    explicit J2KStreamOpenScope(ZVIOStreamInf* stream) : stream_(stream) {}
    ~J2KStreamOpenScope() {
        if (opened_) {
            // Only reads went through this stream: closing it loses nothing.
            (void)stream_->close();
        }
    }
    J2KStreamOpenScope(const J2KStreamOpenScope&) = delete;
    J2KStreamOpenScope& operator=(const J2KStreamOpenScope&) = delete;

    [[nodiscard]] ZVStatus open() {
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
struct J2KDecompressor {
    J2KStreamWindow window;
    OpjStreamPtr stream;
    CodecPtr codec;
    ImagePtr image;
};

// Sets up a decompressor of the bytes [offset, offset + length) of the
// source with `threads` decoder threads (0 and 1: the caller's), `reduce`
// levels discarded and `layers` layers (0: all), and reads the main header;
// a codestream cut short on purpose (`partial`) decodes what it holds. Its
// messages go to the sink.
[[nodiscard]] ZVStatus zvStartJ2KDecompressor(J2KMessageSink* messages, ZVIOStreamInf* source,
                                              uint64_t offset, uint64_t length, uint32_t threads,
                                              uint32_t reduce, uint32_t layers, bool partial,
                                              J2KDecompressor* d);

// A block of the decoder's samples of every component over `area` (the
// decoder keeps its buffers for its next decode); null when memory cannot
// be had for it.
std::unique_ptr<J2KDecodedBlock> zvJ2KBlockOf(const opj_image_t& image, const J2KGridRect& area);

// The shape of a decoded component as the decoder gives it (its area's
// origin on the component's full-resolution grid, size, precision, sign);
// the samples are left as they are.
void zvJ2KDescribe(const opj_image_comp_t& c, J2KDecodedComponent* component);

// Frees the samples the decoder delivered into the image. The decoder
// makes new ones for each decode and frees the old only once the new are
// made: held between decodes, they would add a tile's or an area's samples
// to each decompressor, at rest and again while it decodes.
void zvReleaseJ2KSamples(opj_image_t* image);

} // namespace Zenvarlabs
