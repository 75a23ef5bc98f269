// Big-endian field access for packet parsers and writers. The reader is a
// window over one packet's data: it never reads beyond the data length it was
// given, so a malformed packet cannot make a parser consume its neighbours.
#pragma once

#include "support/ZVIOStream.h"

#include <cstdint>

namespace Zenvarlabs {

class TG3PacketReader {
public:
    // limit: the number of bytes from the stream's position that belong to the
    // packet being parsed.
    TG3PacketReader(ZVIOStreamInf& stream, uint64_t limit) : stream_(stream), remaining_(limit) {}

    uint64_t remaining() const { return remaining_; }

    // 2005 when the packet holds fewer than count bytes (nothing is read);
    // 2001 when the stream delivers fewer bytes than the packet declares.
    [[nodiscard]] int32_t readBytes(void* buffer, uint64_t count);
    // Used before allocating for a count read from the file: 2005 unless
    // count items of itemSize bytes fit in what remains of the packet, 2001
    // when the stream itself holds fewer bytes (a truncated file).
    [[nodiscard]] int32_t checkCount(uint64_t count, uint64_t itemSize);

    [[nodiscard]] int32_t readU8(uint8_t& value);
    [[nodiscard]] int32_t readI8(int8_t& value);
    [[nodiscard]] int32_t readU16(uint16_t& value);
    [[nodiscard]] int32_t readU32(uint32_t& value);
    [[nodiscard]] int32_t readI32(int32_t& value);
    [[nodiscard]] int32_t readU64(uint64_t& value);
    [[nodiscard]] int32_t readF32(float& value);
    [[nodiscard]] int32_t readF64(double& value);

private:
    ZVIOStreamInf& stream_;
    uint64_t remaining_;
};

class TG3PacketWriter {
public:
    explicit TG3PacketWriter(ZVIOStreamInf& stream) : stream_(stream) {}

    // 2002 on a short write.
    [[nodiscard]] int32_t writeBytes(const void* buffer, uint64_t count);
    [[nodiscard]] int32_t writeU8(uint8_t value);
    [[nodiscard]] int32_t writeI8(int8_t value) { return writeU8(static_cast<uint8_t>(value)); }
    [[nodiscard]] int32_t writeU16(uint16_t value);
    [[nodiscard]] int32_t writeU32(uint32_t value);
    [[nodiscard]] int32_t writeI32(int32_t value) { return writeU32(static_cast<uint32_t>(value)); }
    [[nodiscard]] int32_t writeU64(uint64_t value);
    [[nodiscard]] int32_t writeF32(float value);
    [[nodiscard]] int32_t writeF64(double value);

private:
    ZVIOStreamInf& stream_;
};

// Bytes from the stream's position to its end; 2001 when they cannot be
// measured. The position is kept.
[[nodiscard]] int32_t zvTG3BytesAvailable(ZVIOStreamInf& stream, uint64_t* available);
// A packet's data length with the to-end value replaced by the bytes that
// remain in the stream.
[[nodiscard]] int32_t zvTG3ResolveDataLength(ZVIOStreamInf& stream, uint64_t dataLength,
                                             uint64_t* resolved);

// Reads exactly count bytes (any size), 2001 when fewer arrive.
[[nodiscard]] int32_t zvTG3ReadFully(ZVIOStreamInf& stream, void* buffer, uint64_t count);
// Writes exactly count bytes, 2002 when fewer are taken.
[[nodiscard]] int32_t zvTG3WriteFully(ZVIOStreamInf& stream, const void* buffer, uint64_t count);

} // namespace Zenvarlabs
