/*
 * An image reader without a file: it computes each sample from band and source position, and
 * records how it is called. A decode runs from beginDecode() through the strip calls to
 * endDecode(), and both strip paths go through countStrip(), which logs the strip and raises the
 * faults a test has set. The call counters run on over several decodes, while the list of strips
 * starts afresh with each.
 */
#include "common/ZVTestMemoryReader.h"

#include "core/ZVIInterleavedStrip.h"
#include "core/ZVIPixel.h"
#include "support/ZVStatusData.h"

#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

namespace Zenvarlabs {

// Counts the instances alive, raised in the constructor and lowered in the destructor, so a test
// can tell whether a reader was left over.
std::atomic<int> ZVTestMemoryReader::live_{0};

ZVTestMemoryReader::ZVTestMemoryReader(bool decodesBandSubsets)
    : ZVIGeoImageReader(decodesBandSubsets) {
    live_.fetch_add(1);
}

ZVTestMemoryReader::~ZVTestMemoryReader() {
    live_.fetch_sub(1);
}

// Null means that either the allocation or the setup failed. A reader whose setup failed is given
// up through release() here, so the caller has nothing to clean up.
ZVTestMemoryReader* ZVTestMemoryReader::create(const ZVIPixel& props, uint32_t width,
                                               uint32_t height, bool decodesBandSubsets) {
    auto* reader = new (std::nothrow) ZVTestMemoryReader(decodesBandSubsets);
    if (reader != nullptr && reader->initialize(props, width, height) != ZVI_STS_Success) {
        reader->release();
        reader = nullptr;
    }
    return reader;
}

ZVTestMemoryReader* ZVTestMemoryReader::createRGB8(uint32_t width, uint32_t height,
                                                   bool decodesBandSubsets) {
    return create(ZVIPixel(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8), width, height,
                  decodesBandSubsets);
}

// The first step that fails ends the setup with its status, and create() then drops the half-made
// reader.
ZVStatus ZVTestMemoryReader::initialize(const ZVIPixel& props, uint32_t width, uint32_t height) {
    if (ZVStatus status = init(true); status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = setDimensions(width, height); status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = setPixelProps(props); status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = setGeneratedGeoCoord(*this); status != ZVI_STS_Success) {
        return status;
    }
    return ZVI_STS_Success;
}

void ZVTestMemoryReader::setMagnificationRange(double minimum, double maximum,
                                               bool anyMagnification) {
    // A refused range is a mistake in the test itself: stop it there.
    if (setMagnification(minimum, maximum) != ZVI_STS_Success) {
        throw std::invalid_argument("magnification range refused");
    }
    anyMagnification_ = anyMagnification;
}

ZVStatus ZVTestMemoryReader::beginDecode(const ZVIPixel& props, const ZVIScene&) {
    ++calls_.beginDecode;
    // A decode that begins before the last one has ended is counted, not refused.
    if (decoding_) {
        ++calls_.overlappingDecodes;
    }
    calls_.lastDecodeBands = props.getNumBands();
    calls_.strips.clear();
    // An injected failure returns before decoding_ is set, so a decode that never began does not
    // make the next one look overlapping.
    if (faults_.atBeginDecode != ZVI_STS_Success) {
        return faults_.atBeginDecode;
    }
    decoding_ = true;
    return ZVI_STS_Success;
}

ZVStatus ZVTestMemoryReader::countStrip(const ZVIScene& stripScene) {
    // The index is the count before this call, so 0 is the first strip. It is not reset between
    // decodes: after a decode of 4 strips, the next one starts at 4.
    const int32_t call = calls_.decodeStrip++;
    calls_.strips.push_back(stripScene);
    // This check comes first, so when both faults name the same strip, the status is returned and
    // nothing is thrown.
    if (call == faults_.failAtStrip) {
        if (faults_.beforeStripFailure) {
            faults_.beforeStripFailure();
        }
        return faults_.atStrip;
    }
    if (call == faults_.throwAtStrip) {
        if (faults_.throwsStandard) {
            throw std::runtime_error("injected decode failure");
        }
        throw ZVTestThrownValue{call};
    }
    return ZVI_STS_Success;
}

uint64_t ZVTestMemoryReader::valueAt(const ZVIScene& stripScene, uint16_t band, uint32_t col,
                                     uint32_t row) const {
    const double magnification = stripScene.getMagnification();
    const auto sourceRow = static_cast<uint32_t>(
        std::floor((stripScene.getUpperLeftRow() + static_cast<double>(row)) / magnification));
    const auto sourceCol = static_cast<uint32_t>(
        std::floor((stripScene.getUpperLeftCol() + static_cast<double>(col)) / magnification));
    return patternValue(band, sourceCol, sourceRow);
}

ZVStatus ZVTestMemoryReader::decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) {
    if (ZVStatus status = countStrip(stripScene); status != ZVI_STS_Success) {
        return status;
    }
    const auto cols = static_cast<uint32_t>(stripScene.getNumCols());
    const auto rows = static_cast<uint32_t>(stripScene.getNumRows());
    for (uint16_t band = 0; band < buffer.getNumBands(); ++band) {
        // The buffer may hold a subset of the bands in another order; the pattern follows the
        // source band, the address the buffer's own.
        const uint16_t source = buffer.getBandIndex(band);
        const uint32_t size = buffer.getPixelProps().getSample(band).getNumBytes();
        for (uint32_t row = 0; row < rows; ++row) {
            for (uint32_t col = 0; col < cols; ++col) {
                const uint64_t value = valueAt(stripScene, source, col, row);
                // Copies the first bytes of the 64-bit value, the low ones on a little-endian
                // host: 0x1234 in a one-byte sample gives 0x34.
                std::memcpy(buffer.getSampleAddress(col, row, band), &value, size);
            }
        }
    }
    return ZVI_STS_Success;
}

// Band remapping is excluded because decodeStripInterleaved() takes the strip's band number as the
// source band.
bool ZVTestMemoryReader::canReadInterleaved(const ZVIPixel& props, const ZVIScene& scene) const {
    return deliversInterleaved_ && scene.getMagnification() == 1.0 && !needsBandRemap(props);
}

ZVStatus ZVTestMemoryReader::decodeStripInterleaved(ZVIInterleavedStrip& strip,
                                                    const ZVIScene& stripScene) {
    // The base class takes over before anything is counted, so the interleaved counter shows only
    // strips filled below.
    if (!deliversInterleaved_) {
        return ZVIGeoImageReader::decodeStripInterleaved(strip, stripScene);
    }
    ++calls_.decodeStripInterleaved;
    if (ZVStatus status = countStrip(stripScene); status != ZVI_STS_Success) {
        return status;
    }
    const ZVIPixel& props = strip.getPixelProps();
    const auto cols = static_cast<uint32_t>(stripScene.getNumCols());
    const auto rows = static_cast<uint32_t>(stripScene.getNumRows());
    for (uint32_t row = 0; row < rows; ++row) {
        // The target is fetched anew for each row, so rows need not lie back to back; within a row
        // the samples are packed.
        uint8_t* target = strip.getRow(row);
        for (uint32_t col = 0; col < cols; ++col) {
            for (uint16_t band = 0; band < props.getNumBands(); ++band) {
                const uint64_t value = valueAt(stripScene, band, col, row);
                const uint32_t size = props.getSample(band).getNumBytes();
                std::memcpy(target, &value, size);
                target += size;
            }
        }
    }
    return ZVI_STS_Success;
}

ZVStatus ZVTestMemoryReader::endDecode() {
    ++calls_.endDecode;
    // Cleared even when a fault is returned, so the next decode does not count as overlapping.
    decoding_ = false;
    return faults_.atEndDecode;
}

} // namespace Zenvarlabs
