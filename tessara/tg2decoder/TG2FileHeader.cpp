/*
 * Parses the fixed start of a TG2 stream and works out subband sizes from its geometry.
 * tg2ReadFileHeader measures the stream first, then reads strictly forward: magic, version,
 * geometry, offset table, and finally optional records announced by two-byte markers. The integer
 * and float readers go through tg2ReadBytes, so a short read surfaces as false and the header
 * reader turns it into a status. tg2SubbandSize is pure arithmetic and touches no stream.
 */
#include "tessara/tg2decoder/TG2FileHeader.h"

#include "support/ZVBigEndian.h"
#include "support/ZVIOStream.h"
#include "support/ZVStatusData.h"
#include "tessara/tg2decoder/TG2DecodeStatus.h"

#include <bit>
#include <cstring>

namespace Zenvarlabs {

// A count of 0 succeeds without touching the stream; otherwise anything but a complete read fails.
bool tg2ReadBytes(ZVIOStreamInf* stream, uint8_t* bytes, uint32_t count) {
    return count == 0 || stream->read(bytes, count) == count;
}

bool tg2ReadU8(ZVIOStreamInf* stream, uint8_t* value) {
    return tg2ReadBytes(stream, value, 1);
}

bool tg2ReadU32(ZVIOStreamInf* stream, uint32_t* value) {
    uint8_t b[4];
    if (!tg2ReadBytes(stream, b, 4)) {
        return false;
    }
    *value = zvReadBE32(b);
    return true;
}

bool tg2ReadI32(ZVIOStreamInf* stream, int32_t* value) {
    uint32_t raw = 0;
    if (!tg2ReadU32(stream, &raw)) {
        return false;
    }
    *value = static_cast<int32_t>(raw);
    return true;
}

// The 32 bits are reinterpreted as a float, not converted from an integer value.
bool tg2ReadF32(ZVIOStreamInf* stream, float* value) {
    uint32_t raw = 0;
    if (!tg2ReadU32(stream, &raw)) {
        return false;
    }
    *value = std::bit_cast<float>(raw);
    return true;
}

// Measures by seeking to the end and back, so the stream must be seekable. The old position is
// restored only when 0 is returned.
int32_t tg2StreamSize(ZVIOStreamInf* stream, int64_t* size) {
    const int64_t position = stream->tell();
    if (position < 0 || stream->seek(0, ZVIO_SEEK_END) != 0) {
        return zvReportStatus(ZVI_STS_TG2_IOError);
    }
    *size = stream->tell();
    if (*size < 0 || stream->seek(position, ZVIO_SEEK_START) != 0) {
        return zvReportStatus(ZVI_STS_TG2_IOError);
    }
    return 0;
}

namespace {

// Any 0.x version passes, and so do 1.0 and 1.1. The third byte is not looked at: 1.1.9 passes,
// 1.2.0 does not.
bool versionAccepted(const uint8_t version[3]) {
    return version[0] == 0 || (version[0] == 1 && version[1] <= 1);
}

bool readMarker(ZVIOStreamInf* stream, uint8_t marker[2]) {
    return tg2ReadBytes(stream, marker, 2);
}

} // namespace

int32_t tg2ReadFileHeader(ZVIOStreamInf* stream, TG2FileHeader* header) {
    int64_t streamSize = 0;
    if (int32_t status = tg2StreamSize(stream, &streamSize); status != 0) {
        return status;
    }
    // The header may begin anywhere in the stream, so the length check below counts from here.
    const int64_t start = stream->tell();

    uint8_t magic[4];
    if (!tg2ReadBytes(stream, magic, 4)) {
        return zvReportStatus(ZVI_STS_TG2_ReadError);
    }
    if (std::memcmp(magic, "tsra", 4) != 0) {
        return zvReportStatus(ZVI_STS_TG2_NotTG2);
    }
    if (!tg2ReadBytes(stream, header->version, 3)) {
        return zvReportStatus(ZVI_STS_TG2_ReadError);
    }
    if (!versionAccepted(header->version)) {
        return zvReportStatus(ZVI_STS_TG2_BadVersion);
    }
    if (!tg2ReadU32(stream, &header->bands) || !tg2ReadU32(stream, &header->levels) ||
        !tg2ReadI32(stream, &header->width) || !tg2ReadI32(stream, &header->height)) {
        return zvReportStatus(ZVI_STS_TG2_ReadError);
    }
    // Refused before anything is sized from them.
    const int64_t tableBytes = (int64_t{header->levels} * 3 + 1) * 4;
    // 23 is the bytes read so far: 4 magic, 3 version and 4 x 4 geometry. With 5 levels the table
    // takes (15 + 1) x 4 = 64 bytes, so the stream must reach at least start + 87. The sum is
    // 64-bit, so a huge level count cannot wrap past the test.
    if (header->width <= 0 || header->height <= 0 || header->levels > kTG2MaxLevels ||
        start + 23 + tableBytes > streamSize) {
        return zvReportStatus(ZVI_STS_TG2_ReadError);
    }
    header->subbandOffsets.assign(header->levels * 3 + 1, 0);
    for (uint32_t& offset : header->subbandOffsets) {
        if (!tg2ReadU32(stream, &offset)) {
            return zvReportStatus(ZVI_STS_TG2_ReadError);
        }
    }

    // Defaults for the optional records, set on each read so that a reused header keeps nothing
    // from an earlier file.
    header->metadataOffset = 0;
    header->hasSupport = false;
    header->support = ZVIPixelRect{0, 0, header->width - 1, header->height - 1};
    header->levelOffset = 0;
    // One marker is required even when no optional record follows; a stream ending right after the
    // table is a read error.
    uint8_t marker[2];
    if (!readMarker(stream, marker)) {
        return zvReportStatus(ZVI_STS_TG2_ReadError);
    }
    // Each record ends by reading the next marker into the same variable, which lets the test
    // below see it. The metadata record must therefore come before the support record, and an
    // unknown marker simply ends the header.
    if (marker[0] == 0xFF && marker[1] == 0xD0) {
        if (!tg2ReadU32(stream, &header->metadataOffset) || !readMarker(stream, marker)) {
            return zvReportStatus(ZVI_STS_TG2_ReadError);
        }
    }
    if (marker[0] == 0xFF && marker[1] == 0xD2) {
        ZVIPixelRect& s = header->support;
        if (!tg2ReadI32(stream, &s.firstCol) || !tg2ReadI32(stream, &s.firstRow) ||
            !tg2ReadI32(stream, &s.lastCol) || !tg2ReadI32(stream, &s.lastRow) ||
            !tg2ReadI32(stream, &header->levelOffset) || !readMarker(stream, marker)) {
            return zvReportStatus(ZVI_STS_TG2_ReadError);
        }
        header->hasSupport = true;
    }
    return 0;
}

int32_t zvTG2ReadMetadataOffset(ZVIOStreamInf* stream, uint32_t* offset) {
    TG2FileHeader header;
    if (int32_t status = tg2ReadFileHeader(stream, &header); status != 0) {
        return status;
    }
    *offset = header.metadataOffset;
    return 0;
}

// The size at a shift is the extent divided by 2^shift, rounded up: width 100 with 3 levels gives
// the low-low band (99 >> 3) + 1 = 13 columns. Indices 1 to 3 use shift 2, 4 to 6 shift 1, 7 to 9
// shift 0. The index must not exceed 3 x levels, or the unsigned shift wraps.
void tg2SubbandSize(uint32_t index, uint32_t levels, int32_t width, int32_t height,
                    int32_t* columns, int32_t* rows) {
    const uint32_t shift = index == 0 ? levels : levels - ((index - 1) / 3 + 1);
    const int32_t cw = (width - 1) >> shift;
    const int32_t ch = (height - 1) >> shift;
    if (index == 0) {
        *columns = cw + 1;
        *rows = ch + 1;
        return;
    }
    // cw and ch are the parent's size less one. A parent of 25 columns (cw = 24) splits into (24 +
    // 2) >> 1 = 13 low and (24 + 1) >> 1 = 12 high, so the odd column goes to the low half. A
    // parent one column wide leaves the high half empty.
    switch ((index - 1) % 3) {
    case 0:
        *columns = (cw + 1) >> 1;
        *rows = (ch + 2) >> 1;
        break;
    case 1:
        *columns = (cw + 2) >> 1;
        *rows = (ch + 1) >> 1;
        break;
    default:
        *columns = (cw + 1) >> 1;
        *rows = (ch + 1) >> 1;
        break;
    }
}

} // namespace Zenvarlabs
