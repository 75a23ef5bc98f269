/*
 * Collects packets in memory and lays them out as one file, each packet being a header followed by
 * its data. The free functions turn plain structs into packet data, and the writer's adding
 * methods pair that data with a key and queue it. Nothing is laid out until build or dataOffsets
 * runs. Both go through the same layout step, so the reported offsets match the built bytes, and
 * both can be called repeatedly as packets are added. Contents packets are filled in last, because
 * their tables copy the headers of other packets.
 */
#include "common/tessara/ZVTestTG3Writer.h"

#include <bit>
#include <stdexcept>

namespace Zenvarlabs {

namespace {

constexpr uint8_t kContentsType = 6;

// Picks the smallest field that holds the value; zero gets code 0, which means the field is left
// out altogether.
uint8_t widthCode(uint32_t value) {
    if (value == 0) {
        return 0;
    }
    if (value <= 0xFF) {
        return 1;
    }
    return value <= 0xFFFF ? 2 : 3;
}

int widthOfCode(uint8_t code) {
    // Code 3 stands for four bytes, not three, so a value of 0x10000 takes a full 32-bit field.
    static constexpr int kWidths[4] = {0, 1, 2, 4};
    return kWidths[code];
}

// Unlike the subtype and subindex codes, there is no code for an absent length, so a width of 0
// throws like any other unsupported one.
uint8_t lengthCode(int width) {
    switch (width) {
    case 1:
        return 0;
    case 2:
        return 1;
    case 4:
        return 2;
    case 8:
        return 3;
    default:
        throw std::invalid_argument("length width");
    }
}

} // namespace

ZVTestTG3Bytes& ZVTestTG3Bytes::u8(uint8_t value) {
    bytes_.push_back(value);
    return *this;
}

ZVTestTG3Bytes& ZVTestTG3Bytes::sized(uint64_t value, int width) {
    // Writes the highest byte first: 0x1234 in width 2 gives shifts 8 and 0, hence 12 34. Bits
    // above the width are dropped. With width 0 the loop does not run, which is how absent key
    // fields come out as nothing.
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) {
        bytes_.push_back(static_cast<uint8_t>(value >> shift));
    }
    return *this;
}

ZVTestTG3Bytes& ZVTestTG3Bytes::u16(uint16_t value) {
    return sized(value, 2);
}
ZVTestTG3Bytes& ZVTestTG3Bytes::u32(uint32_t value) {
    return sized(value, 4);
}
ZVTestTG3Bytes& ZVTestTG3Bytes::u64(uint64_t value) {
    return sized(value, 8);
}
ZVTestTG3Bytes& ZVTestTG3Bytes::f32(float value) {
    // The bit pattern is copied, not the number converted, so 1.0f becomes 3F 80 00 00.
    return u32(std::bit_cast<uint32_t>(value));
}
ZVTestTG3Bytes& ZVTestTG3Bytes::f64(double value) {
    return u64(std::bit_cast<uint64_t>(value));
}

ZVTestTG3Bytes& ZVTestTG3Bytes::append(const std::vector<uint8_t>& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

std::vector<uint8_t> zvTestTG3PacketHeader(const ZVTestTG3Key& key, uint64_t length,
                                           int lengthWidth, uint8_t extraFirstBits) {
    // One non-zero version byte is enough to write both, so minor 1 with major 0 still puts out
    // the pair 0, 1.
    const bool versions = key.major != 0 || key.minor != 0;
    const uint8_t subtypeCode = widthCode(key.subtype);
    const uint8_t subindexCode = widthCode(key.subindex);
    // From the top, two bits each hold the subtype code and the subindex code, then come the
    // auxiliary and image id flags, and the lowest two bits hold the length code.
    uint8_t second =
        static_cast<uint8_t>((subtypeCode << 6) | (subindexCode << 4) | lengthCode(lengthWidth));
    if (key.auxiliary != 0) {
        second |= 0x08;
    }
    if (key.imageId != 0) {
        second |= 0x04;
    }
    ZVTestTG3Bytes out;
    out.u8(static_cast<uint8_t>((key.type & 0x0F) | (versions ? 0x40 : 0) | extraFirstBits))
        .u8(second);
    // The order of these fields must follow the flags in the second byte, since the fields carry
    // no marks of their own. For type 1, image id 1, minor 1 and an 8-byte length the header
    // starts 41 07, then has 4 bytes of id, 2 of version and 8 of length, 16 in all.
    out.sized(key.subtype, widthOfCode(subtypeCode)).sized(key.subindex, widthOfCode(subindexCode));
    if (key.auxiliary != 0) {
        out.u32(key.auxiliary);
    }
    if (key.imageId != 0) {
        out.u32(key.imageId);
    }
    if (versions) {
        out.u8(key.major).u8(key.minor);
    }
    out.sized(length, lengthWidth);
    return out.take();
}

std::vector<uint8_t> zvTestTG3HeaderBody(const ZVTestTG3Image& image) {
    // The optional parts at the end are announced only by flag bits, so each bit must be set
    // exactly when its part is written below. Without them the body is 40 bytes; a placement adds
    // 17 and each quantisation pair 8.
    uint64_t flags = 0x2 | image.extraFlags;
    if (image.placement) {
        flags |= 0x8000;
    }
    if (!image.quantisation.empty()) {
        flags |= 0x40000;
    }
    ZVTestTG3Bytes out;
    out.u64(flags)
        .i32(image.width)
        .i32(image.height)
        .u8(image.levels)
        .u16(image.bands)
        .u8(image.planesPerBand);
    out.u16(image.subblockSize).u8(image.dataTypeByte).i32(image.minSample).i32(image.maxSample);
    out.u8(image.colorSpace)
        .u8(image.parameterByte1)
        .u8(image.colorTransform)
        .i32(image.parameterWord);
    out.u8(image.parameterByte2).u8(image.parameterByte3);
    if (image.placement) {
        const ZVTestTG3Placement& p = *image.placement;
        out.i32(p.firstCol).i32(p.firstRow).i32(p.lastCol).i32(p.lastRow).i8(p.levelOffset);
    }
    // No count is written and the number of pairs is not compared with the band count, so the
    // caller must supply one pair per band for a consistent header.
    for (const auto& [step, minimum] : image.quantisation) {
        out.f32(step).f32(minimum);
    }
    return out.take();
}

namespace {

void emitPixel(ZVTestTG3Bytes& out, const ZVTestTG3Pixel& pixel) {
    // The count is that of the values given even for a code that writes none of them, which leaves
    // the record ending right after the code.
    out.u16(static_cast<uint16_t>(pixel.values.size())).u8(pixel.code);
    for (int32_t value : pixel.values) {
        if (pixel.code == 5 || pixel.code == 6) {
            // Narrowing keeps the low bits, so signed samples come out in two's complement: -1 is
            // FF here and FF FF in the 16-bit codes.
            out.u8(static_cast<uint8_t>(value));
        } else if (pixel.code == 7 || pixel.code == 8) {
            out.u16(static_cast<uint16_t>(value));
        }
    }
}

} // namespace

std::vector<uint8_t> zvTestTG3PropertiesRecord(const ZVTestTG3Properties& properties) {
    uint8_t flags = properties.extraFlags;
    // The low four bits follow the order in which the optional fields are written. extraFlags can
    // set further bits, but it never causes a field to be written.
    flags |= properties.corners ? 0x01 : 0;
    flags |= properties.extraWord ? 0x02 : 0;
    flags |= properties.noData ? 0x04 : 0;
    flags |= properties.background ? 0x08 : 0;
    ZVTestTG3Bytes out;
    out.u8(flags);
    if (properties.corners) {
        for (double value : *properties.corners) {
            out.f64(value);
        }
    }
    if (properties.extraWord) {
        out.i32(*properties.extraWord);
    }
    if (properties.noData) {
        emitPixel(out, *properties.noData);
    }
    if (properties.background) {
        emitPixel(out, *properties.background);
    }
    return out.take();
}

std::vector<uint8_t> zvTestTG3MetadataBody(const std::vector<uint8_t>& bytes) {
    ZVTestTG3Bytes out;
    out.u32(static_cast<uint32_t>(bytes.size())).append(bytes);
    return out.take();
}

std::vector<uint8_t> zvTestTG3PlanesetBody(uint8_t order, uint8_t layout,
                                           const std::vector<uint8_t>& planes,
                                           std::optional<uint64_t> dataSize) {
    ZVTestTG3Bytes out;
    // The size field and the bytes after it are independent: for coded entries the caller passes
    // the sum of the plane data, which is less than the whole entry area with its headers and
    // offset.
    out.u8(order).u8(layout).u64(dataSize.value_or(planes.size())).append(planes);
    return out.take();
}

std::vector<uint8_t> zvTestTG3TaggedPlane(uint32_t subblock, uint16_t band, uint16_t subband,
                                          uint8_t plane, size_t size) {
    ZVTestTG3Bytes out;
    out.u32(subblock).u16(band).u16(subband).u8(plane);
    std::vector<uint8_t> bytes = out.take();
    // The descriptor takes nine bytes, so the pattern starts at index 9. Adding the index makes
    // neighbouring bytes differ, so shifted or shortened data shows up in a comparison.
    for (size_t i = bytes.size(); i < size; ++i) {
        bytes.push_back(static_cast<uint8_t>(subblock * 31 + band * 7 + subband * 3 + plane + i));
    }
    // Only matters for sizes below nine, where the descriptor is cut: size 4 keeps just the
    // subblock number.
    bytes.resize(size);
    return bytes;
}

std::vector<uint8_t> zvTestTG3EntryHeader(bool present, bool raw, uint64_t value,
                                          uint8_t minorVersion) {
    const bool v1 = minorVersion == 1;
    // The limits are the value bits available: 5 + 7 * 7 = 54 in eight bytes for version 1, and 5
    // + 7 + 7 + 8 = 27 in four bytes for version 0.
    if (value >= (uint64_t{1} << (v1 ? 54 : 27))) {
        throw std::invalid_argument("entry value too large");
    }
    std::vector<uint8_t> out;
    uint8_t first = static_cast<uint8_t>(value & 0x1F);
    first |= present ? 0x80 : 0;
    first |= raw ? 0x40 : 0;
    uint64_t rest = value >> 5;
    if (rest != 0) {
        first |= 0x20;
    }
    out.push_back(first);
    while (rest != 0) {
        // The fourth byte of version 0 has no continuation bit, so all eight bits are value. After
        // 5 + 7 + 7 bits have been taken from a value below 2^27, the rest is at most 255 and
        // fits.
        if (!v1 && out.size() == 3) {
            out.push_back(static_cast<uint8_t>(rest));
            break;
        }
        uint8_t byte = static_cast<uint8_t>(rest & 0x7F);
        rest >>= 7;
        if (rest != 0) {
            byte |= 0x80;
        }
        out.push_back(byte);
    }
    return out;
}

std::vector<uint8_t> zvTestTG3PlaneEntries(const std::vector<ZVTestTG3PlaneEntry>& entries,
                                           const ZVTestTG3EntryCoding& coding,
                                           uint64_t packetHeaderSize) {
    ZVTestTG3Bytes headers;
    ZVTestTG3Bytes bodies;
    for (const ZVTestTG3PlaneEntry& entry : entries) {
        // The header's number means the data length for a present plane but the count of absent
        // planes for a skip entry.
        headers.append(zvTestTG3EntryHeader(entry.present, entry.raw,
                                            entry.present ? entry.data.size() : entry.skip,
                                            coding.minorVersion));
        if (!entry.present) {
            continue;
        }
        // With the data-first layout a plane's value, key index and data collect in a separate
        // buffer; otherwise they go right behind the header just written. The order within a plane
        // is the same in both.
        ZVTestTG3Bytes& body = coding.layout == 2 ? bodies : headers;
        if (coding.value16) {
            body.u16(entry.value16);
        }
        if (coding.keyIndexWidth != 0) {
            body.sized(entry.keyIndex, coding.keyIndexWidth);
        }
        body.append(entry.data);
    }
    if (coding.layout != 2) {
        return headers.take();
    }
    const bool v1 = coding.minorVersion == 1;
    // The offset field lies before the data it skips, so its own size counts in the offset. In
    // version 1, a single 5-byte plane without extra fields gives 10 + 8 + 5 = 23.
    const uint64_t fieldSize = v1 ? 8 : 4;
    // From the packet's data (version 1) or its header (version 0) to the
    // first entry header.
    const uint64_t offset = (v1 ? 0 : packetHeaderSize) + 10 + fieldSize + bodies.bytes().size();
    ZVTestTG3Bytes out;
    out.sized(offset, static_cast<int>(fieldSize)).append(bodies.bytes()).append(headers.bytes());
    return out.take();
}

std::vector<ZVTestTG3PlaneEntry>
zvTestTG3EntriesFromPlanes(const std::vector<std::optional<std::vector<uint8_t>>>& planes,
                           uint64_t maxSkip) {
    std::vector<ZVTestTG3PlaneEntry> entries;
    for (const std::optional<std::vector<uint8_t>>& plane : planes) {
        if (plane) {
            ZVTestTG3PlaneEntry entry;
            entry.data = *plane;
            // Only a skip entry can be extended, so a present plane ends the current run. With
            // maxSkip 2, one present plane followed by three absent ones gives a present entry, a
            // skip of 2 and a skip of 1.
            entries.push_back(std::move(entry));
        } else if (!entries.empty() && !entries.back().present && entries.back().skip < maxSkip) {
            ++entries.back().skip;
        } else {
            ZVTestTG3PlaneEntry entry;
            entry.present = false;
            entry.skip = 1;
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

ZVTestTG3Writer& ZVTestTG3Writer::contents(int32_t compositeId, Toc toc, size_t listed) {
    Packet packet;
    packet.key.type = kContentsType;
    // Major 1 also makes the header carry its two version bytes, so a contents packet with a table
    // has a header two bytes longer than one without.
    packet.key.major = toc == Toc::None ? 0 : 1;
    packet.isContents = true;
    packet.compositeId = compositeId;
    packet.toc = toc;
    packet.listed = listed;
    packets_.push_back(std::move(packet));
    return *this;
}

ZVTestTG3Writer& ZVTestTG3Writer::packet(const ZVTestTG3Key& key, std::vector<uint8_t> body,
                                         int lengthWidth) {
    Packet packet;
    packet.key = key;
    packet.body = std::move(body);
    packet.lengthWidth = lengthWidth;
    packets_.push_back(std::move(packet));
    return *this;
}

ZVTestTG3Writer& ZVTestTG3Writer::header(uint32_t imageId, const ZVTestTG3Image& image,
                                         bool directCoding) {
    ZVTestTG3Key key;
    key.type = 1;
    key.imageId = imageId;
    key.minor = directCoding ? 1 : 0;
    return packet(key, zvTestTG3HeaderBody(image));
}

ZVTestTG3Writer& ZVTestTG3Writer::metadata(uint32_t imageId, uint32_t kind,
                                           const std::vector<uint8_t>& bytes) {
    ZVTestTG3Key key;
    key.type = 2;
    // The kind of metadata travels in the key's subtype, not in the data, so it can be read from
    // the header alone.
    key.subtype = kind;
    key.imageId = imageId;
    return packet(key, zvTestTG3MetadataBody(bytes));
}

ZVTestTG3Writer& ZVTestTG3Writer::properties(uint32_t imageId,
                                             const ZVTestTG3Properties& properties) {
    return metadata(imageId, 3, zvTestTG3PropertiesRecord(properties));
}

ZVTestTG3Writer& ZVTestTG3Writer::planeset(uint32_t imageId, uint8_t order, uint8_t layout,
                                           const std::vector<uint8_t>& planes,
                                           uint8_t minorVersion) {
    ZVTestTG3Key key;
    key.type = 4;
    key.imageId = imageId;
    key.minor = minorVersion;
    return packet(key, zvTestTG3PlanesetBody(order, layout, planes));
}

ZVTestTG3Writer& ZVTestTG3Writer::planesetEntries(uint32_t imageId, uint8_t order,
                                                  const std::vector<ZVTestTG3PlaneEntry>& entries,
                                                  const ZVTestTG3EntryCoding& coding) {
    ZVTestTG3Key key;
    key.type = 4;
    key.imageId = imageId;
    key.minor = coding.minorVersion;
    uint64_t dataSize = 0;
    for (const ZVTestTG3PlaneEntry& entry : entries) {
        // Value fields, key indexes and entry headers are left out of this sum, though they do
        // count in the packet's own length.
        dataSize += entry.present ? entry.data.size() : 0;
    }
    // The length of 0 is a placeholder, as only the header's size is wanted. That size must match
    // the header written later, so the default 8-byte length width has to be the same in both
    // calls.
    const uint64_t headerSize = zvTestTG3PacketHeader(key, 0).size();
    return packet(key, zvTestTG3PlanesetBody(order, coding.layout,
                                             zvTestTG3PlaneEntries(entries, coding, headerSize),
                                             dataSize));
}

ZVTestTG3Writer& ZVTestTG3Writer::embeddedTG2(uint32_t imageId,
                                              const std::vector<uint8_t>& tg2File) {
    ZVTestTG3Key key;
    key.type = 7;
    key.imageId = imageId;
    return packet(key, tg2File);
}

ZVTestTG3Writer& ZVTestTG3Writer::lastRunsToEnd() {
    // Needs at least one packet, because back() on an empty list is undefined. The width is forced
    // to 8 so that the full all-ones value is written.
    packets_.back().toEnd = true;
    packets_.back().lengthWidth = 8;
    return *this;
}

void ZVTestTG3Writer::layout(std::vector<std::vector<uint8_t>>* headers,
                             std::vector<std::vector<uint8_t>>* bodies) const {
    headers->assign(packets_.size(), {});
    bodies->assign(packets_.size(), {});
    // Packets other than contents come first, since a table needs their finished headers, wherever
    // the contents packet stands in the file.
    for (size_t i = 0; i < packets_.size(); ++i) {
        const Packet& p = packets_[i];
        if (!p.isContents) {
            (*bodies)[i] = p.body;
            (*headers)[i] = zvTestTG3PacketHeader(p.key, p.toEnd ? kZVTestTG3ToEnd : p.body.size(),
                                                  p.lengthWidth);
        }
    }
    for (size_t i = 0; i < packets_.size(); ++i) {
        const Packet& p = packets_[i];
        if (!p.isContents) {
            continue;
        }
        ZVTestTG3Bytes body;
        body.i32(p.compositeId);
        // Without a table the data is just the composite id, hence the fixed length of 4.
        if (p.toc == Toc::None) {
            (*bodies)[i] = body.take();
            (*headers)[i] = zvTestTG3PacketHeader(p.key, 4);
            continue;
        }
        // For a partial table, listed must be greater than this packet's own index, because its
        // header is counted in the length regardless, and no greater than the number of packets.
        const size_t listed = p.toc == Toc::Full ? packets_.size() : p.listed;
        // The own header's size does not depend on its (8-byte) length.
        uint64_t length = 4 + zvTestTG3PacketHeader(p.key, 0).size();
        // The own header is already counted above and is still empty here, so it is skipped. With
        // a 12-byte contents header and one other 16-byte header the length is 4 + 12 + 16 = 32.
        for (size_t k = 0; k < listed; ++k) {
            if (k != i) {
                length += (*headers)[k].size();
            }
        }
        (*headers)[i] = zvTestTG3PacketHeader(p.key, length);
        // The own header must be complete by now, as the table holds an exact copy of it, length
        // included.
        for (size_t k = 0; k < listed; ++k) {
            body.append((*headers)[k]);
        }
        (*bodies)[i] = body.take();
    }
}

std::vector<uint8_t> ZVTestTG3Writer::build() const {
    std::vector<std::vector<uint8_t>> headers;
    std::vector<std::vector<uint8_t>> bodies;
    layout(&headers, &bodies);
    std::vector<uint8_t> file = {'t',         's',         'r',         'a',
                                 version_[0], version_[1], version_[2], version_[3]};
    for (size_t i = 0; i < packets_.size(); ++i) {
        file.insert(file.end(), headers[i].begin(), headers[i].end());
        file.insert(file.end(), bodies[i].begin(), bodies[i].end());
    }
    return file;
}

std::vector<int64_t> ZVTestTG3Writer::dataOffsets() const {
    std::vector<std::vector<uint8_t>> headers;
    std::vector<std::vector<uint8_t>> bodies;
    layout(&headers, &bodies);
    std::vector<int64_t> offsets;
    // Starts behind the 8-byte file header. In the 32-byte contents example, the first data starts
    // at 8 + 12 = 20 and the next packet's at 20 + 32 + 16 = 68.
    int64_t position = 8;
    for (size_t i = 0; i < packets_.size(); ++i) {
        position += static_cast<int64_t>(headers[i].size());
        offsets.push_back(position);
        position += static_cast<int64_t>(bodies[i].size());
    }
    return offsets;
}

} // namespace Zenvarlabs
