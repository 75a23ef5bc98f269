/*
 * Turns keywords, option texts and file extensions into format kinds through one constant table,
 * and falls back on a file's leading bytes where a text alone does not settle the kind. The text
 * lookups scan the table from the top and stop at the first match; zero, the invalid kind, doubles
 * as their no-match result, which lets the callers chain the table, the table-of-contents test and
 * the word "null" in a fixed order. Nothing here changes after start-up, and a file that is opened
 * for a test is closed again before the answer is given.
 */
#include "opening/ImageFormatKind.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zenvarlabs {

namespace {

// An initializer_list only refers to its array, so copying an entry does not copy its texts. The
// arrays last as long as kKinds, which has static storage.
struct KindEntry {
    int32_t kind;
    const char* keyword;
    // Further keywords that formatKindFromKeyword accepts. formatKindName does not give them back:
    // "J2K" comes in as kind 11 and goes out as "JP2".
    std::initializer_list<const char*> aliases;
    // Texts of an option value or extension (formatKindFromName).
    std::initializer_list<const char*> names;
    // Texts of a file extension alone (formatKindFromExtension).
    std::initializer_list<const char*> extensions;
};

// In kind order; the lookups scan it from the top.
const KindEntry kKinds[kZVIFormatKindCount] = {
    {ZVI_FORMAT_INVALID, "INVALID", {}, {}, {}},
    {ZVI_FORMAT_TIFF,
     "TIFF",
     {},
     {"tif", "tiff", "tifw", "tifg", "geotiff"},
     {"tif", "tiff", "tifw", "tifg"}},
    {ZVI_FORMAT_JPEG, "JPEG", {}, {"jpg", "jpeg"}, {"jpg", "jpeg"}},
    {ZVI_FORMAT_RAST, "RAST", {}, {"ras"}, {"ras"}},
    {ZVI_FORMAT_NITF, "NITF", {}, {"nitf", "ntf", "nsf"}, {"ntf", "nsf"}},
    {ZVI_FORMAT_DOQ, "DOQ", {}, {"doq"}, {"doq", "nes", "ses", "sws", "nws"}},
    {ZVI_FORMAT_DOQNC, "DOQNC", {}, {"doq_nc", "doqnc"}, {}},
    {ZVI_FORMAT_BBB,
     "BBB",
     {},
     {"bbb", "bil", "bsq", "bip", "raw"},
     {"bbb", "bil", "bip", "bsq", "raw"}},
    {ZVI_FORMAT_LAN, "LAN", {}, {"lan"}, {"lan"}},
    {ZVI_FORMAT_BMP, "BMP", {}, {"bmp"}, {"bmp"}},
    {ZVI_FORMAT_IMG, "IMG", {}, {"img"}, {"img"}},
    {ZVI_FORMAT_JP2,
     "JP2",
     {"JPC", "JPF", "JPX", "J2K"},
     {"jp2", "jpc", "jpf", "jpx", "j2k"},
     {"jp2", "jpc", "jpx", "jpf", "j2k"}},
    {ZVI_FORMAT_AUX, "AUX", {}, {}, {"aux", "mos"}},
    {ZVI_FORMAT_DTED, "DTED", {}, {"dt0", "dt1", "dt2"}, {"dt0", "dt1", "dt2"}},
    {ZVI_FORMAT_ECW, "ECW", {}, {"ecw"}, {"ecw"}},
    {ZVI_FORMAT_PNG, "PNG", {}, {"png"}, {"png"}},
    // Recognised by content (table-of-contents test, xml sniff) only.
    {ZVI_FORMAT_CADRG, "CADRG", {}, {}, {}},
    {ZVI_FORMAT_PCIDSK, "PCIDSK", {}, {"pix"}, {"pix"}},
    {ZVI_FORMAT_DIMAP, "DIMAP", {}, {}, {"dim"}},
    {ZVI_FORMAT_LAS, "LAS", {}, {"las"}, {"las"}},
    {ZVI_FORMAT_LAZ, "LAZ", {}, {"laz"}, {"laz"}},
    {ZVI_FORMAT_BPF, "BPF", {}, {"bpf"}, {"bpf"}},
    {ZVI_FORMAT_TXT, "TXT", {}, {"txt"}, {"txt"}},
    {ZVI_FORMAT_LIST, "LIST", {}, {"list"}, {"list"}},
    {ZVI_FORMAT_TESSARA,
     "TESSARA",
     {"TG2", "TG3", "TG4"},
     {"tg4", "tg3", "tg2", "tsr"},
     {"tsr", "tg4", "tg3", "tg2"}},
    {ZVI_FORMAT_INDEX, "INDEX", {}, {"index"}, {"index"}},
    {ZVI_FORMAT_SHAPEFILE, "SHAPEFILE", {}, {"shp"}, {"shp"}},
    {ZVI_FORMAT_GML, "GML", {}, {"gml"}, {"gml"}},
    // "null" is matched after the table-of-contents test (unmatchedKind), so
    // that a file named *.null that starts with "NITF" is still a CADRG table.
    {ZVI_FORMAT_NULL, "NULL", {}, {}, {}},
};

// A marker has to lie wholly within this many bytes to be found: the 15 characters of
// "<Dimap_Document" must start at offset 4081 or earlier.
constexpr std::size_t kSniffBytes = 4096;

// A null on either side is unequal, even to another null, so a null text runs through the whole
// table without a match.
bool equalsIgnoringCase(const char* a, const char* b) {
    return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

bool listContains(std::initializer_list<const char*> list, const char* text) {
    for (const char* entry : list) {
        if (equalsIgnoringCase(entry, text)) {
            return true;
        }
    }
    return false;
}

// The first kind whose column (names or extensions) holds the text; 0 when none.
[[nodiscard]] int32_t lookUp(const char* text, bool byExtension) {
    for (const KindEntry& entry : kKinds) {
        if (listContains(byExtension ? entry.extensions : entry.names, text)) {
            return entry.kind;
        }
    }
    return ZVI_FORMAT_INVALID;
}

// Up to capacity leading bytes of the file into buffer; -1 when it cannot be
// opened or is not a regular file. Opening never waits: a FIFO with no
// writer would block a plain open for ever.
long readLeadingBytes(const ZVFileSpec& file, char* buffer, std::size_t capacity) {
    if (file.isEmpty()) {
        return -1;
    }
    // O_NOCTTY keeps a terminal device from becoming the controlling terminal; O_CLOEXEC keeps the
    // descriptor out of programs started meanwhile.
    const int descriptor = ::open(file.getPath(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        return -1;
    }
    struct stat info {};
    long total = -1;
    // The test is made on the open descriptor, so the file judged is the file read even if the
    // path is renamed in between. A directory or device leaves total at -1, while an empty regular
    // file gives 0.
    if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode)) {
        total = 0;
        // A read may deliver less than was asked, so the loop runs until the buffer is full or the
        // file ends. An interrupted read is repeated; any other error ends the loop and keeps the
        // bytes already read.
        while (static_cast<std::size_t>(total) < capacity) {
            const ssize_t got = ::read(descriptor, buffer + total, capacity - total);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            total += got;
        }
    }
    ::close(descriptor);
    return total;
}

// The fall-backs shared by both lookups when the table has no match.
[[nodiscard]] int32_t unmatchedKind(const ZVFileSpec& file, const char* text) {
    // This may open the file even when the caller passed an option text: the text "xyz" with a
    // file that starts with "NITF" gives 16.
    if (isCadrgTableOfContents(file)) {
        return ZVI_FORMAT_CADRG;
    }
    if (equalsIgnoringCase(text, "null")) {
        return ZVI_FORMAT_NULL;
    }
    return ZVI_FORMAT_INVALID;
}

} // namespace

// Indexes the table directly, so row n has to hold kind n. The lookups read the kind from the row
// itself and would not reveal a row put in the wrong place.
const char* formatKindName(int32_t kind) {
    if (kind < 0 || kind >= kZVIFormatKindCount) {
        return nullptr;
    }
    return kKinds[kind].keyword;
}

// The text "null" gives 28 straight from its row here, with no file test before it, because the
// keyword column is searched and not the names.
int32_t formatKindFromKeyword(const char* text) {
    for (const KindEntry& entry : kKinds) {
        if (equalsIgnoringCase(entry.keyword, text) || listContains(entry.aliases, text)) {
            return entry.kind;
        }
    }
    return ZVI_FORMAT_INVALID;
}

int32_t formatKindFromName(const ZVFileSpec& file, const char* text) {
    const char* value = text != nullptr ? text : file.getExtension();
    if (const int32_t kind = lookUp(value, false); kind != ZVI_FORMAT_INVALID) {
        return kind;
    }
    return unmatchedKind(file, value);
}

int32_t formatKindFromOutputName(const ZVFileSpec& file, const char* text) {
    const char* value = text != nullptr ? text : file.getExtension();
    if (const int32_t kind = lookUp(value, false); kind != ZVI_FORMAT_INVALID) {
        return kind;
    }
    return equalsIgnoringCase(value, "null") ? ZVI_FORMAT_NULL : ZVI_FORMAT_INVALID;
}

int32_t formatKindFromExtension(const ZVFileSpec& file) {
    const char* extension = file.getExtension();
    if (const int32_t kind = lookUp(extension, true); kind != ZVI_FORMAT_INVALID) {
        return kind;
    }
    // The sniff's answer is final: an xml file with neither marker gives 0 without going on to
    // unmatchedKind.
    if (equalsIgnoringCase(extension, "xml")) {
        return formatKindSniffXml(file);
    }
    return unmatchedKind(file, extension);
}

bool formatKindIsPointCloud(int32_t kind) {
    // The ranges rest on the numeric order of the enum. Kinds 24, 25 and 28 pass this test and the
    // raster test alike; 26 and 27 pass neither.
    return (kind >= ZVI_FORMAT_LAS && kind <= ZVI_FORMAT_INDEX) || kind == ZVI_FORMAT_NULL;
}

bool formatKindIsRaster(int32_t kind) {
    return (kind >= ZVI_FORMAT_TIFF && kind <= ZVI_FORMAT_DIMAP) || kind == ZVI_FORMAT_TESSARA ||
           kind == ZVI_FORMAT_INDEX || kind == ZVI_FORMAT_NULL;
}

// Compares by length because file bytes may hold zeros and carry no terminator. An empty text is
// found in any non-null buffer, even one of length 0.
bool zvBufferContainsText(const void* bytes, std::size_t length, const char* text) {
    if (bytes == nullptr || text == nullptr) {
        return false;
    }
    const std::size_t textLength = std::strlen(text);
    if (textLength > length) {
        return false;
    }
    const auto* data = static_cast<const char*>(bytes);
    for (std::size_t at = 0; at + textLength <= length; ++at) {
        if (std::memcmp(data + at, text, textLength) == 0) {
            return true;
        }
    }
    return false;
}

int32_t formatKindSniffXml(const ZVFileSpec& file) {
    std::array<char, kSniffBytes> buffer{};
    const long count = readLeadingBytes(file, buffer.data(), buffer.size());
    if (count <= 0) {
        return ZVI_FORMAT_INVALID;
    }
    const auto length = static_cast<std::size_t>(count);
    // The comparison is by exact bytes, so case matters and a UTF-16 document matches neither
    // marker. With both markers present, this first test decides for 18.
    if (zvBufferContainsText(buffer.data(), length, "<Dimap_Document")) {
        return ZVI_FORMAT_DIMAP;
    }
    if (zvBufferContainsText(buffer.data(), length, "<!DOCTYPE Table_of_Contents")) {
        return ZVI_FORMAT_CADRG;
    }
    return ZVI_FORMAT_INVALID;
}

bool isCadrgTableOfContents(const ZVFileSpec& file) {
    // The extension settles it without opening the file, so a *.toc need not exist or be readable.
    if (equalsIgnoringCase(file.getExtension(), "toc")) {
        return true;
    }
    char magic[4] = {};
    // The count is tested first, so a file of fewer than four bytes fails.
    return readLeadingBytes(file, magic, sizeof magic) == 4 && std::memcmp(magic, "NITF", 4) == 0;
}

} // namespace Zenvarlabs
