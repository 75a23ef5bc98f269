#include "opening/ZVInputSideFiles.h"

#include "core/ZVISideFiles.h"
#include "formats/bbb/ZVIBBBHeader.h"
#include "formats/tiff/TIFFXImageReader.h"
#include "opening/ImageFormatKind.h"
#include "opening/ZVIImageCreator.h"
#include "support/ZVStatusGuard.h"
#include "support/ZVStringUtils.h"

#include <new>
#include <string>
#include <utility>

namespace Zenvarlabs {

namespace {

constexpr const char* kWorldFile = "world file";
constexpr const char* kAuxFile = ".aux file";

void add(std::vector<ZVInputSideFile>* files, ZVFileSpec file, const char* what) {
    if (file.isEmpty()) {
        // A name of a non-empty input is empty only when it could not be allocated.
        throw std::bad_alloc();
    }
    files->push_back({std::move(file), what});
}

// Besides the world file the library's readers read, GDAL's raster drivers
// look for ".aux" (extension replaced and appended) and for world files named
// by the whole extension and by "wld", in either case.
void addGdalSideFiles(const ZVFileSpec& input, std::vector<ZVInputSideFile>* files) {
    const std::string path = input.getPath();
    const std::string extension = input.getExtension();
    for (const std::string& aux : {std::string("aux"), std::string("AUX")}) {
        add(files, input.replaceExtension(aux.c_str()), kAuxFile);
        add(files, ZVFileSpec((path + "." + aux).c_str(), ZVFileSpec::kUTF8), kAuxFile);
    }
    for (const std::string& spelling : {zvToLower(extension + "w"), zvToUpper(extension + "w"),
                                        std::string("wld"), std::string("WLD")}) {
        if (spelling.size() > 1) {
            add(files, input.replaceExtension(spelling.c_str()), kWorldFile);
        }
    }
}

} // namespace

ZVStatus zvInputSideFiles(const ZVFileSpec& input, int32_t kind,
                          std::vector<ZVInputSideFile>* files) {
    if (files == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    files->clear();
    if (input.isEmpty()) {
        return ZVI_STS_Success;
    }
    return zvStatusGuard([&]() -> ZVStatus {
        std::vector<ZVFileSpec> worldFiles;
        if (ZVStatus status = zvWorldFileNames(input, &worldFiles); status != ZVI_STS_Success) {
            return status;
        }
        for (ZVFileSpec& name : worldFiles) {
            add(files, std::move(name), kWorldFile);
        }
        for (const std::string& name : zvAuxXmlNames(input.getPath())) {
            add(files, ZVFileSpec(name.c_str(), ZVFileSpec::kUTF8), ".aux.xml file");
        }
        if (kind == ZVI_FORMAT_TIFF) {
            for (const char* extension : TIFFXImageReader::kWorldFileExtensions) {
                add(files, input.replaceExtension(extension), kWorldFile);
            }
        }
        if (kind == ZVI_FORMAT_BBB) {
            for (ZVFileSpec& name : zvBBBHeaderNames(input)) {
                add(files, std::move(name), "header file");
            }
        }
        if (zvIsGdalBackedKind(kind) && formatKindIsRaster(kind)) {
            addGdalSideFiles(input, files);
        }
        return ZVI_STS_Success;
    });
}

} // namespace Zenvarlabs
