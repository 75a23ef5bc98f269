/*
 * Turns the nested boxes of a JPEG 2000 file into a flat list linked by parent indices, and
 * fetches contents later by the offsets stored there. Parsing checks the leading signature, lets a
 * recursive walker append the boxes, then reads the file-type contents and requires a top-level
 * codestream. The identifier search needs a structure filled that way and the same stream. Format
 * sniffing stands apart: on success it leaves the stream where it was, while the other reads move
 * it.
 */
#include "j2k/J2KBoxParser.h"

#include "support/ZVBigEndian.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace Zenvarlabs {

namespace {

constexpr uint8_t kSignatureBox[12] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50,
                                       0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
constexpr uint32_t kSizeMarker = 0xFF51;

// The types whose contents the walker parses as boxes in turn; other boxes are listed but their
// contents are not looked at. A type belongs here only if its contents start directly with a box
// header, since the walk begins at the first content byte.
bool isSuperBox(uint32_t type) {
    switch (type) {
    case zvBoxType("jp2h"):
    case zvBoxType("res "):
    case zvBoxType("uinf"):
    case zvBoxType("asoc"):
    case zvBoxType("jpch"):
    case zvBoxType("jplh"):
    case zvBoxType("cgrp"):
    case zvBoxType("ftbl"):
    case zvBoxType("comp"):
    case zvBoxType("drep"):
        return true;
    default:
        return false;
    }
}

// 50952 with what is missing as its source.
[[nodiscard]] ZVStatus notJpeg2000(const char* why) {
    // Serves faults that are not pinned to one box's type and offset; those that are go through
    // zvReportJ2KBoxFault.
    zvStatusDataReset(ZVI_STS_J2K_NotJpeg2000);
    zvStatusDataEnd();
    zvStatusDataSetSource(ZVI_STS_J2K_NotJpeg2000, why);
    return ZVI_STS_J2K_NotJpeg2000;
}

// "the file" at the top, else the enclosing box, for messages.
struct EnclosureText {
    // The longest text is 57 characters: 4 for "its ", 18 for a type with four escaped bytes, 15
    // for " box at offset " and 20 digits. Returned by value, it lives until the end of the call
    // that prints it.
    char text[64];
};

// Appends to the caller's structure as it goes, a super-box before its contents, so after a
// failure the boxes found so far remain there. Both pointers are borrowed and must outlive the
// walker.
class BoxWalker {
public:
    BoxWalker(ZVIOStreamInf* stream, J2KFileStructure* out) : stream_(stream), out_(out) {}

    // Walks the boxes of [begin, end) at the given depth under parent.
    [[nodiscard]] ZVStatus walk(uint64_t begin, uint64_t end, int32_t depth, int32_t parent) {
        // Bounds the recursion. Depths 0 to 16 are walked, and a super-box at depth 16 fails here
        // even when it is empty. The top level has depth 0, so parent is a real index whenever
        // this branch runs.
        if (depth > kJ2KMaxBoxDepth) {
            const J2KBox& outer = out_->boxes[static_cast<std::size_t>(parent)];
            return zvReportJ2KBoxFault(ZVI_STS_J2K_NotJpeg2000, outer.type, outer.offset,
                                       "super-boxes nested more than %d deep", kJ2KMaxBoxDepth);
        }
        uint64_t position = begin;
        while (position < end) {
            // One to seven bytes left over cannot hold a length and a type, so they are a fault
            // and not padding.
            if (end - position < 8) {
                return cutHeader(position, end, parent);
            }
            uint8_t header[16];
            if (ZVStatus status = zvJ2KReadAt(stream_, position, header, 8);
                status != ZVI_STS_Success) {
                return status;
            }
            const uint32_t length32 = zvReadBE32(header);
            J2KBox box;
            box.type = zvReadBE32(header + 4);
            box.offset = position;
            box.depth = depth;
            box.parent = parent;
            uint64_t headerLength = 8;
            uint64_t boxLength = 0;
            // A length of 1 means that the real length is a 64-bit number in the next 8 bytes,
            // which makes the header 16 bytes long.
            if (length32 == 1) {
                if (end - position < 16) {
                    return cutHeader(position, end, parent);
                }
                if (ZVStatus status = zvJ2KReadAt(stream_, position + 8, header + 8, 8);
                    status != ZVI_STS_Success) {
                    return status;
                }
                headerLength = 16;
                boxLength = zvReadBE64(header + 8);
            } else if (length32 == 0) {
                boxLength = end - position; // to the end of the file or parent
            } else {
                boxLength = length32;
            }
            // A length of 5, for example, is refused. This keeps the content length below from
            // wrapping and makes every pass move position forward, so the loop ends.
            if (boxLength < headerLength) {
                return zvReportJ2KBoxFault(ZVI_STS_J2K_NotJpeg2000, box.type, position,
                                           "length %" PRIu64 ", shorter than its %" PRIu64
                                           "-byte header",
                                           boxLength, headerLength);
            }
            // Compared with the bytes that remain, because position + boxLength could wrap for a
            // huge extended length. In a 1000-byte file, a top-level box at offset 85 has 915
            // bytes to use; a length of 1021 is reported as 106 bytes longer.
            if (boxLength > end - position) {
                return zvReportJ2KBoxFault(ZVI_STS_J2K_NotJpeg2000, box.type, position,
                                           "%" PRIu64 " bytes longer than %s",
                                           boxLength - (end - position), enclosure(parent).text);
            }
            box.contentOffset = position + headerLength;
            box.contentLength = boxLength - headerLength;
            // Tested before the box is added, so exactly kJ2KMaxBoxes are accepted and the next
            // one fails.
            if (out_->boxes.size() >= kJ2KMaxBoxes) {
                return zvReportJ2KBoxFault(ZVI_STS_J2K_NotJpeg2000, box.type, position,
                                           "more than %zu boxes in the file", kJ2KMaxBoxes);
            }
            try {
                out_->boxes.push_back(box);
                // A "jp2c" box inside a super-box is listed among the boxes but does not count as
                // a codestream of the file.
                if (box.type == zvBoxType("jp2c") && depth == 0) {
                    out_->codestreams.push_back({box.contentOffset, box.contentLength});
                }
            } catch (const std::bad_alloc&) {
                return zvReportStatus(ZVI_STS_OutOfMemory);
            }
            if (isSuperBox(box.type)) {
                // An index and not a pointer or reference: the nested walk appends to the same
                // vector, which may move its elements.
                const auto index = static_cast<int32_t>(out_->boxes.size() - 1);
                if (ZVStatus status = walk(box.contentOffset, box.contentOffset + box.contentLength,
                                           depth + 1, index);
                    status != ZVI_STS_Success) {
                    return status;
                }
            }
            // Passes the whole box, including contents the nested walk has just covered. The
            // length check above keeps position from going beyond end.
            position += boxLength;
        }
        return ZVI_STS_Success;
    }

private:
    [[nodiscard]] EnclosureText enclosure(int32_t parent) const {
        EnclosureText out{};
        if (parent < 0) {
            std::snprintf(out.text, sizeof out.text, "the file");
        } else {
            const J2KBox& outer = out_->boxes[static_cast<std::size_t>(parent)];
            std::snprintf(out.text, sizeof out.text, "its %s box at offset %" PRIu64,
                          zvJ2KBoxTypeText(outer.type).text, outer.offset);
        }
        return out;
    }

    // A box header that the end of the file or of the parent box cuts.
    [[nodiscard]] ZVStatus cutHeader(uint64_t position, uint64_t end, int32_t parent) const {
        char text[160];
        std::snprintf(text, sizeof text,
                      "box header at offset %" PRIu64 " cut short by the end of %s (%" PRIu64
                      " bytes left)",
                      position, enclosure(parent).text, end - position);
        return notJpeg2000(text);
    }

    ZVIOStreamInf* stream_;
    J2KFileStructure* out_;
};

// 50910 for a box whose bytes did not read, naming the box, the file and
// the stream's cause.
[[nodiscard]] ZVStatus unreadableBox(ZVIOStreamInf& stream, const J2KBox& box) {
    // Gives the caller a metadata status in place of the read error from zvJ2KReadAt. Without a
    // file name the text holds the cause alone; without a cause it says "read failed".
    const char* file = stream.getFileName();
    const char* cause = stream.getLastErrorCause();
    return zvReportJ2KBoxFault(ZVI_STS_J2K_MetadataRead, box.type, box.offset, "%s%s%s",
                               file != nullptr ? file : "", file != nullptr ? ": " : "",
                               cause != nullptr ? cause : "read failed");
}

} // namespace

// Takes the highest byte first, matching zvBoxType: 0x61620063 gives "ab\x00c". Four escaped bytes
// need 16 characters, which with the quotes and the terminator makes 19 of the 20 available.
J2KBoxTypeText zvJ2KBoxTypeText(uint32_t type) {
    J2KBoxTypeText out{};
    std::size_t at = 0;
    out.text[at++] = '"';
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = static_cast<unsigned char>((type >> shift) & 0xFF);
        if (byte >= 0x20 && byte <= 0x7E) {
            out.text[at++] = static_cast<char>(byte);
        } else {
            at += static_cast<std::size_t>(
                std::snprintf(out.text + at, sizeof out.text - at, "\\x%02X", byte));
        }
    }
    out.text[at++] = '"';
    out.text[at] = '\0';
    return out;
}

ZVStatus zvReportJ2KBoxFault(ZVStatus code, uint32_t type, uint64_t offset, const char* format,
                             ...) {
    zvStatusDataReset(code);
    zvStatusDataEnd();
    char text[320];
    int used = std::snprintf(text, sizeof text, "%s box at offset %" PRIu64 ": ",
                             zvJ2KBoxTypeText(type).text, offset);
    // The detail goes directly after the prefix, and vsnprintf cuts whatever does not fit in the
    // rest of the buffer, so a long file name can shorten the message.
    if (used > 0 && static_cast<std::size_t>(used) < sizeof text) {
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(text + used, sizeof text - static_cast<std::size_t>(used), format,
                       arguments);
        va_end(arguments);
    }
    zvStatusDataSetSource(code, text);
    return code;
}

ZVStatus zvJ2KReadAt(ZVIOStreamInf* stream, uint64_t offset, void* bytes, uint32_t count) {
    // The range is tested first because seek takes a signed offset, and a larger value would not
    // survive the cast. A short read counts as a failure even though some bytes may already have
    // been written.
    if (offset > uint64_t(INT64_MAX) ||
        stream->seek(static_cast<int64_t>(offset), ZVIO_SEEK_START) != ZVI_STS_Success ||
        stream->read(bytes, count) != count) {
        return zvReportStatus(ZVI_STS_J2K_ReadError);
    }
    return ZVI_STS_Success;
}

ZVStatus zvDetectJpeg2000Format(ZVIOStreamInf* stream, J2KFormatKind* kind) {
    if (stream == nullptr || kind == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    *kind = ZV_J2K_FORMAT_NONE;
    const int64_t start = stream->tell();
    if (start < 0) {
        return zvReportStatus(ZVI_STS_J2K_ReadError);
    }
    // Enough for the signature box, or for SOC, the reserved markers that
    // may follow it and SIZ.
    uint8_t bytes[4 + 2 * kJ2KMaxMarkersBeforeSize] = {};
    // Getting fewer bytes than asked is no error here: a short stream simply fails the comparisons
    // below and is reported as NONE.
    const uint32_t got = stream->read(bytes, sizeof bytes);
    // Done before the bytes are examined, so each successful return below leaves the stream at its
    // starting position.
    if (stream->seek(start, ZVIO_SEEK_START) != ZVI_STS_Success) {
        return zvReportStatus(ZVI_STS_J2K_ReadError);
    }
    if (got >= sizeof kSignatureBox &&
        std::memcmp(bytes, kSignatureBox, sizeof kSignatureBox) == 0) {
        *kind = ZV_J2K_FORMAT_FAMILY;
        return ZVI_STS_Success;
    }
    // Four bytes are the least that can hold SOC and one marker after it.
    if (got < 4 || bytes[0] != 0xFF || bytes[1] != 0x4F) {
        return ZVI_STS_Success;
    }
    // Steps over two-byte markers from offset 2 up to 66, which leaves room for 32 reserved ones
    // and then SIZ. For FF4F FF30 FF51, the marker at 2 is passed over and the one at 4 settles
    // the kind; any other marker ends the search with NONE.
    for (uint32_t at = 2; at + 2 <= got; at += 2) {
        const uint32_t code = (uint32_t(bytes[at]) << 8) | bytes[at + 1];
        if (code == kSizeMarker) {
            *kind = ZV_J2K_FORMAT_CODESTREAM;
            break;
        }
        if (!zvIsJ2KReservedMarker(code)) {
            break;
        }
    }
    return ZVI_STS_Success;
}

ZVStatus zvParseJ2KBoxes(ZVIOStreamInf* stream, J2KFileStructure* structure) {
    if (stream == nullptr || structure == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    *structure = J2KFileStructure();
    const int64_t size = zvStreamGetSize(stream);
    if (size < 0) {
        return zvReportStatus(ZVI_STS_J2K_ReadError);
    }
    const auto fileSize = static_cast<uint64_t>(size);
    uint8_t head[20];
    // 20 bytes are the 12 of the signature box and the 8 of the next box header. Testing the size
    // first reports a tiny file as not JPEG 2000 instead of as a failed read.
    if (fileSize < sizeof head) {
        return notJpeg2000("too short for the signature and file-type boxes");
    }
    if (ZVStatus status = zvJ2KReadAt(stream, 0, head, sizeof head); status != ZVI_STS_Success) {
        return status;
    }
    if (std::memcmp(head, kSignatureBox, sizeof kSignatureBox) != 0) {
        return notJpeg2000("no signature box at the start");
    }
    BoxWalker walker(stream, structure);
    // Starts again at offset 0, so the signature box itself becomes boxes[0] and the file-type box
    // has to be boxes[1].
    if (ZVStatus status = walker.walk(0, fileSize, 0, -1); status != ZVI_STS_Success) {
        return status;
    }
    // The file-type box follows the signature: brand, minor version and a
    // whole number of compatible brands.
    const auto& boxes = structure->boxes;
    if (boxes.size() < 2 || boxes[1].type != zvBoxType("ftyp") || boxes[1].depth != 0) {
        return notJpeg2000("no file-type box after the signature");
    }
    // 20 bytes, for example, are a brand, a version and three compatible brands. The upper bound
    // also limits the allocation below, whose size comes from the file.
    if (boxes[1].contentLength < 8 || boxes[1].contentLength % 4 != 0 ||
        boxes[1].contentLength > 4 * 1024) {
        return zvReportJ2KBoxFault(ZVI_STS_J2K_NotJpeg2000, boxes[1].type, boxes[1].offset,
                                   "%" PRIu64 " bytes, not a brand, a version and whole"
                                   " compatible brands (at most 4096 bytes)",
                                   boxes[1].contentLength);
    }
    std::vector<uint8_t> ftyp;
    try {
        ftyp.resize(static_cast<std::size_t>(boxes[1].contentLength));
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (ZVStatus status = zvJ2KReadAt(stream, boxes[1].contentOffset, ftyp.data(),
                                      static_cast<uint32_t>(ftyp.size()));
        status != ZVI_STS_Success) {
        return status;
    }
    structure->brand = zvReadBE32(ftyp.data());
    structure->minorVersion = zvReadBE32(ftyp.data() + 4);
    for (std::size_t i = 8; i < ftyp.size(); i += 4) {
        structure->compatibility.push_back(zvReadBE32(ftyp.data() + i));
    }
    // Checked last, so a malformed box or file-type box is reported in preference to a missing
    // codestream.
    if (structure->codestreams.empty()) {
        return notJpeg2000("no contiguous codestream box (\"jp2c\") at the top level");
    }
    return ZVI_STS_Success;
}

ZVStatus zvFindUUIDBox(ZVIOStreamInf* stream, const J2KFileStructure& structure,
                       const uint8_t id[16], std::vector<uint8_t>* data) {
    if (stream == nullptr || id == nullptr || data == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    data->clear();
    for (const J2KBox& box : structure.boxes) {
        if (box.depth != 0 || box.type != zvBoxType("uuid")) {
            continue;
        }
        uint8_t found[16];
        // A box too short to hold an identifier names none: it cannot match.
        if (box.contentLength < sizeof found) {
            continue;
        }
        // A failed read ends the search instead of moving on, because the unread box might be the
        // one asked for.
        if (zvJ2KReadAt(stream, box.contentOffset, found, sizeof found) != ZVI_STS_Success) {
            return unreadableBox(*stream, box);
        }
        if (std::memcmp(found, id, sizeof found) != 0) {
            continue;
        }
        const uint64_t length = box.contentLength - sizeof found;
        // zvJ2KReadAt takes a 32-bit count, so longer contents are refused and not silently cut.
        if (length > UINT32_MAX) {
            return zvReportStatus(ZVI_STS_J2K_MetadataRead);
        }
        try {
            data->resize(static_cast<std::size_t>(length));
        } catch (const std::bad_alloc&) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        // A box holding nothing but its identifier is a match with empty data, and no read is made
        // for it.
        if (length != 0 && zvJ2KReadAt(stream, box.contentOffset + sizeof found, data->data(),
                                       static_cast<uint32_t>(length)) != ZVI_STS_Success) {
            // Keeps a partly filled buffer from reaching the caller along with the error.
            data->clear();
            return unreadableBox(*stream, box);
        }
        return ZVI_STS_Success;
    }
    return zvReportStatus(ZVI_STS_J2K_UUIDNotFound);
}

} // namespace Zenvarlabs
