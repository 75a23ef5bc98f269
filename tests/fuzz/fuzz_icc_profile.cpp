// Feeds arbitrary bytes to the tag listing of the information report: open
// the bytes as a colour profile, and list and describe every tag of one that
// opens.
#include "metadata/ZVIIccProfile.h"
#include "support/ZVIOMemStream.h"
#include "zv_app_tessara_sdkApps/tessarainfo/InfoIcc.h"

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace Zenvarlabs;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZVIOMemStream input;
    if (input.initialize(const_cast<uint8_t*>(data), size) != 0 || input.open() != 0) {
        return 0;
    }
    if (std::unique_ptr<ZVIIccProfile> profile = zvIccProfileFromStream(&input)) {
        (void)zvDescribeIccTags(*profile); // only the reading is under test
    }
    return 0;
}
