// Puts the description of a source image into the fields of a TIFF being
// written: pixel layout, sample range, print density, GeoTIFF tags, the GDAL
// no-data text and the metadata blobs. Each step reports a field libtiff
// refused as 50411 with libtiff's message, or 50410 when it gave none.
#pragma once

#include "core/ZVIImageWriter.h"
#include "formats/tiff/ZVTIFFClientHandle.h"
#include "support/ZVStatus.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Zenvarlabs {

class ZVIIFD;
class ZVIImage;
class ZVIMetadataDatabase;
class ZVIPixel;
class ZVIScene;

// Tag of GDAL's no-data text.
constexpr uint32_t ZVI_TIFFTAG_GDAL_NODATA = 42113;

// 50411 with the handle's recorded libtiff message, taken from its log; 0 when
// libtiff recorded none. When a write to the stream failed, the source
// names the file and the cause (zvAddStreamFailureSource).
[[nodiscard]] ZVStatus zvTiffTakeLibraryError(ZVTIFFClientHandle& handle);

// The no-data value as GDAL writes it into its tag: "%.18g" in the C locale.
// The buffer must hold at least 64 bytes.
void zvTiffFormatNoData(double value, char* text, std::size_t size);

// GDAL's no-data tag holds one value for every band; a source that declares
// other values for some bands has band 0's written.
struct ZVTiffUnheldNoData {
    // The value written, as the tag holds it.
    std::string kept;
    // The bands (from 0) that declare another value, with that value.
    std::vector<std::pair<uint16_t, std::string>> dropped;
};
// What the tag cannot hold of the no-data pixel; empty when every band
// declares band 0's value (an alpha band is left out: transparency, not its
// value, marks what it hides). Throws std::bad_alloc.
std::optional<ZVTiffUnheldNoData> zvTiffUnheldNoData(const ZVIPixel& noData);

class ZVTIFFTagWriter {
public:
    explicit ZVTIFFTagWriter(ZVTIFFClientHandle& handle) : handle_(handle) {}

    // Size, sample format and size, compression, strips, planar configuration,
    // samples, ink set, photometric interpretation and extra samples of a
    // scene of the pixel layout. 50413 for a colour space TIFF cannot carry.
    [[nodiscard]] ZVStatus setLayout(const ZVIPixel& props, const ZVIScene& scene,
                                     uint16_t compression, int32_t jpegQuality);
    // Min/MaxSampleValue for uint8 and uint16, SMin/SMaxSampleValue per band
    // for other types; nothing when the range is the type's full range.
    [[nodiscard]] ZVStatus setSampleRange(const ZVIImage& source);
    // Resolution and its unit from the metadata's print density, when it has one.
    [[nodiscard]] ZVStatus setPrintDensity(const ZVIMetadataDatabase* metadata);
    // Every GeoTIFF model and key tag the directory holds.
    [[nodiscard]] ZVStatus setGeoTiffTags(const ZVIIFD& directory);
    // GDAL's no-data tag holding band 0 of the pixel.
    [[nodiscard]] ZVStatus setNoData(const ZVIPixel& noData);
    // XMP, Photoshop resources and ICC profile from the source's streams.
    [[nodiscard]] ZVStatus setMetadataBlobs(const ZVIImage& source);

private:
    // The status of a field libtiff refused.
    [[nodiscard]] ZVStatus refused();
    [[nodiscard]] ZVStatus setBlob(const ZVIImage& source, const char* name, uint32_t tag);
    // ExtraSamples for the samples beyond the photometric's colour channels.
    [[nodiscard]] ZVStatus setExtraSamples(const ZVIPixel& props, uint16_t colourChannels);

    ZVTIFFClientHandle& handle_;
};

} // namespace Zenvarlabs
