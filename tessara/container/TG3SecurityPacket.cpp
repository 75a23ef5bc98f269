/*
 * Reads a security packet into memory, builds a lock from those bytes and keeps both. The held
 * bytes take precedence on writing and are the only source for cloning; a packet without them is
 * written from its two security bytes and its lock. The lock pointer may be owned or borrowed, and
 * a flag beside it decides whether dropping it also deletes it. Because the held stream has a
 * single position, each use rewinds it first, even in the const clone method, so concurrent use of
 * one packet needs outside locking.
 */
#include "tessara/container/TG3SecurityPacket.h"

#include "support/ZVIOStreamUtils.h"
#include "tessara/common/TG3ByteIO.h"
#include "tessara/common/TG3KernelStatus.h"

#include <new>

namespace Zenvarlabs {

namespace {

// Key records use the direct layout in packets of major version 0.
bool usesDirectKeys(const TG3Packet& packet) {
    return packet.getMajorVersion() == 0;
}

} // namespace

TG3SecurityPacket::TG3SecurityPacket(const TG3PacketType& type) : TG3Packet(type) {}

TG3SecurityPacket::~TG3SecurityPacket() {
    dropLock();
}

// Clears both the pointer and the flag, so a second call does nothing. A borrowed lock is only
// forgotten, never deleted.
void TG3SecurityPacket::dropLock() {
    if (owned_) {
        delete lock_;
    }
    lock_ = nullptr;
    owned_ = false;
}

int32_t TG3SecurityPacket::read(ZVIOStreamInf& stream, uint64_t dataLength) {
    uint64_t length = 0;
    int32_t status = zvTG3ResolveDataLength(stream, dataLength, &length);
    if (status != 0) {
        return status;
    }
    uint64_t available = 0;
    if ((status = zvTG3BytesAvailable(stream, &available)) != 0) {
        return status;
    }
    // The declared length is checked against what the stream still holds before memory is reserved
    // for it, so an oversized claim costs no allocation. The 32-bit limit is needed because the
    // memory stream's write takes a 32-bit count.
    if (length > available || length > UINT32_MAX) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_ReadError);
    }
    // An empty packet still gets a one-byte buffer. It passes the copy steps and then fails below,
    // when the three head bytes cannot be read.
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[length == 0 ? 1 : length]);
    if (!bytes) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
    }
    if ((status = zvTG3ReadFully(stream, bytes.get(), length)) != 0) {
        return status;
    }
    std::unique_ptr<ZVIODynamicMemStream> raw(zvCreateDynamicMemStream());
    if (!raw) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
    }
    if (length != 0 && raw->write(bytes.get(), static_cast<uint32_t>(length)) != length) {
        const int32_t error = raw->getLastError();
        return zvTG3Fail(error != 0 ? error : ZVI_STS_TessaraKernel_OutOfMemory);
    }
    if ((status = raw->seek(0, ZVIO_SEEK_START)) != 0) {
        return status;
    }

    // The packet is parsed from its own bytes, so nothing is read past them.
    uint8_t head[3];
    if (raw->read(head, sizeof(head)) != sizeof(head)) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_ReadError);
    }
    // The third head byte selects the lock kind. The lock is prepared for locking before its body
    // is read and for unlocking afterwards, and a failure in any of these steps discards it
    // through the local pointer.
    std::unique_ptr<ZVLock> lock = ZVLock::create(head[2]);
    if (!lock || !lock->prepare(ZVTG3Key::kModeLock) ||
        !lock->readBody(*raw, usesDirectKeys(*this)) || !lock->prepare(ZVTG3Key::kModeUnlock)) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_FormatError);
    }
    // This is the last step that can fail. Everything after it only assigns, so a failed read
    // keeps the previous lock, security bytes and held bytes.
    if ((status = raw->seek(0, ZVIO_SEEK_START)) != 0) {
        return status;
    }
    securityByte1_ = head[0];
    securityByte2_ = head[1];
    // The old lock must go before the pointer is overwritten, or an owned one would leak.
    dropLock();
    lock_ = lock.release();
    owned_ = true;
    rawData_ = std::move(raw);
    return 0;
}

int32_t TG3SecurityPacket::write(ZVIOStreamInf& stream, int64_t /*headerPosition*/) {
    if (rawData_) {
        if (rawData_->seek(0, ZVIO_SEEK_START) != 0) {
            return zvTG3Fail(ZVI_STS_TessaraKernel_WriteError);
        }
        const int32_t status = zvStreamCopy(&stream, rawData_.get());
        // Every use seeks to the start first, so a failed rewind changes nothing.
        (void)rawData_->seek(0, ZVIO_SEEK_START);
        return status;
    }
    if (lock_ == nullptr) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_WriteError);
    }
    // Same order as the reader expects: the two security bytes, then the lock kind at index 2,
    // then the body.
    const uint8_t head[3] = {static_cast<uint8_t>(securityByte1_),
                             static_cast<uint8_t>(securityByte2_),
                             static_cast<uint8_t>(lock_->getKind())};
    if (stream.write(head, sizeof(head)) != sizeof(head) || !lock_->writeBody(stream)) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_WriteError);
    }
    return 0;
}

// Works by running the normal read on the held bytes, so the copy gets a lock of its own. A packet
// that was given its lock through the setter and has no held bytes yields null.
std::unique_ptr<DBObject> TG3SecurityPacket::clone() const {
    if (!rawData_) {
        return nullptr;
    }
    try {
        auto copy = std::make_unique<TG3SecurityPacket>(getType());
        const int64_t size = zvStreamGetSize(rawData_.get());
        if (size < 0 || rawData_->seek(0, ZVIO_SEEK_START) != 0) {
            return nullptr;
        }
        const int32_t status = copy->read(*rawData_, static_cast<uint64_t>(size));
        // Every use seeks to the start first, so a failed rewind changes nothing.
        (void)rawData_->seek(0, ZVIO_SEEK_START);
        return status == 0 ? std::move(copy) : nullptr;
    } catch (...) {
        // Null says only that it failed; the record says why.
        (void)zvTG3FailFromException();
        return nullptr;
    }
}

// Lock kind and key records are not compared, so packets with different locks can be equal.
bool TG3SecurityPacket::equals(const TG3Packet& other) const {
    const auto* security = dynamic_cast<const TG3SecurityPacket*>(&other);
    return other.getTypeCode() == kTG3PacketSecurity && security != nullptr &&
           security->securityByte1_ == securityByte1_ && security->securityByte2_ == securityByte2_;
}

bool TG3SecurityPacket::setLock(ZVLock* lock, bool owned) {
    // Preparing comes before the old lock is dropped, so a refusal keeps the current one in place.
    if (lock == nullptr || !lock->prepare(ZVTG3Key::kModeLock)) {
        return false;
    }
    // Setting the lock already held must not delete it. In that case only the ownership flag
    // changes.
    if (lock != lock_) {
        dropLock();
    }
    lock_ = lock;
    owned_ = owned;
    return true;
}

} // namespace Zenvarlabs
