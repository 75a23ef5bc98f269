// The built programs the program tests run. The build names its own
// (ZV_TESSARADECODE_BUILT_PATH, ZV_TESSARAINFO_BUILT_PATH); the environment
// variable ZV_TEST_DIRECT_PROGRAMS names instead a folder holding both
// programs linked with GDAL and libgeotiff directly, so that the same tests
// run over that form of them (tests/CMakeLists.txt adds those runs). Every
// test file that runs a program includes this header: the direct runs take
// the test suites of those files.
#pragma once

#include <cstdlib>
#include <string>

namespace Zenvarlabs {

// The folder of the directly linked programs the tests run over, or null
// when they run the build's own programs.
inline const char* zvTestDirectProgramsFolder() {
    const char* folder = std::getenv("ZV_TEST_DIRECT_PROGRAMS");
    return folder != nullptr && *folder != '\0' ? folder : nullptr;
}

// The path of the program named `name` that the tests run: builtPath, or the
// program of that name in the direct programs' folder. The text lives as
// long as the process.
inline const char* zvTestProgramPath(const char* name, const char* builtPath) {
    const char* folder = zvTestDirectProgramsFolder();
    if (folder == nullptr) {
        return builtPath;
    }
    // One text per program: the two programs have their own.
    static const std::string decode = std::string(folder) + "/tessaradecode";
    static const std::string info = std::string(folder) + "/tessarainfo";
    return std::string(name) == "tessarainfo" ? info.c_str() : decode.c_str();
}

} // namespace Zenvarlabs

#ifdef ZV_TESSARADECODE_BUILT_PATH
#define ZV_TESSARADECODE_PATH                                                                      \
    ::Zenvarlabs::zvTestProgramPath("tessaradecode", ZV_TESSARADECODE_BUILT_PATH)
#endif
#ifdef ZV_TESSARAINFO_BUILT_PATH
#define ZV_TESSARAINFO_PATH                                                                        \
    ::Zenvarlabs::zvTestProgramPath("tessarainfo", ZV_TESSARAINFO_BUILT_PATH)
#endif
