// Default GDAL_DATA and PROJ_LIB beside the program: set only when unset and
// only to folders that hold the libraries' data.
#include "zv_app_tessara_sdkApps/TessaraAppHelper.h"

#include "common/ZVTestEnvironmentScope.h"
#include "common/ZVTestTempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

using namespace Zenvarlabs;

namespace {

// Keeps an unset variable (nullopt) apart from an empty one, and copies the text so that later
// changes to the environment cannot affect it.
std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

TEST(GdalEnvironment, SetOnlyWhenUnsetAndTheDataIsThere) {
    struct Case {
        const char* name;
        const char* gdalData; // the variables before the call (null: unset)
        const char* projLib;
        const char* gdalMarker; // the file put into etc/gdal (null: no folder)
        const char* projMarker; // the file put into etc/proj4
        bool gdalSet;           // set to the folder beside the program
        bool projSet;
    };
    // A folder counts only by its marker file, gdalvrt.xsd or proj.db; header.dxf and proj.ini
    // stand for folders that exist without it. The two variables are decided separately, so one
    // may be set while the other is left.
    const Case cases[] = {
        {"both unset, both folders complete", nullptr, nullptr, "gdalvrt.xsd", "proj.db", true,
         true},
        {"folders without their data", nullptr, nullptr, "header.dxf", "proj.ini", false, false},
        {"no folders", nullptr, nullptr, nullptr, nullptr, false, false},
        {"only GDAL's data", nullptr, nullptr, "gdalvrt.xsd", "proj.ini", true, false},
        {"only PROJ's data", nullptr, nullptr, nullptr, "proj.db", false, true},
        {"both set already", "/user/gdal", "/user/proj", "gdalvrt.xsd", "proj.db", false, false},
        {"PROJ_LIB set already", nullptr, "/user/proj", "gdalvrt.xsd", "proj.db", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZVTestTempFolder folder;
        // The program goes into bin and the data into etc next to it, the layout from which the
        // defaults are found.
        std::filesystem::create_directories(folder.file("bin"));
        const std::string program = folder.file("bin/tessaradecode");
        ZVTestTempFolder::writeFile(program, "program");
        if (c.gdalMarker != nullptr) {
            std::filesystem::create_directories(folder.file("etc/gdal"));
            ZVTestTempFolder::writeFile(folder.file("etc/gdal/") + c.gdalMarker, "data");
        }
        if (c.projMarker != nullptr) {
            std::filesystem::create_directories(folder.file("etc/proj4"));
            ZVTestTempFolder::writeFile(folder.file("etc/proj4/") + c.projMarker, "data");
        }
        // Both variables are put into the case's state before the call. Stating them anew for each
        // case also keeps a default set in the previous one from passing for the user's own
        // setting.
        const ZVTestEnvironmentScope gdalData("GDAL_DATA", c.gdalData);
        const ZVTestEnvironmentScope projLib("PROJ_LIB", c.projLib);

        zvSetDefaultGdalEnvironment(program.c_str());

        // A null pointer becomes nullopt, so a variable that was unset is expected to be still
        // unset.
        const auto before = [](const char* value) {
            return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
        };
        // The comparison is by text, so the expected path keeps the "bin/.." step: the default is
        // built from the program's folder and not normalised.
        EXPECT_EQ(environment("GDAL_DATA"),
                  c.gdalSet ? folder.file("bin/../etc/gdal") : before(c.gdalData));
        EXPECT_EQ(environment("PROJ_LIB"),
                  c.projSet ? folder.file("bin/../etc/proj4") : before(c.projLib));
    }
}

// Without a program path there is no folder to start from. Both variables begin unset, so a
// default set by either call, for the null or the empty path, would still show in the checks after
// them.
TEST(GdalEnvironment, NoPathChangesNothing) {
    const ZVTestEnvironmentScope gdalData("GDAL_DATA", nullptr);
    const ZVTestEnvironmentScope projLib("PROJ_LIB", nullptr);
    zvSetDefaultGdalEnvironment(nullptr);
    zvSetDefaultGdalEnvironment("");
    EXPECT_EQ(environment("GDAL_DATA"), std::nullopt);
    EXPECT_EQ(environment("PROJ_LIB"), std::nullopt);
}

} // namespace
