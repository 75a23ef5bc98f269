// Sun raster files: a 32-byte big-endian header, an optional RGB colour map
// and rows padded to even lengths; 1-bit, 8-bit (grey or through the map),
// 24-bit and 32-bit rasters read as 8-bit bands. The header's sizes and the
// map are checked against the file before anything is allocated, and every
// colour-map index against the map's entries.
#pragma once

#include "core/ZVISideFiles.h"
#include "formats/legacy/Image.h"
#include "formats/legacy/OldImageReader.h"
#include "support/ZVFileSpec.h"

#include <memory>
#include <vector>

namespace Zenvarlabs {

class SunRastImage : public Image {
public:
    SunRastImage() = default;
    ~SunRastImage() override;

    [[nodiscard]] ZVStatus open(const ZVFileSpec& file);
    // The same over a stream of the file's bytes (opened, or closed and able
    // to open), which the image keeps.
    [[nodiscard]] ZVStatus open(std::unique_ptr<ZVIOStreamInf> stream);
    [[nodiscard]] ZVStatus read8BitRegion(const ImageRect& rect, void* planes) override;

    [[nodiscard]] int32_t getDepth() const { return depth_; }
    [[nodiscard]] int32_t getRasterType() const { return type_; }

private:
    // The header (and map) from the open stream of a file of fileSize bytes.
    [[nodiscard]] ZVStatus parse(int64_t fileSize);
    int64_t rowLength() const;

    std::unique_ptr<ZVIOStreamInf> stream_;
    int32_t depth_ = 0;
    int32_t length_ = 0;
    int32_t type_ = 0;
    // The colour map as stored: red values, then green, then blue.
    std::vector<uint8_t> map_;
    int64_t dataOffset_ = 32;
};

class SunRastImageReader : public OldImageReader {
public:
    static SunRastImageReader* create();
    [[nodiscard]] ZVStatus initialize(const ZVFileSpec& file, ZVISideFileUse sideFiles);

protected:
    SunRastImageReader() = default;
    ~SunRastImageReader() override = default;
};

} // namespace Zenvarlabs
