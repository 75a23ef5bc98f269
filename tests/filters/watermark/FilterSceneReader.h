// Reads a whole scene of a stage through the strip protocol into doubles, so
// filter tests can compare any data type with a naive per-pixel reference.
#pragma once

#include "common/ZVTestStageTools.h"
#include "core/ZVIImageStage.h"
#include "core/ZVIPixel.h"
#include "core/ZVIScene.h"
#include "core/ZVISceneBuffer.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace Zenvarlabs::filtertest {

// Samples lie band after band, and row by row within a band. With 4 columns and 3 rows, band 1,
// column 2, row 1 is at (1 * 3 + 1) * 4 + 2 = 18. The lookup does no range check, so callers stay
// within cols, rows and bands.
struct SceneValues {
    uint32_t cols = 0;
    uint32_t rows = 0;
    uint16_t bands = 0;
    std::vector<double> data;

    double at(uint16_t band, uint32_t col, uint32_t row) const {
        return data[(size_t{band} * rows + row) * cols + col];
    }
};

// Copies the bytes out with memcpy, so the address needs no alignment. Integers of up to 32 bits
// fit a double exactly, which lets tests compare with ==.
inline double sampleAsDouble(const void* address, ZVIDataType type) {
    // The argument only picks the type; its value is overwritten at once.
    auto load = [address](auto value) {
        std::memcpy(&value, address, sizeof value);
        return static_cast<double>(value);
    };
    switch (type) {
    case ZVI_DATATYPE_UINT8:
        return load(uint8_t{});
    case ZVI_DATATYPE_SINT8:
        return load(int8_t{});
    case ZVI_DATATYPE_UINT16:
        return load(uint16_t{});
    case ZVI_DATATYPE_SINT16:
        return load(int16_t{});
    case ZVI_DATATYPE_UINT32:
        return load(uint32_t{});
    case ZVI_DATATYPE_SINT32:
        return load(int32_t{});
    case ZVI_DATATYPE_FLOAT32:
        return load(float{});
    case ZVI_DATATYPE_FLOAT64:
        return load(double{});
    default:
        // An unlisted type raises no error and reads as -1.
        return -1.0;
    }
}

// Each strip arrives in a fresh zeroed buffer, so what a stage leaves
// unwritten reads as 0. The read is ended on every path.
inline ZVStatus readSceneValues(ZVIImageStage* stage, const ZVIPixel& props, const ZVIScene& scene,
                                uint32_t stripHeight, SceneValues* out) {
    // A refused strip height returns here, with the output still untouched.
    if (ZVStatus status = stage->setStripHeight(stripHeight); status != ZVI_STS_Success) {
        return status;
    }
    out->cols = static_cast<uint32_t>(scene.getNumCols());
    out->rows = static_cast<uint32_t>(scene.getNumRows());
    out->bands = props.getNumBands();
    // Widened to size_t before multiplying, so the product is not cut to 32 bits. Strips write by
    // index, so the full size must exist before the read starts.
    out->data.assign(size_t{out->cols} * out->rows * out->bands, 0.0);
    return zvTestReadStrips(
        *stage, props, scene, nullptr, [&](int32_t, const ZVIScene& strip, ZVISceneBuffer& buffer) {
            const auto rows = static_cast<uint32_t>(strip.getNumRows());
            // Strip rows are counted in the scene's coordinates: a strip at row 29 of a scene
            // starting at row 25 goes to output row 4.
            const auto top =
                static_cast<uint32_t>(strip.getUpperLeftRow() - scene.getUpperLeftRow());
            for (uint16_t b = 0; b < out->bands; ++b) {
                const ZVIDataType type = props.getSample(b).getDataType();
                for (uint32_t r = 0; r < rows; ++r) {
                    for (uint32_t c = 0; c < out->cols; ++c) {
                        out->data[(size_t{b} * out->rows + top + r) * out->cols + c] =
                            sampleAsDouble(buffer.getSampleAddress(c, r, b), type);
                    }
                }
            }
        });
}

} // namespace Zenvarlabs::filtertest
