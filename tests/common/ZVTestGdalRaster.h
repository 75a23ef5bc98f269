// GDAL as the independent side of the GDAL-backed and shape reader tests:
// rasters made and read through GDAL's own API, a scene buffer's band as
// numbers, and a local TCP listener that tells whether anything tried to
// reach the network.
#pragma once

#include "core/ZVISceneBuffer.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Zenvarlabs {

// A GeoTIFF of width x height with `bands` bands of the GDAL type name
// ("Byte", "UInt16", ...) filled with (x * 7 + y * 13 + band * 50) % 251, on
// a UTM zone 33 grid of 1-metre pixels from (500000, 4000000). False on
// failure.
bool zvTestMakePatternGeoTiff(const std::string& path, int width, int height, int bands,
                              const char* type);
// The same pattern on GDAL's geotransform (origin at the outer corner of the
// first pixel; GDAL writes a ModelTransformation for a rotated or south-up
// grid) in the EPSG system; without a transform, a baseline TIFF that holds
// no georeferencing at all. False on failure.
bool zvTestMakePatternTiff(const std::string& path, int width, int height, int bands,
                           const char* type, const double* transform, int epsg);
// A GeoTIFF of width x height with `bands` bands of the floating-point GDAL
// type name ("Float32", "Float64") whose no-data value is NaN: samples
// band * 100 + x * 0.375 - y * 1.25, except NaN in every band of the pixels
// where (x * 3 + y) % 5 == 0, the first of them with the sign bit set. False
// on failure.
bool zvTestMakeNaNNoDataTiff(const std::string& path, int width, int height, int bands,
                             const char* type);
// A raster of `bands` bands of the GDAL type name ("Float32", "Byte", ...)
// written by the GDAL driver ("GTiff", "HFA", "PCIDSK", "PNG", ...) as a copy
// of an in-memory raster: sample (band, x, y) = value(band, x, y) (bands
// count from 0), on the UTM zone 33 grid of 10-metre pixels from (500000,
// 4000000) unless the driver keeps none; every band's no-data value is the
// given one when there is one (a driver without its own place for it keeps
// it in GDAL's .aux.xml). False on failure.
bool zvTestMakeRaster(const std::string& path, const char* driver, const char* type, int width,
                      int height, int bands, const std::function<double(int, int, int)>& value,
                      std::optional<double> noData = std::nullopt);
// A size x size RGB GeoTIFF of 7s, tiled and deflated: GDAL makes it in
// moments, but decoding it takes long, long enough for a test to signal or
// kill a run while it works. False (and a test failure with gdal_create's
// words) when it cannot be made.
bool zvTestMakeSlowToDecodeTiff(const std::string& path, int size);
// Band `band` (1-based) of the file through GDAL, the window resampled to
// outWidth x outHeight with GDAL's default (nearest); false when it cannot
// be read.
bool zvTestGdalReadBand(const std::string& path, int band, int outWidth, int outHeight,
                        std::vector<double>* values);
// The six geotransform values; false when the file has none.
bool zvTestGdalGeoTransform(const std::string& path, double transform[6]);
// A DIMAP document at `path` naming the one-band GeoTIFF `image` (a name
// beside it) of width x height, as GDAL's DIMAP driver reads it.
void zvTestWriteDimapDocument(const std::string& path, const char* image, int width, int height);
// The no-data value of band `band` (1-based); false when it has none.
bool zvTestGdalNoDataValue(const std::string& path, int band, double* value);
// Declares values[b] the no-data value of band b + 1, through GDAL; false
// when the file cannot be opened for update or a band takes no value.
bool zvTestGdalSetNoDataValues(const std::string& path, const std::vector<double>& values);
// The band checksums `gdalinfo -checksum` prints for the file, in band
// order (a test failure when gdalinfo fails).
std::vector<std::string> zvTestGdalChecksums(const std::string& path);
// Band `band` of the buffer, row by row, as numbers.
std::vector<double> zvTestBufferBand(const ZVISceneBuffer& buffer, uint16_t band);

// Listens on 127.0.0.1 on a free port; counts the connections made to it.
class ZVTestLocalListener {
public:
    ZVTestLocalListener();
    ~ZVTestLocalListener();
    ZVTestLocalListener(const ZVTestLocalListener&) = delete;
    ZVTestLocalListener& operator=(const ZVTestLocalListener&) = delete;

    bool isListening() const { return fd_ >= 0; }
    int port() const { return port_; }
    // The connections waiting or accepted so far (waits up to the time for
    // late ones).
    int connections(int waitMilliseconds = 200);

private:
    int fd_ = -1;
    int port_ = 0;
    int accepted_ = 0;
};

} // namespace Zenvarlabs
