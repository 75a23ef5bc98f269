// Opens the input as a NITF file held in memory: file header, segment walk,
// every subheader, mask tables; then, for every image segment, the block
// table (the JPEG marker scan) and the reader set-up, which writes the
// metadata of the file header and the segment (security fields, TREs of
// every area and overflow segment, BLOCKA corners, georeferencing), and the
// pixels of small images.
#include "core/ZVIRef.h"
#include "core/ZVIScene.h"
#include "core/ZVISceneBuffer.h"
#include "metadata/ZVIMetadataDatabase.h"
#include "nitf/NITFReaderManager.h"
#include "nitf/NitfImageReader.h"
#include "support/ZVIOMemStream.h"

#include <cstddef>
#include <cstdint>

using namespace Zenvarlabs;
using Zenvarlabs::Nitf::ImageSegment;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZVIOMemStream stream;
    if (stream.initialize(const_cast<uint8_t*>(data), size) != 0) {
        return 0;
    }
    ZVIRef<NITFReaderManager> manager(NITFReaderManager::create());
    if (!manager || manager->initializeFromStream(&stream) != 0) {
        return 0;
    }
    for (int32_t i = 1; i <= manager->getNumImageSegments(); ++i) {
        Nitf::ImageReader* reader = nullptr;
        if (manager->createImageReader(&reader, i) == 0) {
            ZVIRef<Nitf::ImageReader> held(reader);
            // Small images are decoded too (block cache, raw and JPEG
            // blocks, masks); the bounds keep each run cheap.
            const ImageSegment* segment = reader->getSegment();
            const uint64_t pixels = uint64_t{reader->getWidth()} * reader->getHeight();
            const uint64_t block = uint64_t{segment->getBlockWidth()} * segment->getBlockHeight() *
                                   static_cast<uint64_t>(segment->getNumBands());
            if (pixels <= 65536 && block <= 262144 && segment->getNumBands() <= 16) {
                ZVISceneBuffer buffer;
                if (buffer.init(reader->getPixelProps(), reader->getWidth(), reader->getHeight(),
                                nullptr) == 0) {
                    (void)reader->read(ZVIScene(0, 0, reader->getWidth(), reader->getHeight(), 1.0),
                                       buffer);
                }
            }
        }
    }
    for (int32_t i = 1; i <= manager->getNumDataSegments(); ++i) {
        ZVIMetadataDatabase database;
        (void)manager->getDataSegment(i)->writeMetadata(database);
    }
    for (int32_t i = 1; i <= manager->getNumTextSegments(); ++i) {
        ZVIMetadataDatabase database;
        (void)manager->getTextSegment(i)->writeMetadata(database);
    }
    return 0;
}
