/*
 * Looks up the first top-level jp2h box in an already parsed box list and turns its direct
 * children into image size, colour, palette, channel mapping and channel definitions. The contents
 * of a known child are read whole into one shared buffer, under a size cap of its type, and a
 * parser for that type then decodes them from memory. The parsers write straight into the caller's
 * header, so after a failure it may hold the fields of the boxes parsed before. The first box that
 * fails ends the walk, and its status is returned.
 */
#include "j2k/J2KHeaderBoxes.h"

#include "support/ZVBigEndian.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <cinttypes>
#include <new>

namespace Zenvarlabs {

namespace {

// The contents of one box, read only when they are at most limit bytes.
[[nodiscard]] ZVStatus readContents(ZVIOStreamInf* stream, const J2KBox& box, uint64_t limit,
                                    std::vector<uint8_t>* out) {
    // The cap comes before the resize, so a length taken from the file cannot drive a huge
    // allocation. The callers' caps are at most 16 MB and 3 bytes, so the narrowing casts below
    // lose nothing.
    if (box.contentLength > limit) {
        return zvReportJ2KBoxFault(ZVI_STS_J2K_MetadataRead, box.type, box.offset,
                                   "%" PRIu64 " bytes, more than the %" PRIu64 " it may hold",
                                   box.contentLength, limit);
    }
    try {
        out->resize(static_cast<std::size_t>(box.contentLength));
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // An empty box succeeds here without touching the stream; each parser then refuses it by its
    // own minimum size.
    if (out->empty()) {
        return ZVI_STS_Success;
    }
    return zvJ2KReadAt(stream, box.contentOffset, out->data(), static_cast<uint32_t>(out->size()));
}

// The palette, mapping and definition parsers fail through this, without the box offset and reason
// that the image header and colour parsers give.
[[nodiscard]] ZVStatus malformed() {
    return zvReportStatus(ZVI_STS_J2K_MetadataRead);
}

// Height, width, component count, depth, compression type and two flags.
constexpr std::size_t kImageHeaderBytes = 14;

[[nodiscard]] ZVStatus parseImageHeader(const J2KBox& box, const std::vector<uint8_t>& b,
                                        J2KHeaderBoxes* header) {
    if (b.size() < kImageHeaderBytes) {
        return zvReportJ2KBoxFault(ZVI_STS_J2K_MetadataRead, box.type, box.offset,
                                   "%zu bytes, shorter than its %zu bytes of fields", b.size(),
                                   kImageHeaderBytes);
    }
    header->hasImageHeader = true;
    // Height is stored before width. The bytes from offset 10 on are not kept.
    header->imageHeight = zvReadBE32(b.data());
    header->imageWidth = zvReadBE32(b.data() + 4);
    header->imageComponents = zvReadBE16(b.data() + 8);
    return ZVI_STS_Success;
}

[[nodiscard]] ZVStatus parseColour(const J2KBox& box, const std::vector<uint8_t>& b,
                                   J2KHeaderBoxes* header) {
    if (b.size() < 3) {
        return zvReportJ2KBoxFault(
            ZVI_STS_J2K_MetadataRead, box.type, box.offset,
            "%zu bytes, shorter than its method, precedence and approximation", b.size());
    }
    const uint8_t method = b[0];
    if (method == ZV_J2K_COLOUR_ENUMERATED) {
        if (b.size() < 7) {
            return zvReportJ2KBoxFault(ZVI_STS_J2K_MetadataRead, box.type, box.offset,
                                       "method 1 without its 4-byte colour space (%zu bytes)",
                                       b.size());
        }
        header->enumeratedSpace = zvReadBE32(b.data() + 3);
    } else if (method == ZV_J2K_COLOUR_RESTRICTED_ICC || method == ZV_J2K_COLOUR_ANY_ICC) {
        // The profile's own length field must agree with what the box holds.
        const std::size_t held = b.size() - 3;
        if (held < 128) {
            return zvReportJ2KBoxFault(ZVI_STS_J2K_MetadataRead, box.type, box.offset,
                                       "method %u with a %zu-byte ICC profile, shorter than a"
                                       " profile header (128 bytes)",
                                       unsigned{method}, held);
        }
        const uint32_t declared = zvReadBE32(b.data() + 3);
        if (declared > held) {
            return zvReportJ2KBoxFault(
                ZVI_STS_J2K_MetadataRead, box.type, box.offset,
                "method %u with an ICC profile that gives its size as %u bytes"
                " but holds %zu",
                unsigned{method}, declared, held);
        }
        // Copies the declared size, not all that is held: a 203-byte box holds 200 bytes, and a
        // profile declaring 180 keeps 180.
        header->iccProfile.assign(b.begin() + 3, b.begin() + 3 + declared);
    } else {
        // A method this reader does not know: the box says nothing it can use.
        return ZVI_STS_Success;
    }
    // Reached only once the space or profile is stored, so a method other than NONE means its data
    // is there.
    header->colourMethod = method;
    return ZVI_STS_Success;
}

[[nodiscard]] ZVStatus parsePalette(const std::vector<uint8_t>& b, J2KHeaderBoxes* header) {
    if (b.size() < 3) {
        return malformed();
    }
    const uint32_t entries = zvReadBE16(b.data());
    const uint32_t columns = b[2];
    // The last test makes sure that the depth byte of every column can be read, and keeps the
    // subtraction after the loop from wrapping.
    if (entries == 0 || entries > 1024 || columns == 0 || b.size() < 3 + std::size_t(columns)) {
        return malformed();
    }
    std::size_t perEntry = 0;
    header->palette.resize(columns);
    for (uint32_t i = 0; i < columns; ++i) {
        J2KPaletteColumn& column = header->palette[i];
        // The low seven bits hold the depth minus one and the top bit the sign: 0x87 is a signed
        // column of 8 bits, 0x07 an unsigned one.
        column.bits = (b[3 + i] & 0x7Fu) + 1;
        column.isSigned = (b[3 + i] & 0x80u) != 0;
        if (column.bits > 32) {
            return malformed();
        }
        perEntry += (column.bits + 7) / 8;
        column.values.resize(entries);
    }
    std::size_t at = 3 + columns;
    // The whole table is measured before any value is decoded, so the reads below need no check.
    // With 3 columns of 8 bits and 256 entries, 768 bytes must follow the first 6.
    if (b.size() - at < perEntry * entries) {
        return malformed();
    }
    for (uint32_t e = 0; e < entries; ++e) {
        // Values lie entry by entry, one from each column in turn, each in whole bytes with the
        // high byte first.
        for (J2KPaletteColumn& column : header->palette) {
            const uint32_t bytes = (column.bits + 7) / 8;
            uint64_t raw = 0;
            for (uint32_t k = 0; k < bytes; ++k) {
                raw = (raw << 8) | b[at++];
            }
            // Clears padding above the depth: a 10-bit value fills 2 bytes and keeps the low 10
            // bits. The shift is done in 64 bits because a depth of 32 would overflow a 32-bit
            // one.
            raw &= (uint64_t(1) << column.bits) - 1;
            int64_t value = static_cast<int64_t>(raw);
            // Extends the sign by hand: for 8 signed bits, raw 254 has its top bit set and becomes
            // 254 - 256 = -2.
            if (column.isSigned && (raw >> (column.bits - 1)) != 0) {
                value -= int64_t(1) << column.bits;
            }
            column.values[e] = static_cast<int32_t>(value);
        }
    }
    header->paletteEntries = entries;
    return ZVI_STS_Success;
}

[[nodiscard]] ZVStatus parseMapping(const std::vector<uint8_t>& b, J2KHeaderBoxes* header) {
    // Records take 4 bytes each, so 12 bytes give three mappings and 13 are refused.
    if (b.empty() || b.size() % 4 != 0) {
        return malformed();
    }
    for (std::size_t at = 0; at < b.size(); at += 4) {
        J2KChannelMapping m;
        m.component = zvReadBE16(b.data() + at);
        if (b[at + 2] > 1) {
            return malformed();
        }
        m.usesPalette = b[at + 2] == 1;
        // Component and column are stored as read, with no comparison to the palette, which may
        // come later in the box list.
        m.column = b[at + 3];
        header->mapping.push_back(m);
    }
    return ZVI_STS_Success;
}

[[nodiscard]] ZVStatus parseDefinitions(const std::vector<uint8_t>& b, J2KHeaderBoxes* header) {
    // The 2-byte test must come first, as the count is read from those bytes. Three definitions
    // need 2 + 18 = 20 bytes; extra bytes are ignored, and a count of 0 passes.
    if (b.size() < 2 || b.size() - 2 < std::size_t(zvReadBE16(b.data())) * 6) {
        return malformed();
    }
    const uint32_t count = zvReadBE16(b.data());
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = b.data() + 2 + std::size_t(i) * 6;
        header->definitions.push_back({zvReadBE16(p), zvReadBE16(p + 2), zvReadBE16(p + 4)});
    }
    return ZVI_STS_Success;
}

} // namespace

ZVStatus zvReadJ2KHeaderBoxes(ZVIOStreamInf* stream, const J2KFileStructure& structure,
                              J2KHeaderBoxes* header) {
    if (stream == nullptr || header == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    *header = J2KHeaderBoxes();
    int32_t parent = -1;
    for (std::size_t i = 0; i < structure.boxes.size(); ++i) {
        if (structure.boxes[i].depth == 0 && structure.boxes[i].type == zvBoxType("jp2h")) {
            parent = static_cast<int32_t>(i);
            break;
        }
    }
    // Having no header box is not an error: the caller gets success and a header of defaults.
    if (parent < 0) {
        return ZVI_STS_Success;
    }
    bool seenColour = false;
    // Catches failed allocations in the parsers, which grow the header's vectors without a handler
    // of their own.
    try {
        std::vector<uint8_t> bytes;
        for (const J2KBox& box : structure.boxes) {
            if (box.parent != parent) {
                continue;
            }
            ZVStatus status = ZVI_STS_Success;
            switch (box.type) {
            case zvBoxType("ihdr"):
                // The first one counts, as the header box holds only one.
                if (header->hasImageHeader) {
                    break;
                }
                // The cap equals the parser's minimum, so only a box of exactly 14 bytes passes.
                status = readContents(stream, box, kImageHeaderBytes, &bytes);
                if (status == ZVI_STS_Success) {
                    status = parseImageHeader(box, bytes, header);
                }
                break;
            case zvBoxType("colr"):
                // Later colour boxes are alternatives; the first one counts.
                if (seenColour) {
                    break;
                }
                // Set before the box is read, so a first box with an unknown method still rules
                // out the later ones.
                seenColour = true;
                // readContents would refuse the same sizes; testing here lets the message name the
                // profile limit.
                if (box.contentLength > kJ2KMaxIccProfile + 3) {
                    status = zvReportJ2KBoxFault(
                        ZVI_STS_J2K_MetadataRead, box.type, box.offset,
                        "%" PRIu64 " bytes, more than a profile of up to %" PRIu64 " bytes needs",
                        box.contentLength, kJ2KMaxIccProfile);
                    break;
                }
                status = readContents(stream, box, kJ2KMaxIccProfile + 3, &bytes);
                if (status == ZVI_STS_Success) {
                    status = parseColour(box, bytes, header);
                }
                break;
            case zvBoxType("pclr"):
                // Three leading bytes, 255 depth bytes and 1024 entries of 255 four-byte values:
                // 1,044,738 bytes, the largest palette the parser accepts.
                status = readContents(stream, box, 3 + 255 + 1024 * 255 * 4, &bytes);
                if (status == ZVI_STS_Success) {
                    status = parsePalette(bytes, header);
                }
                break;
            case zvBoxType("cmap"):
                status = readContents(stream, box, 4 * 16384, &bytes);
                if (status == ZVI_STS_Success) {
                    status = parseMapping(bytes, header);
                }
                break;
            case zvBoxType("cdef"):
                // The most a 16-bit count can describe: 2 + 6 * 65535 = 393,212 bytes.
                status = readContents(stream, box, 2 + 6 * 65535, &bytes);
                if (status == ZVI_STS_Success) {
                    status = parseDefinitions(bytes, header);
                }
                break;
            default:
                break;
            }
            if (status != ZVI_STS_Success) {
                return status;
            }
        }
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
