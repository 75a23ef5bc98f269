// Writes a scene of an 8-bit grey, RGB or RGBA source as an uncompressed
// Windows bitmap: bottom-up rows of 8 (grey, with a grey palette), 24 (blue,
// green, red) or 32 bits per pixel (blue, green, red, alpha), each padded to
// a multiple of four bytes.
//
//     BMPImageWriter writer;
//     writer.initialize(lastStage);
//     writer.setOutputFile("out.bmp");
//     writer.write(scene);
//
// Strips arrive top down and are placed from the end of the file backwards:
// the file is first laid out at its final size, in blocks of bounded size.
// Scenes whose file would not fit the format's 32-bit sizes are refused.
#pragma once

#include "core/ZVIGeoFileImageWriter.h"

#include <cstdint>
#include <vector>

namespace Zenvarlabs {

class ZVIImageStage;

class BMPImageWriter : public ZVIGeoFileImageWriter {
public:
    BMPImageWriter();
    ~BMPImageWriter() override;

    // 7 for a null source, 50403 for data other than uint8, 50402 for colour
    // spaces other than grey, RGB and RGBA.
    [[nodiscard]] ZVStatus initialize(ZVIImageStage* source);

    [[nodiscard]] ZVStatus beginWrite(const ZVIScene& scene) override;
    [[nodiscard]] ZVStatus writeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) override;
    [[nodiscard]] ZVStatus endWrite() override;
    uint64_t getKnownOutputSize(const ZVIScene& scene) const override;

    // Bytes of the whole file for the scene size; 0 when the format cannot
    // hold it.
    static uint64_t fileSize(uint64_t width, uint64_t height, uint32_t bytesPerPixel);

private:
    [[nodiscard]] ZVStatus writeHeaders(uint32_t width, uint32_t height);

    uint32_t bytesPerPixel_ = 0;
    uint32_t paddedRow_ = 0;
    uint32_t height_ = 0;
    uint32_t rowsWritten_ = 0;
    std::vector<uint8_t> strip_;
};

} // namespace Zenvarlabs
