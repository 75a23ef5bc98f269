/*
 * Turns one image description into the bytes of a DOQ file, with either a keyword header or a
 * fixed-record header. A record is one image row, samples times bands bytes, in both styles, so
 * the header's length depends on the image width and narrow images cannot hold it. The caller sets
 * the dimensions first, then fills the raster, then asks for a file. The raster is appended
 * unchanged straight after the padded header.
 */
#include "common/ZVTestDOQWriter.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace Zenvarlabs {

namespace {

std::string number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

// value as "mantissa D power" in width characters, right-aligned.
std::string dNumber(double value, int width) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*E", 15, value);
    std::string out = text;
    // The exponent letter E becomes D. For 1.5 the text has 21 characters, so width 24 puts 3
    // spaces in front. The width must not be less than the text, as the unsigned subtraction would
    // wrap; 23 characters is the longest finite value.
    out[out.find('E')] = 'D';
    return std::string(std::size_t(width) - out.size(), ' ') + out;
}

void place(std::string& record, std::size_t offset, const std::string& text) {
    if (offset + text.size() > record.size()) {
        throw std::runtime_error("DOQ test field past its record");
    }
    // Equal lengths are exchanged, so the record keeps its size and later offsets stay valid.
    record.replace(offset, text.size(), text);
}

std::string fixedInt(int value, int width) {
    char text[32];
    // The width is a minimum: a number with more digits is written whole and would push the fields
    // joined after it.
    std::snprintf(text, sizeof text, "%*d", width, value);
    return text;
}

} // namespace

void ZVTestDOQ::fillPattern() {
    raster.resize(std::size_t(lines) * std::size_t(samples) * std::size_t(bands));
    for (std::size_t i = 0; i < raster.size(); ++i) {
        const std::size_t pixel = i / std::size_t(bands);
        // The sum is kept modulo 256. With 4 samples and 3 bands, byte 14 is pixel 4, row 1, band
        // 2: 28 + 13 + 182 + 1 = 224.
        raster[i] = uint8_t(pixel * 7 + pixel / std::size_t(samples) * 13 + (i % bands) * 91 + 1);
    }
}

std::string zvTestDOQKeywordFile(const ZVTestDOQ& doq) {
    const char* const names[4] = {"NE", "NW", "SE", "SW"};
    std::string text = "BEGIN_USGS_DOQ_HEADER\n";
    text += "QUADRANGLE_NAME \"" + doq.quadName + "\"\n";
    text += "QUADRANT " + doq.quadrant + "\n";
    text += "STATE " + doq.state + "\n";
    text += "NATION " + doq.nation + "\n";
    text += "PRODUCER \"test\"\n";
    text += "BAND_ORGANIZATION " + std::string(doq.bands == 1 ? "SINGLE FILE" : "BIP") + "\n";
    text += "BAND_CONTENT " + std::string(doq.bands == 1 ? "BLACK&WHITE" : "RED GREEN BLUE") + "\n";
    text += "BITS_PER_PIXEL 8\n";
    text +=
        "SAMPLES_AND_LINES " + std::to_string(doq.samples) + " " + std::to_string(doq.lines) + "\n";
    text += "HORIZONTAL_DATUM " + doq.datumWord + "\n";
    text += "HORIZONTAL_COORDINATE_SYSTEM " + std::string(doq.system == 2 ? "SPCS" : "UTM") + "\n";
    text += "COORDINATE_ZONE " + std::to_string(doq.zone) + "\n";
    text += "HORIZONTAL_UNITS " + doq.unitsWord + "\n";
    text += "HORIZONTAL_RESOLUTION " + number(doq.xRes) + "\n";
    text += "VERTICAL_RESOLUTION " + number(doq.yRes) + "\n";
    text += "XY_ORIGIN " + number(doq.originX) + " " + number(doq.originY) + "\n";
    // The names follow the order of the corners array, so the two must change together.
    for (int c = 0; c < 4; ++c) {
        text += std::string(names[c]) + "_QUAD_CORNER_XY " + number(doq.corners[c][0]) + " " +
                number(doq.corners[c][1]) + "\n";
    }
    text += "SOURCE_IMAGE_DATE " + std::to_string(doq.year) + " " + std::to_string(doq.month) +
            " " + std::to_string(doq.day) + "\n";
    text += "BYTE_COUNT " + std::to_string(doq.samples * doq.bands) + "\n";
    text += "END_USGS_HEADER\n";
    const std::size_t record = std::size_t(doq.samples) * std::size_t(doq.bands);
    // The keywords must fit in one row of the image, so a test needs enough samples; otherwise the
    // raster would not start at a record boundary.
    if (text.size() > record) {
        throw std::runtime_error("DOQ test header longer than its record");
    }
    text.resize(record, ' ');
    return text + std::string(doq.raster.begin(), doq.raster.end());
}

std::string zvTestDOQFixedFile(const ZVTestDOQ& doq) {
    const std::size_t record = std::size_t(doq.samples) * std::size_t(doq.bands);
    std::string header(4 * record, ' ');
    std::string name = doq.quadName;
    // Cut or padded to 38 characters, so the name ends just where the quadrant begins.
    name.resize(38, ' ');
    place(header, 0, name);
    place(header, 38, doq.quadrant);
    place(header, 40, doq.nation);
    place(header, 44, doq.state);
    // Lines come first here, at 144, and samples at 150; the keyword header puts samples first.
    place(header, 144, fixedInt(doq.lines, 6) + fixedInt(doq.samples, 6));
    place(header, 156, fixedInt(doq.bands == 3 ? 5 : 1, 3));
    place(header, 167, fixedInt(doq.datumCode, 2));
    place(header, 195, fixedInt(doq.system, 3));
    place(header, 198, fixedInt(doq.zone, 6));
    place(header, 204, fixedInt(doq.unitsCode, 3));
    // SW, NW, NE, SE corner fields.
    const int order[4] = {3, 1, 0, 2};
    // Each corner takes 48 bytes, x then y. For c = 2 the NE corner, corners[0], has x at 303 and
    // y at 327. The last field ends at 399, so a record needs at least that many bytes to keep
    // them in the first one; place checks only against all four.
    for (int c = 0; c < 4; ++c) {
        place(header, 207 + 48 * std::size_t(c),
              dNumber(doq.corners[order[c]][0], 24) + dNumber(doq.corners[order[c]][1], 24));
    }
    place(header, 2 * record + 288, dNumber(doq.originX, 24) + dNumber(doq.originY, 24));
    char resolution[32];
    // Each value takes 12 characters and keeps the letter E, unlike the corners and the origin.
    std::snprintf(resolution, sizeof resolution, "%12.5E%12.5E", doq.xRes, doq.yRes);
    place(header, 3 * record + 59, resolution);
    // Short numbers are padded with spaces, not zeros: 22 April 1997 becomes "1997 422".
    place(header, 3 * record + 214,
          fixedInt(doq.year, 4) + fixedInt(doq.month, 2) + fixedInt(doq.day, 2));
    return header + std::string(doq.raster.begin(), doq.raster.end());
}

} // namespace Zenvarlabs
