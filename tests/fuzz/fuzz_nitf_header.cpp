// Opens the input as a NITF file held in memory: file header, segment walk,
// every subheader, mask tables; then, for every image segment, the block
// table (the JPEG marker scan) and the reader set-up, which writes the
// metadata of the file header and the segment (security fields, TREs of
// every area and overflow segment, BLOCKA corners, georeferencing).
#include "core/ZVIRef.h"
#include "metadata/ZVIMetadataDatabase.h"
#include "nitf/NITFReaderManager.h"
#include "nitf/NitfImageReader.h"
#include "support/ZVIOMemStream.h"

#include <cstddef>
#include <cstdint>

using namespace Zenvarlabs;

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
            reader->release();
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
