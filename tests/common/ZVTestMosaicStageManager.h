// A stage manager of synthetic tiles for mosaic tests. Each tile is an
// in-memory reader whose sample (band, col, row) at full resolution is
// sampleValue(data type, tileValue(tile, band, col, row)), except inside an
// optional hole rectangle where every band holds the tile's no-data value.
// A tile may have a mask source whose valid area is a rectangle. A reader at magnification t
// delivers the full-resolution pixel (floor(col / t), floor(row / t)).
//
// The manager counts what it hands out: stages made for reading per tile,
// stages opened for their properties, and the tile readers alive now and at
// most, so tests can see when a mosaic opens and closes its tiles.
#pragma once

#include "core/ZVIGeoCoord.h"
#include "core/ZVIImageStageManager.h"
#include "core/ZVIPixel.h"
#include "core/ZVIScene.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Zenvarlabs {

class ZVTestMosaicStageManager : public ZVIImageStageManager {
public:
    struct TileSpec {
        ZVIPixel props{ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8};
        uint32_t width = 16;
        uint32_t height = 16;
        ZVIGeoCoord geoCoord;
        // Levels the reader serves: powers of two in this range.
        double minMagnification = 1.0;
        double maxMagnification = 1.0;
        // Every band of the no-data pixel takes this value.
        std::optional<uint32_t> noDataValue;
        // Pixels (inclusive, full resolution) holding the no-data value.
        std::optional<ZVIPixelRect> hole;
        // The valid pixels (inclusive, full resolution) of the tile's mask
        // source; no mask source without it.
        std::optional<ZVIPixelRect> validArea;
        std::optional<uint32_t> backgroundValue;
        std::string inputName;
        std::optional<double> inputFileSize;
        bool selective = true;
        // createImageStage fails with this status when non-zero.
        ZVStatus failCreate = 0;
        // The reader's decodeStrip fails with this status when non-zero.
        ZVStatus failDecode = 0;
        ZVStatus failEndDecode = 0;
    };

    // Counts shared by the manager and the readers it made.
    struct Counters {
        std::vector<int> creates; // createImageStage per tile
        int propertyOpens = 0;    // openImageStage calls
        int overviewCreates = 0;
        int live = 0; // tile readers alive
        int peakLive = 0;
        int decodedStrips = 0;   // decodeStrip calls of all readers
        int64_t decodedRows = 0; // rows those calls delivered
    };

    static ZVTestMosaicStageManager* create();

    // Tile geometry helper: upper-left outer edge (left, top) and pixel size
    // (xRes, yRes) of a north-up tile.
    static ZVIGeoCoord edgeGeoCoord(double left, double top, double xRes, double yRes);
    // The value the reader of tile `tile` holds at full resolution.
    static uint32_t tileValue(uint32_t tile, uint16_t band, uint32_t col, uint32_t row) {
        return tile * 53u + band * 101u + col * 7u + row * 13u;
    }
    // A value as a sample of the data type holds it: integers keep their low
    // bytes, float types the value itself.
    static double sampleValue(ZVIDataType type, uint32_t value);

    void addTile(const TileSpec& spec);
    void setOverview(const TileSpec& spec) { overview_ = spec; }
    const TileSpec& getTile(uint32_t index) const { return tiles_[index]; }
    Counters& counters() { return *counters_; }
    // Forgets the counts (not the live readers).
    void resetCounts();
    // Tile i's stage answers null without failing.
    void setNullStage(uint32_t index) { nullStage_ = index; }

    ZVStatus openImageStage(uint32_t index, ZVIImageStage** stage) override;
    ZVStatus createImageStage(uint32_t index, ZVIImageStage** stage) override;
    ZVStatus createOverviewImageStage(ZVIImageStage** stage) override;

protected:
    ZVTestMosaicStageManager();
    ~ZVTestMosaicStageManager() override;

private:
    ZVStatus makeReader(const TileSpec& spec, uint32_t tile, ZVIImageStage** stage);

    std::vector<TileSpec> tiles_;
    std::optional<TileSpec> overview_;
    std::optional<uint32_t> nullStage_;
    std::shared_ptr<Counters> counters_;
};

} // namespace Zenvarlabs
