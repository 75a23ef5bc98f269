// Feeds arbitrary bytes to the USGS DOQ header parsers (keyword and
// fixed-record) as a file, cropped and whole, then reads the image's regions
// and its data-area mask. Any fault must come back as a status.
#include "core/ZVIMask.h"
#include "formats/legacy/DOQImage.h"
#include "fuzz_legacy_common.h"

using namespace Zenvarlabs;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (bool crop : {true, false}) {
        DOQImage* image = new DOQImage();
        std::unique_ptr<ZVIOStreamInf> stream = fuzzInputStream(data, size);
        if (stream && image->open(std::move(stream), crop) == 0) {
            fuzzReadRegions(*image);
            ZVIMask mask;
            (void)image->getMask(ZVIScene(0, 0, image->getWidth(), image->getHeight(), 0.5), &mask);
        }
        image->destroy();
    }
    return 0;
}
