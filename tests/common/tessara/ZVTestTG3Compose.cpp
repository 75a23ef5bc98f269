/*
 * Takes the header and planeset packets out of a single-image file and adds them to another writer
 * under a chosen image id. Packets are recognised by building the header expected for their key
 * and comparing it byte by byte, so the minor versions in the packet structure must be set before
 * splitting. The packet data is carried over unchanged; only the key is new.
 */
#include "common/tessara/ZVTestTG3Compose.h"

#include <cstddef>

namespace Zenvarlabs {

namespace {

constexpr uint8_t kHeaderType = 1;
constexpr uint8_t kPlanesetType = 4;
constexpr size_t kFileHeaderSize = 8;
constexpr size_t kLengthWidth = 8;

// The packet at `offset`, whose header has the encoder's shape for the key:
// its data goes to `body` and the offset moves past it.
bool takePacket(const std::vector<uint8_t>& file, const ZVTestTG3Key& key, size_t* offset,
                std::vector<uint8_t>* body) {
    // The length passed here does not matter, because the last 8 header bytes are left out of the
    // comparison and read from the file instead.
    const std::vector<uint8_t> expected = zvTestTG3PacketHeader(key, 0);
    const size_t headerSize = expected.size();
    if (file.size() < *offset + headerSize) {
        return false;
    }
    // Everything but the length must match.
    for (size_t i = 0; i + kLengthWidth < headerSize; ++i) {
        if (file[*offset + i] != expected[i]) {
            return false;
        }
    }
    uint64_t length = 0;
    for (size_t i = headerSize - kLengthWidth; i < headerSize; ++i) {
        length = (length << 8) | file[*offset + i];
    }
    const size_t start = *offset + headerSize;
    // Comparing with the bytes that remain, rather than adding to start, cannot overflow on a huge
    // length.
    if (length > file.size() - start) {
        return false;
    }
    body->assign(file.begin() + static_cast<std::ptrdiff_t>(start),
                 file.begin() + static_cast<std::ptrdiff_t>(start + length));
    *offset = start + length;
    return true;
}

ZVTestTG3Key keyOf(uint8_t type, uint32_t imageId, uint8_t minor) {
    ZVTestTG3Key key;
    key.type = type;
    key.imageId = imageId;
    key.minor = minor;
    return key;
}

} // namespace

// The packets must come in this order and end exactly at the end of the file. On failure the
// structure may already hold the header data.
bool zvTestSplitEncodedImage(const std::vector<uint8_t>& file, ZVTestTG3ImagePackets* packets) {
    size_t offset = kFileHeaderSize;
    return takePacket(file, keyOf(kHeaderType, 1, packets->headerMinor), &offset,
                      &packets->header) &&
           takePacket(file, keyOf(kPlanesetType, 1, packets->planesetMinor), &offset,
                      &packets->planeset) &&
           offset == file.size();
}

ZVTestTG3Writer& zvTestAddImagePackets(ZVTestTG3Writer& writer, uint32_t imageId,
                                       const ZVTestTG3ImagePackets& packets) {
    // The header packet goes in ahead of the planeset, as in the file it was split from.
    writer.packet(keyOf(kHeaderType, imageId, packets.headerMinor), packets.header);
    return writer.packet(keyOf(kPlanesetType, imageId, packets.planesetMinor), packets.planeset);
}

} // namespace Zenvarlabs
