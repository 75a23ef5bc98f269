/*
 * Serves reads from an image held in memory and gives access to single samples as doubles.
 * Creation sets up the reader's description first and allocates the image last; tests then fill
 * the image, and each strip request copies rows out of it. Starts of decoding and requested rows
 * are counted along the way. The sample helpers work on other scene buffers too, choosing the
 * stored type at run time.
 */
#include "common/ZVTestBufferReader.h"

#include "core/ZVIPixel.h"
#include "support/ZVStatusData.h"

#include <cstring>
#include <new>

namespace Zenvarlabs {

double zvTestSampleAt(const ZVISceneBuffer& buffer, uint16_t band, uint32_t col, uint32_t row) {
    const void* address = buffer.getSampleAddress(col, row, band);
    double value = 0.0;
    // The visitor passes a value of the stored type, used only for its type. Copying bytes rather
    // than casting the pointer avoids alignment and aliasing trouble.
    zvVisitDataType(buffer.getPixelProps().getSample(band).getDataType(), [&](auto zero) {
        decltype(zero) v;
        std::memcpy(&v, address, sizeof v);
        value = static_cast<double>(v);
    });
    return value;
}

void zvTestSetSample(ZVISceneBuffer& buffer, uint16_t band, uint32_t col, uint32_t row,
                     double value) {
    void* address = buffer.getSampleAddress(col, row, band);
    zvVisitDataType(buffer.getPixelProps().getSample(band).getDataType(), [&](auto zero) {
        // Integer types lose the fraction, so 3.9 is stored as 3. The value must fit the type,
        // because an out-of-range conversion from double is undefined.
        const auto v = static_cast<decltype(zero)>(value);
        std::memcpy(address, &v, sizeof v);
    });
}

ZVTestBufferReader::~ZVTestBufferReader() = default;

ZVTestBufferReader* ZVTestBufferReader::create(const ZVIPixel& props, uint32_t width,
                                               uint32_t height) {
    auto* reader = new (std::nothrow) ZVTestBufferReader();
    if (reader == nullptr) {
        return nullptr;
    }
    // After the first failure the remaining steps are skipped, and the half-built reader is
    // released below.
    bool ok = reader->init(false) == ZVI_STS_Success;
    ok = ok && reader->setDimensions(width, height) == ZVI_STS_Success;
    ok = ok && reader->setPixelProps(props) == ZVI_STS_Success;
    ok = ok && reader->setGeneratedGeoCoord(*reader) == ZVI_STS_Success;
    if (ok) {
        reader->image_ = std::make_unique<ZVISceneBuffer>(props, width, height, nullptr);
    }
    if (!ok) {
        // The destructor is protected, so the reader is given up through its count and not by
        // delete.
        reader->release();
        return nullptr;
    }
    return reader;
}

void ZVTestBufferReader::set(uint16_t band, uint32_t col, uint32_t row, double value) {
    zvTestSetSample(*image_, band, col, row, value);
}

double ZVTestBufferReader::get(uint16_t band, uint32_t col, uint32_t row) const {
    return zvTestSampleAt(*image_, band, col, row);
}

ZVStatus ZVTestBufferReader::beginDecode(const ZVIPixel&, const ZVIScene&) {
    ++begins_;
    return ZVI_STS_Success;
}

ZVStatus ZVTestBufferReader::decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) {
    const int32_t firstCol = stripScene.getUpperLeftCol();
    const int32_t firstRow = stripScene.getUpperLeftRow();
    const auto cols = static_cast<uint32_t>(stripScene.getNumCols());
    const auto rows = static_cast<uint32_t>(stripScene.getNumRows());
    // Rows are counted before any copying, once per strip whatever the number of bands, so a strip
    // that fails below is counted too.
    rowsDecoded_ += rows;
    for (uint16_t band = 0; band < buffer.getNumBands(); ++band) {
        // The buffer may hold a subset of the bands or another order, so each is matched by its
        // band index and not by its position. A negative result means the image has no such band.
        const int32_t source = image_->findBand(buffer.getBandIndex(band));
        if (source < 0) {
            return zvReportStatus(ZVI_STS_BadParameter);
        }
        const uint32_t size = buffer.getPixelProps().getSample(band).getNumBytes();
        for (uint32_t row = 0; row < rows; ++row) {
            // The strip's position applies only to the source; the destination starts at its own
            // column 0 and row 0. One copy per row relies on a band's samples lying side by side
            // in both buffers.
            std::memcpy(buffer.getSampleAddress(0, row, band),
                        image_->getSampleAddress(uint32_t(firstCol), uint32_t(firstRow) + row,
                                                 uint16_t(source)),
                        size_t{cols} * size);
        }
    }
    return ZVI_STS_Success;
}

ZVStatus ZVTestBufferReader::endDecode() {
    return ZVI_STS_Success;
}

ZVTestBufferReader* zvTestGridReader(const ZVIGeoCoord& grid, uint32_t width, uint32_t height) {
    ZVTestBufferReader* reader = ZVTestBufferReader::create(
        ZVIPixel(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT8), width, height);
    // This replaces the generated coordinates that creation put in place.
    if (reader == nullptr || reader->setGeoCoord(grid) != ZVI_STS_Success) {
        if (reader != nullptr) {
            (void)reader->release(); // the reader goes; its count says nothing here
        }
        return nullptr;
    }
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // At (50, 1) the sum is 261, stored as 5. A step right adds 5 and a step down adds 11,
            // but a shift of 11 columns right and 5 rows up cancels out and would not show.
            reader->set(0, x, y, (x * 5 + y * 11) % 256);
        }
    }
    return reader;
}

} // namespace Zenvarlabs
