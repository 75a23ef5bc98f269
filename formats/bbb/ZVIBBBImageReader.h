// Reads a BBB image: parses the header file beside the data file (its name
// with the extension "hdr", else "HDR") and reads the data file as a raw
// image. Layout from the header, else from the data file's extension ("bil",
// "bsq", anything else BIP); byte order, colour space, precision, dynamic
// range, no-data values and georeferencing from the header; a world file
// beside the data file wins over the header's coordinates when allowed.
#pragma once

#include "core/ZVISideFiles.h"
#include "formats/raw/ZVIRawImageReader.h"

namespace Zenvarlabs {

struct ZVIBBBHeader;

class ZVIBBBImageReader : public ZVIRawImageReader {
public:
    static ZVIBBBImageReader* create();

    [[nodiscard]] ZVStatus initialize(const ZVFileSpec& dataFile, ZVISideFileUse sideFiles);
    [[nodiscard]] ZVStatus initialize(const char* path, ZVISideFileUse sideFiles);

protected:
    ZVIBBBImageReader();
    ~ZVIBBBImageReader() override;

private:
    [[nodiscard]] ZVStatus applyHeader(const ZVIBBBHeader& header);
};

} // namespace Zenvarlabs
