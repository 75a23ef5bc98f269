// Runs the built tessaradecode as a child process for the program tests,
// untouched by the caller's environment variables that change what it
// prints or how often it runs.
#pragma once

#include "common/ZVTestProcess.h"
#include "zv_app_tessara_sdkApps/TessaraPrograms.h"

#include <string>
#include <utility>
#include <vector>

#ifdef ZV_TESSARADECODE_PATH

namespace Zenvarlabs {

// arguments follow the program's path; environment entries are added after
// the two removals (see ZVTestProcess).
inline ZVTestProcessResult runTessaraDecode(std::vector<std::string> arguments,
                                            std::vector<std::string> environment = {}) {
    arguments.insert(arguments.begin(), ZV_TESSARADECODE_PATH);
    environment.insert(environment.begin(), {"ZV_NO_SETLOCALE", "ZV_RUN_IN_LOOP"});
    return ZVTestProcess::run(std::move(arguments), std::move(environment));
}

// runTessaraDecode without the progress meter and the report ("-progress
// none -quiet" after the arguments).
inline ZVTestProcessResult runTessaraDecodeQuietly(std::vector<std::string> arguments) {
    arguments.insert(arguments.end(), {"-progress", "none", "-quiet"});
    return runTessaraDecode(std::move(arguments));
}

// What the program prints on stderr for a usage error with the message.
inline std::string tessaraDecodeUsageError(const std::string& message) {
    return "tessaradecode usage error: " + message + "\nUse -h or -help for list of options.\n\n";
}

} // namespace Zenvarlabs

#endif
