// Feeds arbitrary bytes to the LANImage header parser as a file, then reads the
// image's regions. Any fault must come back as a status.
#include "formats/legacy/LANImage.h"
#include "fuzz_legacy_common.h"

using namespace Zenvarlabs;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LANImage image;
    std::unique_ptr<ZVIOStreamInf> stream = fuzzInputStream(data, size);
    if (stream && image.open(std::move(stream)) == 0) {
        fuzzReadRegions(image);
    }
    return 0;
}
