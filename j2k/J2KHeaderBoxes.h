// The image header and colour boxes of a JP2 file's header box ("jp2h"):
// the image header ("ihdr", the image's size and component count), the colour
// specification ("colr", an enumerated space or an ICC profile), the palette
// ("pclr"), the component mapping ("cmap") and the channel definitions
// ("cdef"). Every length is checked before a byte is read or allocated.
//
//     J2KHeaderBoxes header;
//     if (zvReadJ2KHeaderBoxes(stream, structure, &header) == ZVI_STS_Success) ...
#pragma once

#include "j2k/J2KBoxParser.h"
#include "support/ZVIOStream.h"
#include "support/ZVStatus.h"

#include <cstdint>
#include <vector>

namespace Zenvarlabs {

// Colour specification methods.
enum J2KColourMethod : uint8_t {
    ZV_J2K_COLOUR_NONE = 0,
    ZV_J2K_COLOUR_ENUMERATED = 1,
    ZV_J2K_COLOUR_RESTRICTED_ICC = 2,
    ZV_J2K_COLOUR_ANY_ICC = 3,
};

// Enumerated colour spaces that the reader tells apart.
enum J2KEnumeratedSpace : uint32_t {
    ZV_J2K_CS_CMY = 11,
    ZV_J2K_CS_CMYK = 12,
    ZV_J2K_CS_SRGB = 16,
    ZV_J2K_CS_GREYSCALE = 17,
    ZV_J2K_CS_SYCC = 18,
    ZV_J2K_CS_E_SRGB = 20,
    ZV_J2K_CS_ROMM_RGB = 21,
};

// Channel types of a channel definition.
enum J2KChannelType : uint16_t {
    ZV_J2K_CHANNEL_COLOUR = 0,
    ZV_J2K_CHANNEL_OPACITY = 1,
    ZV_J2K_CHANNEL_PREMULTIPLIED_OPACITY = 2,
    ZV_J2K_CHANNEL_UNSPECIFIED = 0xFFFF,
};

struct J2KPaletteColumn {
    uint32_t bits = 0;
    bool isSigned = false;
    std::vector<int32_t> values; // one per entry
};

struct J2KChannelMapping {
    uint16_t component = 0;
    bool usesPalette = false;
    uint8_t column = 0;
};

struct J2KChannelDefinition {
    uint16_t channel = 0;
    uint16_t type = ZV_J2K_CHANNEL_COLOUR;
    uint16_t association = 0; // 0 = the whole image, 1.. = colour, 0xFFFF = none
};

struct J2KHeaderBoxes {
    // The image header box: what the codestream's size marker must say.
    bool hasImageHeader = false;
    uint32_t imageWidth = 0;
    uint32_t imageHeight = 0;
    uint16_t imageComponents = 0;
    uint8_t colourMethod = ZV_J2K_COLOUR_NONE; // of the first colour box
    uint32_t enumeratedSpace = 0;
    std::vector<uint8_t> iccProfile;
    uint32_t paletteEntries = 0;
    std::vector<J2KPaletteColumn> palette;  // empty: no palette
    std::vector<J2KChannelMapping> mapping; // empty: no component mapping
    std::vector<J2KChannelDefinition> definitions;
};

// Largest ICC profile read from a colour box.
constexpr uint64_t kJ2KMaxIccProfile = 16u << 20;

// Reads the image header and colour boxes of the first top-level header box.
// 50910 for an image header or colour box that is shorter than its fields
// say, a colour box that holds too large a profile (its source naming the
// box, its offset and what is wrong), or a palette or mapping that does not
// fit its box; 50951 on a failed read.
[[nodiscard]] ZVStatus zvReadJ2KHeaderBoxes(ZVIOStreamInf* stream,
                                            const J2KFileStructure& structure,
                                            J2KHeaderBoxes* header);

} // namespace Zenvarlabs
