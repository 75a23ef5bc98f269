// SHA-1 (FIPS 180-1), used to check and derive lock keys.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zenvarlabs {

constexpr std::size_t kZVSha1DigestSize = 20;

// The digest of length bytes: the five result words, most significant byte
// first.
void zvSha1(const void* data, std::size_t length, uint8_t digest[kZVSha1DigestSize]);

} // namespace Zenvarlabs
