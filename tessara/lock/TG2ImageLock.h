// The lock of a TG2 image, kept in three records of its metadata: the key
// provider type (IMAGE::FILE_IS_LOCKED), random key bytes (IMAGE::KEY) and a
// signature (IMAGE::SIGNATURE, the check text enciphered with the working
// key). The working key is the key bytes enciphered under the key text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zenvarlabs {

class Encryption;
class ZVIMetadataDatabase;

constexpr int32_t kZVTG2TagLockType = 121;
constexpr int32_t kZVTG2TagLockKey = 122;
constexpr int32_t kZVTG2TagSignature = 123;

// Leaves the working key in the cipher. 0 when it already holds it; 4011
// without a provider, 4005 for an empty key, 4009 for an over-long key text
// or a key record without bytes or with more than 72, 4006 for a key that
// does not open the lock, the metadata codes (50503) for missing records,
// and the status of any other failure while asking for or checking the key
// (a password prompt's own, 8 when memory runs out).
[[nodiscard]] int32_t zvTG2Unlock(const ZVIMetadataDatabase& metadata, Encryption& cipher);
bool zvTG2VerifySignature(const ZVIMetadataDatabase& metadata, Encryption& cipher);
// Deciphers the first 32 bytes in place; fewer bytes never match.
bool zvTG2VerifySignatureBuffer(uint8_t* bytes, uint32_t length, Encryption& cipher);
// Enciphers a copy of the key bytes with the cipher's key and sets it as the
// new key; SecurityException(4009) for none or more than 72 bytes.
void zvTG2DeriveWorkingKey(Encryption& cipher, const uint8_t* bytes, uint32_t length);

[[nodiscard]] int32_t zvTG2SetLockType(ZVIMetadataDatabase& metadata, uint8_t type);
// 72 bytes from the operating system's random source, stored and returned.
[[nodiscard]] int32_t zvTG2CreateLockKey(ZVIMetadataDatabase& metadata,
                                         std::vector<uint8_t>* bytes);
[[nodiscard]] int32_t zvTG2Sign(ZVIMetadataDatabase& metadata, Encryption& cipher);
[[nodiscard]] int32_t zvTG2GetLockKey(const ZVIMetadataDatabase& metadata,
                                      std::vector<uint8_t>* bytes);
[[nodiscard]] int32_t zvTG2GetLockType(const ZVIMetadataDatabase& metadata, uint8_t* type);
bool zvTG2IsLocked(const ZVIMetadataDatabase& metadata);
// Removes the signature, the key and the type; the status of the last.
[[nodiscard]] int32_t zvTG2RemoveLock(ZVIMetadataDatabase& metadata);
// Makes a lock: type, new key, key text on the cipher, working key, sign.
// 4004 for an empty key text, 4009 for one over 72 characters.
[[nodiscard]] int32_t zvTG2MakeLock(ZVIMetadataDatabase& metadata, Encryption& cipher, uint8_t type,
                                    const std::string& keyText);

} // namespace Zenvarlabs
