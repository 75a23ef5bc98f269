// The programs load GDAL and libgeotiff when a run first calls them: a JPEG
// 2000 or plain TIFF input decoded to TIFF, or reported, maps neither; a
// GMLJP2 input, whose georeferencing GDAL reads, loads GDAL, which takes the
// OpenJPEG the program already holds. Read from the loader's own account of
// the libraries it maps (LD_DEBUG=files). The programs linked with the two
// libraries directly (ZV_TEST_DIRECT_PROGRAMS) map them from the start, and
// hold the same one OpenJPEG.
#include "common/ZVTestGdalRaster.h"
#include "common/ZVTestProcess.h"
#include "common/ZVTestShell.h"
#include "common/ZVTestTempFolder.h"
#include "zv_app_tessara_sdkApps/TessaraPrograms.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#if defined(ZV_TESSARADECODE_PATH) && defined(ZV_TESSARAINFO_PATH) &&                              \
    defined(ZV_PROGRAMS_LOAD_GDAL_AT_FIRST_CALL) && defined(ZV_OPENJPEG_LIBRARY_DIR)

namespace Zenvarlabs {
namespace {

struct LibraryRun {
    ZVTestProcessResult result;
    std::set<std::string> loaded;                 // the sonames or paths the loader opened
    std::vector<std::string> openJpegInitialized; // the path of each OpenJPEG started
};

// Runs the program with the loader's account written into the folder, then
// reads the libraries it names.
LibraryRun runCounted(const ZVTestTempFolder& folder, std::vector<std::string> arguments) {
    const std::string account = folder.file("libraries");
    LibraryRun run;
    run.result =
        ZVTestProcess::run(std::move(arguments), {"ZV_NO_SETLOCALE", "ZV_RUN_IN_LOOP",
                                                  "LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + account});
    const std::regex opened(R"(file=(\S+) \[)");
    const std::regex initialized(R"(calling init: (\S*libopenjp2\.so\S*))");
    for (const std::string& name : folder.names()) {
        if (name.rfind("libraries.", 0) != 0) {
            continue;
        }
        const std::string text = ZVTestTempFolder::readFile(folder.file(name));
        for (std::sregex_iterator it(text.begin(), text.end(), opened), end; it != end; ++it) {
            run.loaded.insert((*it)[1]);
        }
        for (std::sregex_iterator it(text.begin(), text.end(), initialized), end; it != end; ++it) {
            run.openJpegInitialized.push_back((*it)[1]);
        }
        std::remove(folder.file(name).c_str());
    }
    return run;
}

bool loadedLibrary(const LibraryRun& run, const char* stem) {
    for (const std::string& name : run.loaded) {
        if (name.find(stem) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(TessaraProgramLibraries, RunsWithoutGeoreferencingMapGdalOnlyWhenLinkedToIt) {
    if (!zvTestHasProgram("opj_compress")) {
        GTEST_SKIP() << "opj_compress is not installed";
    }
    ZVTestTempFolder folder;
    const std::string source = folder.file("source.tif");
    ASSERT_TRUE(zvTestMakePatternGeoTiff(source, 96, 64, 3, "Byte"));
    const std::string codestream = folder.file("frame.j2k");
    const std::string plain = folder.file("plain.tif");
    std::string output;
    ASSERT_EQ(zvTestRun("opj_compress -i " + zvTestQuote(source) + " -o " +
                            zvTestQuote(codestream) + " -r 20",
                        &output),
              0)
        << output;
    // A TIFF without georeferencing, made by the program itself.
    ASSERT_EQ(ZVTestProcess::run({ZV_TESSARADECODE_PATH, "-i", codestream, "-o", plain, "-of",
                                  "tif", "-progress", "none", "-quiet"})
                  .exitCode,
              0);
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"JPEG 2000 to TIFF",
         {ZV_TESSARADECODE_PATH, "-i", codestream, "-o", folder.file("a.tif"), "-progress", "none",
          "-quiet"}},
        {"plain TIFF to TIFF",
         {ZV_TESSARADECODE_PATH, "-i", plain, "-o", folder.file("b.tif"), "-progress", "none",
          "-quiet"}},
        {"JPEG 2000 reported", {ZV_TESSARAINFO_PATH, "-i", codestream}},
        {"usage", {ZV_TESSARADECODE_PATH, "-h"}},
    };
    const bool linkedDirectly = zvTestDirectProgramsFolder() != nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LibraryRun run = runCounted(folder, c.arguments);
        EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
        ASSERT_TRUE(loadedLibrary(run, "libopenjp2")) << "no account of the libraries read";
        EXPECT_EQ(loadedLibrary(run, "libgdal"), linkedDirectly);
        EXPECT_EQ(loadedLibrary(run, "libgeotiff"), linkedDirectly);
    }
}

TEST(TessaraProgramLibraries, GdalLoadedLaterTakesTheProgramsOpenJpeg) {
    if (!zvTestHasProgram("gdal_translate")) {
        GTEST_SKIP() << "gdal_translate is not installed";
    }
    ZVTestTempFolder folder;
    const std::string source = folder.file("source.tif");
    ASSERT_TRUE(zvTestMakePatternGeoTiff(source, 96, 64, 3, "Byte"));
    const std::string gmljp2 = folder.file("geo.jp2");
    std::string output;
    ASSERT_EQ(zvTestRun("gdal_translate -q -of JP2OpenJPEG " + zvTestQuote(source) + " " +
                            zvTestQuote(gmljp2),
                        &output),
              0)
        << output;
    const LibraryRun run =
        runCounted(folder, {ZV_TESSARADECODE_PATH, "-i", gmljp2, "-o", folder.file("out.tif"),
                            "-progress", "none", "-quiet"});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    EXPECT_TRUE(loadedLibrary(run, "libgdal"));
    EXPECT_TRUE(loadedLibrary(run, "libgeotiff"));
    // Loaded once, the project's build, before GDAL: GDAL's need of it found
    // the program's copy (linked directly too: the program's run path leads
    // the loader to it first).
    ASSERT_EQ(run.openJpegInitialized.size(), 1u);
    EXPECT_EQ(
        std::filesystem::canonical(run.openJpegInitialized.front()),
        std::filesystem::canonical(std::string(ZV_OPENJPEG_LIBRARY_DIR) + "/libopenjp2.so.7"));
    EXPECT_EQ(zvTestGdalChecksums(folder.file("out.tif")), zvTestGdalChecksums(gmljp2));
}

} // namespace
} // namespace Zenvarlabs

#endif
