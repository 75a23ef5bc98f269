// LAN files: a 128-byte little-endian header ("HEADER" or "HEAD74"), then
// 8-bit or 16-bit samples band-interleaved by line. One, three and four band
// files are read; a four-band file is shown as its bands 3, 2, 1. Sizes are
// checked in 64 bits against the file before anything is read.
#pragma once

#include "core/ZVISideFiles.h"
#include "formats/legacy/Image.h"
#include "formats/legacy/OldImageReader.h"
#include "support/ZVFileSpec.h"

#include <memory>

namespace Zenvarlabs {

class LANImage : public Image {
public:
    LANImage() = default;
    ~LANImage() override;

    // 7012 when the file cannot be opened, 7014 for a short header, 7272 for
    // a wrong signature, sizes that are not positive or a file shorter than
    // its samples, 7270 for a pack type other than 0 and 2, 7271 for two bands.
    [[nodiscard]] ZVStatus open(const ZVFileSpec& file);
    // The same over a stream of the file's bytes (opened, or closed and able
    // to open), which the image keeps.
    [[nodiscard]] ZVStatus open(std::unique_ptr<ZVIOStreamInf> stream);
    // Parses the 128 header bytes against a file of fileSize bytes.
    [[nodiscard]] ZVStatus parseHeader(const uint8_t* header, int64_t fileSize);

    [[nodiscard]] ZVStatus read8BitRegion(const ImageRect& rect, void* planes) override;
    [[nodiscard]] ZVStatus read16BitRegion(const ImageRect& rect, void* planes) override;

    [[nodiscard]] int32_t getFileBands() const { return fileBands_; }

private:
    [[nodiscard]] ZVStatus readRegion(const ImageRect& rect, void* planes, uint32_t sampleSize);

    std::unique_ptr<ZVIOStreamInf> stream_;
    int32_t fileBands_ = 0;
    double mapX_ = 0, mapY_ = 0, cellWidth_ = 0, cellHeight_ = 0;
};

class LANImageReader : public OldImageReader {
public:
    static LANImageReader* create();
    [[nodiscard]] ZVStatus initialize(const ZVFileSpec& file, ZVISideFileUse sideFiles);

protected:
    LANImageReader() = default;
    ~LANImageReader() override = default;
};

} // namespace Zenvarlabs
