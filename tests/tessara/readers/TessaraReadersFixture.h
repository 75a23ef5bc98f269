// Shared parts of the Tessara reader tests: a file held in memory behind a
// stream, and a whole-scene read into band planes of int32.
#pragma once

#include "common/ZVTestStageTools.h"
#include "common/tessara/ZVTestTG3ImageEncoder.h"
#include "core/ZVIImageStage.h"
#include "core/ZVIPixel.h"
#include "core/ZVISceneBuffer.h"
#include "support/ZVIOMemStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace Zenvarlabs {

using ZVTestPlanes = std::vector<std::vector<int32_t>>;

// The bytes of a file and a closed memory stream over them; the bytes live
// as long as the object, so readers may keep the stream.
struct ZVTestMemoryFile {
    explicit ZVTestMemoryFile(std::vector<uint8_t> fileBytes) : bytes(std::move(fileBytes)) {
        stream = std::make_unique<ZVIOMemStream>();
        EXPECT_EQ(stream->initialize(bytes.data(), bytes.size()), 0);
    }
    std::vector<uint8_t> bytes;
    std::unique_ptr<ZVIOMemStream> stream;
};

struct ZVTestReadResult {
    ZVStatus status = 0;
    ZVTestPlanes planes;
};

inline int32_t zvTestSampleAt(const ZVISceneBuffer& buffer, uint32_t col, uint32_t row,
                              uint16_t band) {
    const void* at = buffer.getSampleAddress(col, row, band);
    switch (buffer.getPixelProps().getSample(band).getDataType()) {
    case ZVI_DATATYPE_UINT8:
        return *static_cast<const uint8_t*>(at);
    case ZVI_DATATYPE_UINT16:
        return *static_cast<const uint16_t*>(at);
    default:
        ADD_FAILURE() << "unexpected data type";
        return 0;
    }
}

// The whole image at a level (magnification 2^-level), strip by strip.
inline ZVTestReadResult zvTestReadLevel(ZVIImageStage& stage, const ZVIPixel& props, int level) {
    ZVTestReadResult result;
    int32_t width = 0;
    int32_t height = 0;
    const double magnification = std::ldexp(1.0, -level);
    result.status = stage.getDimensionsAtMagnification(magnification, &width, &height);
    if (result.status != 0) {
        return result;
    }
    result.planes.assign(props.getNumBands(), std::vector<int32_t>(size_t(width) * height));
    int32_t row = 0;
    const ZVIScene scene(0, 0, width, height, magnification);
    result.status = zvTestReadStrips(
        stage, props, scene, nullptr, [&](int32_t, const ZVIScene& strip, ZVISceneBuffer& buffer) {
            for (uint16_t b = 0; b < props.getNumBands(); ++b) {
                for (int32_t r = 0; r < strip.getNumRows(); ++r) {
                    for (int32_t c = 0; c < width; ++c) {
                        result.planes[b][size_t(row + r) * width + c] =
                            zvTestSampleAt(buffer, uint32_t(c), uint32_t(r), b);
                    }
                }
            }
            row += strip.getNumRows();
        });
    if (result.status == 0) {
        EXPECT_EQ(row, height);
    }
    return result;
}

// What a decode at level c delivers: the encoder's low band clamped to the
// sample range, for the listed bands.
inline ZVTestPlanes zvTestExpectedLevel(const ZVTestCoefficientPlanes& level, int32_t maximum,
                                        const std::vector<uint16_t>& bands) {
    ZVTestPlanes out;
    for (uint16_t band : bands) {
        std::vector<int32_t> plane(level.planes[band]);
        for (int32_t& v : plane) {
            v = std::clamp(v, 0, maximum);
        }
        out.push_back(std::move(plane));
    }
    return out;
}

} // namespace Zenvarlabs
