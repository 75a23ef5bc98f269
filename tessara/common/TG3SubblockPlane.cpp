/*
 * Holds one plane's bytes with their flags and moves them between memory and a stream. The kOwned
 * flag decides whether data is freed, so each method that replaces data calls release first, while
 * the flags still describe the old buffer. Copied or streamed bytes become a private allocation;
 * bytes given to set or taken by moveFrom are used in place. readFrom and writeTo handle the same
 * fields in the same order and refuse a bad key width before they touch the stream.
 */
#include "tessara/common/TG3SubblockPlane.h"

#include "support/ZVBigEndian.h"
#include "tessara/common/TG3ByteIO.h"
#include "tessara/common/TG3KernelStatus.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace Zenvarlabs {

namespace {

bool validKeyWidth(int width) {
    return width == 0 || width == 1 || width == 2 || width == 4;
}

// A count of 0 still allocates one byte, so null means only that the allocation failed.
uint8_t* copyBytes(const uint8_t* bytes, uint32_t count) {
    auto* copy = new (std::nothrow) uint8_t[count == 0 ? 1 : count];
    if (copy != nullptr && count != 0) {
        std::memcpy(copy, bytes, count);
    }
    return copy;
}

} // namespace

void TG3SubblockPlane::release() {
    // Borrowed data is only forgotten. Nulling the pointer afterwards makes a second release, such
    // as the destructor's, do nothing.
    if (data != nullptr && (flags & kOwned) != 0) {
        delete[] data;
    }
    data = nullptr;
}

int32_t TG3SubblockPlane::copyFrom(const TG3SubblockPlane& other) {
    if (&other == this) {
        return 0;
    }
    // The old data goes before the copy is made, so it is lost even when the allocation fails.
    release();
    if (other.data != nullptr) {
        data = copyBytes(other.data, other.length);
        if (data == nullptr) {
            return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
        }
    }
    length = other.length;
    keyIndex = other.keyIndex;
    value16 = other.value16;
    // The copy belongs to this plane even if the other one only borrowed its bytes.
    flags = static_cast<uint8_t>(other.flags | kOwned);
    return 0;
}

int32_t TG3SubblockPlane::moveFrom(TG3SubblockPlane& other) {
    if (&other == this) {
        return 0;
    }
    // Borrowed bytes cannot be taken over, since the other plane has no right to free them; they
    // are copied instead.
    if (other.data == nullptr || (other.flags & kOwned) == 0) {
        return copyFrom(other);
    }
    release();
    data = other.data;
    other.data = nullptr;
    // The source gives up ownership here, which is why the flags copied from it below need kOwned
    // set again.
    other.flags &= static_cast<uint8_t>(~kOwned);
    length = other.length;
    keyIndex = other.keyIndex;
    value16 = other.value16;
    flags = static_cast<uint8_t>(other.flags | kOwned);
    return 0;
}

void TG3SubblockPlane::set(uint8_t* bytes, bool takeOwnership, uint32_t byteCount, uint16_t value,
                           bool raw) {
    // Must run before the flags change: kOwned still speaks of the old buffer here, not of the new
    // bytes.
    release();
    length = byteCount;
    value16 = value;
    flags |= kValue16;
    if (bytes != nullptr && byteCount != 0) {
        flags |= kPresent;
        data = bytes;
    } else {
        flags &= static_cast<uint8_t>(~kPresent);
        // An empty array handed over is freed at once; data stays null, so release would never
        // reach it.
        if (takeOwnership) {
            delete[] bytes;
        }
        takeOwnership = false;
    }
    flags = takeOwnership ? static_cast<uint8_t>(flags | kOwned)
                          : static_cast<uint8_t>(flags & ~kOwned);
    flags = raw ? static_cast<uint8_t>(flags | kRaw) : static_cast<uint8_t>(flags & ~kRaw);
}

int32_t TG3SubblockPlane::readFrom(ZVIOStreamInf& stream, int keyWidth) {
    if (!validKeyWidth(keyWidth)) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_NotReached);
    }
    release();
    uint8_t flagByte = 0;
    int32_t status = zvTG3ReadFully(stream, &flagByte, 1);
    if (status != 0) {
        return status;
    }
    flags |= flagByte;
    if (flags < kPresent) {
        return 0;
    }
    uint64_t byteCount = 0;
    if ((flagByte & kValue16) != 0) {
        // The low 7 bits of each byte carry the value and the top bit says that more follow: 0xAC
        // 0x02 gives 44 + (2 << 7) = 300. Eight groups fill 56 bits, so the shift stays within 64.
        for (int i = 0;; ++i) {
            if (i == 8) {
                return zvTG3Fail(ZVI_STS_TessaraKernel_BadContext);
            }
            uint8_t group = 0;
            if ((status = zvTG3ReadFully(stream, &group, 1)) != 0) {
                return status;
            }
            byteCount |= uint64_t{static_cast<uint8_t>(group & 0x7F)} << (7 * i);
            if ((group & 0x80) == 0) {
                break;
            }
        }
        // Eight groups can hold more than the 32-bit length field, so larger values are refused
        // before the cast.
        if (byteCount > UINT32_MAX) {
            return zvTG3Fail(ZVI_STS_TessaraKernel_BadContext);
        }
        uint8_t value[2] = {};
        if ((status = zvTG3ReadFully(stream, value, 2)) != 0) {
            return status;
        }
        value16 = zvReadBE16(value);
        length = static_cast<uint32_t>(byteCount);
    }
    uint8_t key[4] = {};
    if ((status = zvTG3ReadFully(stream, key, static_cast<uint64_t>(keyWidth))) != 0) {
        return status;
    }
    keyIndex = static_cast<uint32_t>(zvReadBE(key, static_cast<std::size_t>(keyWidth)));
    if ((flagByte & kPresent) != 0 && length != 0) {
        // Read in chunks so that a hostile length cannot force one huge
        // allocation before the stream proves it holds the bytes.
        std::vector<uint8_t> bytes;
        constexpr uint32_t kChunk = 1 << 16;
        while (bytes.size() < length) {
            const size_t start = bytes.size();
            const size_t chunk = std::min<size_t>(kChunk, length - start);
            bytes.resize(start + chunk);
            if ((status = zvTG3ReadFully(stream, bytes.data() + start, chunk)) != 0) {
                return status;
            }
        }
        // The vector frees its buffer on return, so the plane needs its own array that release can
        // delete.
        data = copyBytes(bytes.data(), length);
        if (data == nullptr) {
            return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
        }
        flags |= kOwned;
    }
    return 0;
}

int32_t TG3SubblockPlane::writeTo(ZVIOStreamInf& stream, int keyWidth) const {
    if (!validKeyWidth(keyWidth)) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_NotReached);
    }
    // Ownership concerns memory only and is not stored.
    uint8_t flagByte = static_cast<uint8_t>(flags & ~kOwned);
    if (data == nullptr || length == 0) {
        flagByte &= static_cast<uint8_t>(~kPresent);
    }
    std::vector<uint8_t> out{flagByte};
    if (flagByte >= kPresent) {
        if ((flagByte & kValue16) != 0) {
            uint32_t rest = length;
            // The loop runs at least once, so a length of 0 still writes one zero byte.
            do {
                const uint8_t group = static_cast<uint8_t>(rest & 0x7F);
                rest >>= 7;
                out.push_back(rest != 0 ? static_cast<uint8_t>(group | 0x80) : group);
            } while (rest != 0);
            out.push_back(static_cast<uint8_t>(value16 >> 8));
            out.push_back(static_cast<uint8_t>(value16));
        }
        // Most significant byte first: with a width of 2, key index 0x0102 is written as 01 02.
        for (int i = keyWidth - 1; i >= 0; --i) {
            out.push_back(static_cast<uint8_t>(keyIndex >> (8 * i)));
        }
    }
    int32_t status = zvTG3WriteFully(stream, out.data(), out.size());
    if (status == 0 && (flagByte & kPresent) != 0) {
        status = zvTG3WriteFully(stream, data, length);
    }
    return status;
}

} // namespace Zenvarlabs
