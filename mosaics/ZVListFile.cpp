/*
 * Turns the lines of a list file into entries, and entry paths into files to open. zvReadListEntry
 * splits the stream into lines and passes them to zvParseListLine until one yields an entry or an
 * error; callers repeat it with the same line number variable, which carries the count from call
 * to call. Parsing keeps the path as written, so zvResolveListPath is a separate later step.
 * zvReadListFileImageKind needs only the reading half, because the first entry's extension
 * decides.
 */
#include "mosaics/ZVListFile.h"

#include "opening/ImageFormatKind.h"
#include "support/ZVStatusData.h"

#include <clocale>
#include <cmath>
#include <cstring>
#include <locale.h>
#include <new>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>

namespace Zenvarlabs {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

bool isQuote(char c) {
    return c == '"' || c == '\'';
}

bool isLineEnd(int c) {
    return c == '\n' || c == '\r';
}

// Made once and kept. The C numeric rules make "1.5" parse the same under a user locale that
// writes a decimal comma; if creation fails, readNumber accepts nothing.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// A token is a number when strtod reads a non-zero value from its start (the
// rest of the token is ignored) or reads zero from the whole token. Infinite
// and NaN values are not offsets or margins and end the scan like any word.
bool readNumber(const std::string& token, double* value) {
    const locale_t locale = cLocale();
    if (locale == static_cast<locale_t>(nullptr)) {
        return false;
    }
    char* end = nullptr;
    const double read = strtod_l(token.c_str(), &end, locale);
    if (end == token.c_str() || !std::isfinite(read)) {
        return false;
    }
    if (read == 0.0 && *end != '\0') {
        return false;
    }
    *value = read;
    return true;
}

std::size_t trimmedEnd(const std::string& text, std::size_t end) {
    while (end > 0 && isSpace(text[end - 1])) {
        --end;
    }
    return end;
}

[[nodiscard]] ZVStatus refuseEntry(uint32_t lineNumber, const char* path) {
    zvStatusDataReset(ZVI_STS_SdkApps_ListEntryNotPlainFile);
    zvStatusDataAddUint(lineNumber);
    zvStatusDataAddString(path);
    zvStatusDataEnd();
    return ZVI_STS_SdkApps_ListEntryNotPlainFile;
}

} // namespace

void ZVListEntry::getCropMargins(double* top, double* left, double* bottom, double* right) const {
    // Needs hasCrop(): with 4 numbers this points at index 0, with 6 at index 2, past the offset.
    // With fewer than 4 it would point before the array.
    const double* last = numbers + (numberCount - 4);
    *top = last[0];
    *left = last[1];
    *bottom = last[2];
    *right = last[3];
}

// Meaningful only when hasOffset() is true; with four numbers the first two are the top and left
// margins.
void ZVListEntry::getOffset(double* dx, double* dy) const {
    *dx = numbers[0];
    *dy = numbers[1];
}

// Scans backwards, because an unquoted path may hold spaces and only the numbers at the end can be
// told apart from it. For e.tif 5 6 1 2 3 4, found gets 4, 3, 2, 1, 6, 5 and is reversed into
// numbers. A null line counts as blank.
ZVStatus zvParseListLine(const char* line, ZVListEntry* entry, bool* isEntry) {
    *isEntry = false;
    entry->clear();
    std::string text;
    try {
        text = line == nullptr ? "" : line;
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    std::size_t begin = 0;
    while (begin < text.size() && isSpace(text[begin])) {
        ++begin;
    }
    if (begin == text.size() || text[begin] == '#') {
        return ZVI_STS_Success;
    }
    *isEntry = true;
    std::size_t end = trimmedEnd(text, text.size());
    double found[6];
    int32_t count = 0;
    // Stops at six numbers, so a seventh stays in the path, and at a closing quote, so "scan 12" 3
    // 4 keeps the 12 in its path.
    while (count < 6 && end > begin && !isQuote(text[end - 1])) {
        std::size_t start = end;
        while (start > begin && !isSpace(text[start - 1])) {
            --start;
        }
        if (start == begin) {
            break; // the first token always belongs to the path
        }
        double value = 0.0;
        if (!readNumber(text.substr(start, end - start), &value)) {
            break;
        }
        found[count++] = value;
        end = trimmedEnd(text, start);
    }
    std::string path = text.substr(begin, end - begin);
    // The size check keeps a lone quote from matching as both ends. The two quotes need not be the
    // same character, and a path of just "" becomes empty and is refused below.
    if (path.size() >= 2 && isQuote(path.front()) && isQuote(path.back())) {
        path = path.substr(1, path.size() - 2);
    }
    // The numbers stand on the line in the opposite order of the scan.
    for (int32_t i = 0; i < count; ++i) {
        entry->numbers[i] = found[count - 1 - i];
    }
    entry->numberCount = count;
    if (path.empty() || !entry->hasValidNumberCount()) {
        return zvReportStatus(ZVI_STS_SdkApps_MalformedAUX);
    }
    entry->path = ZVFileSpec(path.c_str(), ZVFileSpec::kUTF8);
    return ZVI_STS_Success;
}

// The caller starts *lineNumber at 0 and hands it back unchanged on later calls. In a file with an
// empty line, then # x, then a.tif, the first call passes over two lines and returns the entry
// with number 3.
ZVStatus zvReadListEntry(std::FILE* file, ZVListEntry* entry, bool* found, uint32_t* lineNumber) {
    *found = false;
    entry->clear();
    // Line ends met so far: the line read last (whose own end is still
    // ahead) is number *lineNumber.
    uint32_t ends = *lineNumber == 0 ? 0 : *lineNumber - 1;
    std::string line;
    for (;;) {
        int c = std::fgetc(file);
        // Runs of line ends (empty lines, CR LF pairs) are skipped; a CR LF
        // pair ends one line.
        while (isLineEnd(c)) {
            if (c == '\r') {
                c = std::fgetc(file);
                ++ends;
                if (c == '\n') {
                    c = std::fgetc(file);
                }
                continue;
            }
            ++ends;
            c = std::fgetc(file);
        }
        if (c == EOF) {
            return ZVI_STS_Success;
        }
        line.clear();
        try {
            while (c != EOF && !isLineEnd(c)) {
                line.push_back(static_cast<char>(c));
                c = std::fgetc(file);
            }
        } catch (const std::bad_alloc&) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        if (c != EOF) {
            // Put back so that the next round or call counts it; dropping it would give the next
            // line the same number.
            std::ungetc(c, file);
        }
        // The first line end after a line's text ends that line.
        *lineNumber = ends + 1;
        bool isEntry = false;
        if (ZVStatus status = zvParseListLine(line.c_str(), entry, &isEntry);
            status != ZVI_STS_Success) {
            return status;
        }
        if (isEntry) {
            *found = true;
            return ZVI_STS_Success;
        }
    }
}

bool zvIsVirtualOrUrlPath(const char* path) {
    return std::strncmp(path, "/vsi", 4) == 0 || std::strstr(path, "://") != nullptr;
}

bool zvIsExistingNonPlainFile(const char* path) {
    struct stat info {};
    return ::stat(path, &info) == 0 && !S_ISREG(info.st_mode);
}

ZVStatus zvResolveListPath(const ZVFileSpec& listFolder, const char* path, uint32_t lineNumber,
                           ZVFileSpec* resolved) {
    // Tested on the text as written, before any joining. A URL would otherwise be taken for a
    // relative path and, with no such file on disk, get past the check below.
    if (zvIsVirtualOrUrlPath(path)) {
        return refuseEntry(lineNumber, path);
    }
    ZVFileSpec spec(path, ZVFileSpec::kUTF8);
    if (!spec.isAbsolute() && !listFolder.isEmpty()) {
        spec = ZVFileSpec(listFolder, path, ZVFileSpec::kUTF8);
    }
    if (zvIsExistingNonPlainFile(spec.getPath())) {
        return refuseEntry(lineNumber, path);
    }
    *resolved = spec;
    return ZVI_STS_Success;
}

ZVStatus zvReadListFileImageKind(const ZVFileSpec& list, int32_t* kind) {
    *kind = 0;
    std::FILE* file = list.fopen("rb");
    if (file == nullptr) {
        return zvReportStatus(ZVI_STS_SdkApps_ErrorOpeningAUX);
    }
    ZVListEntry entry;
    bool found = false;
    uint32_t line = 0;
    ZVStatus status = zvReadListEntry(file, &entry, &found, &line);
    std::fclose(file);
    if (status != ZVI_STS_Success) {
        return status;
    }
    if (!found) {
        return zvReportStatus(ZVI_STS_SdkApps_ErrorReadingAUX);
    }
    *kind = formatKindFromExtension(entry.path);
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
