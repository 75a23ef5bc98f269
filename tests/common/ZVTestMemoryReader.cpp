#include "common/ZVTestMemoryReader.h"

#include "core/ZVIPixel.h"
#include "support/ZVStatusData.h"

#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

namespace Zenvarlabs {

std::atomic<int> ZVTestMemoryReader::live_{0};

ZVTestMemoryReader::ZVTestMemoryReader(bool decodesBandSubsets)
    : ZVIGeoImageReader(decodesBandSubsets) {
    live_.fetch_add(1);
}

ZVTestMemoryReader::~ZVTestMemoryReader() {
    live_.fetch_sub(1);
}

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

ZVStatus ZVTestMemoryReader::initialize(const ZVIPixel& props, uint32_t width, uint32_t height) {
    if (ZVStatus status = init(true); status != ZVI_STS_Success) {
        return status;
    }
    setDimensions(width, height);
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
    setMagnification(minimum, maximum);
    anyMagnification_ = anyMagnification;
}

ZVStatus ZVTestMemoryReader::beginDecode(const ZVIPixel& props, const ZVIScene&) {
    ++calls_.beginDecode;
    if (decoding_) {
        ++calls_.overlappingDecodes;
    }
    calls_.lastDecodeBands = props.getNumBands();
    calls_.strips.clear();
    if (faults_.atBeginDecode != ZVI_STS_Success) {
        return faults_.atBeginDecode;
    }
    decoding_ = true;
    return ZVI_STS_Success;
}

ZVStatus ZVTestMemoryReader::decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) {
    const int32_t call = calls_.decodeStrip++;
    calls_.strips.push_back(stripScene);
    if (call == faults_.failAtStrip) {
        return faults_.atStrip;
    }
    if (call == faults_.throwAtStrip) {
        if (faults_.throwsStandard) {
            throw std::runtime_error("injected decode failure");
        }
        throw ZVTestThrownValue{call};
    }
    const double magnification = stripScene.getMagnification();
    const int32_t firstCol = stripScene.getUpperLeftCol();
    const int32_t firstRow = stripScene.getUpperLeftRow();
    const auto cols = static_cast<uint32_t>(stripScene.getNumCols());
    const auto rows = static_cast<uint32_t>(stripScene.getNumRows());
    for (uint16_t band = 0; band < buffer.getNumBands(); ++band) {
        const uint16_t source = buffer.getBandIndex(band);
        const uint32_t size = buffer.getPixelProps().getSample(band).getNumBytes();
        for (uint32_t row = 0; row < rows; ++row) {
            const auto sourceRow = static_cast<uint32_t>(
                std::floor((firstRow + static_cast<double>(row)) / magnification));
            for (uint32_t col = 0; col < cols; ++col) {
                const auto sourceCol = static_cast<uint32_t>(
                    std::floor((firstCol + static_cast<double>(col)) / magnification));
                const uint64_t value = patternValue(source, sourceCol, sourceRow);
                std::memcpy(buffer.getSampleAddress(col, row, band), &value, size);
            }
        }
    }
    return ZVI_STS_Success;
}

ZVStatus ZVTestMemoryReader::endDecode() {
    ++calls_.endDecode;
    decoding_ = false;
    return faults_.atEndDecode;
}

} // namespace Zenvarlabs
