// Writes a scene of a source stage as one uncompressed, pixel-interleaved
// TIFF or BigTIFF image through libtiff, strip by strip, with the source's
// sample range, print density, XMP, Photoshop resources and ICC profile, and
// its Exif block merged in after libtiff has finished the file.
// GeoTIFFImageWriter adds the GeoTIFF model and key tags of the written scene
// and GDAL's no-data tag.
//
//     TIFFImageWriter writer(false);
//     writer.initialize(lastStage);       // refuses layouts TIFF cannot hold
//     writer.setAllowBigTIFF(true);
//     writer.setOutputFile("out.tif");    // or setOutputStream (read/write/seek)
//     writer.setWorldFile(true);          // optional
//     writer.write(scene);
//
// A failed write leaves no output file behind (a caller's stream is never
// deleted, only left as far as it was written).
#pragma once

#include "core/ZVIGeoFileImageWriter.h"
#include "formats/tiff/ZVTIFFClientHandle.h"
#include "formats/tiff/ZVTIFFGeoDirectory.h"
#include "formats/tiff/ZVTIFFTagWriter.h"
#include "support/ZVByteBuffer.h"

#include <cstdint>
#include <optional>

namespace Zenvarlabs {

class ZVIImageStage;

class TIFFImageWriter : public ZVIGeoFileImageWriter {
public:
    explicit TIFFImageWriter(bool writeGeoTIFF);
    ~TIFFImageWriter() override;

    // Keeps the source: data type uint8 .. float32 (50403 otherwise: float64
    // samples cannot be exported interleaved), colour space grey, RGB, CMYK or
    // multispectral with or without alpha (50402); 7 for a null source.
    [[nodiscard]] ZVStatus initialize(ZVIImageStage* source);

    // Switch to BigTIFF when the image may not fit 4 GiB.
    void setAllowBigTIFF(bool allow) { allowBigTIFF_ = allow; }
    // Always write BigTIFF, whatever the size.
    void setForceBigTIFF(bool force) { forceBigTIFF_ = force; }
    // ZVIByteOrder: host (default), little- or big-endian.
    void setByteOrder(int32_t byteOrder) { byteOrder_ = byteOrder; }

    bool getAllowBigTIFF() const { return allowBigTIFF_; }
    bool getForceBigTIFF() const { return forceBigTIFF_; }
    [[nodiscard]] int32_t getByteOrder() const { return byteOrder_; }
    bool writesGeoTIFF() const { return writeGeoTIFF_; }
    // After a write: the source's coordinate system when the file's GeoTIFF
    // keys could not hold it (what they hold instead is written all the
    // same); empty when they hold it or nothing was stated.
    const std::optional<ZVUnheldSystem>& getUnheldSystem() const { return unheldSystem_; }
    // After a GeoTIFF write: the no-data values of the bands that declare
    // another than band 0, which the file's one value cannot hold; empty
    // when there are none.
    const std::optional<ZVTiffUnheldNoData>& getUnheldNoData() const { return unheldNoData_; }

    [[nodiscard]] ZVStatus beginWrite(const ZVIScene& scene) override;
    [[nodiscard]] ZVStatus writeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) override;
    // The file's pixels are interleaved: strips that come that way are
    // written as they are.
    bool acceptsInterleavedStrips() const override;
    [[nodiscard]] ZVStatus writeInterleavedStrip(ZVIInterleavedStrip& strip,
                                                 const ZVIScene& stripScene) override;
    [[nodiscard]] ZVStatus endWrite() override;
    [[nodiscard]] ZVStatus cleanupAfterFailure() override;

    // The pixel bytes of the scene: the file holds them uncompressed.
    uint64_t getKnownOutputSize(const ZVIScene& scene) const override;

    // Estimated bytes of the file: pixel bytes plus 1,000,000 for the rest.
    static uint64_t estimateFileSize(uint32_t bytesPerPixel, int32_t cols, int32_t rows);
    // Largest estimate still written as classic TIFF.
    static constexpr uint64_t kClassicTiffLimit = 4294967296ULL;

private:
    // libtiff's mode for the scene: "w4" or "w8" and the byte-order letter.
    // 50417 when the scene needs BigTIFF and neither switch allows it.
    [[nodiscard]] ZVStatus chooseOpenMode(const ZVIScene& scene, char* mode) const;
    [[nodiscard]] ZVStatus openHandle(const char* mode);
    // Every field of the file, in the order libtiff wants them.
    [[nodiscard]] ZVStatus writeFields(const ZVIScene& scene);
    [[nodiscard]] ZVStatus writeGeoTIFFFields(const ZVIScene& scene);
    // The source's Exif block, when it has one, into the finished file.
    [[nodiscard]] ZVStatus mergeExif();
    // rows scanlines of pixels, rowStep bytes apart, from data; libtiff may
    // swap their bytes in place.
    [[nodiscard]] ZVStatus writeScanlines(uint8_t* data, std::size_t rowStep, uint32_t rows);

    ZVTIFFClientHandle handle_;
    int32_t byteOrder_ = 1;
    bool writeGeoTIFF_;
    bool allowBigTIFF_ = false;
    bool forceBigTIFF_ = false;
    uint32_t nextRow_ = 0;
    uint16_t compression_ = 1;
    int32_t jpegQuality_ = 75;
    ZVByteBuffer stripBuffer_;
    std::optional<ZVUnheldSystem> unheldSystem_;
    std::optional<ZVTiffUnheldNoData> unheldNoData_;
};

class GeoTIFFImageWriter : public TIFFImageWriter {
public:
    GeoTIFFImageWriter() : TIFFImageWriter(true) {}
    ~GeoTIFFImageWriter() override;
};

} // namespace Zenvarlabs
