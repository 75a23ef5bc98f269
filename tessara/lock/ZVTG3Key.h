// One key of a TG3/TG4 lock. A key read from a file is closed until a key
// provider of its type gives a buffer whose SHA-1 equals the stored digest;
// from then on it deciphers plane data with the lock's cipher.
#pragma once

#include "support/ZVIOStream.h"
#include "tessara/lock/KeyProvider.h"
#include "tessara/lock/ZVSha1.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Zenvarlabs {

class Encryption;

class ZVTG3Key {
public:
    static constexpr int32_t kModeLock = 1;
    static constexpr int32_t kModeUnlock = 2;
    static constexpr int kMaxAttempts = 3;

    ZVTG3Key() = default;
    virtual ~ZVTG3Key();
    ZVTG3Key(const ZVTG3Key&) = delete;
    ZVTG3Key& operator=(const ZVTG3Key&) = delete;

    // Keeps the cipher (not owned). Mode 1 makes a 72-byte random working key
    // from the operating system's random source; mode 2 only stores the mode;
    // other modes give false.
    bool init(int32_t mode, Encryption* cipher);
    // One key record: the direct form (length, 2 reserved, type, digest,
    // 1 reserved) or the wrapped form (length, type, wrapped key, digest
    // unless the type is 5). A wrapped key must be 1 to 72 bytes. False on a
    // short read or a refused length.
    bool read(ZVIOStreamInf& stream, bool direct);
    // A direct-form record of the key made for locking.
    bool write(ZVIOStreamInf& stream) const;

    // Asks the registry's provider of this key's type for a key buffer (up to
    // three times for unusable ones) and checks it. Provider exceptions pass.
    bool unlock(const std::string& name);
    bool isUnlocked() const { return storedDigest_ == nullptr; }

    // Set the working key on the cipher, then work in place. Throw
    // SecurityException(4009) for a working key of 0 or more than 72 bytes.
    void decrypt(uint8_t* bytes, uint32_t length);
    void encrypt(uint8_t* bytes, uint32_t length);

    [[nodiscard]] int32_t getProviderType() const { return providerType_; }
    void setProviderType(int32_t type) { providerType_ = type; }
    uint16_t getWorkingKeyLength() const { return workingKeyLength_; }
    uint16_t getRawKeyLength() const { return rawKeyLength_; }
    // The stored digest while closed, the digest to write once made; null
    // otherwise.
    const uint8_t* getStoredDigest() const { return storedDigest_.get(); }
    const uint8_t* getDigestToWrite() const { return digestToWrite_.get(); }
    bool needsUnlock() const { return needsUnlock_; }

private:
    // Result of one key buffer.
    enum class Attempt { Accepted, Refused, Unusable, NoKey };
    Attempt tryBuffer(const KeyBuffer& buffer);
    void setWorkingKey(std::unique_ptr<uint8_t[]> bytes, uint16_t length);

    std::unique_ptr<uint8_t[]> workingKey_;
    uint16_t workingKeyLength_ = 0;
    std::unique_ptr<uint8_t[]> rawKey_;
    uint16_t rawKeyLength_ = 0;
    std::unique_ptr<uint8_t[]> storedDigest_;
    int32_t providerType_ = kKeyProviderTypeNone;
    Encryption* cipher_ = nullptr;
    int32_t mode_ = 0;
    bool direct_ = true;
    std::unique_ptr<uint8_t[]> digestToWrite_;
    bool needsUnlock_ = true;
};

} // namespace Zenvarlabs
