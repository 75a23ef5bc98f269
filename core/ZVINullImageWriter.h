// A writer that discards every strip: it decodes a scene for timing runs and
// drives passes that only look at the pixels (statistics).
#pragma once

#include "core/ZVIImageWriter.h"

namespace Zenvarlabs {

class ZVINullImageWriter : public ZVIImageWriter {
public:
    ZVINullImageWriter() = default;
    ~ZVINullImageWriter() override;

    [[nodiscard]] ZVStatus beginWrite(const ZVIScene&) override { return ZVI_STS_Success; }
    [[nodiscard]] ZVStatus writeStrip(ZVISceneBuffer&, const ZVIScene&) override {
        return ZVI_STS_Success;
    }
    [[nodiscard]] ZVStatus endWrite() override { return ZVI_STS_Success; }
    [[nodiscard]] ZVStatus cleanupAfterFailure() override { return ZVI_STS_Success; }
};

} // namespace Zenvarlabs
