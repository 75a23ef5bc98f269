/*
 * Records a failed TIFF read as a status that carries libtiff's own message. Both functions first
 * take the error kept in the client handle and fall back to the caller's code when there is none.
 * The damage variant also strips meaningless row numbers from the text before recording it.
 */
#include "formats/tiff/ZVTIFFReaderStatus.h"

#include "formats/tiff/ZVTIFFClientHandle.h"
#include "support/ZVStatusData.h"

#include <string>
#include <string_view>

namespace Zenvarlabs {

namespace {

ZVStatus reportWithMessage(ZVStatus code, const std::string& message) {
    zvStatusDataReset(code);
    zvStatusDataAddString(message.c_str());
    zvStatusDataEnd();
    return code;
}

// libtiff reads a strip or tile as stored before any row is set and then
// names the unset row, (uint32_t)-1, in its message.
void dropUnsetRows(std::string* message) {
    constexpr std::string_view kUnset[] = {" at row 4294967295, col 4294967295",
                                           " at scanline 4294967295"};
    for (const std::string_view unset : kUnset) {
        // Each erase shortens the text and the search starts again, so repeats go too: "Read error
        // at scanline 4294967295; got 0 bytes" becomes "Read error; got 0 bytes".
        for (auto at = message->find(unset); at != std::string::npos; at = message->find(unset)) {
            message->erase(at, unset.size());
        }
    }
}

} // namespace

ZVStatus tiffTakeLibraryError(ZVTIFFClientHandle& tiff, ZVStatus otherwise) {
    std::string message;
    if (!tiff.takeError(&message)) {
        return zvReportStatus(otherwise);
    }
    return reportWithMessage(ZVI_STS_TIFFRead_LibraryError, message);
}

ZVStatus tiffTakeDamageError(ZVTIFFClientHandle& tiff, ZVStatus otherwise) {
    std::string message;
    if (!tiff.takeError(&message)) {
        return zvReportStatus(otherwise);
    }
    dropUnsetRows(&message);
    return reportWithMessage(ZVI_STS_TIFFRead_DamagedFile, message);
}

} // namespace Zenvarlabs
