// Test-only composition of TG3/TG4 files from images coded by the test image
// encoder: the packets of an encoded single-image file are taken apart and
// added to another writer under a new image id, so that tiled files, files
// with metadata and files of several images can be built from real images.
#pragma once

#include "common/tessara/ZVTestTG3Writer.h"

#include <cstdint>
#include <vector>

namespace Zenvarlabs {

// The two packets of a file from zvTestEncodeTG3Image (image 1): the header
// packet's and the planeset packet's data and their minor version bytes.
struct ZVTestTG3ImagePackets {
    std::vector<uint8_t> header;
    std::vector<uint8_t> planeset;
    uint8_t headerMinor = 1;
    uint8_t planesetMinor = 1;
};

// False when the file is not laid out as the encoder writes it.
bool zvTestSplitEncodedImage(const std::vector<uint8_t>& file, ZVTestTG3ImagePackets* packets);

// Adds the header and the planeset packet under the image id.
ZVTestTG3Writer& zvTestAddImagePackets(ZVTestTG3Writer& writer, uint32_t imageId,
                                       const ZVTestTG3ImagePackets& packets);

} // namespace Zenvarlabs
