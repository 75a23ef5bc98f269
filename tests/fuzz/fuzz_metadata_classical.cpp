// Feeds arbitrary bytes to the classical metadata block reader, then reads
// every image property, the history and the areas of interest back from
// whatever records it stored.
#include "core/ZVIGeoCoord.h"
#include "core/ZVIMetadataAccessor.h"
#include "core/ZVIPixel.h"
#include "core/ZVIPixelLookupTable.h"
#include "core/ZVIScene.h"
#include "metadata/ZVIMetadataClassicalReader.h"
#include "metadata/ZVIMetadataDatabase.h"
#include "support/ZVIOMemStream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

using namespace Zenvarlabs;

namespace {

// Each getter is tried on its own: a record that is missing or malformed
// makes it fail, and only crashes matter here.
void readProperties(const ZVIMetadataDatabase& db) {
    const ZVIMetadataAccessor md(&db);
    uint32_t width = 0;
    uint32_t height = 0;
    (void)md.getDimensions(&width, &height);
    for (ZVIDataType type : {ZVI_DATATYPE_UINT8, ZVI_DATATYPE_UINT16, ZVI_DATATYPE_FLOAT64}) {
        ZVIPixel pixel(ZVI_COLORSPACE_RGB, 3, type);
        (void)md.getPixelProps(pixel);
        ZVIPixel minimum(pixel);
        ZVIPixel maximum(pixel);
        (void)md.getDynamicRange(minimum, maximum);
        (void)md.getBackgroundPixel(pixel);
        (void)md.getNoDataPixel(pixel);
        std::unique_ptr<ZVIPixelLookupTable> table;
        (void)md.getPixelLookupTable(pixel, &table);
    }
    ZVIGeoCoord geo;
    (void)md.getGeoCoord(geo);
    ZVIModificationFlags mask = 0;
    (void)md.getModifications(&mask);
    std::vector<uint16_t> numbers;
    if (md.getAOIIndices(&numbers) != 0) {
        numbers.clear();
    }
    for (uint16_t n : numbers) {
        ZVIScene scene;
        ZVIAOIMethod method = ZVI_AOI_METHOD_UNKNOWN;
        double weight = 0;
        const char* overlay = nullptr;
        int32_t layer = 0;
        const char* name = nullptr;
        (void)md.getAOIScene(n, &scene, &method, &weight, &overlay, &layer, &name, nullptr,
                             nullptr);
    }
    const int32_t* version = nullptr;
    (void)md.getCompressionVersion(&version);
    float x = 0;
    float y = 0;
    int32_t unit = 0;
    (void)md.getPrintDensity(&x, &y, &unit);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    ZVIOMemStream stream;
    if (stream.initialize(bytes.data(), bytes.size()) != 0 || stream.open() != 0) {
        return 0;
    }
    ZVIMetadataDatabase db;
    ZVIMetadataClassicalReader reader(&db, &stream);
    // A block that fails part way still leaves the records read before the
    // fault, and those are read back as well.
    (void)reader.read();
    readProperties(db);
    // Only crashes matter here.
    (void)ZVIMetadataWriteAccessor(&db).cropAOIs(ZVIScene(5, 5, 50, 50, 1.0));
    return 0;
}
