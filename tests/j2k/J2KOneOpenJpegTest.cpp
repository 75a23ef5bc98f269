// One OpenJPEG in the process, the project's build of it
// (scripts/build-openjpeg.sh): GDAL's JPEG 2000 driver, which needs the
// same library (libopenjp2.so.7), runs on the copy the program loaded, so
// that its decodes too report damaged data as an error where the library as
// Debian builds it ends the process.
#include <gtest/gtest.h>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <gdal_frmts.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace Zenvarlabs {
namespace {

// The files of the OpenJPEG libraries mapped into this process.
std::set<std::string> mappedOpenJpeg() {
    std::set<std::string> files;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const std::size_t path = line.find('/');
        if (path != std::string::npos && line.find("libopenjp2", path) != std::string::npos) {
            files.insert(line.substr(path));
        }
    }
    return files;
}

std::string realPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// Decodes every sample of the file through GDAL's JPEG 2000 driver.
CPLErr decodeThroughGdal(const std::string& file) {
    const char* const drivers[] = {"JP2OpenJPEG", nullptr};
    GDALDatasetH dataset =
        GDALOpenEx(file.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, drivers, nullptr, nullptr);
    if (dataset == nullptr) {
        return CE_Fatal;
    }
    const int width = GDALGetRasterXSize(dataset), height = GDALGetRasterYSize(dataset);
    const int bands = GDALGetRasterCount(dataset);
    std::vector<uint8_t> samples(std::size_t(width) * height * bands);
    const CPLErr error = GDALDatasetRasterIO(dataset, GF_Read, 0, 0, width, height, samples.data(),
                                             width, height, GDT_Byte, bands, nullptr, 0, 0, 0);
    GDALClose(dataset);
    return error;
}

// GDAL decodes a valid high-throughput codestream, and refuses damaged ones
// (their MEL segments, and a tile-part after the ones its tile announces)
// with an error on one thread and on four: on the library as Debian builds
// it, its decoder ended the process there. Afterwards the process maps one
// OpenJPEG, the project's build.
TEST(J2KOneOpenJpegTest, GdalDecodesOnTheProjectsBuild) {
    if (GDALGetDriverByName("JP2OpenJPEG") == nullptr) {
        GDALRegister_JP2OpenJPEG();
    }
    ASSERT_NE(GDALGetDriverByName("JP2OpenJPEG"), nullptr);
    const std::string data = std::string(ZV_TEST_DATA_DIR) + "/j2k/";
    CPLPushErrorHandler(CPLQuietErrorHandler);
    for (const char* threads : {"1", "4"}) {
        CPLSetThreadLocalConfigOption("GDAL_NUM_THREADS", threads);
        EXPECT_EQ(decodeThroughGdal(data + "ht-lossless.j2k"), CE_None) << threads << " threads";
        for (const char* file : {"ht-damaged-mel-start.j2k", "ht-damaged-mel-segment.j2k",
                                 "ht-late-tile-part-cod.j2k", "ht-late-tile-part-coc.j2k"}) {
            EXPECT_EQ(decodeThroughGdal(data + file), CE_Failure)
                << file << ", " << threads << " threads";
        }
    }
    CPLSetThreadLocalConfigOption("GDAL_NUM_THREADS", nullptr);
    CPLPopErrorHandler();

    const std::set<std::string> mapped = mappedOpenJpeg();
    ASSERT_EQ(mapped.size(), 1u);
    EXPECT_EQ(realPath(*mapped.begin()),
              realPath(std::string(ZV_OPENJPEG_LIBRARY_DIR) + "/libopenjp2.so.7"));
}

} // namespace
} // namespace Zenvarlabs
