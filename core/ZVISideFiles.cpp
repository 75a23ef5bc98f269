/*
 * Builds the list of names beside an image that may hold its georeferencing, and works out which
 * of them would go stale when another image is written over it. The world-file names come first,
 * then the two .aux.xml spellings, and that one combined list serves both the output and each
 * image to be spared. Failures come back as a status; nothing here opens or removes a file.
 */
#include "core/ZVISideFiles.h"

#include "core/ZVIWorldFile.h"
#include "support/ZVStatusGuard.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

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
    // The list grows in a local vector and is moved out last, so a failure on the way leaves the
    // caller's names as they were.
    return zvStatusGuard([&]() -> ZVStatus {
        std::vector<ZVFileSpec> found;
        if (ZVStatus status = zvWorldFileNames(image, &found); status != ZVI_STS_Success) {
            return status;
        }
        for (const std::string& name :
             zvAuxXmlNames(image.getPath() != nullptr ? image.getPath() : "")) {
            ZVFileSpec spec(name.c_str(), ZVFileSpec::kUTF8);
            // The name holds at least the .aux.xml ending, so an empty spec can only mean that it
            // could not be stored.
            if (spec.isEmpty()) {
                return zvReportStatus(ZVI_STS_OutOfMemory);
            }
            found.push_back(std::move(spec));
        }
        *names = std::move(found);
        return ZVI_STS_Success;
    });
}

bool zvNamesSameFile(const ZVFileSpec& name, const char* path) {
    if (path == nullptr || *path == '\0' || name.isEmpty()) {
        return false;
    }
    // Equal paths match even when no file is there. Otherwise both must exist and share device and
    // inode, which catches links and other spellings of one path.
    if (std::strcmp(name.getPath(), path) == 0) {
        return true;
    }
    struct stat nameInfo {};
    struct stat pathInfo {};
    const char* namePath = name.getNativePath();
    return namePath != nullptr && ::stat(namePath, &nameInfo) == 0 &&
           ::stat(path, &pathInfo) == 0 && nameInfo.st_dev == pathInfo.st_dev &&
           nameInfo.st_ino == pathInfo.st_ino;
}

ZVStatus zvStaleSideFileNames(const ZVFileSpec& output, const std::vector<ZVFileSpec>& spared,
                              std::vector<ZVFileSpec>* names) {
    names->clear();
    struct stat info {};
    if (output.isEmpty() || ::stat(output.getNativePath(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return ZVI_STS_Success;
    }
    std::vector<ZVFileSpec> candidates;
    if (ZVStatus status = zvImageSideFileNames(output, &candidates); status != ZVI_STS_Success) {
        return status;
    }
    return zvStatusGuard([&]() -> ZVStatus {
        std::vector<ZVFileSpec> kept;
        // Images can share side files: a.tif and a.tiff both lead to a.tfw and a.TFW. With a.tif
        // as output and a.tiff spared, only the two a.tif.aux.xml names remain.
        for (const ZVFileSpec& image : spared) {
            if (image.isEmpty()) {
                continue;
            }
            std::vector<ZVFileSpec> own;
            if (ZVStatus status = zvImageSideFileNames(image, &own); status != ZVI_STS_Success) {
                return status;
            }
            kept.push_back(image);
            kept.insert(kept.end(), own.begin(), own.end());
        }
        for (ZVFileSpec& candidate : candidates) {
            const bool isKept = std::any_of(kept.begin(), kept.end(), [&](const ZVFileSpec& file) {
                return zvNamesSameFile(candidate, file.getPath());
            });
            if (!isKept) {
                names->push_back(std::move(candidate));
            }
        }
        return ZVI_STS_Success;
    });
}

} // namespace Zenvarlabs
