// Which bands of an image a decode or a plane read asks for: one bit per band.
#pragma once

#include <cstdint>
#include <memory>

namespace Zenvarlabs {

class TG3BandSelection {
public:
    // No bands.
    TG3BandSelection() = default;
    // Throws ZVUtilException(8) when the bits cannot be copied.
    TG3BandSelection(const TG3BandSelection& other);
    TG3BandSelection& operator=(const TG3BandSelection& other);
    TG3BandSelection(TG3BandSelection&&) noexcept = default;
    TG3BandSelection& operator=(TG3BandSelection&&) noexcept = default;

    // Covers bandCount bands, all selected. Throws ZVUtilException(8) when
    // the bits cannot be allocated.
    void resize(uint16_t bandCount);
    void clearAll();
    void selectAll();
    // Bands outside the selection's count are ignored.
    void select(uint16_t band);
    void deselect(uint16_t band);
    bool isSelected(uint16_t band) const;

    uint16_t getBandCount() const { return bandCount_; }
    uint16_t getSelectedCount() const { return selectedCount_; }
    // ceil(band count / 8) bytes; bit (b mod 8) of byte (b / 8) is band b.
    const uint8_t* getBits() const { return bits_.get(); }

    bool operator==(const TG3BandSelection& other) const;

private:
    size_t byteCount() const { return (static_cast<size_t>(bandCount_) + 7) / 8; }

    uint16_t bandCount_ = 0;
    uint16_t selectedCount_ = 0;
    std::unique_ptr<uint8_t[]> bits_;
};

} // namespace Zenvarlabs
