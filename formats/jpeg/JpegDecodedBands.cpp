/*
 * Tracks which pixels of each band of decoded rows have been read, and uses that record to decide
 * which bands stay in the cache. setLayout sizes the records and must precede the other calls. For
 * each strip, passRowsAbove retires bands behind the scene and beginArea reopens finished ones.
 * The caller then copies pixels and reports them through cover, whose result decides whether keep
 * accepts a newly decoded band.
 */
#include "formats/jpeg/JpegDecodedBands.h"

#include "support/ZVStatusData.h"

#include <algorithm>
#include <new>

namespace Zenvarlabs {

// Failure of either allocation gives the same null, so a band without a buffer never gets out.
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
    // Dividing before multiplying rounds down to a multiple of 64: width 1000 gives 1048, then
    // 1024 rows. Width 20000 gives 52, which rounds to 0 and is raised to 64 by the clamp.
    const uint64_t rows = kSamples / std::max<uint64_t>(width, 1) / kRowUnit * kRowUnit;
    return static_cast<uint32_t>(std::clamp<uint64_t>(rows, kRowUnit, kSamples));
}

ZVStatus JpegDecodedBands::setLayout(uint32_t width, uint32_t height, std::size_t rowBytes) {
    cache_.clear();
    width_ = width;
    height_ = height;
    rowBytes_ = rowBytes;
    bandRows_ = bandRowsFor(width);
    readTop_ = 0;
    readBottom_ = 0;
    coverage_.clear();
    readBy_.clear();
    passed_.clear();
    passCursor_ = kNoStrip;
    try {
        const std::size_t bands = (std::size_t{height} + bandRows_ - 1) / bandRows_;
        coverage_.resize(bands);
        readBy_.resize(bands, 0);
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    for (uint32_t band = 0; band < coverage_.size(); ++band) {
        coverage_[band].reset(width, rowsOf(band));
    }
    return ZVI_STS_Success;
}

uint32_t JpegDecodedBands::rowsOf(uint32_t band) const {
    // The test comes before the subtraction, which would wrap for a band past the end. With height
    // 2500 and 1024 rows a band, band 2 has 452 rows.
    const uint32_t first = firstRowOf(band);
    return first >= height_ ? 0 : std::min(bandRows_, height_ - first);
}

void JpegDecodedBands::beginScene() {
    ++scene_;
    passCursor_ = kNoStrip;
    passed_.clear();
}

void JpegDecodedBands::letGo(uint32_t band) {
    cache_.drop({0, band});
    // The cleared coverage makes isNeeded true again, while the kLetGo mark keeps mayBeWanted
    // false until cover records another read.
    coverage_[band].reset(width_, rowsOf(band));
    readBy_[band] = kLetGo;
}

void JpegDecodedBands::passRowsAbove(uint32_t row) {
    // The band holding the row is still in use, so it is excluded: row 2100 with 1024 rows a band
    // gives end 2, passing bands 0 and 1.
    const uint32_t end = std::min<uint32_t>(bandOf(row), static_cast<uint32_t>(coverage_.size()));
    if (passCursor_ == kNoStrip) {
        // The scene's first strip: the bands above it are not the scene's.
        passCursor_ = end;
        return;
    }
    for (uint32_t band = passCursor_; band < end; ++band) {
        if (readBy_[band] == scene_ && !coverage_[band].whole()) {
            passed_.push_back(band);
        }
    }
    // The cursor never moves back, so a band is not queued twice in one scene.
    passCursor_ = std::max(passCursor_, end);
    while (passed_.size() > kHeldPassedBands) {
        const uint32_t band = passed_.front();
        passed_.pop_front();
        // A scene that has read from it since is left to the coverage.
        if (readBy_[band] == scene_) {
            letGo(band);
        }
    }
}

void JpegDecodedBands::beginArea(const ZVIBlockArea& area) {
    const auto top = static_cast<uint32_t>(std::min<uint64_t>(area.y0, height_));
    const auto bottom = static_cast<uint32_t>(std::min<uint64_t>(area.y1, height_));
    if (top >= bottom) {
        return;
    }
    if (readTop_ >= readBottom_) {
        readTop_ = top;
        readBottom_ = bottom;
    } else {
        readTop_ = std::min(readTop_, top);
        readBottom_ = std::max(readBottom_, bottom);
    }
    for (uint32_t band = bandOf(top); band <= bandOf(bottom - 1); ++band) {
        // Reads that come back to a band they have read whole read it
        // again: a new round, which needs the band until it too has read
        // all of it.
        if (coverage_[band].whole() && !contains(band)) {
            coverage_[band].reset(width_, rowsOf(band));
            readBy_[band] = 0;
        }
    }
}

bool JpegDecodedBands::withinReads(uint32_t band) const {
    const uint32_t first = firstRowOf(band);
    // Both ranges are half-open, so a band that merely touches the span is outside it.
    return first < readBottom_ && first + rowsOf(band) > readTop_;
}

const JpegDecodedBand* JpegDecodedBands::find(uint32_t band) {
    return static_cast<const JpegDecodedBand*>(cache_.find({0, band}));
}

bool JpegDecodedBands::contains(uint32_t band) const {
    return cache_.contains({0, band});
}

bool JpegDecodedBands::isNeeded(uint32_t band) const {
    return band < coverage_.size() && !coverage_[band].whole();
}

bool JpegDecodedBands::mayBeWanted(uint32_t band) const {
    return isNeeded(band) && readBy_[band] != kLetGo;
}

uint64_t JpegDecodedBands::roomFor(uint64_t reserve) const {
    const uint64_t used = cache_.getBytes() + reserve;
    // The minimum of 1 prevents division by zero before a layout is set.
    const uint64_t bytes = std::max<uint64_t>(uint64_t{bandRows_} * rowBytes_, 1);
    return used >= cache_.getLimit() ? 0 : (cache_.getLimit() - used) / bytes;
}

void JpegDecodedBands::cover(uint32_t band, const ZVIBlockArea& area) {
    if (band >= coverage_.size()) {
        return;
    }
    const uint64_t first = firstRowOf(band);
    const uint64_t top = std::max(area.y0, first);
    const uint64_t bottom = std::min(area.y1, first + rowsOf(band));
    if (top >= bottom) {
        return;
    }
    uint64_t& readBy = readBy_[band];
    // A second scene turns the mark into kManyScenes, which no scene number equals, so
    // passRowsAbove leaves the band alone.
    readBy = readBy == 0 || readBy == kLetGo || readBy == scene_ ? scene_ : kManyScenes;
    JpegReadCoverage& covered = coverage_[band];
    // Columns stay in image coordinates, but rows count from the band's start: rows 1000 to 1100
    // in a band starting at 1024 become 0 to 76.
    covered.add(static_cast<uint32_t>(std::min<uint64_t>(area.x0, width_)),
                static_cast<uint32_t>(std::min<uint64_t>(area.x1, width_)),
                static_cast<uint32_t>(top - first), static_cast<uint32_t>(bottom - first));
    if (covered.whole()) {
        // A pointer obtained from find must not be used after this drop, so pixels are copied
        // before cover is called.
        cache_.drop({0, band});
    }
}

bool JpegDecodedBands::keep(uint32_t band, std::unique_ptr<JpegDecodedBand> decoded) {
    // After cover has completed the band nothing needs it, and the decoded rows are freed on
    // return.
    if (!decoded || !isNeeded(band)) {
        return false;
    }
    return cache_.keep({0, band}, std::move(decoded), bytesOf(band));
}

} // namespace Zenvarlabs
