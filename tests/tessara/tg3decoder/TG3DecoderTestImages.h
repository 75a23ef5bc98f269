// Image infos of a given geometry for the coefficient-path tests.
#pragma once

#include "tessara/common/TG3ImageInfo.h"

#include <gtest/gtest.h>

namespace Zenvarlabs {

// One band, subband table built (a failure fails the calling test).
inline TG3ImageInfo zvTestImageInfo(int32_t width, int32_t height, uint16_t subblockSize,
                                    uint8_t levels) {
    TG3ImageInfo info;
    info.width = width;
    info.height = height;
    info.subblockSize = subblockSize;
    info.numLevels = levels;
    info.numBands = 1;
    EXPECT_EQ(info.buildSubbandTable(), 0);
    return info;
}

} // namespace Zenvarlabs
