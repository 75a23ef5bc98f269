// Opens the input as a JPEG 2000 codestream held in memory, the way the
// codestream reader does: a JP2-family file through its boxes (with the
// header's colour boxes), a bare codestream as it is. Every input goes
// through the project's own main-header reader, tile-part scan and memory
// check. What the decoder is then given is bounded, so that the target runs
// hundreds of inputs a second under the sanitizers: it opens only headers
// that the memory estimate puts at kMaxDecoderBytes or less (it sets up
// every tile's parameters while it reads the header), and decodes only
// images of at most kMaxSamples samples, each at most kMaxLayers quality
// layers deep: at full resolution in the middle third (an area that cuts
// tiles and rows) and from there down, then whole at their smallest scale
// (whole tiles). On one decoder thread or two.
#include "j2k/J2KBoxParser.h"
#include "j2k/J2KCodec.h"
#include "j2k/J2KHeaderBoxes.h"
#include "j2k/J2KMainHeader.h"
#include "j2k/J2KMemoryEstimate.h"
#include "j2k/J2KTileParts.h"
#include "support/ZVIOMemStream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace Zenvarlabs;

namespace {

constexpr uint64_t kMaxDecoderBytes = uint64_t(1) << 18;
constexpr uint64_t kMaxSamples = 64 * 64 * 4;
constexpr uint32_t kMaxLayers = 2;

// Whether the decoder may be given the codestream: the project's readers
// and memory check run on it either way.
bool withinDecoderBounds(ZVIOStreamInf* stream, uint64_t offset, uint64_t length) {
    J2KMainHeader header;
    const ZVStatus parsed = zvReadJ2KMainHeader(stream, offset, length, &header);
    if (!header.hasSize) {
        // The decoder refuses it before it allocates anything.
        return true;
    }
    J2KTileParts parts;
    if (parsed == 0 && zvScanJ2KTileParts(stream, offset, length, header, &parts) != 0) {
        return false;
    }
    J2KMemoryEstimate estimate;
    (void)zvCheckJ2KMemory(header, parts.bytes, &estimate); // the estimate is what counts here
    return estimate.total() <= kMaxDecoderBytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZVIOMemStream stream;
    if (stream.initialize(const_cast<uint8_t*>(data), size) != 0 || stream.open() != 0) {
        return 0;
    }
    J2KFormatKind kind = ZV_J2K_FORMAT_NONE;
    if (zvDetectJpeg2000Format(&stream, &kind) != 0 || kind == ZV_J2K_FORMAT_NONE) {
        return 0;
    }
    uint64_t offset = 0;
    uint64_t length = size;
    if (kind == ZV_J2K_FORMAT_FAMILY) {
        J2KFileStructure structure;
        if (zvParseJ2KBoxes(&stream, &structure) != 0) {
            return 0;
        }
        J2KHeaderBoxes header;
        (void)zvReadJ2KHeaderBoxes(&stream, structure, &header); // the codestream is read anyway
        offset = structure.codestreams[0].offset;
        length = structure.codestreams[0].length;
    }
    if (!withinDecoderBounds(&stream, offset, length)) {
        return 0;
    }
    J2KCodestream codestream;
    // One decoder thread or two, as the input's last byte says: with two the
    // decoder shares an area's code-blocks and inverse wavelet out among
    // them.
    codestream.setThreadCount(1 + (data[size - 1] & 1));
    if (codestream.open(&stream, offset, length) != 0) {
        return 0;
    }
    const J2KCodestreamInfo& info = codestream.info();
    const uint64_t area = uint64_t(info.x1 - info.x0) * (info.y1 - info.y0);
    if (area * info.components.size() > kMaxSamples) {
        return 0;
    }
    // Full resolution first: with no more layers than kMaxLayers that is the
    // decompressor which read the header.
    std::vector<J2KDecodedComponent> out;
    J2KRestrictions middle;
    middle.maxLayers = kMaxLayers;
    middle.x0 = info.x0 + (info.x1 - info.x0) / 3;
    middle.y0 = info.y0 + (info.y1 - info.y0) / 3;
    middle.x1 = info.x1 - (info.x1 - info.x0) / 3;
    middle.y1 = info.y1 - (info.y1 - info.y0) / 3;
    (void)codestream.decode(middle, &out); // a failing decode is a result too
    // Then the rows from there down, full width, on the same decompressor:
    // it decodes this area with what it kept of the first (the packets it
    // read, the code-blocks both areas touch).
    J2KRestrictions below = middle;
    below.x0 = info.x0;
    below.x1 = info.x1;
    below.y1 = info.y1;
    (void)codestream.decode(below, &out); // a failing decode is a result too
    J2KRestrictions smallest;
    smallest.discardLevels = info.numLevels;
    smallest.maxLayers = kMaxLayers;
    (void)codestream.decode(smallest, &out); // a failing decode is a result too
    return 0;
}
