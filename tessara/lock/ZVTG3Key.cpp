/*
 * Holds one key of a lock, from its stored record to its use on plane data. read takes in either a
 * wrapped key or just the digest of the key, and init sets the mode and the cipher. unlock then
 * fetches key bytes from a provider and lets tryBuffer judge them: when locking they become the
 * new key, when unlocking they must match the stored digest. The result is the working key, which
 * encrypt and decrypt load into the cipher. Key buffers this class owns are wiped before they are
 * freed, which relies on each length member matching its buffer.
 */
#include "tessara/lock/ZVTG3Key.h"

#include "support/ZVBigEndian.h"
#include "support/ZVStatus.h"
#include "tessara/common/TG3KernelStatus.h"
#include "tessara/lock/Encryption.h"
#include "tessara/lock/KeyProviderRegistryImp.h"
#include "tessara/lock/SecurityException.h"
#include "tessara/lock/ZVSecureWipe.h"

#include <cstring>
#include <new>

namespace Zenvarlabs {

namespace {

bool readExact(ZVIOStreamInf& stream, void* bytes, uint32_t count) {
    return count == 0 || stream.read(bytes, count) == count;
}

bool writeExact(ZVIOStreamInf& stream, const void* bytes, uint32_t count) {
    return count == 0 || stream.write(bytes, count) == count;
}

std::unique_ptr<uint8_t[]> allocateBytes(std::size_t count) {
    // At least one byte is requested even for a zero count, so a null result means only that
    // memory ran out.
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[count == 0 ? 1 : count]);
}

// Frees key bytes after wiping them.
void wipeAndFree(std::unique_ptr<uint8_t[]>& bytes, std::size_t count) {
    if (bytes) {
        zvSecureWipe(bytes.get(), count);
        bytes.reset();
    }
}

} // namespace

ZVTG3Key::~ZVTG3Key() {
    wipeAndFree(workingKey_, workingKeyLength_);
    wipeAndFree(rawKey_, rawKeyLength_);
}

void ZVTG3Key::setWorkingKey(std::unique_ptr<uint8_t[]> bytes, uint16_t length) {
    // The old buffer is wiped with its old length, so this must happen before the length is
    // replaced.
    wipeAndFree(workingKey_, workingKeyLength_);
    workingKey_ = std::move(bytes);
    workingKeyLength_ = length;
}

bool ZVTG3Key::init(int32_t mode, Encryption* cipher) {
    cipher_ = cipher;
    // Locking starts from a random key, which serves as it is when no provider supplies one.
    // Unlocking leaves the working key alone, because it may hold the wrapped key that read
    // stored.
    if (mode == kModeLock) {
        auto bytes = allocateBytes(Encryption::kMaxKeyLength);
        if (!bytes) {
            return false;
        }
        try {
            zvFillOsRandom(bytes.get(), Encryption::kMaxKeyLength);
        } catch (...) {
            (void)zvTG3FailFromException(); // false says only that it failed
            return false;
        }
        setWorkingKey(std::move(bytes), Encryption::kMaxKeyLength);
    } else if (mode != kModeUnlock) {
        return false;
    }
    // The mode is set last, so a failed call keeps the previous one, although the cipher pointer
    // has already changed.
    mode_ = mode;
    return true;
}

bool ZVTG3Key::read(ZVIOStreamInf& stream, bool direct) {
    direct_ = direct;
    uint8_t length[2];
    if (!readExact(stream, length, 2)) {
        return false;
    }
    const uint16_t keyLength = zvReadBE16(length);
    // The two layouts differ. A direct record has length, two reserved bytes, type, digest and one
    // reserved byte, 26 bytes in all, and holds no key. A wrapped record has length, type, the key
    // bytes and then the digest.
    if (direct) {
        uint8_t reserved[2];
        if (!readExact(stream, reserved, 2)) {
            return false;
        }
    }
    uint8_t type = 0;
    if (!readExact(stream, &type, 1)) {
        return false;
    }
    providerType_ = type;
    if (!direct) {
        // The wrapped key becomes the cipher key once unwrapped: refuse what
        // the cipher would refuse now, not inside the decoder.
        if (Encryption::checkKeyLength(keyLength) != Encryption::kKeyValid) {
            return false;
        }
        auto wrapped = allocateBytes(keyLength);
        if (!wrapped || !readExact(stream, wrapped.get(), keyLength)) {
            return false;
        }
        setWorkingKey(std::move(wrapped), keyLength);
        // Without a provider no digest follows and the key bytes just read are used as they are.
        // Dropping the digest clears one left from an earlier read.
        if (type == kKeyProviderTypeNone) {
            storedDigest_.reset();
            return true;
        }
    } else {
        rawKeyLength_ = 0;
        wipeAndFree(workingKey_, workingKeyLength_);
        workingKeyLength_ = 0;
        // The key buffer's length is kept for writing the record back.
        rawKeyLength_ = keyLength;
    }
    auto digest = allocateBytes(kZVSha1DigestSize);
    if (!digest || !readExact(stream, digest.get(), kZVSha1DigestSize)) {
        return false;
    }
    if (direct) {
        uint8_t reserved = 0;
        if (!readExact(stream, &reserved, 1)) {
            return false;
        }
    }
    storedDigest_ = std::move(digest);
    return true;
}

bool ZVTG3Key::write(ZVIOStreamInf& stream) const {
    // The record is written in the direct layout: 5 bytes here, 20 of digest and 1 closing byte.
    // The key itself is not written, only its length and digest.
    const uint8_t head[5] = {static_cast<uint8_t>(rawKeyLength_ >> 8),
                             static_cast<uint8_t>(rawKeyLength_), 0, 0,
                             static_cast<uint8_t>(providerType_)};
    uint8_t digest[kZVSha1DigestSize] = {};
    // A digest made while locking goes before one that was read; with neither, zeros are written.
    if (digestToWrite_) {
        std::memcpy(digest, digestToWrite_.get(), sizeof(digest));
    } else if (storedDigest_) {
        std::memcpy(digest, storedDigest_.get(), sizeof(digest));
    }
    const uint8_t tail = 0;
    return writeExact(stream, head, sizeof(head)) && writeExact(stream, digest, sizeof(digest)) &&
           writeExact(stream, &tail, 1);
}

ZVTG3Key::Attempt ZVTG3Key::tryBuffer(const KeyBuffer& buffer) {
    const uint32_t size = buffer.getSize();
    if (size == 0) {
        return Attempt::NoKey;
    }
    if (Encryption::checkKeyLength(size) != Encryption::kKeyValid) {
        return Attempt::Unusable;
    }
    const uint8_t* bytes = buffer.data();
    if (mode_ == kModeLock) {
        // The digest and the working key cover 20 bytes; a shorter buffer is
        // padded with zeros rather than read past.
        uint8_t padded[kZVSha1DigestSize] = {};
        std::memcpy(padded, bytes, std::min<uint32_t>(size, kZVSha1DigestSize));
        // All three buffers are allocated before any member changes, so running out of memory
        // leaves the key as it was.
        auto raw = allocateBytes(size);
        auto digest = allocateBytes(kZVSha1DigestSize);
        auto working = allocateBytes(kZVSha1DigestSize);
        if (!raw || !digest || !working) {
            zvSecureWipe(padded, sizeof(padded));
            throw ZVUtilException(ZVI_STS_OutOfMemory);
        }
        std::memcpy(raw.get(), bytes, size);
        zvSha1(padded, sizeof(padded), digest.get());
        std::memcpy(working.get(), padded, sizeof(padded));
        zvSecureWipe(padded, sizeof(padded));
        wipeAndFree(rawKey_, rawKeyLength_);
        rawKey_ = std::move(raw);
        rawKeyLength_ = static_cast<uint16_t>(size);
        digestToWrite_ = std::move(digest);
        setWorkingKey(std::move(working), kZVSha1DigestSize);
        return Attempt::Accepted;
    }
    uint8_t digest[kZVSha1DigestSize];
    zvSha1(bytes, size, digest);
    const bool matches =
        storedDigest_ && std::memcmp(digest, storedDigest_.get(), kZVSha1DigestSize) == 0;
    // A key without a stored digest is refused as well, since there is nothing to compare with.
    if (!matches) {
        return Attempt::Refused;
    }
    if (direct_) {
        auto copy = allocateBytes(size);
        if (!copy) {
            throw ZVUtilException(ZVI_STS_OutOfMemory);
        }
        std::memcpy(copy.get(), bytes, size);
        setWorkingKey(std::move(copy), static_cast<uint16_t>(size));
    } else if (cipher_ != nullptr) {
        // The provider's bytes open the wrapped key rather than the planes: the working key is
        // deciphered in place and from then on holds the key for the plane data.
        cipher_->setKey(bytes, size);
        cipher_->decrypt(workingKey_.get(), workingKeyLength_);
    }
    // Without the digest a second try is refused, which keeps an unwrapped key from being
    // deciphered again and so ruined.
    storedDigest_.reset();
    return Attempt::Accepted;
}

bool ZVTG3Key::unlock(const std::string& name) {
    if (!needsUnlock_) {
        return false;
    }
    const KeyProviderHandle provider = KeyProviderRegistryImp::getKeyProvider(providerType_);
    if (!provider) {
        return false;
    }
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        KeyBuffer buffer;
        // Exceptions from the provider or from tryBuffer leave this method; prepare and
        // decryptPlane catch them.
        provider->getKeyBuffer(buffer, name, mode_);
        switch (tryBuffer(buffer)) {
        case Attempt::Accepted:
            return true;
        case Attempt::NoKey:
            // An empty buffer means no key was given. Clearing the flag makes later calls fail at
            // once, so the following planes do not ask again.
            needsUnlock_ = false;
            return false;
        case Attempt::Unusable:
            // Only a key of unusable length leads to another request, up to kMaxAttempts in all. A
            // wrong key ends the call after it is reported.
            continue;
        case Attempt::Refused:
            try {
                provider->reportWrongKey();
            } catch (...) {
                // The plain provider reports by throwing; the refusal is
                // what counts.
            }
            return false;
        }
    }
    return false;
}

void ZVTG3Key::decrypt(uint8_t* bytes, uint32_t length) {
    if (cipher_ == nullptr) {
        throw SecurityException(ZVI_STS_ImageLock_InvalidKey);
    }
    // The key is loaded for every plane because the keys of a lock share one cipher, which may
    // still hold another key or the provider's bytes from tryBuffer.
    cipher_->setKey(workingKey_.get(), workingKeyLength_);
    cipher_->decrypt(bytes, length);
}

void ZVTG3Key::encrypt(uint8_t* bytes, uint32_t length) {
    if (cipher_ == nullptr) {
        throw SecurityException(ZVI_STS_ImageLock_InvalidKey);
    }
    cipher_->setKey(workingKey_.get(), workingKeyLength_);
    cipher_->encrypt(bytes, length);
}

} // namespace Zenvarlabs
