// The small interface through which the JPEG reader and writer drive a
// libjpeg build. Each implementation keeps every libjpeg call inside a short
// frame that holds only trivially destructible values, so that libjpeg's
// error exit (a long jump back into that frame) never skips a destructor;
// errors and corrupt-data warnings come back as status codes with libjpeg's
// message. The compressed bytes move through the project's streams.
#pragma once

#include "support/ZVIOStream.h"
#include "support/ZVStatus.h"

#include <cstdint>
#include <memory>

namespace Zenvarlabs {

// The metadata markers a decoder reports while it reads the header.
enum ZVJpegMarkerKind : int32_t {
    ZVJPEG_MARKER_XMP = 0,
    ZVJPEG_MARKER_EXIF = 1,
    ZVJPEG_MARKER_ICC = 2,
};

// Receives the place of each metadata payload found in the header: offset
// from the start of the data and length in bytes; key is the chunk sequence
// number of ICC chunks, 0 otherwise. Must not throw.
class ZVJpegMarkerSink {
public:
    virtual void recordMarker(ZVJpegMarkerKind kind, int32_t key, int64_t offset,
                              uint32_t length) noexcept = 0;

protected:
    ~ZVJpegMarkerSink() = default;
};

// How the colour of a 3-component image is taken.
enum class ZVJpegThreeComponents : int32_t {
    // libjpeg's own rule (JFIF and Adobe markers, component ids).
    kAsMarked,
    // Component ids 0, 1, 2 of a YCbCr image mean RGB: no colour conversion.
    kRgbComponentIds,
    // YCbCr converted to RGB, whatever the ids and markers say.
    kYCbCr,
};

// What the header of a JPEG says.
struct ZVJpegHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t components = 0;
    // Bits per sample of the build that decodes it (8 or 12).
    int32_t bitsPerSample = 8;
    bool adobeMarker = false;
    bool jfifMarker = false;
    uint16_t xDensity = 0;
    uint16_t yDensity = 0;
    // JFIF unit: 0 none, 1 per inch, 2 per cm.
    uint8_t densityUnit = 0;
};

class ZVJpegDecoder {
public:
    virtual ~ZVJpegDecoder() = default;

    // A fresh decompression of the stream from offset 0: reads the header
    // (reporting metadata markers to the sink, which may be null) and starts
    // decompressing, a 3-component image's colour taken by the rule. A
    // decoder that failed before is rebuilt. 7252 with libjpeg's message on
    // any error.
    [[nodiscard]] virtual ZVStatus start(ZVIOStreamInf* stream, ZVJpegThreeComponents colour,
                                         ZVJpegMarkerSink* sink) = 0;
    // The sample precision of the file when the last failure was libjpeg's
    // refusal of it (a file for the other build), else 0.
    [[nodiscard]] virtual int32_t refusedPrecision() const = 0;
    virtual const ZVJpegHeader& header() const = 0;
    // Whether the decoder can deliver rows: started, and not failed since.
    virtual bool isReady() const = 0;
    // The next row the decoder delivers (0 when it is not ready).
    virtual uint32_t nextRow() const = 0;
    // Reads count rows of width x components samples each (uint8 for the
    // 8-bit build, uint16 for the 12-bit build) into rows[0 .. count), and
    // sets *delivered to the rows read whole. 7252 on any error or corrupt
    // data; the decoder must then be started again, and the rows delivered
    // before it are those libjpeg finished before it met the fault (a file
    // cut short: its intact rows, less the few libjpeg reads ahead for).
    [[nodiscard]] virtual ZVStatus readRows(void* const* rows, uint32_t count,
                                            uint32_t* delivered) = 0;
    // Moves past count rows without delivering them: their entropy-coded data
    // is still read (a file of one scan), but nothing is transformed. Errors
    // as readRows.
    [[nodiscard]] virtual ZVStatus skipRows(uint32_t count) = 0;
    // Back to row 0 the cheapest way: a file of several scans (progressive)
    // keeps its coefficients, read once by start, and begins a new output
    // pass over them; any other, or a decoder that failed, starts afresh on
    // the stream and with the colour rule of the last start (no markers
    // reported again).
    [[nodiscard]] virtual ZVStatus rewind() = 0;
    // Whether the file has several scans, whose coefficients the decoder
    // holds for the whole image.
    virtual bool keepsCoefficients() const = 0;
};

// Parameters of an encoder's start.
struct ZVJpegEncodeParams {
    uint32_t width = 0;
    uint32_t height = 0;
    // 1 grey, 3 RGB (stored as YCbCr), 4 CMYK (Adobe marker).
    int32_t components = 0;
    // 1-100, anything else leaves libjpeg's default.
    int32_t quality = 0;
    // 1-100, anything else none.
    int32_t smoothing = 0;
    // MCUs between restart markers; 0 none.
    uint32_t restartInterval = 0;
    bool writeDensity = false;
    uint16_t xDensity = 0;
    uint16_t yDensity = 0;
    uint8_t densityUnit = 0;
};

class ZVJpegEncoder {
public:
    virtual ~ZVJpegEncoder() = default;
    // Creates the compressor over the stream and writes the header. 50460
    // with libjpeg's message on any error.
    [[nodiscard]] virtual ZVStatus start(ZVIOStreamInf* stream,
                                         const ZVJpegEncodeParams& params) = 0;
    // An APPn marker (code 224 + n) of at most 65,533 bytes, after start.
    [[nodiscard]] virtual ZVStatus writeMarker(int32_t code, const uint8_t* data,
                                               uint32_t length) = 0;
    // count rows of width x components samples (uint8 / uint16 by build).
    [[nodiscard]] virtual ZVStatus writeRows(const void* const* rows, uint32_t count) = 0;
    // Finishes the file and frees the compressor.
    [[nodiscard]] virtual ZVStatus finish() = 0;
    [[nodiscard]] virtual int32_t bitsPerSample() const = 0;
};

// Largest payload of one marker.
constexpr uint32_t kZVJpegMaxMarkerPayload = 65533;

// The build for the sample precision (8, or 12 when this build has it); null
// when there is none or memory runs out.
std::unique_ptr<ZVJpegDecoder> zvCreateJpegDecoder(int32_t bitsPerSample);
std::unique_ptr<ZVJpegEncoder> zvCreateJpegEncoder(int32_t bitsPerSample);
// True when this build can read and write 12-bit JPEG.
bool zvJpegHas12BitBuild();

} // namespace Zenvarlabs
