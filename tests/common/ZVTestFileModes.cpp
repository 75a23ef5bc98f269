#include "common/ZVTestFileModes.h"

#include <fstream>
#include <string>
#include <sys/stat.h>

namespace Zenvarlabs {

mode_t zvTestNewFileMode() {
    // /proc tells the umask without changing it, which other threads may
    // be using.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            return 0666 & ~static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
        }
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

mode_t zvTestOtherFileMode() {
    return zvTestNewFileMode() == 0600 ? 0640 : 0600;
}

} // namespace Zenvarlabs
