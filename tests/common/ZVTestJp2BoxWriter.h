// Builds JP2-family files for tests from codestreams made by outside tools:
// boxes with their own big-endian emitters (not the library's parser), UUID
// boxes with a payload, and a file of signature, file type, header and any
// number of contiguous-codestream boxes, so that a JPX file with several
// codestreams or the program's UUID boxes can be made at test time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Zenvarlabs {

// One box: 32-bit length, four-character type, payload.
std::string zvTestJp2Box(std::string_view type, std::string_view payload);
// A "uuid" box: the 16-byte identifier, then the payload.
std::string zvTestJp2UuidBox(const uint8_t id[16], std::string_view payload);

struct ZVTestJp2FileLayout {
    // The brand and the compatibility list of the file-type box.
    std::string brand = "jpx ";
    std::vector<std::string> compatibility = {"jp2 ", "jpx "};
    // Header values of the first codestream (ihdr) and its colour (colr
    // enumerated: 16 sRGB, 17 greyscale).
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t components = 1;
    uint8_t bitsPerComponent = 8;
    uint32_t colourSpace = 17;
    // Boxes placed between the header and the codestreams, as built.
    std::vector<std::string> extraBoxes;
};

// The whole file with one "jp2c" box per codestream, in order.
std::string zvTestJp2File(const ZVTestJp2FileLayout& layout,
                          const std::vector<std::string>& codestreams);

} // namespace Zenvarlabs
