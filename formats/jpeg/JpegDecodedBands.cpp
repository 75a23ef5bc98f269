#include "formats/jpeg/JpegDecodedBands.h"

#include <algorithm>
#include <new>

namespace Zenvarlabs {

std::unique_ptr<JpegDecodedBand> JpegDecodedBand::allocate(std::size_t bytes) {
    std::unique_ptr<JpegDecodedBand> band(new (std::nothrow) JpegDecodedBand());
    if (band) {
        band->samples_.reset(new (std::nothrow) uint8_t[bytes]);
        if (!band->samples_) {
            band.reset();
        }
    }
    return band;
}

uint32_t JpegDecodedBands::bandRowsFor(uint32_t width) {
    constexpr uint64_t kSamples = uint64_t{1} << 20;
    constexpr uint64_t kRowUnit = 64;
    const uint64_t rows = kSamples / std::max<uint64_t>(width, 1) / kRowUnit * kRowUnit;
    return static_cast<uint32_t>(std::clamp<uint64_t>(rows, kRowUnit, kSamples));
}

void JpegDecodedBands::setLayout(uint32_t width, uint32_t height, std::size_t rowBytes) {
    cache_.clear();
    course_.reset();
    width_ = width;
    height_ = height;
    rowBytes_ = rowBytes;
    bandRows_ = bandRowsFor(width);
}

uint32_t JpegDecodedBands::rowsOf(uint32_t band) const {
    const uint32_t first = firstRowOf(band);
    return first >= height_ ? 0 : std::min(bandRows_, height_ - first);
}

uint64_t JpegDecodedBands::bandsThatFit() const {
    const uint64_t bandBytes = std::max<uint64_t>(uint64_t{bandRows_} * rowBytes_, 1);
    return std::max<uint64_t>(cache_.getLimit() / bandBytes, 1);
}

ZVIBlockArea JpegDecodedBands::areaOf(uint32_t band) const {
    const uint64_t first = firstRowOf(band);
    return ZVIBlockArea{0, first, width_, first + rowsOf(band)};
}

void JpegDecodedBands::beginArea(const ZVIBlockArea& area) {
    course_.note(area);
    cache_.dropIf([this](const ZVIDecodedBlockKey& key) {
        return course_.leftBehind(areaOf(static_cast<uint32_t>(key.index)));
    });
}

const JpegDecodedBand* JpegDecodedBands::find(uint32_t band) {
    return static_cast<const JpegDecodedBand*>(cache_.find({0, band}));
}

bool JpegDecodedBands::contains(uint32_t band) const {
    return cache_.contains({0, band});
}

bool JpegDecodedBands::isNeeded(uint32_t band) const {
    return !course_.passes(areaOf(band));
}

bool JpegDecodedBands::keep(uint32_t band, std::unique_ptr<JpegDecodedBand> decoded) {
    if (!decoded || !isNeeded(band)) {
        return false;
    }
    return cache_.keep({0, band}, std::move(decoded), bytesOf(band));
}

void JpegDecodedBands::dropIfPassed(uint32_t band) {
    if (!isNeeded(band)) {
        cache_.drop({0, band});
    }
}

} // namespace Zenvarlabs
