// The JP2 profile: a small XML text recording a codestream's coding
// parameters (layers, levels, tile, precinct and code-block sizes,
// progression order, marker options, wavelet and colour transform, extras).
// Numbers are written in the C locale whatever the process locale is, and the
// name and description texts are XML-escaped.
//
//     J2KProfileValues values = Jp2ProfileWriter::fromCodestream(info, layers);
//     ZVStatus status = Jp2ProfileWriter::write(spec, values);
#pragma once

#include "j2k/J2KCodec.h"
#include "support/ZVFileSpec.h"
#include "support/ZVIOStream.h"
#include "support/ZVStatus.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Zenvarlabs {

// Progression orders as a profile numbers them.
enum J2KProfileOrder : int32_t {
    ZV_PROFILE_LRCP = 1,
    ZV_PROFILE_RLCP = 2,
    ZV_PROFILE_RPCL = 3,
    ZV_PROFILE_PCRL = 4,
    ZV_PROFILE_CPRL = 5,
};

// Tile-part division flags.
constexpr uint32_t kProfileTilePartR = 0x1;
constexpr uint32_t kProfileTilePartL = 0x2;
constexpr uint32_t kProfileTilePartC = 0x4;

struct J2KProfileValues {
    std::optional<std::string> name;
    std::optional<std::string> description;
    int32_t levels = 0;
    int32_t layers = 0;
    // Written only when both are above 0.
    int32_t tileWidth = 0;
    int32_t tileHeight = 0;
    // One entry per resolution, highest resolution first (the order an
    // encoder's precinct option takes); none for maximal precincts.
    std::vector<int32_t> precinctWidths;
    std::vector<int32_t> precinctHeights;
    int32_t progressionOrder = ZV_PROFILE_LRCP;
    int32_t codeblockWidth = 0;
    int32_t codeblockHeight = 0;
    std::optional<bool> pltMarkers;
    std::optional<int32_t> tlmMarkers;
    bool wavelet97 = false;
    bool ycc = false;
    uint32_t tilePartFlags = 0;
    float compressionRatio = 0.0f;
    uint32_t flushPeriod = 0;
};

class Jp2ProfileWriter {
public:
    // The values a codestream reader writes: its levels, the layers it
    // decodes, no tile size, its precincts, order, code-block size, no
    // marker or tile-part settings, its wavelet and colour transform, no
    // ratio or flush period.
    static J2KProfileValues fromCodestream(const J2KCodestreamInfo& info, uint32_t layers);

    // The whole document into a file, put in place only once it is whole.
    // 50901 when it cannot be created or written (the cause as the status'
    // source; a file that was there stays as it was), 50920 for a
    // progression order outside 1-5 (the file then holds the document up to
    // the order's opening tag).
    [[nodiscard]] static ZVStatus write(const ZVFileSpec& file, const J2KProfileValues& values);
    // The whole document at the stream's position; 50920 as above, the
    // stream's failure (1 when it names none) for a short write.
    [[nodiscard]] static ZVStatus write(ZVIOStreamInf* stream, const J2KProfileValues& values);

    // The three parts alone (the header, codestream and extras elements).
    [[nodiscard]] static ZVStatus writeHeader(ZVIOStreamInf* stream,
                                              const J2KProfileValues& values);
    [[nodiscard]] static ZVStatus writeCodestream(ZVIOStreamInf* stream,
                                                  const J2KProfileValues& values);
    [[nodiscard]] static ZVStatus writeExtras(ZVIOStreamInf* stream,
                                              const J2KProfileValues& values);

    // The text with &, <, >, " and ' as XML entities.
    static std::string escape(const std::string& text);
};

} // namespace Zenvarlabs
