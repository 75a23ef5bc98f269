// World files: the side file that georeferences an image with six numbers, one
// per line (x resolution, y rotation, x rotation, y resolution, x and y of the
// centre of the upper-left pixel). Named from the image's extension: its first
// and last characters and "w" ("W" when both are upper-case letters), "xxx"
// for an extension shorter than two characters. Numbers are written "%.15f"
// and read in the C locale, whatever the process locale is.
#pragma once

#include "support/ZVFileSpec.h"
#include "support/ZVIOStream.h"
#include "support/ZVStatus.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Zenvarlabs {

// The six values in the order the file holds them.
struct ZVIWorldFileValues {
    double xRes = 1.0;
    double yRot = 0.0;
    double xRot = 0.0;
    double yRes = -1.0;
    double x = 0.0;
    double y = 0.0;
};

class ZVIWorldFile {
public:
    // A world file is a few hundred bytes; anything larger is refused unread.
    static constexpr uint64_t kMaxBytes = 64 * 1024;

    // The world-file extension of the image into a buffer of 4 bytes; 50010
    // without a buffer or when the extension's first or last character is not
    // ASCII.
    [[nodiscard]] static ZVStatus getExtension(const ZVFileSpec& image, char* extension);
    // The image's name with the world-file extension; 50010 when that is the
    // image's own name (an extension such as "tww").
    [[nodiscard]] static ZVStatus deriveName(const ZVFileSpec& image, ZVFileSpec* worldFile);
    // The names to look for next to the image, in order: the derived spelling,
    // then its extension in lower case and in upper case; never the image's
    // own name.
    [[nodiscard]] static ZVStatus candidateNames(const ZVFileSpec& image,
                                                 std::vector<ZVFileSpec>* names);

    // Six numbers separated by white space; what follows the sixth is ignored.
    // 50006 when fewer than six numbers can be read.
    [[nodiscard]] static ZVStatus parse(std::string_view text, ZVIWorldFileValues* values);
    // The file text, six "%.15f" lines. Throws ZVUtilException (8) when out of
    // memory.
    static std::string format(const ZVIWorldFileValues& values);

    // Reads the text from the stream's position to its end: 50006 when the
    // size cannot be told or exceeds kMaxBytes, and after a short read (the
    // stream's own status when it reports one).
    [[nodiscard]] static ZVStatus readText(ZVIOStreamInf* stream, std::string* text);
    // Reads the world file of an image (deriveName) or the named file. A file
    // that is not there gives 0 with *found false; *found is also false when
    // the file could not be read whole. 50006 for a file that cannot be opened
    // or parsed.
    [[nodiscard]] static ZVStatus read(const ZVFileSpec& spec, bool deriveName, bool* found,
                                       ZVIWorldFileValues* values);
    // 50010 for a refused name, 50005 (naming the file and the cause) when
    // the file cannot be written. The text is written whole before it takes
    // the place of a file that is there (ZVFileReplacement), so a failure
    // leaves that file as it was.
    [[nodiscard]] static ZVStatus write(const ZVFileSpec& spec, bool deriveName,
                                        const ZVIWorldFileValues& values);
};

} // namespace Zenvarlabs
