/*
 * Computes a SHA-1 digest in one call: whole 64-byte blocks are folded into five state words
 * straight from the input, then a padded tail of one or two blocks finishes the job.
 */
#include "tessara/lock/ZVSha1.h"

#include "tessara/lock/ZVSecureWipe.h"

namespace Zenvarlabs {

namespace {

// count must be 1 to 31, because a count of 0 would shift by 32, which is undefined for this type.
uint32_t rotateLeft(uint32_t value, int count) {
    return (value << count) | (value >> (32 - count));
}

void compressBlock(uint32_t state[5], const uint8_t block[64]) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
        w[i] = uint32_t{block[4 * i]} << 24 | uint32_t{block[4 * i + 1]} << 16 |
               uint32_t{block[4 * i + 2]} << 8 | uint32_t{block[4 * i + 3]};
    }
    for (int i = 16; i < 80; ++i) {
        w[i] = rotateLeft(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f;
        uint32_t k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        const uint32_t next = rotateLeft(a, 5) + f + e + k + w[i];
        // The words move down from the last to the first, so each is copied before it is
        // overwritten; next is computed beforehand because it needs all five old values.
        e = d;
        d = c;
        c = rotateLeft(b, 30);
        b = a;
        a = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    // The schedule holds key material when keys are digested.
    zvSecureWipe(w, sizeof(w));
}

} // namespace

void zvSha1(const void* data, std::size_t length, uint8_t digest[kZVSha1DigestSize]) {
    uint32_t state[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::size_t remaining = length;
    // With length 0 this loop and the tail copy read nothing, so data may then be null.
    while (remaining >= 64) {
        compressBlock(state, bytes);
        bytes += 64;
        remaining -= 64;
    }
    // The tail, the 0x80 marker, zero padding and the bit length.
    uint8_t tail[128] = {};
    for (std::size_t i = 0; i < remaining; ++i) {
        tail[i] = bytes[i];
    }
    tail[remaining] = 0x80;
    // The marker and the length need 9 bytes after the data. 55 leftover bytes still fit one block
    // (55 + 9 = 64), while 56 need a second.
    const std::size_t tailLength = remaining + 1 + 8 <= 64 ? 64 : 128;
    const uint64_t bitLength = static_cast<uint64_t>(length) * 8;
    for (int i = 0; i < 8; ++i) {
        // The length goes in from its lowest byte backwards. 100 input bytes are 800 bits, or
        // 0x320, so the last byte is 0x20 and the one before it 0x03.
        tail[tailLength - 1 - i] = static_cast<uint8_t>(bitLength >> (8 * i));
    }
    compressBlock(state, tail);
    if (tailLength == 128) {
        compressBlock(state, tail + 64);
    }
    zvSecureWipe(tail, sizeof(tail));
    for (int i = 0; i < 5; ++i) {
        digest[4 * i] = static_cast<uint8_t>(state[i] >> 24);
        digest[4 * i + 1] = static_cast<uint8_t>(state[i] >> 16);
        digest[4 * i + 2] = static_cast<uint8_t>(state[i] >> 8);
        digest[4 * i + 3] = static_cast<uint8_t>(state[i]);
    }
}

} // namespace Zenvarlabs
