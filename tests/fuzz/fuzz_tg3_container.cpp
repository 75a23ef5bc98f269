// Feeds arbitrary bytes to the TG3/TG4 container: open it, describe every
// image, write the database back and parse every packet.
#include "support/ZVIOMemStream.h"
#include "support/ZVIOStreamUtils.h"
#include "tessara/container/TG3FileSimpleContainer.h"
#include "tessara/container/TG3ImageSource.h"
#include "tessara/container/TessaraFileHeader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

using namespace Zenvarlabs;

namespace {

void describeImages(TG3FileSimpleContainer& container) {
    for (const TG3ImageDesc& image : container.getImageList()) {
        TG3FileSimpleImageSource source(container, image.imageId);
        if (source.open() != 0) {
            continue;
        }
        for (int32_t level = -1; level <= 3; ++level) {
            int32_t width = 0;
            int32_t height = 0;
            // Only crashes matter here; levels out of range fail by design.
            (void)source.getDimensionsAtLevel(level, &width, &height);
            ZVIPixelRect mapped;
            (void)source.mapRectToImageLevel(ZVIPixelRect{0, 0, 15, 15}, level, &mapped);
        }
        ZVIGeoCoord geo;
        (void)source.getGeoCoord(&geo);
        if (image.kind == kTG3ImageKindEmbeddedTG2) {
            ZVIOStreamInf* embedded = nullptr;
            if (container.openEmbeddedTG2Stream(image.imageId, &embedded) == 0) {
                delete embedded;
            }
        }
    }
    double bounds[6] = {};
    // Only crashes matter here.
    (void)container.getMetadataDirectory()->getGeoBounds(&bounds[0], &bounds[1], &bounds[2],
                                                         &bounds[3], &bounds[4], &bounds[5]);
}

void writeBackAndParseEveryPacket(TG3FileSimpleContainer& container) {
    std::unique_ptr<TG3PacketDB> copy;
    if (container.copyDatabase(&copy) == 0) {
        std::unique_ptr<ZVIODynamicMemStream> out(zvCreateDynamicMemStream());
        if (out) {
            // Only crashes matter here.
            (void)copy->write(*out);
        }
    }
    TG3List<DBObjectProxy*> proxies;
    if (container.findObjects(TG3PacketType(-1, kTG3KeyAny, kTG3KeyAny, kTG3KeyAny, 0, 0),
                              &proxies) != 0) {
        return;
    }
    for (DBObjectProxy* proxy : proxies) {
        DBObject* object = nullptr;
        // Only crashes matter here: a packet that does not parse fails.
        (void)proxy->getObject(&object);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    ZVIOMemStream stream;
    if (stream.initialize(bytes.data(), bytes.size()) != 0 || stream.open() != 0) {
        return 0;
    }
    uint8_t generation = 0;
    bool isRaster = false;
    // Only crashes matter here; the container reads the header again itself.
    (void)TessaraFileHeader::getGenerationFromStream(stream, &generation, &isRaster);

    TG3FileSimpleContainer container(stream, true);
    if (container.open() == 0) {
        describeImages(container);
        writeBackAndParseEveryPacket(container);
    }
    return 0;
}
