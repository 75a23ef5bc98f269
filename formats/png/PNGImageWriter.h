// Writes a scene of a source stage as a PNG through libpng 1.6: grey or RGB,
// 8 or 16 bits, with the source's alpha band or one made from its no-data
// colour (on request), background (bKGD), no-data colour as transparent
// (tRNS, on request), ICC profile (iCCP, named by its
// description) and print density (pHYs). With a quantisation count it reads
// the whole scene, reduces it to that many colours with the median-cut
// quantiser and writes a palette image (256 colours or fewer) or the
// recoloured RGB image.
//
//     PNGImageWriter writer;
//     writer.setQuantization(64);          // optional, 2..32768
//     writer.initialize(lastStage);
//     writer.setOutputFile("out.png");
//     writer.write(scene);
//
// libpng's error exit lands in short frames that hold only trivially
// destructible values; its message comes back as 50465.
#pragma once

#include "core/ZVIGeoFileImageWriter.h"
#include "formats/png/ZVPngQuantizer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Zenvarlabs {

class ZVIImage;
class ZVIImageStage;

class PNGImageWriter : public ZVIGeoFileImageWriter {
public:
    PNGImageWriter();
    ~PNGImageWriter() override;

    // 7 for a null source; 50403 for data other than uint8 and uint16;
    // 50402 unless the colour space without alpha is grey or RGB.
    [[nodiscard]] ZVStatus initialize(ZVIImageStage* source);
    // 0 turns quantisation off; above 32768 gives 3 and keeps the setting.
    [[nodiscard]] ZVStatus setQuantization(uint32_t colors);
    // zlib level for libpng when not negative.
    void setCompressionLevel(int32_t level) { compression_ = level; }
    // libpng's row-filter bits when not 0.
    void setFilter(int32_t filter) { filter_ = filter; }
    // Mark the source's no-data colour transparent (tRNS); 3 when the source
    // has none. After initialize.
    [[nodiscard]] ZVStatus setNoDataTransparent(bool enable);
    // Add an alpha channel that is 0 where a pixel matches the source's
    // no-data colour (grey within 3, RGB within 9 as the sum of the three
    // differences) and the type's maximum elsewhere. 3 when the source has no
    // no-data colour; a source with its own alpha band keeps it (stores false,
    // returns 0). After initialize.
    [[nodiscard]] ZVStatus setAlphaFromNoData(bool enable);

    [[nodiscard]] ZVStatus write(const ZVIScene& scene) override;
    [[nodiscard]] ZVStatus beginWrite(const ZVIScene& scene) override;
    [[nodiscard]] ZVStatus writeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) override;
    [[nodiscard]] ZVStatus endWrite() override;

    struct State;

protected:
    // libpng writes its stream in order: a FIFO or a terminal will do.
    bool needsSeekableOutput() const override { return false; }

private:
    [[nodiscard]] ZVStatus startFile(const ZVIScene& scene);
    [[nodiscard]] ZVStatus writeQuantized(const ZVIScene& scene);

    uint32_t quantization_ = 0;
    int32_t compression_ = -1;
    int32_t filter_ = 0;
    bool noDataTransparent_ = false;
    bool alphaFromNoData_ = false;
    bool rgb_ = false;
    bool alpha_ = false;
    bool sixteen_ = false;
    std::unique_ptr<State> state_;
    // The quantiser's palette during a quantised write.
    ZVQuantizeResult quantized_;
    bool writingPalette_ = false;
    std::vector<uint8_t> row_;
};

} // namespace Zenvarlabs
