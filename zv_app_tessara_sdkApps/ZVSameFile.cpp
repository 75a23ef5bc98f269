#include "zv_app_tessara_sdkApps/ZVSameFile.h"

#include <filesystem>
#include <system_error>

namespace Zenvarlabs {

bool zvSameFile(const ZVFileSpec& a, const ZVFileSpec& b) {
    if (a.isEmpty() || b.isEmpty()) {
        return false;
    }
    if (a == b) {
        return true;
    }
    std::error_code error;
    const std::filesystem::path pathA(a.getPath());
    const std::filesystem::path pathB(b.getPath());
    if (std::filesystem::exists(pathA, error) && std::filesystem::exists(pathB, error)) {
        return std::filesystem::equivalent(pathA, pathB, error);
    }
    const std::filesystem::path canonicalA = std::filesystem::weakly_canonical(pathA, error);
    if (error) {
        return false;
    }
    const std::filesystem::path canonicalB = std::filesystem::weakly_canonical(pathB, error);
    return !error && canonicalA == canonicalB;
}

} // namespace Zenvarlabs
