// Writes the security packet of a locked test image and enciphers plane
// bytes as a locking writer would. Big-endian emitters of its own; the
// cipher and digest come from the library, whose vectors are checked apart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zenvarlabs {

// What a password-type provider gives for a password: its SHA-1.
std::vector<uint8_t> zvTestPasswordKeyBuffer(const std::string& password);

// A direct key record: length, 2 reserved, type, SHA-1 of the key buffer,
// 1 reserved. The key buffer is then also the working key.
std::vector<uint8_t> zvTestDirectKeyRecord(const std::vector<uint8_t>& keyBuffer, uint8_t type = 1);
// A wrapped key record: length, type, the working key enciphered under the
// key buffer, and the key buffer's SHA-1 unless the type is 5.
std::vector<uint8_t> zvTestWrappedKeyRecord(const std::vector<uint8_t>& keyBuffer,
                                            const std::vector<uint8_t>& workingKey,
                                            uint8_t type = 1);

// A security packet's data: two security bytes (1, 1), the kind, the kind
// fields (none for kind 1; H, K for 2; H, K and the scene for 3), then the
// key records.
std::vector<uint8_t> zvTestSecurityBody(uint8_t kind, uint8_t highestKey, uint8_t keyLevel,
                                        const std::vector<int32_t>& scene,
                                        const std::vector<std::vector<uint8_t>>& keyRecords);

// The bytes enciphered under a working key from the lock's fixed vector.
std::vector<uint8_t> zvTestEncipher(const std::vector<uint8_t>& workingKey,
                                    std::vector<uint8_t> bytes);

} // namespace Zenvarlabs
