// Feeds arbitrary bytes to the JPEG reader as a stream: header and marker
// handling (APP1 Exif/XMP, APP2 ICC chunks), the metadata streams it offers,
// the Exif orientation, and a decode of the first rows when the header opens.
#include "core/ZVIImageStage.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "core/ZVISceneBuffer.h"
#include "filters/orientation/ZVIApplyOrientationFilter.h"
#include "formats/jpeg/JpegImageReader.h"
#include "support/ZVIOStreamUtils.h"

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace Zenvarlabs;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZVIOStreamInf* stream = nullptr;
    if (zvCreateMemStreamFromBytes(&stream, data, size) != 0) {
        return 0;
    }
    JpegImageReader* reader = JpegImageReader::create();
    if (reader == nullptr) {
        delete stream;
        return 0;
    }
    ZVIImageStage* stage = reader;
    if (reader->initializeFromStream(stream, true) == 0) {
        for (const char* name : {"exif", "xmp", "iccprofile"}) {
            ZVIOStreamInf* blob = nullptr;
            if (reader->getMetadataStream(name, &blob) == 0 && blob != nullptr) {
                uint8_t buffer[256];
                while (blob->read(buffer, sizeof buffer) == sizeof buffer) {
                }
                // Only crashes matter here; the stream is deleted next.
                (void)blob->close();
                delete blob;
            }
        }
        (void)zvApplyExifOrientation(&stage);
        // Small images only: the fuzzer looks for faults, not big decodes.
        const uint32_t width = stage->getWidth();
        const uint32_t height = stage->getHeight();
        if (width > 0 && height > 0 && uint64_t{width} * height <= 1 << 20) {
            const uint32_t rows = height < 16 ? height : 16;
            ZVISceneBuffer buffer(stage->getPixelProps(), width, rows, nullptr);
            (void)stage->read(ZVIScene(0, 0, width, rows, 1.0), buffer);
        }
    }
    stage->release();
    return 0;
}
