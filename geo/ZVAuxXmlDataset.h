// A GDAL dataset without pixels that stands for an image, so that GDAL's
// persistent auxiliary metadata (PAM) support loads and saves its side file.
#pragma once

#include "core/ZVIDataTypes.h"
#include "support/ZVFileSpec.h"

#include <gdal_pam.h>

#include <cstdint>
#include <string>

namespace Zenvarlabs {

class AuxXmlDataset : public GDALPamDataset {
public:
    AuxXmlDataset() = default;
    ~AuxXmlDataset() override;

    // Size, bands and type of the image; access 0 read, 1 update. The side
    // file is `sideFile`; it is loaded when it exists (nothing else is ever
    // looked for). 0; for update, 51314 naming the file when it exists but
    // cannot be parsed (saving would replace what it holds).
    [[nodiscard]] int32_t initialize(int width, int height, int bandCount, ZVIDataType dataType,
                                     const ZVFileSpec& spec, int access,
                                     const std::string& sideFile);

    bool hasUnsavedChanges() { return (GetPamFlags() & GPF_DIRTY) != 0; }
    // Saves to `path` (in place of the side file) and forgets the changes,
    // so that closing never writes again; false when GDAL fails.
    bool saveTo(const std::string& path);
    // Drops unsaved changes so that closing writes nothing.
    void discardChanges() { SetPamFlags(GetPamFlags() & ~GPF_DIRTY); }

protected:
    // PAM's side file is the one chosen here, not one GDAL derives.
    const char* BuildPamFilename() override;

private:
    // 0, or 51314 naming the side file when GDAL cannot parse it.
    [[nodiscard]] int32_t checkSideFileParses() const;

    std::string sideFile_;
};

class AuxXmlRasterBand : public GDALPamRasterBand {
public:
    AuxXmlRasterBand(GDALDataset* dataset, int bandNumber, int width, int height, GDALDataType type,
                     GDALAccess access);
    ~AuxXmlRasterBand() override;

protected:
    // The band has no pixels.
    CPLErr IReadBlock(int blockX, int blockY, void* data) override;
};

} // namespace Zenvarlabs
