/*
 * Keeps a bit per band together with a running count of the selected ones. Every change goes
 * through select, deselect or a full clear, which keep bits and count in step. Unused bits of the
 * last byte stay zero, which lets equality compare whole bytes.
 */
#include "tessara/container/TG3BandSelection.h"

#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <cstring>
#include <new>

namespace Zenvarlabs {

namespace {

std::unique_ptr<uint8_t[]> allocateBits(size_t count) {
    // The trailing parentheses zero the bytes, so a new selection starts with nothing selected.
    std::unique_ptr<uint8_t[]> bits(new (std::nothrow) uint8_t[count]());
    if (!bits) {
        throw ZVUtilException(ZVI_STS_OutOfMemory);
    }
    return bits;
}

} // namespace

TG3BandSelection::TG3BandSelection(const TG3BandSelection& other)
    : bandCount_(other.bandCount_), selectedCount_(other.selectedCount_) {
    if (other.bits_) {
        bits_ = allocateBits(byteCount());
        std::memcpy(bits_.get(), other.bits_.get(), byteCount());
    }
}

TG3BandSelection& TG3BandSelection::operator=(const TG3BandSelection& other) {
    if (this != &other) {
        // Copies first, then moves: if the allocation throws, this selection is unchanged.
        TG3BandSelection copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void TG3BandSelection::resize(uint16_t bandCount) {
    bits_.reset();
    // Set before allocating because byteCount depends on it: 10 bands give (10 + 7) / 8 = 2 bytes.
    bandCount_ = bandCount;
    selectedCount_ = 0;
    if (bandCount > 0) {
        bits_ = allocateBits(byteCount());
        selectAll();
    }
}

void TG3BandSelection::clearAll() {
    if (bits_) {
        std::memset(bits_.get(), 0, byteCount());
    }
    selectedCount_ = 0;
}

void TG3BandSelection::selectAll() {
    clearAll();
    // Sets bands one by one instead of filling bytes with ones: 10 bands give 0xFF and 0x03, with
    // the six spare bits left zero.
    for (uint16_t band = 0; band < bandCount_; ++band) {
        select(band);
    }
}

void TG3BandSelection::select(uint16_t band) {
    // A band already selected is skipped, or it would be counted twice.
    if (band >= bandCount_ || isSelected(band)) {
        return;
    }
    // Band 10 lands in byte 1, bit 2, mask 0x04.
    bits_[band / 8] = static_cast<uint8_t>(bits_[band / 8] | (1u << (band % 8)));
    ++selectedCount_;
}

void TG3BandSelection::deselect(uint16_t band) {
    if (band >= bandCount_ || !isSelected(band)) {
        return;
    }
    bits_[band / 8] = static_cast<uint8_t>(bits_[band / 8] & ~(1u << (band % 8)));
    --selectedCount_;
}

bool TG3BandSelection::isSelected(uint16_t band) const {
    // The range test comes first because a selection without bands has no bit array to read.
    return band < bandCount_ && (bits_[band / 8] & (1u << (band % 8))) != 0;
}

bool TG3BandSelection::operator==(const TG3BandSelection& other) const {
    if (bandCount_ != other.bandCount_ || selectedCount_ != other.selectedCount_) {
        return false;
    }
    // Without bands both arrays are null, so memcmp is not called.
    return byteCount() == 0 || std::memcmp(bits_.get(), other.bits_.get(), byteCount()) == 0;
}

} // namespace Zenvarlabs
