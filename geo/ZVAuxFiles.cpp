#include "geo/ZVAuxFiles.h"

#include "core/ZVIPixel.h"
#include "core/ZVISideFiles.h"
#include "geo/ZVAuxXmlDataset.h"
#include "geo/ZVCoordSys.h"
#include "geo/ZVGdalDataType.h"
#include "geo/ZVGeoLock.h"
#include "geo/ZVUnheldSystem.h"
#include "support/ZVFileReplacement.h"
#include "support/ZVIOStream.h"
#include "support/ZVStagedFile.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"
#include "support/ZVStatusGuard.h"

#include <cpl_conv.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal_frmts.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace Zenvarlabs {

namespace {

// GDAL_PAM_ENABLED is YES for this thread while the object lives.
class PamEnabledScope {
public:
    PamEnabledScope() {
        const char* previous = CPLGetConfigOption("GDAL_PAM_ENABLED", nullptr);
        if (previous != nullptr) {
            previous_ = previous;
        }
        CPLSetThreadLocalConfigOption("GDAL_PAM_ENABLED", "YES");
    }
    ~PamEnabledScope() {
        CPLSetThreadLocalConfigOption("GDAL_PAM_ENABLED", previous_ ? previous_->c_str() : nullptr);
    }
    PamEnabledScope(const PamEnabledScope&) = delete;
    PamEnabledScope& operator=(const PamEnabledScope&) = delete;

private:
    std::optional<std::string> previous_;
};

struct DatasetClose {
    void operator()(GDALDataset* dataset) const { GDALClose(GDALDataset::ToHandle(dataset)); }
};
using DatasetPtr = std::unique_ptr<GDALDataset, DatasetClose>;

bool fileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The side file of the image: the first of its names that is there.
std::optional<std::string> existingAuxXml(const ZVFileSpec& spec) {
    for (std::string& name : zvAuxXmlNames(spec.getPath() != nullptr ? spec.getPath() : "")) {
        if (fileExists(name)) {
            return std::move(name);
        }
    }
    return std::nullopt;
}

// Both names lead to one file (or, when either is missing, the same path).
bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    if (::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0) {
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    }
    std::error_code error;
    const auto left = std::filesystem::weakly_canonical(a, error);
    const auto right = std::filesystem::weakly_canonical(b, error);
    return !error && left == right;
}

[[nodiscard]] int32_t refuseOverwritingInput(const std::string& target, const ZVFileSpec* input) {
    if (input != nullptr && input->getPath() != nullptr && sameFile(target, input->getPath())) {
        zvStatusDataReset(ZVI_STS_BadParameter);
        zvStatusDataEnd();
        return ZVI_STS_BadParameter;
    }
    return 0;
}

// Where GDAL writes a side file before it goes to disk: a private folder of
// GDAL's in-memory file system, under the file's own name (the HFA driver
// records it). Nothing reaches the disk until the finished bytes are staged
// beside the final file (ZVStagedFile), so an interrupted run leaves no
// folder or partial file behind. Removed with whatever is left in it.
class MemoryStaging {
public:
    explicit MemoryStaging(const std::string& finalPath) : finalPath_(finalPath) {
        static std::atomic<uint32_t> counter{0};
        folder_ = "/vsimem/zvside-" + std::to_string(::getpid()) + "-" +
                  std::to_string(counter.fetch_add(1));
    }
    // What might stay in GDAL's memory files costs memory, never a file on disk.
    ~MemoryStaging() { (void)VSIRmdirRecursive(folder_.c_str()); }
    MemoryStaging(const MemoryStaging&) = delete;
    MemoryStaging& operator=(const MemoryStaging&) = delete;

    // Where the file is written.
    std::string stagedPath() const {
        return folder_ + "/" + std::filesystem::path(finalPath_).filename().string();
    }
    // Stages the written bytes as the final file, into the replacement when
    // one is given, else in place at once. 0, or 1 with the file and the
    // cause.
    [[nodiscard]] int32_t moveIntoPlace(ZVFileReplacement* replacement) const {
        vsi_l_offset length = 0;
        const GByte* bytes = VSIGetMemFileBuffer(stagedPath().c_str(), &length, FALSE);
        if (bytes == nullptr) {
            return zvReportStatus(ZVI_STS_Failure);
        }
        const ZVFileSpec target(finalPath_.c_str(), ZVFileSpec::kUTF8);
        auto staged = std::make_unique<ZVStagedFile>();
        if (replacement != nullptr) {
            if (staged->createWithContent(target, bytes, static_cast<std::size_t>(length)) != 0) {
                return sideFileFailure(staged->getFailureReason());
            }
            return replacement->add(std::move(staged));
        }
        std::string reason;
        if (zvReplaceFileContent(target, bytes, static_cast<std::size_t>(length), &reason) != 0) {
            return sideFileFailure(reason);
        }
        return 0;
    }

private:
    [[nodiscard]] int32_t sideFileFailure(const std::string& reason) const {
        return zvReportFileFailure(ZVI_STS_Failure, finalPath_.c_str(),
                                   reason.empty() ? nullptr : reason.c_str());
    }

    std::string finalPath_;
    std::string folder_;
};

std::string formatStatistic(double value) {
    char text[64];
    // The geo section runs in the C locale.
    std::snprintf(text, sizeof text, "%.16g", value);
    return text;
}

bool isFloatType(ZVIDataType type) {
    return type == ZVI_DATATYPE_FLOAT32 || type == ZVI_DATATYPE_FLOAT64;
}

bool setNoDataValues(GDALDataset& dataset, const ZVIPixel* noData) {
    if (noData == nullptr) {
        return true;
    }
    for (uint16_t b = 0; b < noData->getNumBands(); ++b) {
        const ZVISample& sample = noData->getSample(b);
        // One value per band means something only for a single band or for
        // float bands; integer bands of several share the pixel test.
        if (noData->getNumBands() != 1 && !isFloatType(sample.getDataType())) {
            continue;
        }
        GDALRasterBand* band = dataset.GetRasterBand(b + 1);
        if (band == nullptr || band->SetNoDataValue(sample.getValueAsDouble()) != CE_None) {
            return false;
        }
    }
    return true;
}

bool setStatistics(GDALDataset& dataset, const ZVIImage& image) {
    if (image.isDynamicRangeFull()) {
        return true;
    }
    const ZVIPixel* minimum = image.getMinDynamicRange();
    const ZVIPixel* maximum = image.getMaxDynamicRange();
    if (minimum == nullptr || maximum == nullptr) {
        return true;
    }
    for (uint16_t b = 0; b < minimum->getNumBands() && b < maximum->getNumBands(); ++b) {
        GDALRasterBand* band = dataset.GetRasterBand(b + 1);
        if (band == nullptr ||
            band->SetMetadataItem(
                "STATISTICS_MINIMUM",
                formatStatistic(minimum->getSample(b).getValueAsDouble()).c_str()) != CE_None ||
            band->SetMetadataItem(
                "STATISTICS_MAXIMUM",
                formatStatistic(maximum->getSample(b).getValueAsDouble()).c_str()) != CE_None) {
            return false;
        }
    }
    return true;
}

// GDAL's WKT of the system (WKT1 where it can hold it, else WKT2); empty
// when GDAL gives none.
std::string exportedWkt(const OGRSpatialReference& srs) {
    char* text = nullptr;
    std::string wkt;
    if (srs.exportToWkt(&text) == OGRERR_NONE && text != nullptr) {
        wkt = text;
    }
    CPLFree(text);
    return wkt;
}

// The WKT of a side file's coordinate system; empty when it names none GDAL
// can read. ESRI's dialect is tried first: that is what GIS software wrote
// into side files. What it cannot read is taken as GDAL states it (GDAL
// writes WKT2 for systems whose method WKT1 has no name for, such as Equal
// Earth), as text from a file: it may not make GDAL open files or reach the
// network; and without the validation of WKT1's rules, which a system WKT1
// cannot hold (a 3D projected one) does not pass. A text GDAL cannot read
// leaves the image's own system, as it always did. Call inside a geo section.
std::string sideFileWkt(const char* projection) {
    OGRSpatialReference esri;
    esri.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    const char* lines[] = {projection, nullptr};
    if (esri.importFromESRI(const_cast<char**>(lines)) == OGRERR_NONE) {
        if (std::string wkt = exportedWkt(esri); !wkt.empty()) {
            return wkt;
        }
    }
    OGRSpatialReference stated;
    stated.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    if (stated.SetFromUserInput(projection,
                                OGRSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get()) !=
        OGRERR_NONE) {
        return {};
    }
    return exportedWkt(stated);
}

[[nodiscard]] int32_t failure() {
    return zvReportStatus(ZVI_STS_Failure);
}

// Whether the system has a WKT1 form at all: WKT1 has no name for some
// projection methods (Equal Earth, Colombia Urban) and no 3D projected
// systems.
bool hasWkt1Form(const OGRSpatialReference& srs) {
    const char* const options[] = {"FORMAT=WKT1", nullptr};
    char* text = nullptr;
    const bool held = srs.exportToWkt(&text, options) == OGRERR_NONE && text != nullptr && *text;
    CPLFree(text);
    return held;
}

// GDAL's validation follows WKT1's rules, which know no 3D projected system:
// such a system is checked in its 2D form, where its projection and datum
// are what the rules speak of.
bool validates(const OGRSpatialReference& srs) {
    if (srs.Validate() == OGRERR_NONE) {
        return true;
    }
    if (srs.GetAxesCount() != 3) {
        return false;
    }
    OGRSpatialReference flat(srs);
    return flat.DemoteTo2D(nullptr) == OGRERR_NONE && flat.Validate() == OGRERR_NONE;
}

// The projection text the side file's driver is given. A system WKT1 holds
// goes in ESRI's dialect, which Imagine-style readers expect. ESRI's dialect
// is a WKT1 too: for a system WKT1 cannot hold it would drop what it has no
// words for (the system's identity, a third axis), so such a system goes as
// GDAL states it, and each driver writes it as it does for GDAL's own files
// (the .aux.xml in WKT2, the .aux as ESRI's string). Empty when GDAL gives
// no text.
std::string projectionText(OGRSpatialReference& srs) {
    if (!hasWkt1Form(srs)) {
        return exportedWkt(srs);
    }
    return srs.morphToESRI() == OGRERR_NONE ? exportedWkt(srs) : std::string();
}

// Records `code`, whose message names the system and the side file in the
// order given by systemFirst, and returns it.
[[nodiscard]] int32_t reportSideFileSystem(int32_t code, const char* wkt, const char* sideFile,
                                           bool systemFirst) {
    const std::string system = zvWktDisplayName(wkt);
    zvStatusDataReset(code);
    zvStatusDataAddString(systemFirst ? system.c_str() : sideFile);
    zvStatusDataAddString(systemFirst ? sideFile : system.c_str());
    zvStatusDataEnd();
    return code;
}

// The system GDAL reads from a dataset, as WKT2; empty for none. Its WKT1
// read again may be another system (a Krovak system's axes turn to the
// south and west).
std::string readBackWkt(const GDALDataset* dataset) {
    const OGRSpatialReference* readBack = dataset != nullptr ? dataset->GetSpatialRef() : nullptr;
    if (readBack == nullptr) {
        return {};
    }
    const char* const options[] = {"FORMAT=WKT2_2019", nullptr};
    char* text = nullptr;
    std::string wkt;
    if (readBack->exportToWkt(&text, options) == OGRERR_NONE && text != nullptr) {
        wkt = text;
    }
    CPLFree(text);
    return wkt;
}

// What the .aux written at `path` holds of the stated system, as GDAL's HFA
// driver reads the file back. A file from which GDAL reads no system (as
// from the ESRI string the driver makes for a system WKT1 cannot hold)
// holds none of it. Call inside a geo section.
std::optional<ZVUnheldSystem> auxHeldSystem(const char* stated, const std::string& path) {
    if (stated == nullptr) {
        return std::nullopt;
    }
    const char* const drivers[] = {"HFA", nullptr};
    DatasetPtr dataset(GDALDataset::FromHandle(
        GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, drivers, nullptr, nullptr)));
    return zvUnheldSystem(stated, readBackWkt(dataset.get()).c_str());
}

// What the .aux.xml written at `path` for the scene of the stage holds of
// the stated system, as GDAL's persistent auxiliary metadata reads the file
// back. Call inside a geo section with PAM enabled.
std::optional<ZVUnheldSystem> auxXmlHeldSystem(const char* stated, const ZVIImageStage& stage,
                                               const ZVIScene& scene, const ZVFileSpec& spec,
                                               const std::string& path) {
    if (stated == nullptr) {
        return std::nullopt;
    }
    DatasetPtr owner(new AuxXmlDataset);
    auto* dataset = static_cast<AuxXmlDataset*>(owner.get());
    std::string wkt;
    if (dataset->initialize(scene.getNumCols(), scene.getNumRows(), stage.getNumBands(),
                            stage.getDataType(), spec, 0, path) == 0) {
        wkt = readBackWkt(dataset);
    }
    return zvUnheldSystem(stated, wkt.c_str());
}

} // namespace

int32_t zvSetDatasetGeoCoord(GDALDatasetH handle, const ZVIGeoCoord& geo, const char* sideFile) {
    GDALDataset* dataset = GDALDataset::FromHandle(handle);
    if (dataset == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    ZVGeoSection section;
    double transform[6];
    geo.getCornerTransform(transform);
    if (dataset->SetGeoTransform(transform) != CE_None) {
        return zvReportGdalFailure(ZVI_STS_Failure);
    }
    const char* wkt = geo.getWKT();
    if (wkt == nullptr) {
        return 0;
    }
    OGRSpatialReference srs;
    if (srs.importFromWkt(wkt) != OGRERR_NONE || !validates(srs)) {
        return reportSideFileSystem(ZVI_STS_GeoMetadata_SideFileSystemInvalid, wkt, sideFile, true);
    }
    const std::string text = projectionText(srs);
    if (text.empty() || dataset->SetProjection(text.c_str()) != CE_None) {
        return reportSideFileSystem(ZVI_STS_GeoMetadata_SideFileSystemUnheld, wkt, sideFile, false);
    }
    return 0;
}

int32_t zvReadAuxXmlGeoCoord(ZVIImageStage* image, const ZVFileSpec& spec, bool* found) {
    if (image == nullptr || found == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    *found = false;
    try {
        // Only the .aux.xml file counts: no other side file is looked for.
        // Looked for before GDAL is called, so that a run without one needs
        // no GDAL.
        const std::optional<std::string> sideFile = existingAuxXml(spec);
        if (!sideFile) {
            return 0;
        }
        ZVGeoSection section;
        PamEnabledScope pam;
        DatasetPtr owner(new AuxXmlDataset);
        auto* dataset = static_cast<AuxXmlDataset*>(owner.get());
        if (int32_t status = dataset->initialize(
                static_cast<int>(image->getWidth()), static_cast<int>(image->getHeight()),
                image->getNumBands(), image->getDataType(), spec, 0, *sideFile);
            status != 0) {
            return status;
        }

        ZVIGeoCoord geo = image->getGeoCoord() != nullptr ? *image->getGeoCoord() : ZVIGeoCoord();
        bool changed = false;
        double gt[6];
        if (dataset->GetGeoTransform(gt) == CE_None) {
            geo.setFromCornerTransform(gt);
            changed = true;
        }
        const char* projection = dataset->GetProjectionRef();
        if (projection != nullptr && *projection != '\0') {
            const std::string wkt = sideFileWkt(projection);
            if (!wkt.empty()) {
                geo.setWKT(wkt.c_str());
                changed = true;
            }
        }
        if (changed) {
            if (int32_t status = image->setGeoCoord(geo); status != 0) {
                return status;
            }
            *found = true;
        }
        return 0;
    } catch (...) {
        return zvStatusFromCurrentException();
    }
}

std::string zvAuxXmlTarget(const ZVFileSpec& spec) {
    return existingAuxXml(spec).value_or(
        zvAuxXmlName(spec.getPath() != nullptr ? spec.getPath() : ""));
}

int32_t zvWriteAuxXmlFile(ZVIImageStage* stage, const ZVIScene& scene, const ZVFileSpec& spec,
                          const char* wkt, const ZVFileSpec* input, ZVFileReplacement* replacement,
                          std::optional<ZVUnheldSystem>* unheld) {
    if (unheld != nullptr) {
        unheld->reset();
    }
    if (stage == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    try {
        const std::string target = zvAuxXmlTarget(spec);
        if (int32_t status = refuseOverwritingInput(target, input); status != 0) {
            return status;
        }
        ZVGeoSection section;
        PamEnabledScope pam;
        DatasetPtr owner(new AuxXmlDataset);
        auto* dataset = static_cast<AuxXmlDataset*>(owner.get());
        // An existing side file is loaded, so what it holds besides is kept.
        if (int32_t status =
                dataset->initialize(scene.getNumCols(), scene.getNumRows(), stage->getNumBands(),
                                    stage->getDataType(), spec, 1, target);
            status != 0) {
            return status;
        }

        // The system the file is to state.
        std::optional<std::string> stated;
        if (const ZVIGeoCoord* geo = stage->getGeoCoord(); geo != nullptr || wkt != nullptr) {
            ZVIGeoCoord sceneGeo;
            if (geo != nullptr) {
                geo->getSceneGeoCoord(&sceneGeo, scene);
            }
            if (wkt != nullptr) {
                sceneGeo.setWKT(wkt);
            }
            if (sceneGeo.getWKT() != nullptr) {
                stated = sceneGeo.getWKT();
            }
            if (int32_t status =
                    zvSetDatasetGeoCoord(GDALDataset::ToHandle(dataset), sceneGeo, target.c_str());
                status != 0) {
                dataset->discardChanges();
                return status;
            }
        }
        if (!setNoDataValues(*dataset, stage->getNoDataPixel()) ||
            !setStatistics(*dataset, *stage)) {
            const int32_t status = zvReportGdalFailure(ZVI_STS_Failure);
            dataset->discardChanges();
            return status;
        }
        if (!dataset->hasUnsavedChanges()) {
            return 0;
        }
        MemoryStaging staging(target);
        if (!dataset->saveTo(staging.stagedPath())) {
            return zvReportGdalFailure(ZVI_STS_Failure);
        }
        if (unheld != nullptr && stated) {
            *unheld = auxXmlHeldSystem(stated->c_str(), *stage, scene, spec, staging.stagedPath());
        }
        return staging.moveIntoPlace(replacement);
    } catch (...) {
        return zvStatusFromCurrentException();
    }
}

int32_t zvWriteEsriAuxFile(ZVIImage* image, const ZVFileSpec& spec, const ZVFileSpec* input,
                           ZVFileReplacement* replacement, std::optional<ZVUnheldSystem>* unheld) {
    if (unheld != nullptr) {
        unheld->reset();
    }
    if (image == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    try {
        const std::string target = spec.getPath() != nullptr ? spec.getPath() : "";
        if (int32_t status = refuseOverwritingInput(target, input); status != 0) {
            return status;
        }
        ZVGeoSection section;
        GDALRegister_HFA();
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("HFA");
        if (driver == nullptr || image->getGeoCoord() == nullptr) {
            return failure();
        }
        MemoryStaging staging(target);
        char** options = CSLSetNameValue(nullptr, "AUX", "YES");
        options = CSLSetNameValue(options, "FORCETOPESTRING", "YES");
        DatasetPtr dataset(
            driver->Create(staging.stagedPath().c_str(), static_cast<int>(image->getWidth()),
                           static_cast<int>(image->getHeight()), image->getNumBands(),
                           zvGdalDataTypeFromDataType(image->getDataType()), options));
        CSLDestroy(options);
        if (!dataset) {
            return zvReportGdalFailure(ZVI_STS_Failure);
        }
        const int32_t status = zvSetDatasetGeoCoord(GDALDataset::ToHandle(dataset.get()),
                                                    *image->getGeoCoord(), target.c_str());
        dataset.reset();
        if (status != 0) {
            return status;
        }
        if (unheld != nullptr) {
            *unheld = auxHeldSystem(image->getGeoCoord()->getWKT(), staging.stagedPath());
        }
        return staging.moveIntoPlace(replacement);
    } catch (...) {
        return zvStatusFromCurrentException();
    }
}

} // namespace Zenvarlabs
