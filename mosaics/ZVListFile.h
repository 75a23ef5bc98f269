// List files: text files naming one image per line, each optionally shifted
// by whole pixels or cropped by margins.
//
//     # comment
//     tiles/a.tif
//     b.tif 10 20            offset dx dy (columns, rows)
//     "c d.tif" 1 2 3 4      margins top left bottom right
//     e.tif 5 6 1 2 3 4      offset, then margins
//
// Numbers are taken from the end of the line (at most six); everything before
// them is the path, quotes around it removed. Paths are resolved against the
// list file's own folder when relative; entries that are not plain files
// (virtual file system names, URLs, directories, devices) are refused.
#pragma once

#include "support/ZVFileSpec.h"
#include "support/ZVStatus.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace Zenvarlabs {

struct ZVListEntry {
    ZVFileSpec path;
    double numbers[6] = {0, 0, 0, 0, 0, 0};
    int32_t numberCount = 0;
    bool firstOfPair = false;

    void clear() { *this = ZVListEntry(); }
    bool hasCrop() const { return numberCount == 4 || numberCount == 6; }
    bool hasOffset() const { return numberCount == 2 || numberCount == 6; }
    bool hasValidNumberCount() const {
        return numberCount == 0 || numberCount == 2 || numberCount == 4 || numberCount == 6;
    }
    // The last four numbers.
    void getCropMargins(double* top, double* left, double* bottom, double* right) const;
    // The first two numbers.
    void getOffset(double* dx, double* dy) const;
};

// Parses one line (without its line end). *isEntry is false for comments and
// blank lines. 50811 when the path is empty or the number count is not 0, 2,
// 4 or 6.
[[nodiscard]] ZVStatus zvParseListLine(const char* line, ZVListEntry* entry, bool* isEntry);

// Reads lines from the file until one gives an entry (*found true) or the file
// ends (*found false, 0). *lineNumber counts the lines read (1-based number of
// the entry's line on return). The first parse error is returned.
[[nodiscard]] ZVStatus zvReadListEntry(std::FILE* file, ZVListEntry* entry, bool* found,
                                       uint32_t* lineNumber);

// The path of a list entry as it is opened: absolute paths stay, relative
// ones are joined to the list's folder. 50830 (naming the line and the path)
// for a virtual-file-system name ("/vsi..."), a URL, or an existing directory
// or device; a missing file is left to the reader that opens it.
[[nodiscard]] ZVStatus zvResolveListPath(const ZVFileSpec& listFolder, const char* path,
                                         uint32_t lineNumber, ZVFileSpec* resolved);

// True when the text names a virtual file system or a URL.
bool zvIsVirtualOrUrlPath(const char* path);
// True when the path exists and is not a plain file.
bool zvIsExistingNonPlainFile(const char* path);

// The kind named by the extension of the list's first entry. 50802 when the
// list cannot be opened, 50803 when it holds no entry.
[[nodiscard]] ZVStatus zvReadListFileImageKind(const ZVFileSpec& list, int32_t* kind);

} // namespace Zenvarlabs
