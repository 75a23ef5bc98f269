/*
 * Turns the text of a header file into the fields of ZVIBBBHeader. read loads the file up to a
 * size limit and passes the text to parse, where a Parser takes keywords and values from a Cursor
 * and stores them as they come. After the last line, complete fills in what was left out and
 * checks entries against each other, so PIXELTYPE, NBITS and DATATYPE may stand in any order,
 * while NODATA and the value NA depend on entries above them. A field of -1 or 0 can stand for an
 * entry that was not given.
 */
#include "formats/bbb/ZVIBBBHeader.h"

#include "formats/raw/ZVIRawLayout.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"
#include "support/ZVTerminalSafeText.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <strings.h>

namespace Zenvarlabs {

namespace {

// The table is searched both ways: the parser looks up a word, ignoring case, and
// zvBBBColorSpaceWord looks up a colour space and stops at the first row that has it. A new
// synonym therefore goes below the existing row, or it would become the word that is written.
struct ColorWord {
    const char* word;
    int32_t colorSpace;
};

// The reader's words; the first word of a colour space is the one written.
const ColorWord kColorWords[] = {
    {"GRAY", ZVI_COLORSPACE_GRAY},
    {"GREY", ZVI_COLORSPACE_GRAY},
    {"GREYSCALE", ZVI_COLORSPACE_GRAY},
    {"GRAYSCALE", ZVI_COLORSPACE_GRAY},
    {"GRAYALPHA", ZVI_COLORSPACE_GRAY_ALPHA},
    {"GRAYALPHA_PM", ZVI_COLORSPACE_GRAY_PREMULTIPLIED_ALPHA},
    {"RGB", ZVI_COLORSPACE_RGB},
    {"CMY", ZVI_COLORSPACE_CMY},
    {"YIQ", ZVI_COLORSPACE_YIQ},
    {"RGBA", ZVI_COLORSPACE_RGB_ALPHA},
    {"RGBA_PM", ZVI_COLORSPACE_RGB_PREMULTIPLIED_ALPHA},
    {"CMYA", ZVI_COLORSPACE_CMY_ALPHA},
    {"CMYA_PM", ZVI_COLORSPACE_CMY_PREMULTIPLIED_ALPHA},
    {"YIQA", ZVI_COLORSPACE_YIQ_ALPHA},
    {"YIQA_PM", ZVI_COLORSPACE_YIQ_PREMULTIPLIED_ALPHA},
    {"RGBK", ZVI_COLORSPACE_RGBK},
    {"CMYK", ZVI_COLORSPACE_CMYK},
    {"YIQK", ZVI_COLORSPACE_YIQK},
    {"RGBKA", ZVI_COLORSPACE_RGBK_ALPHA},
    {"RGBKA_PM", ZVI_COLORSPACE_RGBK_PREMULTIPLIED_ALPHA},
    {"CMYKA", ZVI_COLORSPACE_CMYK_ALPHA},
    {"CMYKA_PM", ZVI_COLORSPACE_CMYK_PREMULTIPLIED_ALPHA},
    {"YIQKA", ZVI_COLORSPACE_YIQK_ALPHA},
    {"YIQKA_PM", ZVI_COLORSPACE_YIQK_PREMULTIPLIED_ALPHA},
    {"MULTISPECTRAL", ZVI_COLORSPACE_MULTISPECTRAL},
    {"MULTISPECTRALA", ZVI_COLORSPACE_MULTISPECTRAL_ALPHA},
    // Spelled so by the files in use.
    {"MULTISPETRALA_PM", ZVI_COLORSPACE_MULTISPECTRAL_PREMULTIPLIED_ALPHA},
};

// The position is the data type less one: DATATYPE stores index + 1, and completeDataType reads
// the word back at dataType - 1. The order must therefore follow the ZVI_DATATYPE values, and the
// loop bound of 8 in entry must follow the length.
const char* const kDataTypeWords[] = {"U8", "S8", "U16", "S16", "U32", "S32", "F32", "F64"};

// An entry the reader does not know or cannot read the data by, named as
// the header gives it (file text, made safe for a terminal).
ZVStatus refuseEntry(const std::string& entry) {
    zvStatusDataReset(ZVI_STS_BBB_UnsupportedEntry);
    zvStatusDataAddString(zvTerminalSafeText(entry).c_str());
    zvStatusDataEnd();
    return ZVI_STS_BBB_UnsupportedEntry;
}

// The kinds of samples GDAL's PIXELTYPE names.
enum class SampleKind { kUnsigned, kSigned, kFloat };

// Case is ignored. For an unknown word *kind keeps its value and the result is false.
bool sampleKindOfWord(const std::string& word, SampleKind* kind) {
    if (strcasecmp(word.c_str(), "UNSIGNEDINT") == 0) {
        *kind = SampleKind::kUnsigned;
    } else if (strcasecmp(word.c_str(), "SIGNEDINT") == 0) {
        *kind = SampleKind::kSigned;
    } else if (strcasecmp(word.c_str(), "FLOAT") == 0) {
        *kind = SampleKind::kFloat;
    } else {
        return false;
    }
    return true;
}

// The data type of samples of the kind and bits (-1: no NBITS) as GDAL's
// EHdr driver reads them; 0 for none.
int32_t dataTypeOf(SampleKind kind, int32_t bits) {
    // Float and signed samples need an exact size, while unsigned ones are rounded up to the next
    // type: 12 bits give UINT16 when unsigned but 0 when signed. Without NBITS the -1 passes the
    // first unsigned test, so the type is UINT8.
    switch (kind) {
    case SampleKind::kFloat:
        return bits == -1 || bits == 32 ? ZVI_DATATYPE_FLOAT32
               : bits == 64             ? ZVI_DATATYPE_FLOAT64
                                        : 0;
    case SampleKind::kSigned:
        return bits == -1 || bits == 8 ? ZVI_DATATYPE_SINT8
               : bits == 16            ? ZVI_DATATYPE_SINT16
               : bits == 32            ? ZVI_DATATYPE_SINT32
                                       : 0;
    case SampleKind::kUnsigned:
        // Fewer bits than the samples hold give their precision.
        return bits <= 8    ? ZVI_DATATYPE_UINT8
               : bits <= 16 ? ZVI_DATATYPE_UINT16
               : bits <= 32 ? ZVI_DATATYPE_UINT32
                            : 0;
    }
    return 0;
}

// LF is left out on purpose: moreOnLine and restOfLine skip blanks and must still stop at the end
// of the line. CR is included, so lines that end in CR LF need no handling of their own.
bool isBlank(char c) {
    // A stray zero byte counts as white space.
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\0';
}

bool isSpace(char c) {
    return isBlank(c) || c == '\n';
}

// Compares up to the first zero byte, which loses nothing for a token, because a zero byte counts
// as white space and so never ends up inside one.
bool equalsWord(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

// Walks the header text: tokens separated by white space, lines ended by LF.
class Cursor {
public:
    // Keeps pointers into the caller's text, which must outlive the cursor. The text needs no
    // terminating zero, since each loop tests end_ before it reads.
    Cursor(const char* text, std::size_t length) : p_(text), end_(text + length) {}

    bool atEnd() const { return p_ >= end_; }

    // The next token, over line ends; false at the end of the text. 50109 in
    // *status for one that is too long.
    bool token(std::string* out, ZVStatus* status) {
        while (p_ < end_ && isSpace(*p_)) {
            ++p_;
        }
        const char* start = p_;
        while (p_ < end_ && !isSpace(*p_)) {
            ++p_;
        }
        // False with *status untouched means the end of the text, and false with an error in
        // *status means a token that is too long. Callers therefore set *status to success before
        // the call and look at it after a false.
        if (p_ == start) {
            return false;
        }
        if (std::size_t(p_ - start) > ZVIBBBHeader::kMaxToken) {
            *status = zvReportStatus(ZVI_STS_BBB_InvalidHeader);
            return false;
        }
        out->assign(start, p_);
        return true;
    }

    // True when another token stands on the current line.
    bool moreOnLine() {
        // Only blanks are passed over, never the LF, so asking does not move the cursor to another
        // line.
        while (p_ < end_ && isBlank(*p_)) {
            ++p_;
        }
        return p_ < end_ && *p_ != '\n';
    }

    // The rest of the current line without leading blanks and the line end.
    bool restOfLine(std::string* out, std::size_t limit) {
        while (p_ < end_ && isBlank(*p_)) {
            ++p_;
        }
        const char* start = p_;
        while (p_ < end_ && *p_ != '\n') {
            ++p_;
        }
        // The cursor stays on the LF while the end of the value moves back over trailing white
        // space, so a CR is dropped and blanks between words are kept. The limit applies to the
        // trimmed text, and an empty rest of the line is a valid, empty result.
        const char* stop = p_;
        while (stop > start && isSpace(stop[-1])) {
            --stop;
        }
        if (std::size_t(stop - start) > limit) {
            return false;
        }
        out->assign(start, stop);
        return true;
    }

    // Steps over the LF as well. token stops in front of the separator that ends it, so after a
    // value this call finishes the line the value stood on and not the one below.
    void skipLine() {
        while (p_ < end_ && *p_ != '\n') {
            ++p_;
        }
        if (p_ < end_) {
            ++p_;
        }
    }

private:
    const char* p_;
    const char* end_;
};

// Writes each value straight into the header it was given, so after a failure the entries read up
// to then remain in it.
class Parser {
public:
    Parser(ZVIBBBHeader& header, const char* text, std::size_t length)
        : h_(header), cursor_(text, length) {}

    [[nodiscard]] ZVStatus run() {
        std::string keyword;
        for (;;) {
            ZVStatus status = ZVI_STS_Success;
            // The status is still success when the text simply ended, which is the normal way out
            // of the loop; it holds an error for a token that is too long.
            if (!cursor_.token(&keyword, &status)) {
                return status;
            }
            // The token is cut at its first colon, so "NCOLS: 512" and "NCOLS 512" read the same.
            // The value has to be a token of its own, because whatever follows the colon inside
            // the keyword's token is dropped.
            const std::size_t colon = keyword.find(':');
            if (colon != std::string::npos) {
                keyword.resize(colon);
            }
            // A token that begins with a colon is empty by now, and its line is skipped like a
            // comment line.
            if (keyword.empty() || keyword[0] == '#') {
                cursor_.skipLine();
                continue;
            }
            if (status = entry(keyword); status != ZVI_STS_Success) {
                return status;
            }
            // Whatever follows the values on their line is ignored, so a remark may stand after
            // them without a comment sign.
            cursor_.skipLine();
        }
    }

private:
    [[nodiscard]] ZVStatus readError() { return zvReportStatus(ZVI_STS_Core_ErrorReadingFile); }

    // An entry that has called for a value cannot do without one, so the end of the text, which is
    // no error for token itself, becomes a read error here. The value may stand on a later line
    // than its keyword.
    [[nodiscard]] ZVStatus word(std::string* out) {
        ZVStatus status = ZVI_STS_Success;
        if (!cursor_.token(out, &status)) {
            return status != ZVI_STS_Success ? status : readError();
        }
        return ZVI_STS_Success;
    }

    [[nodiscard]] ZVStatus integer(int32_t* out) {
        std::string text;
        if (ZVStatus status = word(&text); status != ZVI_STS_Success) {
            return status;
        }
        // from_chars accepts a minus sign but no plus, so a plus is stepped over by hand. A number
        // beyond 32 bits, such as 3000000000, makes it report an error and leaves *out as it was.
        const char* first = text.c_str();
        if (*first == '+') {
            ++first;
        }
        const auto result = std::from_chars(first, text.c_str() + text.size(), *out);
        return result.ec == std::errc() && result.ptr != first ? ZVI_STS_Success : readError();
    }

    // A real in the C locale; false when the token is not one (nothing is
    // reported then), or is NaN or an infinity where only a finite number
    // will do.
    static bool toReal(const std::string& text, double* out, bool finite = true) {
        const char* first = text.c_str();
        if (*first == '+') {
            ++first;
        }
        const auto result = std::from_chars(first, text.c_str() + text.size(), *out);
        // from_chars also reads "nan" and "inf", and by then the value is already in *out. A
        // caller that goes on after a false must put its own value back, as PROJECTION_PARAMETERS
        // does.
        return result.ec == std::errc() && result.ptr != first && (!finite || std::isfinite(*out));
    }

    [[nodiscard]] ZVStatus real(double* out, bool finite = true) {
        std::string text;
        if (ZVStatus status = word(&text); status != ZVI_STS_Success) {
            return status;
        }
        return toReal(text, out, finite) ? ZVI_STS_Success : readError();
    }

    // A value declared for the bands (a no-data value, a range's end or its
    // window and level): NaN and the infinities too, as GDAL writes a float
    // band's ("nan", "-inf"); the reader decides what the bands take of it.
    [[nodiscard]] ZVStatus declaredReal(double* out) { return real(out, false); }

    // The flag is needed because 0 and negative numbers are ordinary coordinates, so no value
    // could stand for "not given". A repeated entry replaces the number, and the flag is never
    // cleared here.
    [[nodiscard]] ZVStatus givenReal(double* out, bool* given, bool finite = true) {
        ZVStatus status = real(out, finite);
        *given = *given || status == ZVI_STS_Success;
        return status;
    }

    [[nodiscard]] ZVStatus givenDeclaredReal(double* out, bool* given) {
        return givenReal(out, given, false);
    }

    [[nodiscard]] ZVStatus text(std::string* out, std::size_t limit) {
        return cursor_.restOfLine(out, limit) ? ZVI_STS_Success
                                              : zvReportStatus(ZVI_STS_BBB_InvalidHeader);
    }

    // Grid origins imply one float band unless the header says otherwise.
    void gridDefaults() {
        // Only unset fields are filled, and a later NBANDS or DATATYPE still replaces them.
        // dataTypeGiven stays false, so PIXELTYPE can override the float type in completeDataType;
        // NBITS alone cannot, as it is used for the type only while dataType is 0.
        if (h_.bandCount == -1) {
            h_.bandCount = 1;
        }
        if (h_.dataType == 0) {
            h_.dataType = ZVI_DATATYPE_FLOAT32;
        }
    }

    // Matches the keyword without regard to case and reads that entry's values, leaving the rest
    // of the line to run. Repeated entries overwrite earlier ones, and an unknown keyword fails
    // the whole header instead of being skipped.
    [[nodiscard]] ZVStatus entry(const std::string& k) {
        auto is = [&](const char* name) { return equalsWord(k, name); };
        if (is("NCOLS") || is("COLS")) {
            return integer(&h_.width);
        }
        if (is("NROWS") || is("ROWS")) {
            return integer(&h_.height);
        }
        if (is("NBANDS") || is("BANDS")) {
            return integer(&h_.bandCount);
        }
        if (is("NBITS")) {
            return integer(&h_.bits);
        }
        if (is("DATATYPE")) {
            std::string w;
            if (ZVStatus status = word(&w); status != ZVI_STS_Success) {
                return status;
            }
            for (int32_t i = 0; i < 8; ++i) {
                if (equalsWord(w, kDataTypeWords[i])) {
                    // "U16" stands at index 2 and so gives data type 3.
                    h_.dataType = i + 1;
                    h_.hasDataTypeLine = true;
                    h_.dataTypeGiven = true;
                    return ZVI_STS_Success;
                }
            }
            return zvReportStatus(ZVI_STS_BBB_BadWordLength);
        }
        if (is("WORDLENGTH")) {
            int32_t bytes = 0;
            if (ZVStatus status = integer(&bytes); status != ZVI_STS_Success) {
                return status;
            }
            // Only unsigned samples of one or two bytes can be declared this way. The type counts
            // as given, so a PIXELTYPE is checked against it later, but hasDataTypeLine is left to
            // DATATYPE.
            if (bytes != 1 && bytes != 2) {
                return zvReportStatus(ZVI_STS_BBB_BadWordLength);
            }
            h_.dataType = bytes == 1 ? ZVI_DATATYPE_UINT8 : ZVI_DATATYPE_UINT16;
            h_.dataTypeGiven = true;
            return ZVI_STS_Success;
        }
        if (is("PIXELTYPE")) {
            // Judged with NBITS and DATATYPE once all entries are read.
            return word(&h_.pixelType);
        }
        if (is("COLORSPACE")) {
            std::string w;
            if (ZVStatus status = word(&w); status != ZVI_STS_Success) {
                return status;
            }
            for (const ColorWord& c : kColorWords) {
                if (equalsWord(w, c.word)) {
                    h_.colorSpace = c.colorSpace;
                    return ZVI_STS_Success;
                }
            }
            return zvReportStatus(ZVI_STS_BBB_BadColorSpace);
        }
        if (is("LAYOUT") || is("INTERLEAVING")) {
            std::string w;
            if (ZVStatus status = word(&w); status != ZVI_STS_Success) {
                return status;
            }
            if (equalsWord(w, "BIL")) {
                h_.layout = ZVI_RAW_LAYOUT_BIL;
            } else if (equalsWord(w, "BIP")) {
                h_.layout = ZVI_RAW_LAYOUT_BIP;
            } else if (equalsWord(w, "BSQ")) {
                h_.layout = ZVI_RAW_LAYOUT_BSQ;
            } else if (equalsWord(w, "NA") && h_.bandCount == 1) {
                // With one band the three layouts put the samples in the same order, so any of
                // them would serve. The count must be known already: NBANDS or a grid entry has to
                // stand above this line, since an unset count is -1 and NA is then refused.
                h_.layout = ZVI_RAW_LAYOUT_BIP;
            } else {
                return zvReportStatus(ZVI_STS_Raw_UnknownLayout);
            }
            return ZVI_STS_Success;
        }
        if (is("BYTEORDER") || is("BYTE_ORDER")) {
            std::string w;
            if (ZVStatus status = word(&w); status != ZVI_STS_Success) {
                return status;
            }
            h_.byteOrderWord = w;
            for (const char* big : {"MOTOROLA", "M", "BIG", "BIGENDIAN", "MSBFIRST"}) {
                if (equalsWord(w, big)) {
                    h_.byteOrder = ZVI_BYTEORDER_BIG_ENDIAN;
                    return ZVI_STS_Success;
                }
            }
            for (const char* little : {"INTEL", "I", "LITTLE", "LITTLEENDIAN", "LSBFIRST"}) {
                if (equalsWord(w, little)) {
                    h_.byteOrder = ZVI_BYTEORDER_LITTLE_ENDIAN;
                    return ZVI_STS_Success;
                }
            }
            if (equalsWord(w, "NA") && h_.dataType == ZVI_DATATYPE_UINT8) {
                // Single bytes have no order, so either value would do. The test sees only a type
                // stored by an entry above; one that follows from PIXELTYPE or NBITS is not
                // settled until complete runs.
                h_.byteOrder = ZVI_BYTEORDER_LITTLE_ENDIAN;
                return ZVI_STS_Success;
            }
            return zvReportStatus(ZVI_STS_BBB_BadByteOrder);
        }
        if (is("SKIPBYTES")) {
            return integer(&h_.skipBytes);
        }
        if (is("BANDROWBYTES")) {
            return integer(&h_.bandRowBytes);
        }
        if (is("TOTALROWBYTES")) {
            return integer(&h_.totalRowBytes);
        }
        if (is("BANDGAPBYTES")) {
            return integer(&h_.bandGapBytes);
        }
        if (is("DYNAMICRANGEMIN")) {
            return givenDeclaredReal(&h_.minimum, &h_.minimumGiven);
        }
        if (is("DYNAMICRANGEMAX")) {
            return givenDeclaredReal(&h_.maximum, &h_.maximumGiven);
        }
        // Window and level are stored as read; complete turns them into a minimum and maximum if
        // both are there and neither end of the range was given.
        if (is("DYNAMICRANGEWINDOW")) {
            return givenDeclaredReal(&h_.window, &h_.windowGiven);
        }
        if (is("DYNAMICRANGELEVEL")) {
            return givenDeclaredReal(&h_.level, &h_.levelGiven);
        }
        if (is("ULXMAP") || is("UL_X_COORDINATE")) {
            return givenReal(&h_.ulx, &h_.ulxGiven);
        }
        if (is("ULYMAP") || is("UL_Y_COORDINATE")) {
            return givenReal(&h_.uly, &h_.ulyGiven);
        }
        // Upper-left, lower-left corner and lower-left centre origins go into separate fields with
        // their own flags. Nothing here converts one into another or refuses a header that gives
        // several.
        if (is("XLLCORNER")) {
            gridDefaults();
            return givenReal(&h_.xllCorner, &h_.xllCornerGiven);
        }
        if (is("YLLCORNER")) {
            gridDefaults();
            return givenReal(&h_.yllCorner, &h_.yllCornerGiven);
        }
        if (is("XLLCENTER")) {
            gridDefaults();
            return givenReal(&h_.xllCenter, &h_.xllCenterGiven);
        }
        if (is("YLLCENTER")) {
            gridDefaults();
            return givenReal(&h_.yllCenter, &h_.yllCenterGiven);
        }
        if (is("XDIM") || is("PIXEL_WIDTH")) {
            return givenReal(&h_.xdim, &h_.xdimGiven);
        }
        if (is("YDIM") || is("PIXEL_HEIGHT")) {
            return givenReal(&h_.ydim, &h_.ydimGiven);
        }
        if (is("CELLSIZE")) {
            gridDefaults();
            return givenReal(&h_.cellSize, &h_.cellSizeGiven);
        }
        if (is("MAP_UNITS")) {
            return word(&h_.mapUnits);
        }
        // Names may contain blanks, so the rest of the line is taken rather than one token.
        if (is("PROJECTION_NAME")) {
            return text(&h_.projectionName, ZVIBBBHeader::kMaxToken);
        }
        if (is("PROJECTION_ZONE")) {
            return integer(&h_.projectionZone);
        }
        if (is("PROJECTION_PARAMETERS")) {
            // Up to 15 reals, over lines; the list ends at the first token
            // that is not a number (it is read and dropped with its line).
            for (double& value : h_.projectionParameters) {
                std::string token;
                ZVStatus status = ZVI_STS_Success;
                // A list that ends with the text is accepted, because the status is then still
                // success. Only a token that is too long fails here.
                if (!cursor_.token(&token, &status)) {
                    return status;
                }
                if (!toReal(token, &value)) {
                    // toReal may have left a NaN or an infinity in the slot, so the slot is set to
                    // -1 again to mark it as unused.
                    value = -1.0;
                    break;
                }
            }
            return ZVI_STS_Success;
        }
        if (is("SPHEROID_NAME")) {
            return text(&h_.spheroidName, ZVIBBBHeader::kMaxToken);
        }
        if (is("SEMI_MAJOR_AXIS")) {
            return real(&h_.semiMajorAxis);
        }
        if (is("SEMI_MINOR_AXIS")) {
            return real(&h_.semiMinorAxis);
        }
        if (is("E_SQUARED")) {
            return real(&h_.eccentricitySquared);
        }
        if (is("RADIUS")) {
            return real(&h_.radius);
        }
        if (is("WKT")) {
            return text(&h_.wkt, ZVIBBBHeader::kMaxWkt);
        }
        if (is("NODATA")) {
            // One value per band; a line that holds fewer (GDAL writes one
            // for all bands) ends the list.
            h_.noData.clear();
            // The count is the one known at this point, so NBANDS has to stand above NODATA; while
            // it is unset the loop does not run and the list stays empty. complete has not checked
            // the count yet, hence the limit of 65535 here too.
            for (int32_t i = 0; i < h_.bandCount && i < 65535; ++i) {
                // The first value may stand on a later line, but the others must share its line,
                // or the next keyword would be read as a number. With three bands, "NODATA 0 255"
                // stores two values.
                if (i > 0 && !cursor_.moreOnLine()) {
                    break;
                }
                double value = 0;
                if (ZVStatus status = declaredReal(&value); status != ZVI_STS_Success) {
                    return status;
                }
                h_.noData.push_back(value);
            }
            return ZVI_STS_Success;
        }
        if (is("NODATA_VALUE")) {
            double value = 0;
            if (ZVStatus status = declaredReal(&value); status != ZVI_STS_Success) {
                return status;
            }
            // Always one value, whatever the band count, and it replaces a list from an earlier
            // NODATA.
            h_.noData.assign(1, value);
            return ZVI_STS_Success;
        }
        return refuseEntry("keyword " + k);
    }

    ZVIBBBHeader& h_;
    Cursor cursor_;
};

} // namespace

const char* zvBBBColorSpaceWord(int32_t colorSpace) {
    for (const ColorWord& c : kColorWords) {
        if (c.colorSpace == colorSpace) {
            return c.word;
        }
    }
    return nullptr;
}

const char* zvBBBPixelTypeWord(int32_t dataType) {
    switch (dataType) {
    case ZVI_DATATYPE_SINT8:
    case ZVI_DATATYPE_SINT16:
    case ZVI_DATATYPE_SINT32:
        return "SIGNEDINT";
    case ZVI_DATATYPE_FLOAT32:
    case ZVI_DATATYPE_FLOAT64:
        return "FLOAT";
    // Null covers the unsigned types as well as unknown values. completeDataType takes it as
    // UNSIGNEDINT, so a caller that writes headers has to handle it.
    default:
        return nullptr;
    }
}

ZVFileSpec zvBBBHeaderName(const ZVFileSpec& dataFile) {
    return dataFile.replaceExtension("hdr");
}

// Both spellings are offered because a file system may tell upper from lower case; the lower-case
// name comes first.
std::vector<ZVFileSpec> zvBBBHeaderNames(const ZVFileSpec& dataFile) {
    return {zvBBBHeaderName(dataFile), dataFile.replaceExtension("HDR")};
}

// The fields are not reset first, so values left from an earlier text would pass for entries of
// this one: use a fresh header for each call. Running out of memory comes back as a status and
// does not leave as an exception.
ZVStatus ZVIBBBHeader::parse(const char* text, std::size_t length) {
    try {
        if (ZVStatus status = Parser(*this, text, length).run(); status != ZVI_STS_Success) {
            return status;
        }
        // Naming a refused entry makes text too.
        return complete();
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
}

// The order of the steps matters: the band count is needed for the dimension check, the row size
// and the colour space, and the data type for the range that NBITS implies.
ZVStatus ZVIBBBHeader::complete() {
    if (width == -1) {
        return zvReportStatus(ZVI_STS_BBB_MissingNcols);
    }
    if (height == -1) {
        return zvReportStatus(ZVI_STS_BBB_MissingNrows);
    }
    if (bandCount == -1) {
        // The lower bound of 1 covers a colour space for which zvColorSpaceBandCount gives no
        // positive count.
        bandCount = colorSpace != 0
                        ? std::max<int32_t>(zvColorSpaceBandCount(ZVIColorSpace(colorSpace)), 1)
                        : 1;
    }
    if (width <= 0 || height <= 0 || bandCount <= 0 || bandCount > 65535 || skipBytes < 0) {
        return zvReportStatus(ZVI_STS_BBB_BadDimensions);
    }
    if (bandRowBytes == -1) {
        bandRowBytes = width;
    }
    if (totalRowBytes == -1) {
        // Multiplied in 64 bits and then capped: 65535 bands of 40000 columns make 2621400000,
        // which is more than an int32_t holds.
        totalRowBytes = int32_t(std::min<int64_t>(int64_t(bandCount) * width, INT32_MAX));
    }
    if (ZVStatus status = completeDataType(); status != ZVI_STS_Success) {
        return status;
    }
    if (colorSpace == 0) {
        colorSpace = bandCount == 1   ? ZVI_COLORSPACE_GRAY
                     : bandCount == 3 ? ZVI_COLORSPACE_RGB
                                      : ZVI_COLORSPACE_MULTISPECTRAL;
    }
    // NBITS implies a range only if no range entry was given, not even a lone window or level. 12
    // bits in UINT16 samples give 0 to 2^12 - 1 = 4095.
    if (bits > 0 && (dataType == ZVI_DATATYPE_UINT8 || dataType == ZVI_DATATYPE_UINT16) &&
        !minimumGiven && !maximumGiven && !windowGiven && !levelGiven) {
        minimum = 0;
        maximum = std::ldexp(1.0, std::min(bits, 64)) - 1;
        minimumGiven = maximumGiven = true;
    }
    if (windowGiven && levelGiven && !minimumGiven && !maximumGiven) {
        // The range is centred on the level and holds window whole steps, both ends included.
        // Window 256 and level 127.5 give (255 - 256 + 1) / 2 = 0 and 0 + 256 - 1 = 255. The
        // window and level flags are then cleared, so that the range is declared in one form only.
        minimum = (2 * level - window + 1) / 2;
        maximum = minimum + window - 1;
        minimumGiven = maximumGiven = true;
        windowGiven = levelGiven = false;
    }
    return ZVI_STS_Success;
}

ZVStatus ZVIBBBHeader::completeDataType() {
    if (!pixelType.empty()) {
        SampleKind kind = SampleKind::kUnsigned;
        if (!sampleKindOfWord(pixelType, &kind)) {
            return refuseEntry("PIXELTYPE " + pixelType);
        }
        if (dataTypeGiven) {
            // A DATATYPE is exact (and NBITS then a precision); GDAL reads
            // PIXELTYPE: both must name the same kind.
            const char* word = zvBBBPixelTypeWord(dataType);
            // With DATATYPE S16 the word SIGNEDINT passes and FLOAT is refused. Only the kind is
            // compared; the size comes from the given type, and NBITS has no say in it.
            if (!equalsWord(pixelType, word != nullptr ? word : "UNSIGNEDINT")) {
                return refuseEntry("PIXELTYPE " + pixelType + " with DATATYPE " +
                                   kDataTypeWords[dataType - 1]);
            }
            return ZVI_STS_Success;
        }
        // Replaces a float type that gridDefaults assumed: a header with XLLCORNER, PIXELTYPE
        // SIGNEDINT and NBITS 16 ends up as SINT16.
        dataType = dataTypeOf(kind, bits);
        if (dataType == 0) {
            return refuseEntry("PIXELTYPE " + pixelType + " with NBITS " + std::to_string(bits));
        }
        return ZVI_STS_Success;
    }
    // Without PIXELTYPE a type set by DATATYPE, WORDLENGTH or a grid entry stands. Otherwise the
    // samples are unsigned: no NBITS gives UINT8, and NBITS 40 is refused.
    if (dataType == 0) {
        dataType = dataTypeOf(SampleKind::kUnsigned, bits);
        if (dataType == 0) {
            return refuseEntry("NBITS " + std::to_string(bits));
        }
    }
    return ZVI_STS_Success;
}

ZVStatus ZVIBBBHeader::read(const ZVFileSpec& file) {
    std::unique_ptr<ZVIOStreamInf> stream(zvOpenFileStream(file, "rb"));
    // Serves both a file that does not open and one whose reading breaks off, and adds the path to
    // the report.
    auto cannotOpen = [&] {
        zvStatusDataReset(ZVI_STS_Image_ErrorOpeningFile);
        zvStatusDataEnd();
        zvStatusDataSetSource(ZVI_STS_Image_ErrorOpeningFile, file.getPath());
        return ZVI_STS_Image_ErrorOpeningFile;
    };
    if (!stream) {
        return cannotOpen();
    }
    std::string text;
    try {
        char chunk[8192];
        for (;;) {
            const uint32_t got = stream->read(chunk, sizeof chunk);
            text.append(chunk, got);
            // Tested after each chunk, so a huge file is given up at most one chunk past the limit
            // instead of being loaded whole.
            if (text.size() > kMaxFileBytes) {
                return zvReportStatus(ZVI_STS_BBB_InvalidHeader);
            }
            // A short read means either the end of the file or a failure, and isEOF tells them
            // apart. A file of exactly 8192 bytes takes a second read that gets 0 bytes.
            if (got < sizeof chunk) {
                if (!stream->isEOF()) {
                    return cannotOpen();
                }
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // The text is read already; closing a read-only stream loses nothing.
    (void)stream->close();
    return parse(text.data(), text.size());
}

} // namespace Zenvarlabs
