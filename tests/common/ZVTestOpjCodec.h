// An OpenJPEG decompressor driven through the library's own API, as any
// caller of the library may drive it, for the tests of the project's build
// of OpenJPEG: a codestream held in memory, read through a stream that can
// seek back or not; the decoder set up (layers and levels discarded, strict,
// threads) and its main header read; then read after read on the one codec,
// each read's settings that differ from the codec's given through the API
// before its decode.
//
//     ZVTestOpjCodec codec(bytes, {.threads = 4});
//     const std::optional<ZVTestOpjImage> image = codec.read({.reduce = 3});
//     ASSERT_TRUE(image.has_value()) << codec.errors();
// Header-only: the ThreadSanitizer program that runs the decoder-thread
// tests compiles its test files alone.
#pragma once

#include "j2k/J2KDecompressor.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace Zenvarlabs {

// What a read asks of the codec: levels discarded, layers (0: all), an area
// on the full-resolution grid (x1 == 0: the whole image), whether it is read
// with opj_get_decoded_tile() (of the first tile) rather than opj_decode(),
// and the codestream's components it decodes, in the order given (empty:
// all).
struct ZVTestOpjRead {
    uint32_t reduce = 0;
    uint32_t layers = 0;
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool tile = false;
    std::vector<uint32_t> components{};
};

inline std::string zvTestDescribe(const ZVTestOpjRead& r) {
    std::string text =
        "reduce " + std::to_string(r.reduce) + ", layers " + std::to_string(r.layers);
    if (r.x1 != 0) {
        text += ", area " + std::to_string(r.x0) + "," + std::to_string(r.y0) + "-" +
                std::to_string(r.x1) + "," + std::to_string(r.y1);
    }
    if (!r.components.empty()) {
        text += ", components";
        for (uint32_t c : r.components) {
            text += " " + std::to_string(c);
        }
    }
    return text + (r.tile ? ", opj_get_decoded_tile" : "");
}

// A decoded component: its origin, size and samples.
struct ZVTestOpjComponent {
    uint32_t x0 = 0, y0 = 0, w = 0, h = 0;
    std::vector<int32_t> samples;
    bool operator==(const ZVTestOpjComponent&) const = default;
};
using ZVTestOpjImage = std::vector<ZVTestOpjComponent>;

class ZVTestOpjCodec {
public:
    // How the decoder is set up before its main header is read.
    struct Setup {
        int threads = 0; // of the decoder's pool; 0: the calling thread
        uint32_t reduce = 0;
        uint32_t layers = 0; // 0: all
        bool seekable = true;
        OPJ_CODEC_FORMAT format = OPJ_CODEC_J2K; // or OPJ_CODEC_JP2, a JP2 file
    };

    ZVTestOpjCodec(const std::string& codestream, const Setup& setup)
        : source_{codestream}, reduce_(setup.reduce), layers_(setup.layers) {
        stream_.reset(opj_stream_create(64 * 1024, OPJ_TRUE));
        codec_.reset(opj_create_decompress(setup.format));
        if (!stream_ || !codec_) {
            return;
        }
        opj_stream_set_user_data(stream_.get(), &source_, nullptr);
        opj_stream_set_user_data_length(stream_.get(), source_.bytes.size());
        opj_stream_set_read_function(stream_.get(), Source::read);
        opj_stream_set_skip_function(stream_.get(), Source::skip);
        if (setup.seekable) {
            opj_stream_set_seek_function(stream_.get(), Source::seek);
        }
        opj_set_error_handler(codec_.get(), onMessage, &errors_);
        opj_set_warning_handler(codec_.get(), onMessage, &errors_);
        opj_dparameters_t parameters;
        opj_set_default_decoder_parameters(&parameters);
        parameters.cp_reduce = setup.reduce;
        parameters.cp_layer = setup.layers;
        opj_image_t* image = nullptr;
        ready_ = opj_setup_decoder(codec_.get(), &parameters) &&
                 opj_decoder_set_strict_mode(codec_.get(), OPJ_TRUE) &&
                 opj_codec_set_threads(codec_.get(), setup.threads) &&
                 opj_read_header(stream_.get(), codec_.get(), &image);
        image_.reset(image);
    }

    // The read's settings that differ from the codec's given to it, then
    // its decode; nothing when a call fails (the codec's messages in
    // errors()).
    std::optional<ZVTestOpjImage> read(const ZVTestOpjRead& r) {
        if (!ready_) {
            return std::nullopt;
        }
        if (r.layers != layers_) {
            // The layer count comes with the decoder's parameters, which
            // set the reduction too.
            opj_dparameters_t parameters;
            opj_set_default_decoder_parameters(&parameters);
            parameters.cp_layer = r.layers;
            parameters.cp_reduce = reduce_;
            if (!opj_setup_decoder(codec_.get(), &parameters)) {
                return std::nullopt;
            }
            layers_ = r.layers;
        }
        if (r.reduce != reduce_) {
            if (!opj_set_decoded_resolution_factor(codec_.get(), r.reduce)) {
                return std::nullopt;
            }
            reduce_ = r.reduce;
        }
        if (r.components != components_) {
            if (!opj_set_decoded_components(codec_.get(), uint32_t(r.components.size()),
                                            r.components.data(), OPJ_FALSE)) {
                return std::nullopt;
            }
            components_ = r.components;
        }
        const bool decoded =
            r.tile ? opj_get_decoded_tile(codec_.get(), stream_.get(), image_.get(), 0) != 0
                   : opj_set_decode_area(codec_.get(), image_.get(), int32_t(r.x0), int32_t(r.y0),
                                         int32_t(r.x1), int32_t(r.y1)) &&
                         opj_decode(codec_.get(), stream_.get(), image_.get());
        if (!decoded) {
            return std::nullopt;
        }
        ZVTestOpjImage image;
        for (uint32_t c = 0; c < image_->numcomps; ++c) {
            const opj_image_comp_t& comp = image_->comps[c];
            image.push_back(
                {comp.x0, comp.y0, comp.w, comp.h,
                 std::vector<int32_t>(comp.data, comp.data + std::size_t(comp.w) * comp.h)});
        }
        return image;
    }

    bool ready() const { return ready_; }
    // The decoder's errors and warnings so far.
    const std::string& errors() const { return errors_; }

private:
    // The codestream's bytes as OpenJPEG reads them.
    struct Source {
        std::string bytes;
        std::size_t position = 0;

        static OPJ_SIZE_T read(void* buffer, OPJ_SIZE_T size, void* user) {
            Source& s = *static_cast<Source*>(user);
            const std::size_t n = std::min<std::size_t>(size, s.bytes.size() - s.position);
            if (n == 0) {
                return OPJ_SIZE_T(-1);
            }
            std::memcpy(buffer, s.bytes.data() + s.position, n);
            s.position += n;
            return n;
        }
        static OPJ_OFF_T skip(OPJ_OFF_T count, void* user) {
            Source& s = *static_cast<Source*>(user);
            if (count < 0 || std::size_t(count) > s.bytes.size() - s.position) {
                return -1;
            }
            s.position += std::size_t(count);
            return count;
        }
        static OPJ_BOOL seek(OPJ_OFF_T to, void* user) {
            Source& s = *static_cast<Source*>(user);
            if (to < 0 || std::size_t(to) > s.bytes.size()) {
                return OPJ_FALSE;
            }
            s.position = std::size_t(to);
            return OPJ_TRUE;
        }
    };

    static void onMessage(const char* text, void* user) {
        *static_cast<std::string*>(user) += text;
    }

    Source source_;
    uint32_t reduce_;
    uint32_t layers_;
    std::vector<uint32_t> components_;
    OpjStreamPtr stream_;
    CodecPtr codec_;
    ImagePtr image_;
    std::string errors_;
    bool ready_ = false;
};

} // namespace Zenvarlabs
