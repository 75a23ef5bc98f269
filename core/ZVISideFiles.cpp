#include "core/ZVISideFiles.h"

#include "core/ZVIWorldFile.h"
#include "support/ZVStatusGuard.h"

namespace Zenvarlabs {

std::string zvAuxXmlName(const std::string& imagePath) {
    return imagePath + ".aux.xml";
}

std::vector<std::string> zvAuxXmlNames(const std::string& imagePath) {
    return {zvAuxXmlName(imagePath), imagePath + ".AUX.XML"};
}

ZVStatus zvWorldFileNames(const ZVFileSpec& image, std::vector<ZVFileSpec>* names) {
    const ZVStatus status = ZVIWorldFile::candidateNames(image, names);
    if (status == ZVI_STS_OutOfMemory) {
        return status;
    }
    if (status != ZVI_STS_Success) {
        // No world-file name (an extension that is not ASCII): a reader
        // looks for none either.
        names->clear();
    }
    return ZVI_STS_Success;
}

ZVStatus zvImageSideFileNames(const ZVFileSpec& image, std::vector<ZVFileSpec>* names) {
    return zvStatusGuard([&]() -> ZVStatus {
        std::vector<ZVFileSpec> found;
        if (ZVStatus status = zvWorldFileNames(image, &found); status != ZVI_STS_Success) {
            return status;
        }
        for (const std::string& name :
             zvAuxXmlNames(image.getPath() != nullptr ? image.getPath() : "")) {
            ZVFileSpec spec(name.c_str(), ZVFileSpec::kUTF8);
            if (spec.isEmpty()) {
                return zvReportStatus(ZVI_STS_OutOfMemory);
            }
            found.push_back(std::move(spec));
        }
        *names = std::move(found);
        return ZVI_STS_Success;
    });
}

} // namespace Zenvarlabs
