/*
 * Makes small rasters with known content through GDAL and reads pixels, georeferencing and no-data
 * values back through it, as doubles. Most helpers open a dataset, do one job, close it and report
 * failure as false, leaving the test to assert. Two others run GDAL's command-line programs
 * instead. Beside these, one function turns a scene buffer's band into doubles that can be
 * compared with GDAL's, and a loopback listener counts the connections made to it.
 */
#include "common/ZVTestGdalRaster.h"

#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestProcess.h"
#include "common/ZVTestTempFolder.h"

#include <gtest/gtest.h>

#include <gdal.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <limits>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Zenvarlabs {

// One burn value fills all three bands, so the deflated tiles take little room on disk while a
// decoder must still produce size * size * 3 samples: 300 million for a size of 10000.
bool zvTestMakeSlowToDecodeTiff(const std::string& path, int size) {
    const std::string side = std::to_string(size);
    const ZVTestProcessResult made = ZVTestProcess::run(
        {"/usr/bin/gdal_create", "-q", "-of", "GTiff", "-outsize", side, side, "-bands", "3",
         "-burn", "7", "-co", "COMPRESS=DEFLATE", "-co", "TILED=YES", path});
    if (made.exitCode != 0) {
        ADD_FAILURE() << "gdal_create " << path << ": " << made.err;
    }
    return made.exitCode == 0;
}

// The type must be a floating-point one, as integer samples cannot hold NaN.
bool zvTestMakeNaNNoDataTiff(const std::string& path, int width, int height, int bands,
                             const char* type) {
    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    GDALDatasetH dataset = driver != nullptr
                               ? GDALCreate(driver, path.c_str(), width, height, bands,
                                            GDALGetDataTypeByName(type), nullptr)
                               : nullptr;
    if (dataset == nullptr) {
        return false;
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> row(static_cast<std::size_t>(width));
    bool ok = true;
    for (int b = 1; b <= bands && ok; ++b) {
        ok = GDALSetRasterNoDataValue(GDALGetRasterBand(dataset, b), nan) == CE_None;
        for (int y = 0; y < height && ok; ++y) {
            for (int x = 0; x < width; ++x) {
                // Marks about one pixel in five, shifted from row to row: columns 0, 5 and 10 in
                // row 0, columns 3 and 8 in row 1.
                const bool missing = (x * 3 + y) % 5 == 0;
                // The first pixel gets a NaN with the other sign, whose bits differ from the
                // no-data value's, so a reader has to test for NaN instead of comparing bits.
                // Other pixels tell band and place: band 2, column 4, row 2 holds 200 + 1.5 - 2.5
                // = 199.
                row[x] = missing ? (x == 0 && y == 0 ? -nan : nan) : b * 100 + x * 0.375 - y * 1.25;
            }
            ok = GDALRasterIO(GDALGetRasterBand(dataset, b), GF_Write, 0, y, width, 1, row.data(),
                              width, 1, GDT_Float64, 0, 0) == CE_None;
        }
    }
    GDALClose(dataset);
    return ok;
}

// Fills an in-memory dataset first and has the target driver copy it, because some GDAL drivers,
// PNG among them, can only copy a dataset and not create one. The callback gets band, column and
// row, all counted from 0.
bool zvTestMakeRaster(const std::string& path, const char* driver, const char* type, int width,
                      int height, int bands, const std::function<double(int, int, int)>& value,
                      std::optional<double> noData) {
    GDALAllRegister();
    GDALDriverH memory = GDALGetDriverByName("MEM");
    GDALDriverH target = GDALGetDriverByName(driver);
    GDALDatasetH source =
        memory != nullptr && target != nullptr
            ? GDALCreate(memory, "", width, height, bands, GDALGetDataTypeByName(type), nullptr)
            : nullptr;
    if (source == nullptr) {
        return false;
    }
    // The top left corner is at 500000, 4000000 with pixels of 10 units and north up, so the
    // corner of column 3, row 2 is at 500030, 3999980.
    double transform[6] = {500000, 10, 0, 4000000, 0, -10};
    GDALSetGeoTransform(source, transform);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 32633);
    GDALSetSpatialRef(source, srs);
    // The dataset keeps its own copy of the reference, so this one can go.
    OSRDestroySpatialReference(srs);
    std::vector<double> row(static_cast<std::size_t>(width));
    bool ok = true;
    for (int b = 0; b < bands && ok; ++b) {
        GDALRasterBandH band = GDALGetRasterBand(source, b + 1);
        // Without a no-data value the band is left with none, and that counts as success.
        ok = !noData || GDALSetRasterNoDataValue(band, *noData) == CE_None;
        for (int y = 0; y < height && ok; ++y) {
            for (int x = 0; x < width; ++x) {
                row[static_cast<std::size_t>(x)] = value(b, x, y);
            }
            ok = GDALRasterIO(band, GF_Write, 0, y, width, 1, row.data(), width, 1, GDT_Float64, 0,
                              0) == CE_None;
        }
    }
    // FALSE makes the copy non-strict: the driver may adapt what its format cannot hold exactly,
    // so the file's pixels need not equal the callback's values.
    GDALDatasetH copy =
        ok ? GDALCreateCopy(target, path.c_str(), source, FALSE, nullptr, nullptr, nullptr)
           : nullptr;
    ok = copy != nullptr;
    if (copy != nullptr) {
        GDALClose(copy);
    }
    GDALClose(source);
    return ok;
}

bool zvTestMakePatternGeoTiff(const std::string& path, int width, int height, int bands,
                              const char* type) {
    const double transform[6] = {500000, 1, 0, 4000000, 0, -1};
    return zvTestMakePatternTiff(path, width, height, bands, type, transform, 32633);
}

// A null transform gives a plain TIFF without georeferencing, and epsg is then not used. Otherwise
// transform must point to six values.
bool zvTestMakePatternTiff(const std::string& path, int width, int height, int bands,
                           const char* type, const double* transform, int epsg) {
    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    const GDALDataType gdalType = GDALGetDataTypeByName(type);
    // Baseline: no GeoTIFF tags and no side file of GDAL's.
    const char* baseline[] = {"PROFILE=BASELINE", nullptr};
    GDALDatasetH dataset =
        driver != nullptr
            ? GDALCreate(driver, path.c_str(), width, height, bands, gdalType,
                         transform == nullptr ? const_cast<char**>(baseline) : nullptr)
            : nullptr;
    if (dataset == nullptr) {
        return false;
    }
    if (transform != nullptr) {
        double values[6];
        std::copy(transform, transform + 6, values);
        GDALSetGeoTransform(dataset, values);
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(srs, epsg);
        GDALSetSpatialRef(dataset, srs);
        OSRDestroySpatialReference(srs);
    }
    std::vector<double> row(static_cast<std::size_t>(width));
    bool ok = true;
    for (int b = 1; b <= bands && ok; ++b) {
        for (int y = 0; y < height && ok; ++y) {
            for (int x = 0; x < width; ++x) {
                // Values stay within 0 to 250, so they fit an unsigned byte and wider types
                // unchanged. Band 2, row 5 has 70 + 65 + 100 = 235 in column 10 and 305 % 251 = 54
                // in column 20.
                row[x] = (x * 7 + y * 13 + b * 50) % 251;
            }
            ok = GDALRasterIO(GDALGetRasterBand(dataset, b), GF_Write, 0, y, width, 1, row.data(),
                              width, 1, GDT_Float64, 0, 0) == CE_None;
        }
    }
    GDALClose(dataset);
    return ok;
}

// Reads the whole band into outWidth x outHeight values, row by row. When that is not the band's
// own size GDAL resamples: a 100 x 100 band read as 10 x 10 gives one value for each block of 10 x
// 10 pixels. Bands count from 1.
bool zvTestGdalReadBand(const std::string& path, int band, int outWidth, int outHeight,
                        std::vector<double>* values) {
    GDALAllRegister();
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    if (dataset == nullptr) {
        return false;
    }
    // Sized before the band number is checked, so a band past the last leaves zeros and returns
    // false; a file that does not open leaves the vector as it was.
    values->assign(static_cast<std::size_t>(outWidth) * outHeight, 0.0);
    const bool ok = band <= GDALGetRasterCount(dataset) &&
                    GDALRasterIO(GDALGetRasterBand(dataset, band), GF_Read, 0, 0,
                                 GDALGetRasterXSize(dataset), GDALGetRasterYSize(dataset),
                                 values->data(), outWidth, outHeight, GDT_Float64, 0, 0) == CE_None;
    GDALClose(dataset);
    return ok;
}

bool zvTestGdalGeoTransform(const std::string& path, double transform[6]) {
    GDALAllRegister();
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    if (dataset == nullptr) {
        return false;
    }
    // GDAL also reports failure for a file that has no geotransform, so false does not have to
    // mean that the file could not be opened.
    const bool ok = GDALGetGeoTransform(dataset, transform) == CE_None;
    GDALClose(dataset);
    return ok;
}

// Describes a single band, so the image should have just one. The image name goes into the href
// attribute unescaped and must hold no quote, ampersand or angle bracket.
void zvTestWriteDimapDocument(const std::string& path, const char* image, int width, int height) {
    ZVTestTempFolder::writeFile(
        path, "<?xml version=\"1.0\"?>\n<Dimap_Document>\n<Metadata_Id><METADATA_FORMAT "
              "version=\"1.1\">DIMAP</METADATA_FORMAT></Metadata_Id>\n<Raster_Dimensions><NCOLS>" +
                  std::to_string(width) + "</NCOLS><NROWS>" + std::to_string(height) +
                  "</NROWS><NBANDS>1</NBANDS></Raster_Dimensions>\n<Data_Access>"
                  "<DATA_FILE_FORMAT>GEOTIFF</DATA_FILE_FORMAT><Data_File><DATA_FILE_PATH href=\"" +
                  image +
                  "\"/></Data_File></Data_Access>\n<Image_Interpretation><Spectral_Band_Info>"
                  "<BAND_INDEX>1</BAND_INDEX><BAND_DESCRIPTION>PAN</BAND_DESCRIPTION>"
                  "</Spectral_Band_Info></Image_Interpretation>\n</Dimap_Document>\n");
}

bool zvTestGdalNoDataValue(const std::string& path, int band, double* value) {
    GDALAllRegister();
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    if (dataset == nullptr) {
        return false;
    }
    // GDAL tells through this flag whether the band has a no-data value, as the number returned
    // cannot show it. The caller should look at *value only after a true result; a band number out
    // of range leaves it untouched.
    int known = 0;
    if (band >= 1 && band <= GDALGetRasterCount(dataset)) {
        *value = GDALGetRasterNoDataValue(GDALGetRasterBand(dataset, band), &known);
    }
    GDALClose(dataset);
    return known != 0;
}

// The first value goes to band 1, the next to band 2, and bands beyond the list keep what they
// had. More values than bands change nothing and give false, but a failure midway leaves the
// earlier bands changed.
bool zvTestGdalSetNoDataValues(const std::string& path, const std::vector<double>& values) {
    GDALAllRegister();
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_Update);
    if (dataset == nullptr) {
        return false;
    }
    bool set = static_cast<int>(values.size()) <= GDALGetRasterCount(dataset);
    for (std::size_t band = 0; set && band < values.size(); ++band) {
        set = GDALSetRasterNoDataValue(GDALGetRasterBand(dataset, static_cast<int>(band) + 1),
                                       values[band]) == CE_None;
    }
    GDALClose(dataset);
    return set;
}

// Gives the checksums as text, in the order gdalinfo prints them. A failing run fails the test,
// yet whatever it printed is still searched.
std::vector<std::string> zvTestGdalChecksums(const std::string& path) {
    std::string output;
    EXPECT_EQ(zvTestRun("gdalinfo -checksum " + zvTestQuote(path), &output), 0) << output;
    std::vector<std::string> sums;
    const std::string key = "Checksum=";
    for (auto at = output.find(key); at != std::string::npos; at = output.find(key, at + 1)) {
        const auto start = at + key.size();
        // Takes the digits after the key, so "Checksum=4672" gives "4672". If they run to the end
        // of the output, the search gives npos and the huge count makes substr take the rest.
        sums.push_back(output.substr(start, output.find_first_not_of("0123456789", start) - start));
    }
    return sums;
}

// Goes row by row, so column c of row r is at r * columns + c. A double holds each of the sample
// types handled here exactly, so nothing is rounded.
std::vector<double> zvTestBufferBand(const ZVISceneBuffer& buffer, uint16_t band) {
    std::vector<double> values;
    const ZVIDataType type = buffer.getPixelProps().getSample(band).getDataType();
    for (uint32_t r = 0; r < buffer.getNumRows(); ++r) {
        for (uint32_t c = 0; c < buffer.getNumCols(); ++c) {
            const void* at = buffer.getSampleAddress(c, r, band);
            double value = 0.0;
            switch (type) {
            case ZVI_DATATYPE_UINT8:
                value = *static_cast<const uint8_t*>(at);
                break;
            case ZVI_DATATYPE_UINT16: {
                uint16_t v = 0;
                // Samples wider than a byte are copied out, because their address in the buffer
                // need not be aligned for the type.
                std::memcpy(&v, at, 2);
                value = v;
                break;
            }
            case ZVI_DATATYPE_SINT16: {
                int16_t v = 0;
                std::memcpy(&v, at, 2);
                value = v;
                break;
            }
            case ZVI_DATATYPE_FLOAT32: {
                float v = 0;
                std::memcpy(&v, at, 4);
                value = v;
                break;
            }
            case ZVI_DATATYPE_SINT8:
                value = *static_cast<const int8_t*>(at);
                break;
            case ZVI_DATATYPE_UINT32: {
                uint32_t v = 0;
                std::memcpy(&v, at, 4);
                value = v;
                break;
            }
            case ZVI_DATATYPE_SINT32: {
                int32_t v = 0;
                std::memcpy(&v, at, 4);
                value = v;
                break;
            }
            case ZVI_DATATYPE_FLOAT64:
                std::memcpy(&value, at, 8);
                break;
            default:
                // Marks a type without a case above, with a number that no integer or 32-bit float
                // sample can have.
                value = -1e300;
            }
            values.push_back(value);
        }
    }
    return values;
}

// Listens on the loopback address only. If any step fails, the descriptor ends as -1, which the
// other methods test.
ZVTestLocalListener::ZVTestLocalListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) {
        return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free one, so tests running side by side do not collide;
    // getsockname then tells which it was.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    port_ = ntohs(address.sin_port);
}

ZVTestLocalListener::~ZVTestLocalListener() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// Returns the total since construction, not the number of new connections, or -1 if there is no
// listener. With three clients queued it returns 3, and a later call without new ones gives 3
// again after its wait. A negative wait blocks until a client comes.
int ZVTestLocalListener::connections(int waitMilliseconds) {
    if (fd_ < 0) {
        return -1;
    }
    while (true) {
        pollfd waiting{fd_, POLLIN, 0};
        // A timeout and a poll error both end the count here.
        if (::poll(&waiting, 1, waitMilliseconds) <= 0) {
            return accepted_;
        }
        const int client = ::accept(fd_, nullptr, nullptr);
        if (client < 0) {
            return accepted_;
        }
        ::close(client);
        ++accepted_;
        // Only the first poll waits; the later ones just take what is already queued.
        waitMilliseconds = 0;
    }
}

} // namespace Zenvarlabs
