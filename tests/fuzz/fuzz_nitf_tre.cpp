// Walks the input as a TRE area of an image subheader, then runs every TRE
// decoder over the raw records it left, and the BLOCKA corner parser over
// the input's first 21 bytes.
#include "metadata/ZVIMetadataDatabase.h"
#include "nitf/NitfSegment.h"
#include "nitf/NitfTagWriter.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

using namespace Zenvarlabs;
using namespace Zenvarlabs::Nitf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string prefix = "NITF::IM001::";
    ZVIMetadataDatabase database;
    if (TreArea::writeBytesMetadata(database, prefix, data, size) != 0) {
        return 0;
    }
    const TagWriter writer(prefix, false);
    std::array<std::string, 4> corners;
    bool haveCorners = false;
    (void)writer.decodeJ2klra(database);
    (void)writer.decodeUse00a(database);
    (void)writer.decodeStdidc(database);
    (void)writer.decodePiaimc(database);
    (void)writer.decodeRpc(database);
    (void)writer.decodeBlocka(database, &corners, &haveCorners);
    if (size >= 21) {
        const std::string corner(reinterpret_cast<const char*>(data), 21);
        double latitude = 0;
        double longitude = 0;
        (void)parseBlockaCorner(corner.c_str(), &latitude, &longitude);
    }
    return 0;
}
