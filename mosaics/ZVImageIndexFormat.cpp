/*
 * Turns index values (integers, doubles, length-prefixed strings, image entries, tagged chunks)
 * into big-endian bytes on a stream and back. The reader and the writer each carry a status: after
 * a failure, further reads yield zeros and further writes do nothing, so a caller can run a whole
 * sequence and check once at the end. Everything funnels through the two bytes() methods, which do
 * the stream transfers and detect short ones. The free functions wrap a short-lived reader or
 * writer around one value, or fill in a chunk's length afterwards.
 */
#include "mosaics/ZVImageIndexFormat.h"

#include "support/ZVBigEndian.h"
#include "support/ZVStatusData.h"

#include <bit>
#include <cstring>
#include <limits>
#include <new>

namespace Zenvarlabs {

// --- ZVIndexReader ---

void ZVIndexReader::fail(ZVStatus status) {
    // The first failure is kept, so later errors that merely follow from it cannot hide the cause.
    if (status_ == ZVI_STS_Success) {
        status_ = status;
    }
}

uint64_t ZVIndexReader::remaining() {
    if (!ok()) {
        return 0;
    }
    const int64_t position = stream_->tell();
    // limit_ is an absolute stream position, not a byte count; standing exactly on it is valid and
    // leaves 0 bytes.
    if (position < 0 || position > limit_) {
        fail(ZVI_STS_SdkApps_ErrorReadingIndex);
        return 0;
    }
    return static_cast<uint64_t>(limit_ - position);
}

void ZVIndexReader::bytes(void* out, uint32_t count) {
    if (!ok()) {
        std::memset(out, 0, count);
        return;
    }
    if (remaining() < count || stream_->read(out, count) != count) {
        // A short read may have filled part of the buffer; clearing it makes the integer readers
        // return 0 instead of a mix of file bytes and garbage.
        std::memset(out, 0, count);
        fail(ZVI_STS_SdkApps_ErrorReadingIndex);
    }
}

uint8_t ZVIndexReader::u8() {
    uint8_t b = 0;
    bytes(&b, 1);
    return b;
}

uint16_t ZVIndexReader::u16() {
    uint8_t b[2];
    bytes(b, 2);
    return zvReadBE16(b);
}

uint32_t ZVIndexReader::u32() {
    uint8_t b[4];
    bytes(b, 4);
    return zvReadBE32(b);
}

uint64_t ZVIndexReader::u64() {
    // The high half needs its own statement: within one expression the two u32() calls could run
    // in either order and swap the halves.
    const uint64_t high = u32();
    return (high << 32) | u32();
}

double ZVIndexReader::f64() {
    return std::bit_cast<double>(u64());
}

void ZVIndexReader::string(std::string* text) {
    text->clear();
    const uint16_t length = u16();
    if (!ok() || length == 0) {
        return;
    }
    // Checked before resizing, so a length that overruns the limit allocates nothing.
    if (remaining() < length) {
        fail(ZVI_STS_SdkApps_ErrorReadingIndex);
        return;
    }
    try {
        text->resize(length);
    } catch (const std::bad_alloc&) {
        fail(ZVI_STS_OutOfMemory);
        return;
    }
    bytes(text->data(), length);
}

void ZVIndexReader::entry(ZVIndexEntry* entry) {
    // Field order and widths must match ZVIndexWriter::entry. With an empty name an entry takes 4
    // + 2 + 8 + 8 + 4 = 26 bytes.
    entry->directoryIndex = u32();
    string(&entry->name);
    entry->pixelArea = f64();
    entry->modificationTime = static_cast<int64_t>(u64());
    entry->wktIndex = static_cast<int32_t>(u32());
}

uint32_t ZVIndexReader::count(uint64_t minSize) {
    const uint32_t value = u32();
    // Bounds the count by what the remaining bytes can hold, before a caller sizes anything by it.
    // With minSize 26 and 100 bytes left, 3 passes and 4 fails. Dividing avoids the overflow that
    // value * minSize could cause.
    if (ok() && minSize > 0 && value > remaining() / minSize) {
        fail(ZVI_STS_SdkApps_ErrorReadingIndex);
        return 0;
    }
    return ok() ? value : 0;
}

// --- ZVIndexWriter ---

void ZVIndexWriter::fail() {
    status_ = ZVI_STS_SdkApps_ErrorWritingIndex;
}

void ZVIndexWriter::bytes(const void* data, uint32_t count) {
    if (ok() && count > 0 && stream_->write(data, count) != count) {
        fail();
    }
}

void ZVIndexWriter::u8(uint8_t value) {
    bytes(&value, 1);
}

void ZVIndexWriter::u16(uint16_t value) {
    uint8_t b[2];
    zvWriteBE16(b, value);
    bytes(b, 2);
}

void ZVIndexWriter::u32(uint32_t value) {
    uint8_t b[4];
    zvWriteBE32(b, value);
    bytes(b, 4);
}

void ZVIndexWriter::u64(uint64_t value) {
    u32(static_cast<uint32_t>(value >> 32));
    u32(static_cast<uint32_t>(value));
}

void ZVIndexWriter::f64(double value) {
    u64(std::bit_cast<uint64_t>(value));
}

void ZVIndexWriter::string(const std::string& text) {
    // Tested before the length goes out, so an overlong text writes nothing. The 16-bit cast below
    // relies on this limit staying within 65535.
    if (text.size() > kZVIndexMaxString) {
        fail();
        return;
    }
    u16(static_cast<uint16_t>(text.size()));
    bytes(text.data(), static_cast<uint32_t>(text.size()));
}

void ZVIndexWriter::entry(const ZVIndexEntry& entry) {
    u32(entry.directoryIndex);
    string(entry.name);
    f64(entry.pixelArea);
    u64(static_cast<uint64_t>(entry.modificationTime));
    // A negative index survives the round trip: -1 is stored as 0xFFFFFFFF and the reader casts it
    // back to -1.
    u32(static_cast<uint32_t>(entry.wktIndex));
}

void ZVIndexWriter::count(std::size_t value) {
    if (value > std::numeric_limits<uint32_t>::max()) {
        fail();
        return;
    }
    u32(static_cast<uint32_t>(value));
}

void ZVIndexWriter::beginChunk(const char* tag) {
    if (!ok()) {
        return;
    }
    // Only one start is remembered, so chunks cannot nest: each must be ended before the next
    // begins.
    chunkStart_ = stream_->tell();
    if (chunkStart_ < 0) {
        fail();
        return;
    }
    bytes(tag, 4);
    // Placeholder for the length, which endChunk() overwrites once the content's size is known.
    u32(0);
}

void ZVIndexWriter::endChunk() {
    if (ok() && zvPatchChunkLength(stream_, chunkStart_) != ZVI_STS_Success) {
        fail();
    }
}

// --- Free functions ---

ZVStatus zvReadIndexString(ZVIOStreamInf* stream, std::string* text) {
    // No limit is known here, so truncation shows up only as a short read.
    ZVIndexReader reader(stream, std::numeric_limits<int64_t>::max());
    reader.string(text);
    return reader.ok() ? ZVI_STS_Success : zvReportStatus(reader.status());
}

ZVStatus zvWriteIndexString(ZVIOStreamInf* stream, const std::string& text) {
    ZVIndexWriter writer(stream);
    writer.string(text);
    return writer.ok() ? ZVI_STS_Success : zvReportStatus(writer.status());
}

ZVStatus zvReadIndexEntry(ZVIOStreamInf* stream, ZVIndexEntry* entry) {
    ZVIndexReader reader(stream, std::numeric_limits<int64_t>::max());
    reader.entry(entry);
    return reader.ok() ? ZVI_STS_Success : zvReportStatus(reader.status());
}

ZVStatus zvWriteIndexEntry(ZVIOStreamInf* stream, const ZVIndexEntry& entry) {
    ZVIndexWriter writer(stream);
    writer.entry(entry);
    return writer.ok() ? ZVI_STS_Success : zvReportStatus(writer.status());
}

ZVStatus zvPatchChunkLength(ZVIOStreamInf* stream, int64_t chunkStart) {
    const int64_t current = stream->tell();
    // The stream must stand at the chunk's end, at least past its 8-byte header (tag and length);
    // an empty chunk is valid and gets length 0.
    if (chunkStart < 0 || current < chunkStart + 8 ||
        current - chunkStart - 8 > int64_t{std::numeric_limits<uint32_t>::max()}) {
        return zvReportStatus(ZVI_STS_SdkApps_ErrorWritingIndex);
    }
    // The length excludes the header: a chunk starting at 100 and ending at 120 stores 12, written
    // at 104.
    const auto length = static_cast<uint32_t>(current - chunkStart - 8);
    uint8_t b[4];
    zvWriteBE32(b, length);
    if (stream->seek(chunkStart + 4, ZVIO_SEEK_START) != 0 || stream->write(b, 4) != 4 ||
        stream->seek(current, ZVIO_SEEK_START) != 0) {
        return zvReportStatus(ZVI_STS_SdkApps_ErrorWritingIndex);
    }
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
