// Writes a scene of a source stage as a baseline JPEG: grey, RGB (stored as
// YCbCr) or CMYK (with Adobe's marker), uint8 samples, or uint16 samples in
// 0..4095 through the 12-bit library when this build has it. The source's
// print density goes into the JFIF header; its Exif block (with the
// resolution brought in line with the print density), XMP packet and ICC
// profile (in as many APP2 chunks as it needs) into APPn markers. A blob too
// long for its markers fails the write with 50460 rather than being dropped.
//
//     JpegImageWriter writer;
//     writer.initialize(lastStage, 90, 0);
//     writer.setOutputFile("out.jpg");
//     writer.write(scene);
#pragma once

#include "core/ZVIGeoFileImageWriter.h"
#include "formats/jpeg/ZVJpegCodec.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Zenvarlabs {

class ZVIImage;
class ZVIImageStage;

class JpegImageWriter : public ZVIGeoFileImageWriter {
public:
    JpegImageWriter();
    ~JpegImageWriter() override;

    // quality and smoothing are used when 1-100. 7 for a null source; 50403
    // for data types other than uint8 and uint16 whose band-0 maximum is at
    // most 4095 (uint16 also needs the 12-bit build); 50402 for colour
    // spaces other than grey, RGB, CMYK and multispectral with 1 or 3 bands,
    // and for any alpha band.
    [[nodiscard]] ZVStatus initialize(ZVIImageStage* source, int32_t quality = 0,
                                      int32_t smoothing = 0);
    // MCUs between restart markers (0: none, the default).
    void setRestartInterval(uint32_t mcus) { restartInterval_ = mcus; }
    [[nodiscard]] int32_t getBitsPerSample() const { return bits_; }

    [[nodiscard]] ZVStatus beginWrite(const ZVIScene& scene) override;
    [[nodiscard]] ZVStatus writeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) override;
    // 8-bit grey and RGB rows interleaved are what libjpeg reads: such strips
    // are handed over row by row without a copy. CMYK (stored inverted) and
    // 12-bit samples (held to their range) keep the band-planar path.
    bool acceptsInterleavedStrips() const override;
    [[nodiscard]] ZVStatus writeInterleavedStrip(ZVIInterleavedStrip& strip,
                                                 const ZVIScene& stripScene) override;
    [[nodiscard]] ZVStatus endWrite() override;

    // The payload limits of the metadata markers.
    static constexpr uint32_t kXmpSignatureLength = 29;
    static constexpr uint32_t kIccChunkBytes = 65519;
    static constexpr uint32_t kIccMaxChunks = 255;

protected:
    // The compressed stream goes out in order: a FIFO or a terminal will do.
    bool needsSeekableOutput() const override { return false; }

private:
    [[nodiscard]] ZVStatus startFile(const ZVIScene& scene);
    [[nodiscard]] ZVStatus writeExif(const ZVIImage& source, bool haveDensity, float x, float y,
                                     int32_t unit);
    [[nodiscard]] ZVStatus writeXmp(const ZVIImage& source);
    [[nodiscard]] ZVStatus writeIcc(const ZVIImage& source);
    [[nodiscard]] ZVStatus tooLong(const char* what, std::size_t bytes);

    int32_t quality_ = 0;
    int32_t smoothing_ = 0;
    uint32_t restartInterval_ = 0;
    int32_t bits_ = 8;
    int32_t components_ = 0;
    bool cmyk_ = false;
    std::unique_ptr<ZVJpegEncoder> encoder_;
    std::vector<uint8_t> rows_;
    std::vector<const void*> rowPointers_;
};

} // namespace Zenvarlabs
