#include "opening/ZVInputSideFiles.h"

#include "core/ZVISideFiles.h"
#include "formats/bbb/ZVIBBBHeader.h"
#include "formats/tiff/TIFFXImageReader.h"
#include "opening/ImageFormatKind.h"
#include "opening/ZVIImageCreator.h"
#include "support/ZVStatusGuard.h"
#include "support/ZVStringUtils.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <span>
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

// A file GDAL's vector drivers open beside their input: its extension as
// they spell it, and what it is to the input.
struct VectorFile {
    const char* extension;
    const char* what;
};

constexpr const char* kShapefileInputs[] = {"shp", "shx", "dbf"};
constexpr VectorFile kShapefileFiles[] = {
    {"shp", "shape file"},         {"shx", "shape index file"},   {"dbf", "attribute table"},
    {"prj", "projection file"},    {"cpg", "code page file"},     {"qix", "spatial index file"},
    {"sbn", "spatial index file"}, {"sbx", "spatial index file"},
};
constexpr const char* kMapInfoTableInputs[] = {"tab"};
constexpr VectorFile kMapInfoTableFiles[] = {
    {"dat", "attribute table"},
    {"map", "object file"},
    {"id", "object index file"},
    {"ind", "field index file"},
};
constexpr const char* kMapInfoInterchangeInputs[] = {"mif", "mid"};
constexpr VectorFile kMapInfoInterchangeFiles[] = {
    {"mif", "object file"},
    {"mid", "attribute table"},
};
constexpr const char* kKmlInputs[] = {"kml"};
constexpr VectorFile kGmlFiles[] = {
    {"gfs", "feature schema file"},
    {"xsd", "schema file"},
    {"resolved.gml", "resolved GML file"},
};

// The files each of the vector drivers a vector input is opened with (ESRI
// Shapefile, MapInfo File, GML, KML) opens beside it, by the input's
// extension in any case (the input's own name never among them). The
// Shapefile and MapInfo drivers take an input by its extension; GML and KML
// by its content, so an input of any other extension may be GML.
struct VectorDriverFiles {
    // Empty: every extension of no other row.
    std::span<const char* const> inputs;
    std::span<const VectorFile> files;
};
constexpr VectorDriverFiles kVectorDriverFiles[] = {
    {kShapefileInputs, kShapefileFiles},
    {kMapInfoTableInputs, kMapInfoTableFiles},
    {kMapInfoInterchangeInputs, kMapInfoInterchangeFiles},
    {kKmlInputs, {}},
    {{}, kGmlFiles},
};

// The files beside a vector input, each spelt as its driver spells it (lower
// case) and in upper case, which the Shapefile and MapInfo drivers try too.
void addVectorSideFiles(const ZVFileSpec& input, std::vector<ZVInputSideFile>* files) {
    const std::string extension = zvToLower(input.getExtension());
    const VectorDriverFiles* driver = std::find_if(
        std::begin(kVectorDriverFiles), std::end(kVectorDriverFiles),
        [&extension](const VectorDriverFiles& row) {
            return row.inputs.empty() ||
                   std::find(row.inputs.begin(), row.inputs.end(), extension) != row.inputs.end();
        });
    for (const VectorFile& file : driver->files) {
        if (extension == file.extension) {
            continue;
        }
        add(files, input.replaceExtension(file.extension), file.what);
        add(files, input.replaceExtension(zvToUpper(file.extension).c_str()), file.what);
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
        if (kind == ZVI_FORMAT_SHAPEFILE || kind == ZVI_FORMAT_GML) {
            addVectorSideFiles(input, files);
        }
        return ZVI_STS_Success;
    });
}

} // namespace Zenvarlabs
