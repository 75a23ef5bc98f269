// The eight bytes that begin every Tessara file: the magic "tsra" and four
// version bytes, whose first two decide the file's generation.
#pragma once

#include "support/ZVIOStream.h"

#include <cstddef>
#include <cstdint>

namespace Zenvarlabs {

class ZVFileSpec;

// Generations as reported: 2 TG2, 3 TG3, 4 TG4 (or LiDAR, with is-raster false).
constexpr uint8_t kTessaraGenerationTG2 = 2;
constexpr uint8_t kTessaraGenerationTG3 = 3;
constexpr uint8_t kTessaraGenerationTG4 = 4;

class TessaraFileHeader {
public:
    static constexpr size_t kSize = 8;
    static constexpr uint8_t kMagic[4] = {'t', 's', 'r', 'a'};

    TessaraFileHeader() = default;
    // Keeps the first kSize bytes of a header read elsewhere.
    explicit TessaraFileHeader(const uint8_t* bytes);

    // The magic check and the generation rule on an eight-byte buffer.
    [[nodiscard]] static int32_t getGenerationFromHeader(const uint8_t* bytes, uint8_t* generation,
                                                         bool* isRaster);
    // Reads the header at the start of the stream and leaves the stream at
    // offset 0; a stream shorter than the header is not a Tessara file.
    [[nodiscard]] static int32_t getGenerationFromStream(ZVIOStreamInf& stream, uint8_t* generation,
                                                         bool* isRaster);
    // A file that cannot be opened is reported as such (50613), not as a
    // file of the wrong format.
    [[nodiscard]] static int32_t getGenerationFromFile(const ZVFileSpec& file, uint8_t* generation,
                                                       bool* isRaster);

    // The generation rule on the stored version bytes; no magic check.
    [[nodiscard]] int32_t getGeneration(uint8_t* generation, bool* isRaster) const;
    [[nodiscard]] int32_t getFileVersion(uint8_t* major, uint8_t* minor, uint8_t* micro,
                                         char* letter) const;

    const uint8_t* getBytes() const { return bytes_; }

private:
    uint8_t bytes_[kSize] = {};
};

} // namespace Zenvarlabs
