/*
 * Builds a GDAL dataset without pixels whose working part is PAM. The size and bands are set
 * before the side file is loaded, because PAM applies what it reads to the bands that exist by
 * then. PAM asks BuildPamFilename for its file, which answers with sideFile_, so that one member
 * steers both loading and saving.
 */
#include "geo/ZVAuxXmlDataset.h"

#include "geo/ZVGdalDataType.h"
#include "support/ZVIOStream.h"
#include "support/ZVStatus.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_minixml.h>
#include <cpl_vsi.h>

#include <new>

namespace Zenvarlabs {

AuxXmlDataset::~AuxXmlDataset() = default;

int32_t AuxXmlDataset::initialize(int width, int height, int bandCount, ZVIDataType dataType,
                                  const ZVFileSpec& spec, int access, const std::string& sideFile) {
    nRasterXSize = width;
    nRasterYSize = height;
    eAccess = access == 1 ? GA_Update : GA_ReadOnly;
    const char* path = spec.getPath() != nullptr ? spec.getPath() : "";
    SetDescription(path);
    SetPhysicalFilename(path);
    sideFile_ = sideFile;
    // GDAL counts bands from 1, and SetBand makes the dataset the owner of each new band.
    for (int band = 1; band <= bandCount; ++band) {
        SetBand(band, new AuxXmlRasterBand(this, band, width, height,
                                           zvGdalDataTypeFromDataType(dataType), eAccess));
    }
    VSIStatBufL stat;
    // Only a regular file is read: a FIFO would block the load for ever.
    if (VSIStatL(sideFile_.c_str(), &stat) == 0 && VSI_ISREG(stat.st_mode)) {
        if (access == 1) {
            if (const int32_t status = checkSideFileParses(); status != 0) {
                return status;
            }
        }
        TryLoadXML();
    }
    return 0;
}

// PAM loads what it can parse and drops the rest without a word.
int32_t AuxXmlDataset::checkSideFileParses() const {
    // The reset keeps an older message out of the cause. The quiet handler prints nothing, yet
    // GDAL still records the message.
    CPLErrorReset();
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLXMLNode* tree = CPLParseXMLFile(sideFile_.c_str());
    const std::string cause = CPLGetLastErrorMsg();
    CPLPopErrorHandler();
    if (tree != nullptr) {
        CPLDestroyXMLNode(tree);
        return 0;
    }
    return zvReportFileFailure(ZVI_STS_GeoMetadata_UnreadableSideFile, sideFile_.c_str(),
                               cause.empty() ? nullptr : cause.c_str());
}

const char* AuxXmlDataset::BuildPamFilename() {
    // PamInitialize leaves psPam null when PAM is disabled; there is then no record to hold a
    // name.
    PamInitialize();
    if (psPam == nullptr) {
        return nullptr;
    }
    // PAM reads the name from its own record, which it frees with CPLFree.
    CPLFree(psPam->pszPamFilename);
    psPam->pszPamFilename = CPLStrdup(sideFile_.c_str());
    return psPam->pszPamFilename;
}

// Swaps sideFile_ for the length of the save. Changes are dropped after a failed save too, or
// closing would write them to the side file.
bool AuxXmlDataset::saveTo(const std::string& path) {
    const std::string kept = sideFile_;
    sideFile_ = path;
    const bool saved = TrySaveXML() == CE_None;
    sideFile_ = kept;
    discardChanges();
    return saved;
}

AuxXmlRasterBand::AuxXmlRasterBand(GDALDataset* dataset, int bandNumber, int width, int height,
                                   GDALDataType type, GDALAccess access) {
    poDS = dataset;
    nBand = bandNumber;
    nRasterXSize = width;
    nRasterYSize = height;
    nBlockXSize = width;
    nBlockYSize = 1;
    eDataType = type;
    eAccess = access;
}

AuxXmlRasterBand::~AuxXmlRasterBand() = default;

// Failing stops GDAL from taking an unfilled buffer for pixels.
CPLErr AuxXmlRasterBand::IReadBlock(int, int, void*) {
    return CE_Failure;
}

} // namespace Zenvarlabs
