// Image-format kinds: the small integers by which the tools name every image
// format they open or write, with their keywords, the option texts and file
// extensions that select them, and the two content sniffs behind the lookups
// (XML documents and CADRG tables of contents).
#pragma once

#include "support/ZVFileSpec.h"

#include <cstddef>
#include <cstdint>

namespace Zenvarlabs {

enum ImageFormatKind : int32_t {
    ZVI_FORMAT_INVALID = 0,
    ZVI_FORMAT_TIFF = 1,
    ZVI_FORMAT_JPEG = 2,
    ZVI_FORMAT_RAST = 3,
    ZVI_FORMAT_NITF = 4,
    ZVI_FORMAT_DOQ = 5,
    ZVI_FORMAT_DOQNC = 6,
    ZVI_FORMAT_BBB = 7,
    ZVI_FORMAT_LAN = 8,
    ZVI_FORMAT_BMP = 9,
    ZVI_FORMAT_IMG = 10,
    ZVI_FORMAT_JP2 = 11,
    ZVI_FORMAT_AUX = 12,
    ZVI_FORMAT_DTED = 13,
    ZVI_FORMAT_ECW = 14,
    ZVI_FORMAT_PNG = 15,
    ZVI_FORMAT_CADRG = 16,
    ZVI_FORMAT_PCIDSK = 17,
    ZVI_FORMAT_DIMAP = 18,
    ZVI_FORMAT_LAS = 19,
    ZVI_FORMAT_LAZ = 20,
    ZVI_FORMAT_BPF = 21,
    ZVI_FORMAT_TXT = 22,
    ZVI_FORMAT_LIST = 23,
    ZVI_FORMAT_TESSARA = 24,
    ZVI_FORMAT_INDEX = 25,
    ZVI_FORMAT_SHAPEFILE = 26,
    ZVI_FORMAT_GML = 27,
    ZVI_FORMAT_NULL = 28,
};

constexpr int32_t kZVIFormatKindCount = 29;

// The keyword ("TIFF", "JPEG", ...); null for a value outside 0 .. 28.
const char* formatKindName(int32_t kind);
// The kind whose keyword or keyword alias equals the text, ignoring case; 0
// otherwise (and for null).
[[nodiscard]] int32_t formatKindFromKeyword(const char* text);
// The kind an option value selects (inputFormat, outputFormat), or, with a
// null text, the kind the file's extension selects by the same table. When
// nothing matches, a CADRG table of contents gives 16, the text "null" 28,
// else 0.
[[nodiscard]] int32_t formatKindFromName(const ZVFileSpec& file, const char* text);
// The same for a file about to be written: the table and "null" only, never
// the file's content (an output is not opened for reading).
[[nodiscard]] int32_t formatKindFromOutputName(const ZVFileSpec& file, const char* text);
// The kind of a file by its extension alone (images listed in mosaics and
// indexes, watermarks). "xml" is decided by the file's content; otherwise as
// formatKindFromName.
[[nodiscard]] int32_t formatKindFromExtension(const ZVFileSpec& file);

// Kinds 19 to 25 and 28.
bool formatKindIsPointCloud(int32_t kind);
// Kinds 1 to 18, 24, 25 and 28.
bool formatKindIsRaster(int32_t kind);

// True when the text occurs anywhere in the bytes (zero bytes included).
bool zvBufferContainsText(const void* bytes, std::size_t length, const char* text);
// 18 for a DIMAP document, 16 for a CADRG table of contents, judged by the
// first 4096 bytes of the file; 0 otherwise or when it cannot be read. The
// sniffs read regular files only.
[[nodiscard]] int32_t formatKindSniffXml(const ZVFileSpec& file);
// True for a file named *.toc (any case) or one whose first four bytes are
// "NITF".
bool isCadrgTableOfContents(const ZVFileSpec& file);

} // namespace Zenvarlabs
