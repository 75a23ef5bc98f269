/*
 * Finds and reads the stored bit planes of an image in a stream, where small variable-length
 * headers tell either the length of a plane's body or how many planes in a row are absent. The
 * create function picks a reader for one of two layouts: bodies directly after their headers, or a
 * region of bodies followed by a region of headers. A scan started by scanStart and carried on by
 * scanTo walks the headers and reports where a subblock's first present plane lies; readPlanes
 * later jumps to such a position and fills the caller's records. Stream access stays between
 * entryStart_ and entryEnd_, and a null buffer means direct stream access with directPosition_ as
 * its state. The reading methods do not open the stream themselves, so openStream has to come
 * first.
 */
#include "tessara/planestore/TG3FilePlaneReader.h"

#include "support/ZVBigEndian.h"
#include "tessara/planestore/TG3PlaneStoreStatus.h"
#include "tessara/planestore/TG3StoredOrder.h"

#include <algorithm>
#include <limits>
#include <new>

namespace Zenvarlabs {

namespace {

// Plane slots per band. The code numbers the planes of a subblock as band * 32 + plane, so band 2,
// plane 5 is number 69; dividing by 32 gives the band back and the remainder the plane.
constexpr int kPlanes = 32;
// Stream reads take a 32-bit count while body lengths are handled in 64 bits, so direct reads are
// cut into pieces of at most 1 GiB.
constexpr uint32_t kDirectChunk = 1u << 30;

} // namespace

// ---- common reader ----

std::unique_ptr<TG3FilePlaneReader>
TG3FilePlaneReader::create(const TG3ImageInfo& info, const TG3PlanesetPacket& planeset,
                           ZVIOStreamInf* stream, bool ownsStream, bool value16, int keyIndexWidth,
                           bool keepOpen, bool streamBuffers) {
    if (stream == nullptr) {
        return nullptr;
    }
    const size_t subbands = static_cast<size_t>(info.getSubbandCount());
    try {
        if (planeset.getPlaneLayout() == kTG3PlaneLayoutInterleaved) {
            std::unique_ptr<TG3InterleavedPlaneReader> reader(new TG3InterleavedPlaneReader(
                info, planeset, stream, ownsStream, value16, keyIndexWidth, keepOpen));
            // One buffer per subband, picked in readPlanes by first.subband, so that reading one
            // subband does not move the window of another. Without streamBuffers the list stays
            // empty.
            reader->buffers_.resize(streamBuffers ? subbands : 0);
            return reader;
        }
        if (planeset.getPlaneLayout() == kTG3PlaneLayoutDataFirst) {
            std::unique_ptr<TG3DataFirstPlaneReader> reader(new TG3DataFirstPlaneReader(
                info, planeset, stream, ownsStream, value16, keyIndexWidth, keepOpen));
            // Slot 0 serves the header region and slot subband + 1 the bodies, so 4 subbands need
            // 5 slots. The header buffer exists even without streamBuffers, because headers are
            // read a byte at a time.
            reader->buffers_.resize(streamBuffers ? subbands + 1 : 1);
            // Scratch arrays for the planes of one subblock, 96 elements for 3 bands. They are
            // sized once here and reused by readPlanes, so two such calls on one reader must not
            // overlap.
            const size_t planes = size_t{info.numBands} * kPlanes;
            reader->lengths_.resize(planes);
            reader->present_.resize(planes);
            reader->raw_.resize(planes);
            return reader;
        }
    } catch (const std::bad_alloc&) {
        // null below; the caller reports it.
    }
    // Reached for a layout value that is neither of the two as well as after a failed allocation.
    return nullptr;
}

TG3FilePlaneReader::TG3FilePlaneReader(const TG3ImageInfo& info, const TG3PlanesetPacket& planeset,
                                       ZVIOStreamInf* stream, bool ownsStream, bool value16,
                                       int keyIndexWidth, bool keepOpen)
    : info_(info), planeset_(planeset), stream_(stream), ownsStream_(ownsStream), value16_(value16),
      keyWidth_(static_cast<uint32_t>(keyIndexWidth)), keepOpen_(keepOpen),
      version1_(planeset.getMinorVersion() == 1), entryStart_(planeset.getDataPosition()) {
    // Caps the entry size so that the signed sum below cannot overflow. With a start of 100 and an
    // entry size of 2^64 - 1, room is INT64_MAX - 100 and the end becomes INT64_MAX. The start
    // must not be negative.
    const uint64_t room = static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - entryStart_);
    entryEnd_ = entryStart_ + static_cast<int64_t>(std::min(planeset.getEntryBytes(), room));
}

// An owned stream is closed here even when keepOpen_ is set, since this does not go through
// closeStream. A stream that is not owned is left as it is, open or closed.
TG3FilePlaneReader::~TG3FilePlaneReader() {
    if (ownsStream_ && stream_ != nullptr) {
        if (stream_->isOpen()) {
            // Opened for reading only: closing it cannot lose anything.
            (void)stream_->close();
        }
        delete stream_;
    }
}

// Harmless to repeat: a stream that is already open gives 0 and is not touched.
int32_t TG3FilePlaneReader::openStream() {
    return stream_->isOpen() ? 0 : stream_->open();
}

// With keepOpen_ this succeeds without doing anything, so callers can pair it with openStream in
// either mode.
int32_t TG3FilePlaneReader::closeStream() {
    if (keepOpen_ || !stream_->isOpen()) {
        return 0;
    }
    // Marks the direct position as unknown, since it means nothing once the stream is closed. A
    // seek has to set it again before the next direct read.
    directPosition_ = -1;
    return stream_->close();
}

// Plane slots of the whole image, present or not; this is the number the scan must cover. The
// first factor is widened so that the products are formed in 64 bits: 3 bands and 100 subblocks
// give 9600.
uint64_t TG3FilePlaneReader::totalPlanes() const {
    return uint64_t{info_.numBands} * static_cast<uint64_t>(info_.getTotalSubblockCount()) *
           kPlanes;
}

std::vector<int32_t>
TG3FilePlaneReader::selectedPositions(const TG3BandSelection& selection) const {
    // Maps an image band to its place among the caller's records, which are packed in ascending
    // band order. With bands 1 and 3 of 4 selected the result is -1, 0, -1, 1, and plane 5 of band
    // 3 goes to record 1 * 32 + 5 = 37.
    std::vector<int32_t> positions(info_.numBands, -1);
    int32_t next = 0;
    for (uint16_t band = 0; band < info_.numBands; ++band) {
        // The selection may describe fewer bands than the image has; those beyond its count are
        // treated as unselected.
        if (band < selection.getBandCount() && selection.isSelected(band)) {
            positions[band] = next++;
        }
    }
    return positions;
}

int32_t TG3FilePlaneReader::seekTo(TG3StreamBuffer* buffer, int64_t position) {
    // The end itself is a valid target: the position after the last entry must be reachable, and a
    // later read of one byte or more there fails in readBytes.
    if (position < entryStart_ || position > entryEnd_) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_ReadError);
    }
    if (buffer != nullptr) {
        const int32_t status = buffer->seek(*stream_, position);
        return status == 0 ? 0 : zvTG3Fail(ZVI_STS_TessaraKernel_ReadError);
    }
    if (stream_->seek(position, ZVIO_SEEK_START) != 0) {
        // After a failed seek the stream may stand anywhere, so the remembered position is
        // dropped.
        directPosition_ = -1;
        return zvTG3Fail(ZVI_STS_TessaraKernel_ReadError);
    }
    directPosition_ = position;
    return 0;
}

int32_t TG3FilePlaneReader::seek(size_t index, int64_t position) {
    return seekTo(bufferAt(index), position);
}

// Delivers exactly count bytes or an error, though out may be partly written on failure. The
// caller chooses the status for a request that runs past the packet: with the end at 1000 and the
// position at 996, 4 bytes are read but 5 give the status in outside.
int32_t TG3FilePlaneReader::readBytes(TG3StreamBuffer* buffer, uint8_t* out, uint64_t count,
                                      int32_t outside) {
    const int64_t position = positionOf(buffer);
    // Must come before the subtraction below: a position past the end would give a negative
    // difference, which as an unsigned number is huge and would let any count through.
    if (position < entryStart_ || position > entryEnd_) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_ReadError);
    }
    if (count > static_cast<uint64_t>(entryEnd_ - position)) {
        return zvTG3Fail(outside);
    }
    if (buffer != nullptr) {
        uint64_t got = 0;
        const int32_t status = buffer->read(*stream_, out, count, &got);
        // An error from the buffer passes unchanged, while a short read without an error becomes a
        // read error.
        if (status != 0) {
            return status;
        }
        return got == count ? 0 : zvTG3Fail(ZVI_STS_TessaraKernel_ReadError);
    }
    uint64_t done = 0;
    while (done < count) {
        const uint32_t chunk =
            static_cast<uint32_t>(std::min<uint64_t>(count - done, kDirectChunk));
        const uint32_t got = stream_->read(out + done, chunk);
        done += got;
        if (got != chunk) {
            // A short read leaves the real stream position in doubt, so later direct reads need a
            // new seek.
            directPosition_ = -1;
            return zvTG3Fail(ZVI_STS_TessaraKernel_ReadError);
        }
    }
    directPosition_ += static_cast<int64_t>(count);
    return 0;
}

// Decodes one header and leaves the position right behind it. In the first byte 0x80 means
// present, 0x40 raw, 0x20 that more bytes follow, and the low 5 bits start the value, lowest bits
// first. The bytes A3 02 give a present entry with the value 3 + (2 << 5) = 67. The value is the
// body length of a present entry, or the number of absent planes.
int32_t TG3FilePlaneReader::decodeHeader(TG3StreamBuffer* buffer, TG3EntryHeader* header) {
    uint8_t byte = 0;
    int32_t status = readBytes(buffer, &byte, 1, ZVI_STS_TessaraKernel_FormatError);
    if (status != 0) {
        return status;
    }
    header->present = (byte & 0x80) != 0;
    header->raw = (byte & 0x40) != 0;
    header->value = byte & 0x1F;
    header->size = 1;
    bool more = (byte & 0x20) != 0;
    int shift = 5;
    // Version 0 has at most 4 bytes, the last one with 8 value bits;
    // version 1 at most 8 bytes of 7 value bits after the first.
    const uint32_t maxBytes = version1_ ? 8 : 4;
    while (more) {
        // Reached in version 1 when the eighth byte still asks for another. In version 0 the
        // fourth byte ends the loop by itself.
        if (header->size == maxBytes) {
            return zvTG3Fail(ZVI_STS_TessaraKernel_BadContext);
        }
        if ((status = readBytes(buffer, &byte, 1, ZVI_STS_TessaraKernel_FormatError)) != 0) {
            return status;
        }
        ++header->size;
        // The top bit of this byte belongs to the value and does not announce another byte. The
        // four bytes carry 5 + 7 + 7 + 8 = 27 bits, so a version 0 value is at most 134217727.
        if (!version1_ && header->size == 4) {
            header->value |= uint64_t{byte} << shift;
            more = false;
        } else {
            header->value |= uint64_t{static_cast<uint8_t>(byte & 0x7F)} << shift;
            more = (byte & 0x80) != 0;
        }
        shift += 7;
    }
    // A run of zero planes would use up a header without moving the plane counter. A present entry
    // may have the value 0: its body then has no data bytes.
    if (!header->present && header->value == 0) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_ReadError);
    }
    return 0;
}

int32_t TG3FilePlaneReader::readEntryHeader(size_t index, TG3EntryHeader* header) {
    return decodeHeader(bufferAt(index), header);
}

// Reads a body in stored order: the optional 16-bit value, the key index of keyWidth_ bytes, then
// length data bytes. kPresent is set last, after every read has succeeded, so a record that failed
// halfway is not marked here as present. A length of 0 gives a present record for which no data is
// allocated.
int32_t TG3FilePlaneReader::readBody(TG3StreamBuffer* buffer, TG3SubblockPlane* record,
                                     uint64_t length, bool raw) {
    record->clear();
    int32_t status = 0;
    if (value16_) {
        uint8_t value[2] = {};
        if ((status = readBytes(buffer, value, 2, ZVI_STS_TessaraKernel_FormatError)) != 0) {
            return status;
        }
        record->value16 = zvReadBE16(value);
        record->flags |= TG3SubblockPlane::kValue16;
    }
    // Checked before the read because the key array holds 4 bytes. The constructor takes the width
    // unchecked, and a negative one has become a large unsigned number that is refused here.
    if (keyWidth_ != 0 && keyWidth_ != 1 && keyWidth_ != 2 && keyWidth_ != 4) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_NotReached);
    }
    uint8_t key[4] = {};
    if ((status = readBytes(buffer, key, keyWidth_, ZVI_STS_TessaraKernel_FormatError)) != 0) {
        return status;
    }
    record->keyIndex = static_cast<uint32_t>(zvReadBE(key, keyWidth_));
    if (length != 0) {
        // The length comes from the file: it must fit the record and what is
        // left of the packet before anything is allocated for it.
        const int64_t position = positionOf(buffer);
        if (length > UINT32_MAX || position < 0 ||
            length > static_cast<uint64_t>(entryEnd_ - position)) {
            return zvTG3Fail(ZVI_STS_TessaraKernel_FormatError);
        }
        // The nothrow form turns a failed allocation into a status. The unique_ptr frees the bytes
        // if the read below fails.
        std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[length]);
        if (!bytes) {
            return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
        }
        if ((status = readBytes(buffer, bytes.get(), length, ZVI_STS_TessaraKernel_ReadError)) !=
            0) {
            return status;
        }
        // The record takes over the bytes, and kOwned tells that they belong to it. Both must be
        // set together.
        record->data = bytes.release();
        record->flags |= TG3SubblockPlane::kOwned;
    }
    // The cast loses nothing: a length above UINT32_MAX was refused above.
    record->length = static_cast<uint32_t>(length);
    record->flags = raw ? static_cast<uint8_t>(record->flags | TG3SubblockPlane::kRaw)
                        : static_cast<uint8_t>(record->flags & ~TG3SubblockPlane::kRaw);
    record->flags |= TG3SubblockPlane::kPresent;
    return 0;
}

int32_t TG3FilePlaneReader::readEntryBody(size_t index, TG3SubblockPlane* record, uint64_t length,
                                          bool raw) {
    return readBody(bufferAt(index), record, length, raw);
}

// Moves past a body without reading it. The amount must match what readBody consumes, or the next
// entry is read from the wrong place: a 16-bit value, a 1-byte key and 10 data bytes make 13.
int32_t TG3FilePlaneReader::skipBody(TG3StreamBuffer* buffer, uint64_t length) {
    const int64_t position = positionOf(buffer);
    if (position < entryStart_ || position > entryEnd_) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_ReadError);
    }
    const uint64_t amount = bodySize(length);
    // The same 32-bit limit as in readBody, so a body that cannot be read cannot be skipped
    // either.
    if (length > UINT32_MAX || amount > static_cast<uint64_t>(entryEnd_ - position)) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_FormatError);
    }
    return seekTo(buffer, position + static_cast<int64_t>(amount));
}

int32_t TG3FilePlaneReader::skipEntryBody(size_t index, uint64_t length) {
    return skipBody(bufferAt(index), length);
}

// Common start of both readPlanes methods: puts the header position in place and checks the first
// plane. An image without bands succeeds with nothing set, and the caller then returns without
// touching its records. The seek comes first, so a bad position is an error even then.
int32_t TG3FilePlaneReader::startSubblock(TG3StreamBuffer* headers,
                                          const TG3PlanePositions& positions,
                                          const TG3PlaneDesc& first, bool* nothing) {
    *nothing = false;
    const int32_t status = seekTo(headers, positions.header);
    if (status != 0) {
        return status;
    }
    if (info_.numBands == 0) {
        *nothing = true;
        return 0;
    }
    // Guarantees a start number below numBands * 32, which the lookups by band and plane in
    // readPlanes rely on.
    if (first.band >= info_.numBands || first.plane >= kPlanes) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_ReadError);
    }
    return 0;
}

// ---- position scan ----

namespace {

// Decodes an entry header from memory holding at least 8 bytes (the longest
// header); the same rules as decodeHeader.
[[nodiscard]] inline int32_t decodeHeaderAt(const uint8_t* bytes, bool version1,
                                            TG3EntryHeader* header) {
    uint8_t byte = bytes[0];
    header->present = (byte & 0x80) != 0;
    header->raw = (byte & 0x40) != 0;
    // Headers of one and two bytes (every length and run below 4096) are
    // decoded without a branch on their size, which is hard to predict.
    const uint32_t second = bytes[1];
    const uint32_t more = (byte >> 5) & 1u;
    // True for a one-byte header whatever the second byte is, and for a two-byte header that ends
    // there. The mask 0 - more is all ones or zero: 23 02 gives 3 + (2 << 5) = 67 with size 2,
    // while 03 02 gives 3 with size 1. Both versions agree up to this length.
    if ((more & (second >> 7)) == 0) {
        header->value = (byte & 0x1Fu) | (((second & 0x7Fu) << 5) & (0u - more));
        header->size = 1 + more;
        if (!header->present && header->value == 0) {
            return zvTG3Fail(ZVI_STS_TessaraKernel_ReadError);
        }
        return 0;
    }
    // Headers of three bytes or more, decoded again from the first byte.
    header->value = byte & 0x1F;
    uint32_t size = 1;
    if ((byte & 0x20) != 0) {
        int shift = 5;
        if (version1) {
            do {
                // Tested before the read, since the caller guarantees just 8 bytes of memory.
                if (size == 8) {
                    return zvTG3Fail(ZVI_STS_TessaraKernel_BadContext);
                }
                byte = bytes[size++];
                header->value |= uint64_t{static_cast<uint8_t>(byte & 0x7F)} << shift;
                shift += 7;
            } while ((byte & 0x80) != 0);
        } else {
            do {
                byte = bytes[size++];
                // The fourth byte counts with all 8 bits and ends the header, so its top bit must
                // not reach the loop condition.
                if (size == 4) {
                    header->value |= uint64_t{byte} << shift;
                    break;
                }
                header->value |= uint64_t{static_cast<uint8_t>(byte & 0x7F)} << shift;
                shift += 7;
            } while ((byte & 0x80) != 0);
        }
    }
    header->size = size;
    if (!header->present && header->value == 0) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_ReadError);
    }
    return 0;
}

} // namespace

// Resets the scan and places its window on the first header. In the data-first layout the entry
// area starts with an offset field, then come the bodies, then the headers at that offset. scanTo
// relies on the state set here.
int32_t TG3FilePlaneReader::scanStart() {
    scan_ = ScanState{};
    const int64_t entryArea = entryStart_;
    if (planeset_.getPlaneLayout() != kTG3PlaneLayoutDataFirst) {
        // Interleaved: headers and bodies from the entry area on. The scan
        // always reads through a large window, buffers or not: one stream
        // call per header would make the scan slow.
        return seekTo(&scan_.window, entryArea);
    }
    int32_t status = seekTo(nullptr, entryArea);
    if (status != 0) {
        return status;
    }
    const uint32_t fieldSize = version1_ ? 8 : 4;
    uint8_t field[8] = {};
    if ((status = readBytes(nullptr, field, fieldSize, ZVI_STS_TessaraKernel_ReadError)) != 0) {
        return status;
    }
    const uint64_t offset = zvReadBE(field, fieldSize);
    // Version 1 counts the offset from the packet's data, version 0 from its
    // header.
    const TG3PacketType& key = planeset_.getType();
    // If the packet's header was read from the stream, its size as read counts, because the
    // version 0 offset is measured over those bytes.
    const int64_t headerSize = key.wasHeaderRead() ? key.getReadHeaderSize() : key.getHeaderSize();
    const int64_t base = entryArea - TG3PlanesetPacket::kHeaderSize - (version1_ ? 0 : headerSize);
    const int64_t body = entryArea + fieldSize;
    // The first test keeps the offset within the signed range before it is cast. The header region
    // may start right behind the offset field, which means no bodies: in version 1, with the entry
    // area at 1000, bodies start at 1008 and the smallest accepted offset is kHeaderSize + 8.
    if (offset > static_cast<uint64_t>(entryEnd_) || base + static_cast<int64_t>(offset) < body ||
        base + static_cast<int64_t>(offset) > entryEnd_) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_ReadError);
    }
    scan_.headerRegion = base + static_cast<int64_t>(offset);
    // Where the next body starts. The scan moves this forward by the sizes found in the headers,
    // without reading the bodies themselves.
    scan_.body = body;
    return seekTo(&scan_.window, scan_.headerRegion);
}

// Walks entries until the plane counter reaches stopPlane, and can be called again with a higher
// stop because its progress stays in scan_. A run of absent planes is taken whole, so the counter
// may end beyond stopPlane. Planes are numbered through the subblocks in stored order, and order
// turns a subblock's number into its subband and index. A subblock without a present plane gets no
// recorded position.
int32_t TG3FilePlaneReader::scanTo(TG3PositionRecorder& store, TG3StoredOrder& order,
                                   uint64_t stopPlane) {
    const uint64_t total = totalPlanes();
    const uint64_t perSubblock = uint64_t{info_.numBands} * kPlanes;
    const bool dataFirst = planeset_.getPlaneLayout() == kTG3PlaneLayoutDataFirst;
    stopPlane = std::min(stopPlane, total);
    TG3StreamBuffer& window = scan_.window;
    ScanState& scan = scan_;

    // A present entry at the position: its subblock's first one is recorded;
    // in the data-first layout its body is counted (the interleaved caller
    // skips the body in the window).
    auto present = [&](int64_t position, const TG3EntryHeader& header) -> int32_t {
        TG3PlanePositions positions{position, position + header.size};
        uint64_t size = 0;
        if (dataFirst) {
            // Bodies lie between the offset field and the header region.
            size = bodySize(header.value);
            if (header.value > UINT32_MAX ||
                size > static_cast<uint64_t>(scan.headerRegion - scan.body)) {
                return zvTG3Fail(ZVI_STS_TessaraKernel_FormatError);
            }
            positions.body = scan.body;
            scan.body += static_cast<int64_t>(size);
        }
        // The boundary is the first plane number after the current subblock, so the division is
        // needed just when a subblock is left. With 96 planes per subblock, plane 200 gives
        // subblock 2 and boundary 288; below, within is 8, which is band 0, plane 8.
        if (scan.plane >= scan.boundary) {
            scan.subblock = scan.plane / perSubblock;
            scan.boundary = (scan.subblock + 1) * perSubblock;
        }
        int32_t status = 0;
        if (scan.subblock != scan.recorded) {
            scan.recorded = scan.subblock;
            TG3PlaneDesc desc;
            order.locate(scan.subblock, &desc.subband, &desc.subblock);
            const uint64_t within = scan.plane - scan.subblock * perSubblock;
            desc.band = static_cast<uint16_t>(within / kPlanes);
            desc.plane = static_cast<uint8_t>(within % kPlanes);
            status = store.recordPosition(desc, positions);
        }
        ++scan.plane;
        return status;
    };

    int32_t status = 0;
    while (scan.plane < stopPlane) {
        const int64_t position = window.position();
        if (position >= entryEnd_) {
            // The entries end before they cover every plane.
            return zvTG3Fail(ZVI_STS_TessaraKernel_ReadError);
        }
        const uint8_t* bytes = nullptr;
        uint32_t available = 0;
        if ((status = window.peek(*stream_, 8, &bytes, &available)) != 0) {
            return status;
        }
        // The window may hold bytes from behind the packet; they must not be decoded as headers.
        const uint64_t inPacket = std::min<uint64_t>(available, uint64_t(entryEnd_ - position));
        if (inPacket < 8) {
            // Near the packet's or the stream's end: one entry byte by byte,
            // with the checks of the stream reads.
            TG3EntryHeader header;
            if ((status = decodeHeader(&window, &header)) != 0) {
                return status;
            }
            ++scan.entries;
            if (!header.present) {
                // In the scan a run past the last plane of the image is an error, whereas
                // readPlanes cuts a run at the end of its subblock. Comparing with the planes left
                // avoids a sum that could wrap.
                if (header.value > total - scan.plane) {
                    return zvTG3Fail(ZVI_STS_TessaraKernel_ReadError);
                }
                scan.plane += header.value;
                continue;
            }
            // decodeHeader has already moved the window past the header, so skipBody starts at the
            // body.
            if ((status = present(position, header)) == 0 && !dataFirst) {
                status = skipBody(&window, header.value);
            }
            if (status != 0) {
                return status;
            }
            continue;
        }
        // As many entries as the memory holds whole (a header has at most 8
        // bytes), without a stream call or a bounds check per byte.
        const uint8_t* at = bytes;
        // The last place where a header may start and still have 8 bytes behind it: with 100 bytes
        // this is offset 92.
        const uint8_t* const last = bytes + (inPacket - 8);
        if (dataFirst) {
            // Most entries only count a body inside a subblock already
            // recorded: that path keeps the scan's counters in registers.
            uint64_t plane = scan.plane;
            int64_t body = scan.body;
            uint64_t entries = scan.entries;
            const int64_t bodyEnd = scan.headerRegion;
            // The bytes a body has besides its data, taken once so that the loop adds a constant.
            const uint64_t extra = bodySize(0);
            // Planes below this number belong to a subblock whose position is already recorded, so
            // they need no call of present. Zero turns the short path off.
            uint64_t quickEnd = scan.subblock == scan.recorded ? scan.boundary : 0;
            while (at <= last && plane < stopPlane) {
                TG3EntryHeader header;
                status = decodeHeaderAt(at, version1_, &header);
                if (status != 0) {
                    break;
                }
                const int64_t entry = position + (at - bytes);
                at += header.size;
                ++entries;
                if (!header.present) {
                    if (header.value > total - plane) {
                        status = zvTG3Fail(ZVI_STS_TessaraKernel_ReadError);
                        break;
                    }
                    plane += header.value;
                    continue;
                }
                if (plane < quickEnd) {
                    const uint64_t size = header.value + extra;
                    if (header.value > UINT32_MAX || size > static_cast<uint64_t>(bodyEnd - body)) {
                        status = zvTG3Fail(ZVI_STS_TessaraKernel_FormatError);
                        break;
                    }
                    body += static_cast<int64_t>(size);
                    ++plane;
                    continue;
                }
                // The lambda works on the scan state and not on the local copies, so they are
                // written back before the call and fetched again after it. Without this it would
                // record a stale plane and body position.
                scan.plane = plane;
                scan.body = body;
                status = present(entry, header);
                plane = scan.plane;
                body = scan.body;
                if (status != 0) {
                    break;
                }
                quickEnd = scan.subblock == scan.recorded ? scan.boundary : 0;
            }
            scan.plane = plane;
            scan.body = body;
            scan.entries = entries;
            // The window moves by the headers decoded. Unless there was an error, that is at least
            // one, because both loop conditions hold on entry; so the outer loop makes progress.
            window.skip(static_cast<uint32_t>(at - bytes));
            if (status != 0) {
                return status;
            }
            continue;
        }
        while (at <= last && scan.plane < stopPlane) {
            TG3EntryHeader header;
            status = decodeHeaderAt(at, version1_, &header);
            if (status != 0) {
                break;
            }
            const int64_t entry = position + (at - bytes);
            at += header.size;
            ++scan.entries;
            if (!header.present) {
                // A run may cross bands and subblocks but not the last plane.
                if (header.value > total - scan.plane) {
                    status = zvTG3Fail(ZVI_STS_TessaraKernel_ReadError);
                    break;
                }
                scan.plane += header.value;
                continue;
            }
            if ((status = present(entry, header)) != 0) {
                break;
            }
            if (!dataFirst) {
                // The body follows the header: the window moves over it.
                window.skip(static_cast<uint32_t>(at - bytes));
                // The window has moved, so bytes no longer matches its position. Setting at back
                // makes the skip after the loop move by 0; otherwise the header would be counted
                // twice. The next round peeks again behind the body.
                at = bytes;
                status = skipBody(&window, header.value);
                break;
            }
        }
        window.skip(static_cast<uint32_t>(at - bytes));
        if (status != 0) {
            return status;
        }
    }
    return 0;
}

int32_t TG3FilePlaneReader::scanPositions(TG3PositionRecorder& store, int64_t entryArea) {
    // The caller's idea of the entry area must match this reader's, or the recorded positions
    // would belong to another packet.
    if (entryArea != entryStart_) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_ReadError);
    }
    int32_t status = scanStart();
    if (status != 0) {
        return status;
    }
    std::unique_ptr<TG3StoredOrder> order =
        TG3StoredOrder::create(info_, planeset_.getSubblockOrder());
    if (!order) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadArgument);
    }
    status = scanTo(store, *order, totalPlanes());
    // Ends the scan before the status is returned, so a failed walk does not leave it active.
    endScan();
    return status;
}

// Default for a reader without a search of its own: it fails and leaves desc and positions unset.
int32_t TG3FilePlaneReader::findSubblock(const TG3PlaneDesc&, const TG3PlanePositions&, uint32_t,
                                         bool* found, TG3PlaneDesc*, TG3PlanePositions*) {
    *found = false;
    return zvTG3Fail(ZVI_STS_TG3PlaneStore_StatusInvalid);
}

// ---- interleaved layout ----

int32_t TG3InterleavedPlaneReader::readPlanes(const TG3PlanePositions& positions,
                                              const TG3PlaneDesc& first,
                                              const TG3BandSelection& selection,
                                              TG3SubblockPlane* records) {
    // Goes through the entries of one subblock from its first present plane on, using just the
    // header position, since a body follows its header. The records need 32 slots per selected
    // band. Slots of absent planes are not written, so the caller must have put them in a defined
    // state.
    TG3StreamBuffer* buffer = bufferAt(first.subband);
    bool nothing = false;
    int32_t status = startSubblock(buffer, positions, first, &nothing);
    if (status != 0 || nothing) {
        return status;
    }
    const uint32_t bands = info_.numBands;
    const std::vector<int32_t> selected = selectedPositions(selection);
    const uint64_t end = uint64_t{bands} * kPlanes;
    uint64_t n = uint64_t{first.band} * kPlanes + first.plane;
    while (n < end) {
        TG3EntryHeader header;
        if ((status = decodeHeader(buffer, &header)) != 0) {
            return status;
        }
        if (!header.present) {
            // A run may reach into the next subblock; here it counts up to the end of this one.
            // With end 96, n 90 and a run of 20, n becomes 96.
            n = header.value >= end - n ? end : n + header.value;
            continue;
        }
        const int32_t slot = selected[n / kPlanes];
        if (slot >= 0) {
            status =
                readBody(buffer, &records[slot * kPlanes + n % kPlanes], header.value, header.raw);
        } else {
            // An unselected body still has to be passed, because the next header lies behind it.
            status = skipBody(buffer, header.value);
        }
        if (status != 0) {
            return status;
        }
        ++n;
    }
    return 0;
}

// ---- data-first layout ----

int32_t TG3DataFirstPlaneReader::readPlanes(const TG3PlanePositions& positions,
                                            const TG3PlaneDesc& first,
                                            const TG3BandSelection& selection,
                                            TG3SubblockPlane* records) {
    // Works in two passes, because body positions follow from the lengths in the headers: first
    // the headers of the subblock are gathered in the scratch arrays, then the bodies are read in
    // the same order. As in the interleaved reader, slots of absent planes are not written.
    TG3StreamBuffer* headers = bufferAt(0);
    bool nothing = false;
    int32_t status = startSubblock(headers, positions, first, &nothing);
    if (status != 0 || nothing) {
        return status;
    }
    const uint32_t bands = info_.numBands;
    // Entries left from the previous subblock would otherwise pass for planes of this one.
    std::fill(lengths_.begin(), lengths_.end(), 0u);
    std::fill(present_.begin(), present_.end(), uint8_t{0});
    std::fill(raw_.begin(), raw_.end(), uint8_t{0});
    const uint64_t end = uint64_t{bands} * kPlanes;
    const uint64_t start = uint64_t{first.band} * kPlanes + first.plane;
    // One past the last present plane found. It stays at start if there is none, and the second
    // pass then reads no body.
    uint64_t last = start;
    for (uint64_t n = start; n < end;) {
        TG3EntryHeader header;
        if ((status = decodeHeader(headers, &header)) != 0) {
            return status;
        }
        if (!header.present) {
            n = header.value >= end - n ? end : n + header.value;
            continue;
        }
        // The scratch lengths have 32 bits; a longer one would be cut silently by the cast.
        if (header.value > UINT32_MAX) {
            return zvTG3Fail(ZVI_STS_TessaraKernel_FormatError);
        }
        lengths_[n] = static_cast<uint32_t>(header.value);
        present_[n] = 1;
        raw_[n] = header.raw ? 1 : 0;
        last = ++n;
    }
    TG3StreamBuffer* bodies = bufferAt(size_t{first.subband} + 1);
    if ((status = seekTo(bodies, positions.body)) != 0) {
        return status;
    }
    const std::vector<int32_t> selected = selectedPositions(selection);
    for (uint64_t n = start; n < last; ++n) {
        if (present_[n] == 0) {
            continue;
        }
        const int32_t slot = selected[n / kPlanes];
        if (slot >= 0) {
            status =
                readBody(bodies, &records[slot * kPlanes + n % kPlanes], lengths_[n], raw_[n] != 0);
        } else {
            // Bodies lie back to back, so the ones of unselected bands must be stepped over to
            // reach the next.
            status = skipBody(bodies, lengths_[n]);
        }
        if (status != 0) {
            return status;
        }
    }
    return 0;
}

// Walks headers from a known position to the subblock target in the same row of the subband,
// adding up body sizes without reading bodies. Status 0 with found false means the walk did not
// end on the target; errors are kept for bad data and failed reads. If the start is already in the
// target, the start is returned.
int32_t TG3DataFirstPlaneReader::findSubblock(const TG3PlaneDesc& from,
                                              const TG3PlanePositions& fromPositions,
                                              uint32_t target, bool* found, TG3PlaneDesc* desc,
                                              TG3PlanePositions* positions) {
    *found = false;
    *desc = TG3PlaneDesc::end();
    *positions = {};
    TG3StreamBuffer* headers = bufferAt(0);
    int32_t status = seekTo(headers, fromPositions.header);
    if (status != 0) {
        return status;
    }
    const uint32_t bands = info_.numBands;
    if (from.subband >= info_.getSubbandCount() || bands == 0) {
        return 0;
    }
    const uint32_t columns = info_.getSubband(from.subband).subblockColumns;
    if (columns == 0) {
        return 0;
    }
    // First subblock of the next row, where the walk must stop: with 10 columns, subblock 23 gives
    // 30.
    const uint64_t rowEnd = (uint64_t{from.subblock} / columns + 1) * columns;
    const uint64_t planesPerSubblock = uint64_t{bands} * kPlanes;
    uint64_t subblock = from.subblock;
    uint64_t plane = uint64_t{from.band} * kPlanes + from.plane; // within the subblock
    int64_t header = fromPositions.header;
    int64_t body = fromPositions.body;
    // Stop as soon as the target is reached, whatever kind the last entry
    // was: reading on through present entries would pass the target's first
    // planes.
    while (subblock < target) {
        TG3EntryHeader entry;
        if ((status = decodeHeader(headers, &entry)) != 0) {
            return status;
        }
        if (entry.present) {
            const uint64_t size = bodySize(entry.value);
            // A negative body position cannot be counted on from, and it would also spoil the
            // subtraction that follows.
            if (entry.value > UINT32_MAX || body < 0 ||
                size > static_cast<uint64_t>(entryEnd_ - body)) {
                return zvTG3Fail(ZVI_STS_TessaraKernel_FormatError);
            }
            uint64_t nextPlane = plane + 1;
            uint64_t nextSubblock = subblock;
            if (nextPlane == planesPerSubblock) {
                nextPlane = 0;
                ++nextSubblock;
            }
            // The loop runs while subblock is below target, so leaving it here without updating
            // subblock keeps found false.
            if (nextSubblock == rowEnd) {
                break;
            }
            subblock = nextSubblock;
            plane = nextPlane;
            header += entry.size;
            body += static_cast<int64_t>(size);
        } else {
            // Carries a run over subblock borders. With 96 planes per subblock, plane 90 and a run
            // of 110 give 200, which is 2 subblocks on at plane 8. A run can also jump over the
            // target, which then has no present plane and is not found.
            const uint64_t q = plane + entry.value;
            const uint64_t carry = q / planesPerSubblock;
            if (carry >= rowEnd - subblock) {
                break;
            }
            subblock += carry;
            plane = q % planesPerSubblock;
            header += entry.size;
        }
    }
    // The result is a place to start decoding, not necessarily a present plane: the next header
    // may be another run. The body position still fits, since runs do not move it.
    if (subblock == target) {
        *found = true;
        *desc = {target, static_cast<uint16_t>(plane / kPlanes), from.subband,
                 static_cast<uint8_t>(plane % kPlanes)};
        *positions = {header, body};
    }
    return 0;
}

} // namespace Zenvarlabs
