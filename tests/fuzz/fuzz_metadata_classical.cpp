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

void readProperties(const ZVIMetadataDatabase& db) {
    const ZVIMetadataAccessor md(&db);
    uint32_t width = 0;
    uint32_t height = 0;
    md.getDimensions(&width, &height);
    for (ZVIDataType type : {ZVI_DATATYPE_UINT8, ZVI_DATATYPE_UINT16, ZVI_DATATYPE_FLOAT64}) {
        ZVIPixel pixel(ZVI_COLORSPACE_RGB, 3, type);
        md.getPixelProps(pixel);
        ZVIPixel minimum(pixel);
        ZVIPixel maximum(pixel);
        md.getDynamicRange(minimum, maximum);
        md.getBackgroundPixel(pixel);
        md.getNoDataPixel(pixel);
        std::unique_ptr<ZVIPixelLookupTable> table;
        md.getPixelLookupTable(pixel, &table);
    }
    ZVIGeoCoord geo;
    md.getGeoCoord(geo);
    ZVIModificationFlags mask = 0;
    md.getModifications(&mask);
    std::vector<uint16_t> numbers;
    md.getAOIIndices(&numbers);
    for (uint16_t n : numbers) {
        ZVIScene scene;
        ZVIAOIMethod method = ZVI_AOI_METHOD_UNKNOWN;
        double weight = 0;
        const char* overlay = nullptr;
        int32_t layer = 0;
        const char* name = nullptr;
        md.getAOIScene(n, &scene, &method, &weight, &overlay, &layer, &name, nullptr, nullptr);
    }
    const int32_t* version = nullptr;
    md.getCompressionVersion(&version);
    float x = 0;
    float y = 0;
    int32_t unit = 0;
    md.getPrintDensity(&x, &y, &unit);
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
    reader.read();
    readProperties(db);
    ZVIMetadataWriteAccessor(&db).cropAOIs(ZVIScene(5, 5, 50, 50, 1.0));
    return 0;
}
