// The reader of a Tessara file of any generation: one stage over the file's
// single tile, or a mosaic over its tiles when it holds two or more.
#pragma once

#include "core/ZVIImageFilter.h"
#include "core/ZVIRef.h"
#include "core/ZVISideFiles.h"
#include "tessara/readers/TessaraImageReaderInterface.h"

#include <cstdint>

namespace Zenvarlabs {

class TessaraImageStageManager;
class TessaraSingleImageReaderBase;
class TG2ImageReader;
class TG3SingleImageReader;
class TG4SingleImageReader;
class ZVIMosaicFilter;

class TessaraImageReader : public ZVIImageFilter, public TessaraImageReaderInterface {
public:
    static constexpr uint32_t kStripHeight = 64;

    // Nothing opened; null when out of memory.
    static TessaraImageReader* create();

    [[nodiscard]] int32_t initialize(const ZVFileSpec& file, ZVISideFileUse sideFiles,
                                     int32_t memoryUsage, int32_t streamUsage);
    // Over streams the caller owns; the file stream must outlive the reader.
    [[nodiscard]] int32_t initializeFromStream(ZVIOStreamInf* stream, ZVIOStreamInf* worldFile,
                                               int32_t memoryUsage, int32_t streamUsage);

    TessaraImageStageManager* getStageManager() const { return manager_.get(); }
    // Null for a single tile.
    ZVIMosaicFilter* getMosaicFilter() const { return mosaic_.get(); }
    // The single tile's reader when tile 0 is of that kind; else null.
    TG2ImageReader* getSingleTG2Reader() const;
    TG3SingleImageReader* getSingleTG3Reader() const;
    TG4SingleImageReader* getSingleTG4Reader() const;

    ZVIModificationFlags getModifications(const ZVIScene& scene) const override;
    int64_t getSceneSizeKB(const ZVIScene& scene) const override;

    uint8_t getNumLevels() const override { return levels_; }
    bool isLocked() const override { return locked_; }
    void setNumThreads(int32_t count) override;
    [[nodiscard]] int32_t getNumThreads() const override;

protected:
    TessaraImageReader() = default;
    ~TessaraImageReader() override;

private:
    [[nodiscard]] int32_t buildStage(ZVIOStreamInf* worldFile, bool closeTiles);
    [[nodiscard]] int32_t singleTileKind() const;
    const ZVIImageStage* currentStage() const;

    ZVIRef<TessaraImageStageManager> manager_;
    ZVIRef<ZVIMosaicFilter> mosaic_;
    ZVIRef<TessaraSingleImageReaderBase> single_;
    uint8_t levels_ = 0;
    bool locked_ = false;
};

} // namespace Zenvarlabs
