/*
 * Locks a TG2 image and opens it again by testing whether a key deciphers a known text. Both
 * directions run the same chain on the caller's cipher: set the key text, encipher the stored key
 * bytes with it, make the result the new key. Locking then enciphers the check text as the
 * signature; unlocking deciphers the signature and compares. The cipher carries its key from step
 * to step, so the order of these calls matters.
 */
#include "tessara/lock/TG2ImageLock.h"

#include "core/ZVIMetadataAccessor.h"
#include "metadata/ZVIMetadataDatabase.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"
#include "support/ZVStatusGuard.h"
#include "tessara/lock/Encryption.h"
#include "tessara/lock/KeyProviderRegistryImp.h"
#include "tessara/lock/SecurityException.h"
#include "tessara/lock/ZVSecureWipe.h"

#include <cstring>
#include <new>

namespace Zenvarlabs {

namespace {

// Enciphered with the working key into the signature; stored locks depend
// on this exact text.
constexpr char kCheckText[] = "Zenvarlabs Tessara TG2 lock ok!!";
constexpr uint32_t kCheckTextLength = 32;
// The terminating NUL is not part of the signature: the array has 33 bytes for a text of 32.
static_assert(sizeof(kCheckText) == kCheckTextLength + 1);

// Everything between asking for the key and reporting a wrong one.
[[nodiscard]] int32_t unlockWithProvider(const ZVIMetadataDatabase& metadata, Encryption& cipher,
                                         KeyProvider& provider) {
    ZVSecretText keyText;
    provider.getKeyText(keyText.get(), kKeyPurposeUnlock);
    switch (Encryption::checkKeyText(keyText.get())) {
    case Encryption::kKeyEmpty:
        return zvReportStatus(ZVI_STS_ImageLock_NoKey);
    case Encryption::kKeyTooLong:
        return zvReportStatus(ZVI_STS_ImageLock_InvalidKey);
    default:
        break;
    }
    // The text's key must be in place first, since it enciphers the key bytes below. If the key
    // record is missing, the cipher is left with this key, not with a working key.
    cipher.setKeyText(keyText.get());
    const ZVIMetadataAccessor accessor(&metadata);
    const uint8_t* keyBytes = nullptr;
    uint32_t keyCount = 0;
    const int32_t status = accessor.getUint8Array(kZVTG2TagLockKey, &keyBytes, &keyCount);
    if (status != 0) {
        return status;
    }
    zvTG2DeriveWorkingKey(cipher, keyBytes, keyCount);
    if (zvTG2VerifySignature(metadata, cipher)) {
        return 0;
    }
    try {
        // The base KeyProvider throws here, while the stream provider prints a message and
        // returns; both end in the wrong-key status. An exception with another code goes on to
        // zvTG2Unlock, which turns it into a status.
        provider.reportWrongKey();
    } catch (const SecurityException& report) {
        // A provider may report the wrong key by throwing (4012): the key is
        // wrong either way.
        if (report.getCode() != ZVI_STS_ImageLock_ProviderWrongKey) {
            throw;
        }
    }
    return zvReportStatus(ZVI_STS_ImageLock_WrongKey);
}

} // namespace

int32_t zvTG2Unlock(const ZVIMetadataDatabase& metadata, Encryption& cipher) {
    try {
        // A cipher that already holds the working key opens the lock at once, so no provider is
        // asked and no password prompt appears.
        if (zvTG2VerifySignature(metadata, cipher)) {
            return 0;
        }
        uint8_t type = 0;
        int32_t status = zvTG2GetLockType(metadata, &type);
        if (status != 0) {
            return status;
        }
        // This handle keeps the provider alive if another thread unregisters it meanwhile. The
        // registry's guard is free again by now, so a slow password prompt does not block other
        // lookups.
        const KeyProviderHandle provider = KeyProviderRegistryImp::getKeyProvider(type);
        if (!provider) {
            return zvReportStatus(ZVI_STS_ImageLock_NoKeyProvider);
        }
        return unlockWithProvider(metadata, cipher, *provider.get());
    } catch (...) {
        // Only a key that opens nothing is a wrong key: a damaged key record
        // (4009), a password prompt that failed or memory that ran out keep
        // their own status.
        return zvStatusFromCurrentException();
    }
}

bool zvTG2VerifySignature(const ZVIMetadataDatabase& metadata, Encryption& cipher) {
    const ZVIMetadataAccessor accessor(&metadata);
    const uint8_t* signature = nullptr;
    uint32_t count = 0;
    // A missing or short signature counts as no match, not as an error; bytes past the 32nd are
    // ignored.
    if (accessor.getUint8Array(kZVTG2TagSignature, &signature, &count) != 0 ||
        count < kCheckTextLength) {
        return false;
    }
    // Deciphering overwrites its input, so a copy is used and the stored record can be tried again
    // with another key.
    uint8_t copy[kCheckTextLength];
    std::memcpy(copy, signature, kCheckTextLength);
    return zvTG2VerifySignatureBuffer(copy, kCheckTextLength, cipher);
}

bool zvTG2VerifySignatureBuffer(uint8_t* bytes, uint32_t length, Encryption& cipher) {
    if (bytes == nullptr || length < kCheckTextLength) {
        return false;
    }
    cipher.decrypt(bytes, kCheckTextLength);
    return std::memcmp(bytes, kCheckText, kCheckTextLength) == 0;
}

// Needs the key text's key in the cipher and replaces it. Run it once after each setKeyText: a
// second call would encipher the bytes with the working key and so set a different key.
void zvTG2DeriveWorkingKey(Encryption& cipher, const uint8_t* bytes, uint32_t length) {
    if (Encryption::checkKeyLength(length) != Encryption::kKeyValid || bytes == nullptr) {
        throw SecurityException(ZVI_STS_ImageLock_InvalidKey);
    }
    uint8_t working[Encryption::kMaxKeyLength];
    std::memcpy(working, bytes, length);
    cipher.encrypt(working, length);
    try {
        cipher.setKey(working, length);
    } catch (...) {
        zvSecureWipe(working, sizeof(working));
        throw;
    }
    zvSecureWipe(working, sizeof(working));
}

int32_t zvTG2SetLockType(ZVIMetadataDatabase& metadata, uint8_t type) {
    ZVIMetadataWriteAccessor accessor(&metadata);
    return accessor.setUint8(kZVTG2TagLockType, type);
}

int32_t zvTG2CreateLockKey(ZVIMetadataDatabase& metadata, std::vector<uint8_t>* bytes) {
    uint8_t key[Encryption::kMaxKeyLength];
    try {
        zvFillOsRandom(key, sizeof(key));
        ZVIMetadataWriteAccessor accessor(&metadata);
        const int32_t status = accessor.setUint8Array(kZVTG2TagLockKey, key, sizeof(key));
        if (status == 0 && bytes != nullptr) {
            bytes->assign(key, key + sizeof(key));
        }
        zvSecureWipe(key, sizeof(key));
        return status;
    } catch (const ZVUtilException& error) {
        zvSecureWipe(key, sizeof(key));
        return zvReportStatus(error.getCode());
    } catch (const std::bad_alloc&) {
        zvSecureWipe(key, sizeof(key));
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
}

// Needs the working key in the cipher, so zvTG2DeriveWorkingKey comes first; a signature made with
// the key text's own key would not match on unlocking.
int32_t zvTG2Sign(ZVIMetadataDatabase& metadata, Encryption& cipher) {
    uint8_t signature[kCheckTextLength];
    std::memcpy(signature, kCheckText, kCheckTextLength);
    cipher.encrypt(signature, kCheckTextLength);
    ZVIMetadataWriteAccessor accessor(&metadata);
    return accessor.setUint8Array(kZVTG2TagSignature, signature, kCheckTextLength);
}

int32_t zvTG2GetLockKey(const ZVIMetadataDatabase& metadata, std::vector<uint8_t>* bytes) {
    const ZVIMetadataAccessor accessor(&metadata);
    const uint8_t* key = nullptr;
    uint32_t count = 0;
    const int32_t status = accessor.getUint8Array(kZVTG2TagLockKey, &key, &count);
    if (status == 0) {
        // Unlike in zvTG2CreateLockKey, the vector pointer must not be null here; on failure the
        // vector is left as it was.
        bytes->assign(key, key + count);
    }
    return status;
}

int32_t zvTG2GetLockType(const ZVIMetadataDatabase& metadata, uint8_t* type) {
    const ZVIMetadataAccessor accessor(&metadata);
    return accessor.getUint8(kZVTG2TagLockType, type);
}

bool zvTG2IsLocked(const ZVIMetadataDatabase& metadata) {
    // Looks at the type record alone: a true answer does not tell whether the key or the signature
    // is present.
    return metadata.hasRecordByTag(kZVTG2TagLockType);
}

int32_t zvTG2RemoveLock(ZVIMetadataDatabase& metadata) {
    // Either may be missing; the lock type says whether there was a lock.
    (void)metadata.removeRecordByTag(kZVTG2TagSignature);
    (void)metadata.removeRecordByTag(kZVTG2TagLockKey);
    return metadata.removeRecordByTag(kZVTG2TagLockType);
}

int32_t zvTG2MakeLock(ZVIMetadataDatabase& metadata, Encryption& cipher, uint8_t type,
                      const std::string& keyText) {
    // Checked before the first write, so a refused key text leaves the metadata as it was. The
    // text must equal what the type's provider returns from getKeyText: for a password, the 40
    // derived digits and not the password itself.
    switch (Encryption::checkKeyText(keyText)) {
    case Encryption::kKeyEmpty:
        return zvReportStatus(ZVI_STS_ImageLock_LockWithoutKey);
    case Encryption::kKeyTooLong:
        return zvReportStatus(ZVI_STS_ImageLock_InvalidKey);
    default:
        break;
    }
    int32_t status = zvTG2SetLockType(metadata, type);
    std::vector<uint8_t> key;
    if (status == 0) {
        status = zvTG2CreateLockKey(metadata, &key);
    }
    if (status != 0) {
        return status;
    }
    try {
        cipher.setKeyText(keyText);
        zvTG2DeriveWorkingKey(cipher, key.data(), static_cast<uint32_t>(key.size()));
    } catch (const ZVUtilException& error) {
        zvSecureWipe(key.data(), key.size());
        return zvReportStatus(error.getCode());
    }
    zvSecureWipe(key.data(), key.size());
    return zvTG2Sign(metadata, cipher);
}

} // namespace Zenvarlabs
