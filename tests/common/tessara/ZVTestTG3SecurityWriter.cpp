/*
 * Builds key records and joins them into the data of a security packet, and offers the cipher call
 * that both wrapped keys and plane bytes go through. A caller makes a key buffer, turns it into
 * one or more records, and passes those to the body writer, which copies them unchanged. Nothing
 * is kept between calls; every function returns a new byte vector.
 */
#include "common/tessara/ZVTestTG3SecurityWriter.h"

#include "tessara/lock/Encryption.h"
#include "tessara/lock/ZVSha1.h"

namespace Zenvarlabs {

namespace {

void put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void put32(std::vector<uint8_t>& out, int32_t value) {
    // Going through unsigned keeps the two's complement bits, so -2 is written as FF FF FF FE.
    const auto bits = static_cast<uint32_t>(value);
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(bits >> shift));
    }
}

std::vector<uint8_t> sha1Of(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> digest(kZVSha1DigestSize);
    zvSha1(bytes.data(), bytes.size(), digest.data());
    return digest;
}

} // namespace

std::vector<uint8_t> zvTestPasswordKeyBuffer(const std::string& password) {
    return sha1Of(std::vector<uint8_t>(password.begin(), password.end()));
}

// Takes 26 bytes whatever the key's length, since only the 20-byte digest of the key buffer is
// stored, not the key.
std::vector<uint8_t> zvTestDirectKeyRecord(const std::vector<uint8_t>& keyBuffer, uint8_t type) {
    std::vector<uint8_t> out;
    put16(out, static_cast<uint16_t>(keyBuffer.size()));
    put16(out, 0);
    out.push_back(type);
    const auto digest = sha1Of(keyBuffer);
    out.insert(out.end(), digest.begin(), digest.end());
    out.push_back(0);
    return out;
}

std::vector<uint8_t> zvTestWrappedKeyRecord(const std::vector<uint8_t>& keyBuffer,
                                            const std::vector<uint8_t>& workingKey, uint8_t type) {
    std::vector<uint8_t> out;
    put16(out, static_cast<uint16_t>(workingKey.size()));
    out.push_back(type);
    // Type 5 stores the working key as it is, so keyBuffer plays no part and no digest follows.
    if (type == 5) {
        out.insert(out.end(), workingKey.begin(), workingKey.end());
        return out;
    }
    const auto wrapped = zvTestEncipher(keyBuffer, workingKey);
    out.insert(out.end(), wrapped.begin(), wrapped.end());
    const auto digest = sha1Of(keyBuffer);
    out.insert(out.end(), digest.begin(), digest.end());
    return out;
}

std::vector<uint8_t> zvTestSecurityBody(uint8_t kind, uint8_t highestKey, uint8_t keyLevel,
                                        const std::vector<int32_t>& scene,
                                        const std::vector<std::vector<uint8_t>>& keyRecords) {
    std::vector<uint8_t> out = {1, 1, kind};
    if (kind == 2 || kind == 3) {
        out.push_back(highestKey);
        out.push_back(keyLevel);
    }
    // The scene values carry no count, so a reader has to know how many to expect before the key
    // records begin.
    if (kind == 3) {
        for (int32_t value : scene) {
            put32(out, value);
        }
    }
    for (const auto& record : keyRecords) {
        out.insert(out.end(), record.begin(), record.end());
    }
    return out;
}

std::vector<uint8_t> zvTestEncipher(const std::vector<uint8_t>& workingKey,
                                    std::vector<uint8_t> bytes) {
    // A new cipher for each call means no state carries over: equal input under an equal key gives
    // equal output, whatever was enciphered before.
    Encryption cipher;
    cipher.setKey(workingKey.data(), static_cast<uint32_t>(workingKey.size()));
    cipher.encrypt(bytes.data(), bytes.size());
    return bytes;
}

} // namespace Zenvarlabs
