/*
 * Reads USGS digital orthophoto quads, whose header is either keyword lines or fixed text fields.
 * Opening picks the parser by the first 21 bytes; both parsers fill the same members, and a shared
 * last step checks them against the file size, turns the ground corners into pixels and derives
 * the EPSG code and georeference. In the cropped form the image is the bounding box of the
 * quadrilateral, and pixel reads and masks take each row's extent from the same span calculation,
 * so they agree. The stream is closed between calls and reopened for each read.
 */
#include "formats/legacy/DOQImage.h"

#include "core/ZVIMetadataAccessor.h"
#include "geo/ZVCoordSys.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace Zenvarlabs {

namespace {

constexpr ZVStatus kSizeMismatch = 7130;
constexpr ZVStatus kBadDatumForUtm = 7131;
constexpr ZVStatus kGeographic = 7132;
constexpr ZVStatus kUnknownSystem = 7133;
constexpr ZVStatus kSENorthOfNE = 7134;
constexpr ZVStatus kSWNorthOfNW = 7135;
constexpr ZVStatus kNWEastOfNE = 7136;
constexpr ZVStatus kSWEastOfSE = 7137;
constexpr ZVStatus kPuertoRico = 7138;
constexpr ZVStatus kUnknownDatumCode = 7139;
constexpr ZVStatus kUnknownUnits = 7140;
constexpr ZVStatus kHeaderEnd = 7141;
constexpr ZVStatus kReadError = 7142;
constexpr ZVStatus kUnknownDatumWord = 7143;
constexpr ZVStatus kUnknownSystemWord = 7144;
constexpr ZVStatus kSpcsDatum = 7150;
constexpr ZVStatus kSpcsZone = 7151;
constexpr ZVStatus kNotGreyOrRgb = 7156;
constexpr ZVStatus kMetadata = 7015;
// Largest keyword header read (the header is one record of the raster).
constexpr int64_t kMaxKeywordHeader = int64_t{1} << 20;

// Indexes corners_, cornerCol_ and cornerRow_, and sets the order of the corners in the metadata.
enum { NE = 0, NW = 1, SE = 2, SW = 3 };

// A number in the C locale, optionally followed by D and a power of ten
// ("0.123456D07"); advances text. False when none stands there. The power
// joins the digits as an exponent, so the value is rounded once.
bool scanNumber(const char*& p, const char* end, double* value) {
    while (p < end && (*p == ' ' || *p == '\t')) {
        ++p;
    }
    // from_chars takes no leading plus sign, so it is stepped over here.
    const char* first = p < end && *p == '+' ? p + 1 : p;
    double mantissa = 0;
    auto result = std::from_chars(first, end, mantissa);
    // from_chars also accepts "inf" and "nan", which the finite test turns away.
    if (result.ec != std::errc() || !std::isfinite(mantissa)) {
        return false;
    }
    p = result.ptr;
    if (p < end && (*p == 'D' || *p == 'd')) {
        const char* q = p + 1;
        // Blanks may stand between the D and its power, as in "0.5D 7".
        while (q < end && *q == ' ') {
            ++q;
        }
        const char* powerFirst = q < end && *q == '+' ? q + 1 : q;
        int power = 0;
        auto powerResult = std::from_chars(powerFirst, end, power);
        if (powerResult.ec != std::errc() || power < -300 || power > 300) {
            return false;
        }
        // "0.123456D07" is parsed again as "0.123456e7", giving 1234560 in one rounding instead of
        // a rounded mantissa times a rounded power.
        const std::string text = std::string(first, p) + "e" + std::to_string(power);
        auto exact = std::from_chars(text.data(), text.data() + text.size(), mantissa);
        if (exact.ec != std::errc() || !std::isfinite(mantissa)) {
            return false;
        }
        p = powerResult.ptr;
    }
    *value = mantissa;
    return true;
}

// Reads as far as the digits go, so "12.5" gives 12 with the text left at the point. A number
// outside int32 fails, and on failure the value stays as it was.
bool scanInt(const char*& p, const char* end, int32_t* value) {
    while (p < end && (*p == ' ' || *p == '\t')) {
        ++p;
    }
    const char* first = p < end && *p == '+' ? p + 1 : p;
    auto result = std::from_chars(first, end, *value);
    if (result.ec != std::errc()) {
        return false;
    }
    p = result.ptr;
    return true;
}

// The end of the field bounds the scan, so digits of a neighbouring field are never drawn in. A
// blank field fails.
bool fieldInt(const std::string& field, int32_t* value) {
    const char* p = field.data();
    return scanInt(p, field.data() + field.size(), value);
}

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The words of a line, blank- or tab-separated.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while ((at = line.find_first_not_of(" \t\r", at)) != std::string::npos) {
        const std::size_t stop = line.find_first_of(" \t\r", at);
        // On the last word stop is npos; substr then takes the rest of the line, and the next
        // search from npos ends the loop.
        out.push_back(line.substr(at, stop - at));
        at = stop;
    }
    return out;
}

// The comparison is exact, so only the listed spellings pass: "UTM" and "utm" do, "Utm" does not.
bool isOneOf(const std::string& word, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (word == name) {
            return true;
        }
    }
    return false;
}

// Attaches the offending number to the status and returns the same code, so callers can return the
// call directly.
[[nodiscard]] ZVStatus withInt(ZVStatus code, int32_t value) {
    zvStatusDataReset(code);
    zvStatusDataAddInt(value);
    zvStatusDataEnd();
    return code;
}

} // namespace

// --- State Plane zones ---

ZVStatus spcsZoneToEpsg(int32_t zone, int32_t datum, uint16_t* epsg) {
    // Indexed by state number less one; the zone number within the state is added to the entry.
    // Zone 405 on NAD27 is state 4, number 5: 26740 + 5 = 26745. The same zone on NAD83 gives
    // 26945.
    static const uint16_t kNad27[52] = {
        26728, 26747, 26750, 26740, 26752, 26756, 26757, 0,     26757, 26765, 26767, 26770, 26772,
        26774, 26776, 26778, 26780, 26782, 26785, 26785, 26787, 26790, 26793, 26795, 32000, 32004,
        32006, 32010, 32011, 32011, 32014, 32019, 32019, 32021, 32023, 32025, 32027, 32030, 32030,
        32033, 32036, 32036, 32041, 32045, 32045, 32047, 32049, 32051, 32054, 26730, 26760, 32058};
    static const uint16_t kNad83[52] = {
        26928, 26947, 26950, 26940, 26952, 26956, 26957, 0,     26957, 26965, 26967, 26970, 26972,
        26974, 26976, 26978, 26980, 26982, 26985, 26985, 26987, 26990, 26993, 26995, 32100, 32104,
        32106, 32110, 32111, 32111, 32114, 32119, 32119, 32121, 32123, 32125, 32127, 32130, 32133,
        32133, 32136, 32136, 32141, 32145, 32145, 32147, 32149, 32151, 32154, 26930, 26960, 32161};
    if (datum != 6267 && datum != 6269) {
        return zvReportStatus(kSpcsDatum);
    }
    const bool nad27 = datum == 6267;
    const int32_t state = zone / 100;
    const int32_t number = zone % 100;
    // The range starts out empty, so a state that sets no bounds in the switch is refused by the
    // test after it.
    int32_t low = 1;
    int32_t high = 0;
    switch (state) {
    case 1:
    case 3:
    case 10:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 18:
    case 20:
    case 23:
    case 33:
    case 34:
    case 35:
    case 36:
    case 37:
    case 40:
    case 45:
    case 46:
    case 47:
        high = 2;
        break;
    case 2:
    case 5:
    case 9:
    case 11:
    case 22:
    case 24:
    case 27:
    case 30:
    case 43:
    case 48:
        high = 3;
        break;
    case 31:
    case 49:
        high = 4;
        break;
    case 42:
    case 51:
        high = 5;
        break;
    case 50:
        high = 10;
        break;
    case 6:
    case 7:
    case 19:
    case 28:
    case 29:
    case 32:
    case 38:
    case 41:
    case 44:
        // One system covers the whole state: the table entry is the full code and only zone number
        // 0 is accepted.
        low = high = 0;
        break;
    case 4:
        // California has seven zones on NAD27 but six on NAD83.
        high = nad27 ? 7 : 6;
        break;
    case 17:
        // This zone gets a status of its own, ahead of the general range error.
        if (number == 3 && nad27) {
            return zvReportStatus(7152);
        }
        high = 2;
        break;
    case 21:
        // Michigan's old zones 1 to 3 are told apart from a bad number: 2101 to 2103 report 7153
        // to 7155.
        if (nad27 && number >= 1 && number <= 3) {
            return zvReportStatus(7152 + number);
        }
        low = 11;
        high = 13;
        break;
    case 25:
    case 26:
    case 39:
    case 52:
        // Two zones on NAD27 became a single system on NAD83, so the accepted numbers change from
        // 1 and 2 to 0 alone.
        low = nad27 ? 1 : 0;
        high = nad27 ? 2 : 0;
        break;
    default: // 8 has no zones; anything else is no state
        break;
    }
    // Also guards the table lookup below: only states 1 to 52 get past it. Zero and negative zones
    // end here too, as their state is below 1.
    if (state < 1 || state > 52 || high < low || number < low || number > high) {
        return withInt(kSpcsZone, zone);
    }
    // Zone 2113 on NAD83 gives 26987 + 13 - 10 = 26990; on NAD27 it gives 26810 + 3 = 26813.
    if (state == 21) {
        // Michigan's zones 11-13 (North, Central, South): the state's base
        // plus the zone number would name Missouri and California systems.
        // NAD83 has them right after its base; NAD27 zones are those of the
        // NAD Michigan datum.
        *epsg = uint16_t((nad27 ? 26810 : 26987) + number - 10);
        return ZVI_STS_Success;
    }
    *epsg = uint16_t((nad27 ? kNad27 : kNad83)[state - 1] + number);
    return ZVI_STS_Success;
}

// --- Opening ---

DOQImage::~DOQImage() = default;

// Only opens the file and hands the stream over; the parsing is in the overload below. A file that
// cannot be opened is named in the status data.
ZVStatus DOQImage::open(const ZVFileSpec& file, bool crop) {
    std::unique_ptr<ZVIOStreamInf> stream(zvOpenFileStream(file, "rb"));
    if (!stream) {
        zvStatusDataReset(ZVI_STS_Image_CannotOpenFile);
        zvStatusDataAddFileSpec(file);
        zvStatusDataEnd();
        return ZVI_STS_Image_CannotOpenFile;
    }
    return open(std::move(stream), crop);
}

ZVStatus DOQImage::open(std::unique_ptr<ZVIOStreamInf> stream, bool crop) {
    stream_ = std::move(stream);
    if (!stream_) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    // The caller may pass a stream that is already open, so it is opened only when needed.
    if (!stream_->isOpen() && stream_->open() != ZVI_STS_Success) {
        return zvReportStatus(ZVI_STS_Image_CannotOpenFile);
    }
    crop_ = crop;
    // The cropped image shows 0 outside the quadrilateral.
    fill_ = crop;
    fillValue_ = 0;
    hasGeo_ = true;
    fileSize_ = zvStreamGetSize(stream_.get());
    ZVStatus status = ZVI_STS_Success;
    char magic[21];
    try {
        // Exactly the 21 characters of the opening keyword are compared; the buffer has no
        // terminating zero and must not be used as a C string.
        status = zvLegacyReadAt(*stream_, 0, magic, sizeof magic);
        if (status == ZVI_STS_Success && std::memcmp(magic, "BEGIN_USGS_DOQ_HEADER", 21) == 0) {
            // The header's length is not known yet, so a generous piece is read, up to 1 MiB or
            // the whole file when that is smaller. The parser stops at the end keyword.
            std::string text(std::size_t(std::min(fileSize_, kMaxKeywordHeader)), '\0');
            status = zvLegacyReadAt(*stream_, 0, text.data(), uint32_t(text.size()));
            if (status == ZVI_STS_Success) {
                status = parseKeywordHeader(text);
            }
        } else if (status == ZVI_STS_Success) {
            // There is no mark to recognise the fixed form by: whatever lacks the keyword is tried
            // as one, and its number fields and size check decide.
            status = parseFixedHeader();
        }
        if (status == ZVI_STS_Success) {
            status = finish();
        }
    } catch (const std::bad_alloc&) {
        status = zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // Read-only: closing loses nothing, and the header's status stands.
    (void)stream_->close();
    return status;
}

// Lines may come in nearly any order, so each only stores its value; the checks that need several
// values wait until the end keyword was met. Unknown keywords are passed over.
ZVStatus DOQImage::parseKeywordHeader(const std::string& text) {
    // A header without SAMPLES_AND_LINES keeps this width, which the size check in finish then
    // holds against the file.
    samples_ = 100000000;
    numBands_ = 1;
    std::string system = "UTM";
    std::size_t at = text.find('\n');
    if (at == std::string::npos) {
        return zvReportStatus(kHeaderEnd);
    }
    for (++at;;) {
        const std::size_t stop = text.find('\n', at);
        // Every line needs its newline, so text that stops before an end keyword, or a header
        // longer than the piece read, is an error.
        if (stop == std::string::npos) {
            return zvReportStatus(kHeaderEnd);
        }
        const std::string line = text.substr(at, stop - at);
        at = stop + 1;
        const std::vector<std::string> w = words(line);
        if (w.empty()) {
            continue;
        }
        const std::string& k = w[0];
        if (k == "END_USGS_DOQ_HEADER" || k == "END_USGS_HEADER") {
            break;
        }
        // The first word is also the first match in the line, so this points just behind the
        // keyword, where the number scans begin.
        const char* p = line.c_str() + line.find(k) + k.size();
        const char* end = line.c_str() + line.size();
        // Gives the first word after the keyword, or null when it is missing or longer than the
        // limit.
        auto needWord = [&](std::size_t limit) -> const std::string* {
            return w.size() > 1 && w[1].size() <= limit ? &w[1] : nullptr;
        };
        double a = 0, b = 0;
        int32_t i = 0, j = 0, l = 0;
        if (k == "STATE" || k == "state" || k == "NATION" || k == "nation") {
            auto& list = (k[0] == 'S' || k[0] == 's') ? states_ : nations_;
            const std::string* v = needWord(2);
            // At most four states and two nations are taken, as many as the fixed header has
            // fields for; one more fails the open.
            if (v == nullptr || list.size() >= ((k[0] == 'S' || k[0] == 's') ? 4u : 2u)) {
                return zvReportStatus(kReadError);
            }
            list.push_back(*v);
        } else if (k == "QUADRANGLE_NAME") {
            // A quoted name may hold blanks and runs to the closing quote, or to the end of the
            // line without one. An unquoted name is just the first word.
            std::string rest = trimmed(std::string(p, end));
            if (!rest.empty() && rest[0] == '"') {
                const std::size_t close = rest.find('"', 1);
                rest = rest.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            } else if (!rest.empty()) {
                rest = w[1];
            }
            // 38 characters is the width of the name field in the fixed header.
            if (rest.size() > 38) {
                return zvReportStatus(kReadError);
            }
            quadName_ = rest;
        } else if (k == "QUADRANT") {
            const std::string* v = needWord(2);
            if (v == nullptr) {
                return zvReportStatus(kReadError);
            }
            quadrant_ = *v;
        } else if (k == "HORIZONTAL_RESOLUTION" || k == "VERTICAL_RESOLUTION") {
            if (!scanNumber(p, end, &a)) {
                return zvReportStatus(kReadError);
            }
            // A horizontal resolution sets both axes, so a header that gives only this one has
            // square pixels. A vertical line after it changes the y value alone.
            yRes_ = a;
            if (k[0] == 'H') {
                xRes_ = a;
            }
        } else if (k == "HORIZONTAL_UNITS") {
            const std::string* v = needWord(64);
            if (v == nullptr) {
                return zvReportStatus(kReadError);
            }
            // The units are kept as EPSG codes, which finish passes on for the WKT. FEET means the
            // US survey foot (9003) and INTERNATIONAL the international foot (9002).
            if (isOneOf(*v, {"METERS", "meters"})) {
                units_ = 9001;
            } else if (isOneOf(*v, {"FEET", "feet"})) {
                units_ = 9003;
            } else if (isOneOf(*v, {"INTERNATIONAL", "international"})) {
                units_ = 9002;
            } else if (isOneOf(*v, {"RADIANS", "radians"})) {
                units_ = 9101;
            } else if (isOneOf(*v, {"ARC", "arc"})) {
                units_ = 9104;
            } else {
                return zvReportStatus(kUnknownUnits);
            }
        } else if (k == "SAMPLES_AND_LINES") {
            // The first scan moves the text position on, so the second picks up the line count
            // behind it.
            if (!scanInt(p, end, &samples_) || !scanInt(p, end, &lines_)) {
                return zvReportStatus(kReadError);
            }
        } else if (k == "HORIZONTAL_COORDINATE_SYSTEM") {
            const std::string* v = needWord(64);
            if (v == nullptr) {
                return zvReportStatus(kReadError);
            }
            system = *v;
        } else if (k == "COORDINATE_ZONE") {
            if (!scanInt(p, end, &zone_)) {
                return zvReportStatus(kReadError);
            }
        } else if (k == "BAND_CONTENT") {
            if (w.size() < 2) {
                return zvReportStatus(kReadError);
            }
            // Any content other than BLACK&WHITE counts as three bands; a wrong count then shows
            // in the size check.
            numBands_ = w[1] == "BLACK&WHITE" ? 1 : 3;
        } else if (k == "XY_ORIGIN" || k == "NW_QUAD_CORNER_XY" || k == "NE_QUAD_CORNER_XY" ||
                   k == "SW_QUAD_CORNER_XY" || k == "SE_QUAD_CORNER_XY") {
            if (!scanNumber(p, end, &a) || !scanNumber(p, end, &b)) {
                return zvReportStatus(kReadError);
            }
            // XY_ORIGIN must be tested first, as the letters looked at after it only make sense in
            // the corner keywords.
            Point& target = k == "XY_ORIGIN" ? origin_
                            : k[0] == 'N'    ? corners_[k[1] == 'W' ? NW : NE]
                                             : corners_[k[1] == 'W' ? SW : SE];
            target = {a, b};
        } else if (k == "SOURCE_IMAGE_DATE") {
            if (!scanInt(p, end, &i) || !scanInt(p, end, &j) || !scanInt(p, end, &l)) {
                return zvReportStatus(kReadError);
            }
            year_ = i;
            month_ = j;
            day_ = l;
        } else if (k == "HORIZONTAL_DATUM") {
            const std::string* v = needWord(64);
            if (v == nullptr) {
                return zvReportStatus(kReadError);
            }
            // Datums are kept as EPSG codes, the same ones the fixed header's numbers are turned
            // into, so later steps need not know which header was read.
            if (isOneOf(*v, {"NAD83", "nad83"})) {
                datum_ = 6269;
            } else if (isOneOf(*v, {"NAD27", "nad27"})) {
                datum_ = 6267;
            } else if (isOneOf(*v, {"WGS72", "wgs72"})) {
                datum_ = 6322;
            } else if (isOneOf(*v, {"WGS84", "wgs84"})) {
                datum_ = 6326;
            } else {
                zvStatusDataReset(kUnknownDatumWord);
                zvStatusDataAddString(v->c_str());
                zvStatusDataEnd();
                return kUnknownDatumWord;
            }
        }
    }
    // Settled after the loop, since a later line may replace the default UTM. Geographic is a
    // known word here but is refused by finish with a status of its own.
    if (system == "Geographic") {
        system_ = 0;
    } else if (isOneOf(system, {"UTM", "utm"})) {
        system_ = 1;
    } else if (isOneOf(system, {"SPCS", "spcs"})) {
        system_ = 2;
    } else {
        return zvReportStatus(kUnknownSystemWord);
    }
    if (samples_ <= 0 || lines_ <= 0) {
        return zvReportStatus(kSizeMismatch);
    }
    // The keyword header fills one record, a record being one raster row of samples times bands
    // bytes.
    headerBytes_ = int64_t(samples_) * numBands_;
    return ZVI_STS_Success;
}

// The header is four records of text. Names, codes and corners stand in the first 400 bytes; the
// origin, resolution and date lie in the third and fourth records, so their offsets need the
// raster width first.
ZVStatus DOQImage::parseFixedHeader() {
    auto field = [&](int64_t offset, uint32_t length, std::string* out) -> ZVStatus {
        out->assign(length, ' ');
        return zvLegacyReadAt(*stream_, offset, out->data(), length);
    };
    std::string f;
    ZVStatus status = field(0, 400, &f);
    if (status != ZVI_STS_Success) {
        return status;
    }
    // Kept apart because f is used again for the later fields.
    const std::string head = f;
    quadName_ = trimmed(head.substr(0, 38));
    quadrant_ = trimmed(head.substr(38, 2));
    nations_.push_back(trimmed(head.substr(40, 2)));
    if (const std::string second = trimmed(head.substr(42, 2)); !second.empty()) {
        nations_.push_back(second);
    }
    // All four places are filled, with an empty string for a code without letters, so a state
    // keeps its position in the list.
    for (int s = 0; s < 4; ++s) {
        std::string code = trimmed(head.substr(44 + 2 * std::size_t(s), 2));
        const bool letter = std::any_of(code.begin(), code.end(),
                                        [](char c) { return std::isalpha(uint8_t(c)) != 0; });
        states_.push_back(letter ? code : std::string());
    }
    int32_t datum = 0, units = 0;
    // Offsets count from 0: lines at 144 come before samples at 150, the reverse of the order in
    // the keyword header.
    if (!fieldInt(head.substr(144, 6), &lines_) || !fieldInt(head.substr(150, 6), &samples_) ||
        !fieldInt(head.substr(156, 3), &bandType_) || !fieldInt(head.substr(167, 2), &datum) ||
        !fieldInt(head.substr(195, 3), &system_) || !fieldInt(head.substr(198, 6), &zone_) ||
        !fieldInt(head.substr(204, 3), &units)) {
        return zvReportStatus(ZVI_STS_Image_CannotReadFile);
    }
    numBands_ = (bandType_ == 5 || bandType_ == 6 || bandType_ == 8 || bandType_ == 9) ? 3 : 1;
    switch (datum) {
    case 1:
        datum_ = 6267;
        break;
    case 2:
        datum_ = 6322;
        break;
    case 3:
        datum_ = 6326;
        break;
    case 4:
        datum_ = 6269;
        break;
    case 5:
        // Refused with its own status rather than as an unknown code.
        return zvReportStatus(kPuertoRico);
    default:
        return zvReportStatus(kUnknownDatumCode);
    }
    switch (units) {
    case 0:
        units_ = 9101;
        break;
    case 1:
        units_ = 9003;
        break;
    case 2:
        units_ = 9001;
        break;
    case 3:
        units_ = 9104;
        break;
    default:
        return zvReportStatus(kUnknownUnits);
    }
    // Must come before the record length is used, as a zero or negative width would give wrong
    // offsets for every later field.
    if (samples_ <= 0 || lines_ <= 0) {
        return zvReportStatus(kSizeMismatch);
    }
    const int64_t record = int64_t(samples_) * numBands_;
    headerBytes_ = 4 * record;
    // The whole size before any offset that depends on it is read.
    if (fileSize_ != (int64_t(lines_) + 4) * record) {
        return zvReportStatus(kSizeMismatch);
    }
    // The file lists the corners as SW, NW, NE, SE; this maps each place to its index. Each corner
    // takes 48 characters, so the last one ends at 207 + 4 * 48 = 399, inside the 400 bytes read.
    const int order[4] = {SW, NW, NE, SE};
    for (int c = 0; c < 4; ++c) {
        const std::string text = head.substr(207 + 48 * std::size_t(c), 48);
        const char* p = text.data();
        const char* end = p + text.size();
        double x = 0, y = 0;
        if (!scanNumber(p, end, &x) || !scanNumber(p, end, &y)) {
            return zvReportStatus(ZVI_STS_Image_CannotReadFile);
        }
        corners_[order[c]] = {x, y};
    }
    // The x and y of the origin are two 24-character fields in the third record, at 288 and 312.
    for (int c = 0; c < 2; ++c) {
        if (status = field(2 * record + 288 + 24 * c, 24, &f); status != ZVI_STS_Success) {
            return status;
        }
        const char* p = f.data();
        double value = 0;
        if (!scanNumber(p, f.data() + f.size(), &value)) {
            return zvReportStatus(ZVI_STS_Image_CannotReadFile);
        }
        (c == 0 ? origin_.x : origin_.y) = value;
    }
    if (status = field(3 * record + 59, 24, &f); status != ZVI_STS_Success) {
        return status;
    }
    const char* p = f.data();
    // Each number is held to its own 12 characters, since the two fields adjoin and the first
    // could otherwise run on into the second. The comma moves p to the second half before that
    // scan.
    if (!scanNumber(p, p + 12, &xRes_) || !(p = f.data() + 12, scanNumber(p, p + 12, &yRes_))) {
        return zvReportStatus(ZVI_STS_Image_CannotReadFile);
    }
    if (status = field(3 * record + 214, 8, &f); status != ZVI_STS_Success) {
        return status;
    }
    // The date is eight digits without separators: 19940615 gives 1994, 6 and 15.
    if (!fieldInt(f.substr(0, 4), &year_) || !fieldInt(f.substr(4, 2), &month_) ||
        !fieldInt(f.substr(6, 2), &day_)) {
        return zvReportStatus(ZVI_STS_Image_CannotReadFile);
    }
    return ZVI_STS_Success;
}

// Runs after either parser and checks in order: size, resolution, corners, coordinate system and
// data area. Only then are the image size and georeference set.
ZVStatus DOQImage::finish() {
    const int64_t record = int64_t(samples_) * numBands_;
    int64_t expected = 0;
    // The size must match exactly. With 5000 samples, one band, 6000 lines and a keyword header of
    // one record, that is 30,000,000 + 5,000 bytes. Row offsets worked out later rely on it.
    if (__builtin_add_overflow(int64_t(lines_) * record, headerBytes_, &expected) ||
        expected != fileSize_) {
        return zvReportStatus(kSizeMismatch);
    }
    // Written as negated comparisons so that a NaN fails too; both values are divisors from here
    // on.
    if (!(xRes_ > 0) || !(yRes_ > 0) || !std::isfinite(xRes_) || !std::isfinite(yRes_)) {
        return zvReportStatus(kReadError);
    }
    for (int c = 0; c < 4; ++c) {
        const double col = (corners_[c].x - origin_.x) / xRes_ + 0.5;
        // Rows count downwards from the origin while y grows northwards, hence the swapped
        // difference. The added half makes the cast below round to the nearest pixel.
        const double row = (origin_.y - corners_[c].y) / yRes_ + 0.5;
        // The bound is tested before the casts, because converting a double outside int32 is
        // undefined.
        if (!(std::fabs(col) < 1e9) || !(std::fabs(row) < 1e9)) {
            return zvReportStatus(kSizeMismatch);
        }
        cornerCol_[c] = int32_t(col);
        cornerRow_[c] = int32_t(row);
    }
    switch (system_) {
    case 1: {
        // UTM codes are a base for the datum plus the zone: zone 10 on NAD83 is 26900 + 10 =
        // 26910. A datum without a base gives -1 and is refused.
        const int32_t base = datum_ == 6267   ? 26700
                             : datum_ == 6269 ? 26900
                             : datum_ == 6322 ? 32200
                             : datum_ == 6326 ? 32600
                                              : -1;
        if (base < 0 || zone_ < 1 || zone_ > 60) {
            return zvReportStatus(kBadDatumForUtm);
        }
        epsg_ = uint16_t(base + zone_);
        break;
    }
    case 2:
        if (ZVStatus status = spcsZoneToEpsg(zone_, datum_, &epsg_); status != ZVI_STS_Success) {
            return status;
        }
        break;
    case 0:
        return zvReportStatus(kGeographic);
    default:
        return withInt(kUnknownSystem, system_);
    }
    // Rows grow southwards, so each northern corner needs the smaller row, and likewise each
    // western corner the smaller column. After these four tests the data area is at least two
    // pixels each way.
    if (cornerRow_[NE] >= cornerRow_[SE]) {
        return zvReportStatus(kSENorthOfNE);
    }
    if (cornerRow_[NW] >= cornerRow_[SW]) {
        return zvReportStatus(kSWNorthOfNW);
    }
    if (cornerCol_[NW] >= cornerCol_[NE]) {
        return zvReportStatus(kNWEastOfNE);
    }
    if (cornerCol_[SW] >= cornerCol_[SE]) {
        return zvReportStatus(kSWEastOfSE);
    }
    dataType_ = ZVI_DATATYPE_UINT8;
    // The box around all four corners: with NW at column 12, SW at 10, NE at 1009 and SE at 1011,
    // it starts at 10 and is 1002 wide.
    dataLeft_ = std::min(cornerCol_[NW], cornerCol_[SW]);
    dataWidth_ = std::max(cornerCol_[SE], cornerCol_[NE]) - dataLeft_ + 1;
    dataTop_ = std::min(cornerRow_[NW], cornerRow_[NE]);
    dataHeight_ = std::max(cornerRow_[SE], cornerRow_[SW]) - dataTop_ + 1;
    // The data area must lie inside the raster the file holds.
    if (dataLeft_ < 0 || dataTop_ < 0 || int64_t(dataLeft_) + dataWidth_ > samples_ ||
        int64_t(dataTop_) + dataHeight_ > lines_) {
        return zvReportStatus(kSizeMismatch);
    }
    width_ = crop_ ? dataWidth_ : samples_;
    height_ = crop_ ? dataHeight_ : lines_;
    if (crop_) {
        // The corner pixels follow the crop, so they count from the first pixel of the image. The
        // ground corners stay as they are.
        for (int c = 0; c < 4; ++c) {
            cornerCol_[c] -= dataLeft_;
            cornerRow_[c] -= dataTop_;
        }
    }
    colorSpace_ = numBands_ == 1 ? ZVI_COLORSPACE_GRAY : ZVI_COLORSPACE_RGB;
    char* wkt = nullptr;
    if (ZVStatus status = zvWktFromEpsg(epsg_, uint16_t(datum_), units_, &wkt);
        status != ZVI_STS_Success) {
        return status;
    }
    // Takes ownership at once, so the text is freed even if the allocation on the next line
    // throws.
    std::unique_ptr<char[]> ownedWkt(wkt);
    geoCoord_ = std::make_unique<ZVIGeoCoord>();
    // The reference point is half a pixel in from the edge: an origin at x 500000 with a
    // resolution of 1 gives 500000.5. For y the half is subtracted, as rows go south, and the y
    // resolution is stored negative.
    const double x =
        crop_ ? std::min(corners_[NW].x, corners_[SW].x) + xRes_ / 2 : origin_.x + xRes_ / 2;
    const double y =
        crop_ ? std::max(corners_[NE].y, corners_[NW].y) - yRes_ / 2 : origin_.y - yRes_ / 2;
    geoCoord_->set(x, y, xRes_, -yRes_, 0, 0);
    geoCoord_->setWKT(wkt);
    return ZVI_STS_Success;
}

// --- Data area ---

void DOQImage::getRowSpan(int32_t r, int32_t* left, int32_t* right) const {
    double col[4], row[4];
    // Works from the ground corners, not the rounded pixels, and counts from the top left of the
    // data area. The row asked for must count from there too.
    for (int c = 0; c < 4; ++c) {
        col[c] = (corners_[c].x - origin_.x) / xRes_;
        row[c] = (origin_.y - corners_[c].y) / yRes_;
    }
    const double minCol = std::min(col[NW], col[SW]);
    const double minRow = std::min(row[NW], row[NE]);
    for (int c = 0; c < 4; ++c) {
        col[c] -= minCol;
        row[c] -= minRow;
    }
    auto between = [](double v, double a, double b) {
        return v >= std::min(a, b) && v <= std::max(a, b);
    };
    auto crossing = [&](int a, int b, double y) {
        // A level edge has no single crossing; -1 says so, and take then leaves the bound as it
        // was.
        if (row[a] == row[b]) {
            return -1;
        }
        // Linear along the edge, rounded. From (10, 0) to (0, 100), row 49 is taken at y 49.5: 10
        // - 4.95 + 0.5 = 5.55, so column 5.
        return int32_t(col[a] + (col[b] - col[a]) * (y - row[a]) / (row[b] - row[a]) + 0.5);
    };
    auto take = [](int32_t value, int32_t* slot) {
        if (value != -1) {
            *slot = value;
        }
    };
    *left = 0;
    *right = dataWidth_ - 1;
    // The top edge is tested at the lower border of the row and the bottom edge at its upper
    // border.
    const double yc = r + 0.5;
    const double yb = r - 0.5;
    if (between(yc, row[NW], row[NE])) {
        // With NE higher than NW, the rows above NW begin on the top edge, so it bounds them on
        // the left. Sloping the other way, it bounds them on the right.
        if (int32_t(row[NE]) < int32_t(row[NW])) {
            take(crossing(NW, NE, yc), left);
        } else if (int32_t(row[NE]) > int32_t(row[NW])) {
            take(crossing(NW, NE, yc), right);
        } else {
            *left = int32_t(col[NW]);
            *right = int32_t(col[NE]);
        }
    }
    if (between(yb, row[SW], row[SE])) {
        // Mirrors the top edge: with SE higher than SW, the rows below SE end on the bottom edge,
        // so the right bound moves.
        if (int32_t(row[SE]) < int32_t(row[SW])) {
            take(crossing(SW, SE, yb), right);
        } else if (int32_t(row[SE]) > int32_t(row[SW])) {
            take(crossing(SW, SE, yb), left);
        } else {
            *left = int32_t(col[SW]);
            *right = int32_t(col[SE]);
        }
    }
    // The side edges come last and replace what the top or bottom edge set. Which border of the
    // row is used depends on the way the side leans.
    const double yl = col[SW] < col[NW] ? yc : yb;
    if (between(yl, row[NW], row[SW])) {
        take(crossing(NW, SW, yl), left);
    }
    const double yr = col[NE] > col[SE] ? yb : yc;
    if (between(yr, row[NE], row[SE])) {
        take(crossing(NE, SE, yr), right);
    }
}

// Fills one plane of width times height bytes for each band, one after another. The caller's
// buffer must hold all of them.
ZVStatus DOQImage::read8BitRegion(const ImageRect& rect, void* planes) {
    if (!stream_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    if (numBands_ != 1 && numBands_ != 3) {
        return zvReportStatus(kNotGreyOrRgb);
    }
    if (rect.firstCol < 0 || rect.firstRow < 0 || rect.width() < 1 || rect.height() < 1 ||
        rect.lastCol >= width_ || rect.lastRow >= height_) {
        return zvReportStatus(ZVI_STS_Image_CannotReadFile);
    }
    const int64_t w = rect.width();
    const int64_t h = rect.height();
    const int64_t n = numBands_;
    auto* out = static_cast<uint8_t*>(planes);
    // The whole buffer is filled first, since the loop writes only the columns inside the
    // quadrilateral and skips rows that have none.
    if (crop_ && fill_) {
        std::memset(out, fillValue_, std::size_t(w * h * n));
    }
    if (stream_->open() != ZVI_STS_Success) {
        return zvReportStatus(ZVI_STS_Image_CannotOpenFile);
    }
    std::vector<uint8_t> row;
    ZVStatus status = ZVI_STS_Success;
    try {
        row.resize(std::size_t(w * n));
    } catch (const std::bad_alloc&) {
        // Recorded instead of returned, so that the loop is skipped and the stream is still
        // closed.
        status = zvReportStatus(ZVI_STS_OutOfMemory);
    }
    for (int64_t r = 0; r < h && status == ZVI_STS_Success; ++r) {
        const int32_t y = rect.firstRow + int32_t(r);
        int64_t first = rect.firstCol;
        int64_t last = rect.lastCol;
        int64_t fileRow = y;
        int64_t fileCol = first;
        if (crop_) {
            int32_t left = 0, right = 0;
            getRowSpan(y, &left, &right);
            first = std::max<int64_t>(left, rect.firstCol);
            last = std::min<int64_t>(right, rect.lastCol);
            if (last < first) {
                continue;
            }
            // Image positions count from the data area, so its corner is added to reach the raster
            // in the file.
            fileRow = int64_t(dataTop_) + y;
            fileCol = int64_t(dataLeft_) + first;
        }
        const int64_t count = last - first + 1;
        // The file keeps the bands of a pixel together. With a 3000-byte header, 3 bands and 1000
        // samples, row 2, column 5 lies at 3000 + 3 * (2000 + 5) = 9015.
        status =
            zvLegacyReadAt(*stream_, headerBytes_ + n * (int64_t(samples_) * fileRow + fileCol),
                           row.data(), uint32_t(count * n));
        for (int64_t c = 0; c < count && status == ZVI_STS_Success; ++c) {
            for (int64_t b = 0; b < n; ++b) {
                // Spreads interleaved pixels over the planes; the shift by first leaves the
                // columns left of the span at their fill value.
                out[b * w * h + r * w + (first - rect.firstCol) + c] = row[std::size_t(c * n + b)];
            }
        }
    }
    // Read-only: closing loses nothing, and the read's status stands.
    (void)stream_->close();
    return status;
}

// Builds one run for each scene row, in columns relative to the scene. Without cropping the run is
// the full scene width; otherwise it is the row's span, scaled and clipped.
ZVStatus DOQImage::getMask(const ZVIScene& scene, ZVIMask* mask) {
    if (mask == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    const int32_t rows = std::max(scene.getNumRows(), 0);
    if (ZVStatus status = mask->reset(uint32_t(rows)); status != ZVI_STS_Success) {
        return status;
    }
    int32_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
    scene.getPixelBounds(&c0, &r0, &c1, &r1);
    const double m = scene.getMagnification();
    try {
        ZVIRunListBuilder builder;
        for (int32_t i = r0; i <= r1; ++i) {
            builder.clear();
            if (!crop_) {
                builder.appendRun(0, c1 - c0);
            } else {
                int32_t left = 0, right = 0;
                // Scene rows are divided by the magnification to find the image row: at 0.5, row
                // 10 looks up image row 20.
                getRowSpan(int32_t(i / m), &left, &right);
                if (m != 1.0) {
                    // Rounded outwards so that pixels partly covered count: at 0.5, a span of 5 to
                    // 11 becomes 2 to 6.
                    left = int32_t(std::floor(left * m));
                    right = int32_t(std::ceil(right * m));
                }
                left = std::max(left, c0);
                right = std::min(right, c1);
                if (right < left) {
                    // No run is set, so the row keeps the state that reset gave it.
                    continue;
                }
                builder.appendRun(left - c0, right - c0);
            }
            mask->setRow(uint32_t(i - r0), builder.toRunList());
        }
    } catch (const ZVUtilException& e) {
        // Turns the exception into a status, which is how this class reports errors.
        return zvReportStatus(e.getCode());
    }
    return ZVI_STS_Success;
}

ZVStatus DOQImage::getArea(const ZVIScene& scene, double* area) {
    ZVIMask mask;
    // The mask decides the area, so it is measured at the scene's magnification and follows the
    // crop.
    if (ZVStatus status = getMask(scene, &mask); status != ZVI_STS_Success) {
        return status;
    }
    *area = mask.getArea();
    return ZVI_STS_Success;
}

ZVStatus DOQImage::getBoundingScene(const ZVIScene& scene, ZVIScene* bounding) {
    if (!geoCoord_ || bounding == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    const double m = scene.getMagnification();
    double colA = 0, rowA = 0, colB = 0, rowB = 0;
    const ZVIGeoCoord& g = *geoCoord_;
    if (ZVStatus status = g.geoToPixel(g.getX(), g.getY(), m, &colA, &rowA); status != 0) {
        return status;
    }
    // The opposite corner of the image; the y resolution is negative, so adding it moves south.
    if (ZVStatus status = g.geoToPixel(g.getX() + g.getXRes() * width_,
                                       g.getY() + g.getYRes() * height_, m, &colB, &rowB);
        status != 0) {
        return status;
    }
    int32_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
    scene.getPixelBounds(&c0, &r0, &c1, &r1);
    // Rounded outwards, then clipped to the scene, which keeps partly covered pixels at the
    // border.
    const int32_t left = std::max(int32_t(std::floor(colA)), c0);
    const int32_t right = std::min(int32_t(std::ceil(colB)), c1);
    const int32_t top = std::max(int32_t(std::floor(rowA)), r0);
    const int32_t bottom = std::min(int32_t(std::ceil(rowB)), r1);
    // No overlap is not an error: the result is an empty scene at the same magnification.
    if (right < left || bottom < top) {
        *bounding = ZVIScene(0, 0, 0, 0, m);
        return ZVI_STS_Success;
    }
    *bounding = ZVIScene(left, top, right - left + 1, bottom - top + 1, m);
    return ZVI_STS_Success;
}

ZVStatus DOQImage::writeMetadata(ZVIMetadataDatabase& database) {
    ZVIMetadataWriteAccessor metadata(&database);
    // The quad's name and quadrant become part of the keys, so entries of different quads can
    // stand side by side.
    const std::string suffix = quadName_ + ":" + quadrant_;
    const double rect[8] = {corners_[NE].x, corners_[NE].y, corners_[NW].x, corners_[NW].y,
                            corners_[SE].x, corners_[SE].y, corners_[SW].x, corners_[SW].y};
    char month[16], day[16], year[16];
    // Padded with blanks, not zeros: 15 June 1994 reads " 6/15/1994".
    std::snprintf(month, sizeof month, "%2d", month_);
    std::snprintf(day, sizeof day, "%2d", day_);
    std::snprintf(year, sizeof year, "%4d", year_);
    // The lists may be empty after a keyword header without these lines, so the first entry is
    // taken only when there is one.
    const std::string comment = "Nation:" + (nations_.empty() ? std::string() : nations_[0]) +
                                ", State:" + (states_.empty() ? std::string() : states_[0]) +
                                ", Imagery date:" + month + "/" + day + "/" + year;
    // The chain stops at the first value that cannot be set, and the later ones are then not
    // tried.
    if (metadata.setFloat64ArrayNamed(("USGS::QUADRECT:" + suffix).c_str(), rect, 8) != 0 ||
        metadata.setStringNamed(("USGS::QUADCOMMENT:" + suffix).c_str(), comment.c_str()) != 0 ||
        metadata.setUint16Named("GEO::ProjectedCSTypeGeoKey", epsg_) != 0 ||
        metadata.setUint16Named("GEO::HORIZONTAL_DATUM", uint16_t(datum_)) != 0 ||
        metadata.setUint16Named("IMAGE::HORIZONTAL_UNITS", units_) != 0) {
        return zvReportStatus(kMetadata);
    }
    return ZVI_STS_Success;
}

// --- Reader ---

DOQImageReader* DOQImageReader::create() {
    // Null when memory runs out, as the allocation does not throw.
    return new (std::nothrow) DOQImageReader();
}

ZVStatus DOQImageReader::initialize(const ZVFileSpec& file, bool crop, ZVISideFileUse sideFiles) {
    return openImage<DOQImage>(file, sideFiles.worldFile, crop);
}

ZVIMaskSource* DOQImageReader::getMaskSource() const {
    // Null when there is no image or it is of another class, and that null is passed on to the
    // caller.
    const auto* image = dynamic_cast<const DOQImage*>(getImage());
    // The const is cast away because getMask is not a const method, while the cast above yields a
    // const image.
    return const_cast<DOQImage*>(image);
}

} // namespace Zenvarlabs
