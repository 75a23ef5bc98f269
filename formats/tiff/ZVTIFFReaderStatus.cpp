#include "formats/tiff/ZVTIFFReaderStatus.h"

#include "formats/tiff/ZVTIFFClientHandle.h"
#include "support/ZVStatusData.h"

#include <string>

namespace Zenvarlabs {

ZVStatus tiffTakeLibraryError(ZVTIFFClientHandle& tiff, ZVStatus otherwise) {
    std::string message;
    if (!tiff.takeError(&message)) {
        return zvReportStatus(otherwise);
    }
    zvStatusDataReset(ZVI_STS_TIFFRead_LibraryError);
    zvStatusDataAddString(message.c_str());
    zvStatusDataEnd();
    return ZVI_STS_TIFFRead_LibraryError;
}

} // namespace Zenvarlabs
