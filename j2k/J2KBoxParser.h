// The JP2/JPX box structure of a file, parsed by the project itself: the
// signature box, the file-type box with its brand and compatibility list,
// every box (extended and to-the-end lengths), super-boxes walked to a bounded
// depth, and every contiguous codestream box counted. Each length is checked
// against the bytes that remain in the file and in the enclosing box.
//
//     J2KFileStructure structure;
//     if (zvParseJ2KBoxes(stream, &structure) == ZVI_STS_Success) ...
//
// zvDetectJpeg2000Format tells a JP2-family file from a bare codestream.
#pragma once

#include "support/ZVIOStream.h"
#include "support/ZVStatus.h"

#include <cstdint>
#include <vector>

namespace Zenvarlabs {

// Markers without a segment that a reader passes over.
constexpr bool zvIsJ2KReservedMarker(uint32_t code) {
    return code >= 0xFF30 && code <= 0xFF3F;
}

// Reserved markers passed over between SOC and SIZ, at most.
constexpr uint32_t kJ2KMaxMarkersBeforeSize = 32;

// Four-character box types as big-endian 32-bit words.
constexpr uint32_t zvBoxType(const char (&name)[5]) {
    return (uint32_t(uint8_t(name[0])) << 24) | (uint32_t(uint8_t(name[1])) << 16) |
           (uint32_t(uint8_t(name[2])) << 8) | uint32_t(uint8_t(name[3]));
}

// Kinds from sniffing the first bytes.
enum J2KFormatKind : int32_t {
    ZV_J2K_FORMAT_NONE = 0,
    ZV_J2K_FORMAT_CODESTREAM = 1,
    ZV_J2K_FORMAT_FAMILY = 2,
};

// One box: where its header starts, where its contents start and how long
// they are, its depth (0 at the top) and the index of its parent (-1 at the
// top) in the box list.
struct J2KBox {
    uint32_t type = 0;
    uint64_t offset = 0;
    uint64_t contentOffset = 0;
    uint64_t contentLength = 0;
    int32_t depth = 0;
    int32_t parent = -1;
};

// A codestream's bytes inside the file.
struct J2KCodestreamRange {
    uint64_t offset = 0;
    uint64_t length = 0;
};

struct J2KFileStructure {
    uint32_t brand = 0;
    uint32_t minorVersion = 0;
    std::vector<uint32_t> compatibility;
    // Every box in file order, super-boxes before their contents.
    std::vector<J2KBox> boxes;
    // The contiguous-codestream boxes ("jp2c") at the top level, in order.
    std::vector<J2KCodestreamRange> codestreams;
};

// Deepest nesting of super-boxes that is walked, and most boxes in one file.
constexpr int32_t kJ2KMaxBoxDepth = 16;
constexpr std::size_t kJ2KMaxBoxes = 1u << 16;

// Sniffs from the stream's current position and returns there: FAMILY for
// the JP2 signature box, CODESTREAM for SOC followed by SIZ (with at most
// kJ2KMaxMarkersBeforeSize reserved markers between them), NONE otherwise.
[[nodiscard]] ZVStatus zvDetectJpeg2000Format(ZVIOStreamInf* stream, J2KFormatKind* kind);

// Parses the open stream from its start. 50952 when the signature or
// file-type box is missing or malformed, a box length runs past its file or
// parent box, super-boxes nest too deep, there are too many boxes, or the file
// holds no codestream, its source saying which box (type and offset) and
// what is wrong; 50951 when a read fails.
[[nodiscard]] ZVStatus zvParseJ2KBoxes(ZVIOStreamInf* stream, J2KFileStructure* structure);

// The contents after the 16-byte identifier of the first top-level "uuid"
// box with that identifier. 50911 when no box has it, 50910 when a box cannot
// be read (its source naming the box and the stream's cause). A box shorter than an identifier
// matches none and is passed over.
[[nodiscard]] ZVStatus zvFindUUIDBox(ZVIOStreamInf* stream, const J2KFileStructure& structure,
                                     const uint8_t id[16], std::vector<uint8_t>* data);

// A box type for messages: its four characters in quotes, a byte that is no
// printable ASCII as \xNN ("jp2c", "ab\x00c").
struct J2KBoxTypeText {
    char text[20];
};
J2KBoxTypeText zvJ2KBoxTypeText(uint32_t type);

// Records `code` with the source naming the box and what is wrong with it
// ("\"jp2c\" box at offset 85: 106 bytes longer than the file", the part
// after the colon made from a printf format) and returns the code.
[[nodiscard]] ZVStatus zvReportJ2KBoxFault(ZVStatus code, uint32_t type, uint64_t offset,
                                           const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Reads exactly count bytes at offset; 50951 on a short read.
[[nodiscard]] ZVStatus zvJ2KReadAt(ZVIOStreamInf* stream, uint64_t offset, void* bytes,
                                   uint32_t count);

} // namespace Zenvarlabs
