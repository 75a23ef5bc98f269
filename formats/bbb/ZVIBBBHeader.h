// The BBB header text: keyword lines that describe a raw data file beside it
// (dimensions, sample type, layout, byte order, colour space, dynamic range,
// no-data values, georeferencing and projection notes).
//
// Parsing works on the header's bytes in memory, so a header can be checked
// without a file. Keywords are compared ignoring case and may end in ":"; a
// line whose keyword starts with "#" is a comment; values may continue on
// the following lines; what follows the values on their line is ignored.
// Numbers are read in the C locale whatever the process locale is. Tokens
// longer than 1023 characters, and texts longer than 1023 (4095 for WKT), are
// refused (50109); an unknown keyword, and an entry that names samples the
// reader cannot read as GDAL's EHdr driver would, are refused naming the
// keyword (50123).
//
// The sample type comes from DATATYPE (or WORDLENGTH); without it, from
// GDAL's PIXELTYPE (FLOAT, SIGNEDINT, UNSIGNEDINT) and NBITS, as GDAL reads
// them: FLOAT 32 or 64 bits (32 without NBITS), SIGNEDINT 8, 16 or 32 bits
// (8 without NBITS), unsigned up to 8, 16 or 32 bits. A PIXELTYPE beside a
// DATATYPE must name the same kind of samples.
#pragma once

#include "core/ZVIDataTypes.h"
#include "support/ZVFileSpec.h"
#include "support/ZVStatus.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Zenvarlabs {

struct ZVIBBBHeader {
    static constexpr std::size_t kMaxToken = 1023;
    static constexpr std::size_t kMaxWkt = 4095;
    // Largest header file read.
    static constexpr std::size_t kMaxFileBytes = 1u << 20;

    int32_t width = -1;
    int32_t height = -1;
    int32_t dataType = 0;
    int32_t colorSpace = 0;
    int32_t bandCount = -1;
    int32_t layout = 0;
    std::string byteOrderWord;
    int32_t bits = -1;
    int32_t byteOrder = ZVI_BYTEORDER_HOST;
    // The declared range as written, NaN and the infinities included (as
    // the no-data values); the reader keeps what the bands hold of them.
    double window = 0, level = 0, minimum = 0, maximum = 0;
    bool windowGiven = false, levelGiven = false, minimumGiven = false, maximumGiven = false;
    int32_t bandGapBytes = 0;
    int32_t bandRowBytes = -1;
    int32_t totalRowBytes = -1;
    int32_t skipBytes = 0;
    bool ulxGiven = false, ulyGiven = false, xllCornerGiven = false, yllCornerGiven = false,
         xllCenterGiven = false, yllCenterGiven = false, xdimGiven = false, ydimGiven = false,
         cellSizeGiven = false;
    double ulx = 0, uly = 0, xllCorner = 0, yllCorner = 0, xllCenter = 0, yllCenter = 0;
    double xdim = 1.0, ydim = 1.0, cellSize = 1.0;
    bool hasDataTypeLine = false;
    // A DATATYPE or WORDLENGTH entry set the data type.
    bool dataTypeGiven = false;
    // The PIXELTYPE word as written; empty without one.
    std::string pixelType;
    std::string projectionName;
    std::string spheroidName;
    std::string mapUnits;
    int32_t projectionZone = 0;
    double projectionParameters[15] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    double semiMajorAxis = 0, semiMinorAxis = 0, eccentricitySquared = 0, radius = 0;
    std::string wkt;
    // One value per band, or one for all.
    std::vector<double> noData;

    // Parses the entries and completes the record (defaults, dimension
    // checks). 50006 for a value that cannot be read, the keyword errors,
    // 50107/50108 for missing dimensions, 50100 for dimensions, band counts or
    // skips that are not positive (not negative for the skip), 50123 for a
    // sample type that PIXELTYPE and NBITS cannot give.
    [[nodiscard]] ZVStatus parse(const char* text, std::size_t length);
    // Reads the file (50004 when it cannot be opened or read, 50109 beyond
    // kMaxFileBytes) and parses it.
    [[nodiscard]] ZVStatus read(const ZVFileSpec& file);

private:
    [[nodiscard]] ZVStatus complete();
    [[nodiscard]] ZVStatus completeDataType();
};

// The header's name beside a data file: the extension replaced by "hdr".
ZVFileSpec zvBBBHeaderName(const ZVFileSpec& dataFile);
// The names a reader looks for the header under, in order: that name, then
// the extension replaced by "HDR".
std::vector<ZVFileSpec> zvBBBHeaderNames(const ZVFileSpec& dataFile);

// The word of a colour space in headers; null for one without a word.
const char* zvBBBColorSpaceWord(int32_t colorSpace);
// GDAL's PIXELTYPE word for samples of the data type: "SIGNEDINT" or
// "FLOAT"; null for unsigned ones, which GDAL reads without one.
const char* zvBBBPixelTypeWord(int32_t dataType);

} // namespace Zenvarlabs
