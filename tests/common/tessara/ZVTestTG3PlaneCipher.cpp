/*
 * Walks the entry list at the end of a data-first planeset to find where each present plane's
 * bytes lie, then replaces those bytes with their enciphered form. Finding and writing are
 * separate passes over one buffer, joined by a list of start and length pairs. The cipher call
 * returns as many bytes as it was given, so the offset field and entry headers stay valid without
 * being rewritten.
 */
#include "common/tessara/ZVTestTG3PlaneCipher.h"

#include "common/tessara/ZVTestTG3SecurityWriter.h"

#include <cstddef>

namespace Zenvarlabs {

namespace {

constexpr size_t kLeadingBytes = 10; // order, layout, data size
constexpr size_t kOffsetBytes = 8;
constexpr uint8_t kDataFirstLayout = 2;

uint64_t bigEndian64(const std::vector<uint8_t>& bytes, size_t at) {
    uint64_t value = 0;
    for (size_t i = 0; i < 8; ++i) {
        value = (value << 8) | bytes[at + i];
    }
    return value;
}

struct Entry {
    bool present = false;
    uint64_t value = 0; // data length when present, else the skipped planes
};

// One entry header at *at (version 1 coding); false when it runs past end.
bool readEntry(const std::vector<uint8_t>& bytes, size_t* at, Entry* entry) {
    if (*at >= bytes.size()) {
        return false;
    }
    const uint8_t first = bytes[(*at)++];
    entry->present = (first & 0x80) != 0;
    entry->value = first & 0x1F;
    bool more = (first & 0x20) != 0;
    for (int shift = 5; more; shift += 7) {
        // Accepted shifts are 5, 12 and so on up to 54, so at most eight further bytes are read
        // and the value cannot overflow 64 bits.
        if (*at >= bytes.size() || shift > 57) {
            return false;
        }
        const uint8_t byte = bytes[(*at)++];
        // A length of 300 is stored as 0xAC 0x09: 12 from the low five bits of the first byte,
        // plus 9 << 5 = 288.
        entry->value |= uint64_t{byte & 0x7Fu} << shift;
        more = (byte & 0x80) != 0;
    }
    return true;
}

} // namespace

bool zvTestEncipherPlaneset(std::vector<uint8_t>* planeset,
                            const std::vector<uint8_t>& workingKey) {
    std::vector<uint8_t>& bytes = *planeset;
    if (bytes.size() < kLeadingBytes + kOffsetBytes || bytes[1] != kDataFirstLayout) {
        return false;
    }
    const uint64_t headersAt = bigEndian64(bytes, kLeadingBytes);
    if (headersAt < kLeadingBytes + kOffsetBytes || headersAt > bytes.size()) {
        return false;
    }
    // First find every plane, so a malformed entry list changes nothing.
    std::vector<std::pair<size_t, size_t>> planes;
    size_t dataAt = kLeadingBytes + kOffsetBytes;
    for (size_t at = headersAt; at < bytes.size();) {
        Entry entry;
        if (!readEntry(bytes, &at, &entry)) {
            return false;
        }
        if (!entry.present) {
            continue;
        }
        // dataAt never passes headersAt, so this subtraction cannot wrap, and an oversized length
        // is refused before it is added.
        if (entry.value > headersAt - dataAt) {
            return false;
        }
        planes.emplace_back(dataAt, static_cast<size_t>(entry.value));
        dataAt += static_cast<size_t>(entry.value);
    }
    // The present planes must fill the data area exactly; leftover bytes mean the entries describe
    // something else.
    if (dataAt != headersAt) {
        return false;
    }
    for (const auto& [start, length] : planes) {
        const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(start);
        const std::vector<uint8_t> sealed =
            zvTestEncipher(workingKey, std::vector<uint8_t>(begin, begin + length));
        std::copy(sealed.begin(), sealed.end(), begin);
    }
    return true;
}

} // namespace Zenvarlabs
