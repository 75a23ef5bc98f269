/*
 * Moves big-endian fields and raw blocks between memory and a stream, turning short transfers into
 * failure codes. Typed reads lead down to readBytes, which checks the packet's remaining bytes
 * before zvTG3ReadFully touches the stream; typed writes run through writeBytes to zvTG3WriteFully
 * with no such limit. Signed and floating-point fields travel as the unsigned integer of the same
 * width.
 */
#include "tessara/common/TG3ByteIO.h"

#include "support/ZVBigEndian.h"
#include "tessara/common/TG3KernelStatus.h"

#include <algorithm>
#include <bit>

namespace Zenvarlabs {

namespace {

// Largest piece handed to one stream call (its count is 32-bit).
constexpr uint64_t kMaxPiece = 0x40000000;

// T sets the field width: bytes 01 02 read as uint16_t give 258. On failure value is left as it
// was.
template <typename T>
[[nodiscard]] int32_t readUnsigned(TG3PacketReader& reader, T& value) {
    uint8_t bytes[sizeof(T)];
    const int32_t status = reader.readBytes(bytes, sizeof(T));
    if (status == 0) {
        value = static_cast<T>(zvReadBE(bytes, sizeof(T)));
    }
    return status;
}

template <typename T>
[[nodiscard]] int32_t writeUnsigned(TG3PacketWriter& writer, T value) {
    uint8_t bytes[sizeof(T)];
    zvWriteBE(bytes, value, sizeof(T));
    return writer.writeBytes(bytes, sizeof(T));
}

} // namespace

int32_t zvTG3BytesAvailable(ZVIOStreamInf& stream, uint64_t* available) {
    const int64_t position = stream.tell();
    if (position < 0 || stream.seek(0, ZVIO_SEEK_END) != 0) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_ReadError);
    }
    const int64_t end = stream.tell();
    // The seek back stands first in the condition, so it is tried even when the end could not be
    // measured.
    if (stream.seek(position, ZVIO_SEEK_START) != 0 || end < 0) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_ReadError);
    }
    *available = end > position ? static_cast<uint64_t>(end - position) : 0;
    return 0;
}

int32_t zvTG3ResolveDataLength(ZVIOStreamInf& stream, uint64_t dataLength, uint64_t* resolved) {
    // Only UINT64_MAX means "to the end"; another length is passed on without comparing it with
    // the stream.
    if (dataLength != UINT64_MAX) {
        *resolved = dataLength;
        return 0;
    }
    return zvTG3BytesAvailable(stream, resolved);
}

int32_t zvTG3ReadFully(ZVIOStreamInf& stream, void* buffer, uint64_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        // The minimum is taken in 64 bits before the cast. A count of 0x100000000 cast directly
        // would become 0; here it is read as four pieces of 0x40000000.
        const auto piece = static_cast<uint32_t>(std::min(count, kMaxPiece));
        if (stream.read(out, piece) != piece) {
            return zvTG3Fail(ZVI_STS_TessaraKernel_ReadError);
        }
        out += piece;
        count -= piece;
    }
    return 0;
}

int32_t zvTG3WriteFully(ZVIOStreamInf& stream, const void* buffer, uint64_t count) {
    const auto* in = static_cast<const uint8_t*>(buffer);
    while (count > 0) {
        const auto piece = static_cast<uint32_t>(std::min(count, kMaxPiece));
        // Pieces written before a short one have already gone to the stream, so a failure can
        // leave partial output.
        if (stream.write(in, piece) != piece) {
            return zvTG3Fail(ZVI_STS_TessaraKernel_WriteError);
        }
        in += piece;
        count -= piece;
    }
    return 0;
}

int32_t TG3PacketReader::readBytes(void* buffer, uint64_t count) {
    // Also keeps the subtraction below from wrapping under zero.
    if (count > remaining_) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_FormatError);
    }
    const int32_t status = zvTG3ReadFully(stream_, buffer, count);
    if (status == 0) {
        remaining_ -= count;
    }
    return status;
}

int32_t TG3PacketReader::checkCount(uint64_t count, uint64_t itemSize) {
    if (itemSize == 0) {
        return 0;
    }
    // Dividing avoids the overflow that count * itemSize could have. With 100 bytes left and items
    // of 12, up to 8 pass and 9 fail.
    if (count > remaining_ / itemSize) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_FormatError);
    }
    // remaining_ is only what the packet declares, so the bytes really left in the stream are
    // checked as well.
    uint64_t available = 0;
    const int32_t status = zvTG3BytesAvailable(stream_, &available);
    if (status != 0) {
        return status;
    }
    return count > available / itemSize ? zvTG3Fail(ZVI_STS_TessaraKernel_ReadError) : 0;
}

int32_t TG3PacketReader::readU8(uint8_t& value) {
    return readUnsigned(*this, value);
}

int32_t TG3PacketReader::readI8(int8_t& value) {
    uint8_t raw = 0;
    const int32_t status = readU8(raw);
    // raw starts at 0, so a failed read stores 0 here, while the unsigned reads leave value alone.
    // 0xFF becomes -1.
    value = static_cast<int8_t>(raw);
    return status;
}

int32_t TG3PacketReader::readU16(uint16_t& value) {
    return readUnsigned(*this, value);
}
int32_t TG3PacketReader::readU32(uint32_t& value) {
    return readUnsigned(*this, value);
}

int32_t TG3PacketReader::readI32(int32_t& value) {
    uint32_t raw = 0;
    const int32_t status = readU32(raw);
    value = static_cast<int32_t>(raw);
    return status;
}

int32_t TG3PacketReader::readU64(uint64_t& value) {
    return readUnsigned(*this, value);
}

int32_t TG3PacketReader::readF32(float& value) {
    uint32_t raw = 0;
    const int32_t status = readU32(raw);
    // The bits are reinterpreted, not converted: 0x3F800000 becomes 1.0.
    value = std::bit_cast<float>(raw);
    return status;
}

int32_t TG3PacketReader::readF64(double& value) {
    uint64_t raw = 0;
    const int32_t status = readU64(raw);
    value = std::bit_cast<double>(raw);
    return status;
}

int32_t TG3PacketWriter::writeBytes(const void* buffer, uint64_t count) {
    return zvTG3WriteFully(stream_, buffer, count);
}

int32_t TG3PacketWriter::writeU8(uint8_t value) {
    return writeUnsigned(*this, value);
}
int32_t TG3PacketWriter::writeU16(uint16_t value) {
    return writeUnsigned(*this, value);
}
int32_t TG3PacketWriter::writeU32(uint32_t value) {
    return writeUnsigned(*this, value);
}
int32_t TG3PacketWriter::writeU64(uint64_t value) {
    return writeUnsigned(*this, value);
}
int32_t TG3PacketWriter::writeF32(float value) {
    return writeU32(std::bit_cast<uint32_t>(value));
}
int32_t TG3PacketWriter::writeF64(double value) {
    return writeU64(std::bit_cast<uint64_t>(value));
}

} // namespace Zenvarlabs
