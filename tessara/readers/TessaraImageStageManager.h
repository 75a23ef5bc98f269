// The stage manager of one Tessara file: it checks the header, opens the
// packet container of a TG3/TG4 file, keeps a table of the file's tile
// images and makes one reader per tile on demand. It also decides once for
// the whole file whether its images must use the partial plane store.
#pragma once

#include "core/ZVIImageStageManager.h"
#include "support/ZVFileSpec.h"
#include "support/ZVIOStream.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Zenvarlabs {

class TG3FileSimpleContainer;
class TG3SingleImageReader;
class TG4SingleImageReader;
class TessaraSingleImageReaderBase;

// Tile kinds.
enum TessaraTileKind : int32_t {
    kTessaraTileTG2 = 1,
    kTessaraTileTG3 = 2,
    kTessaraTileTG4 = 3,
};

struct TessaraTileRecord {
    int32_t imageId = 0;
    int32_t kind = 0;
    // Written when the tile's reader is made; zero and false before.
    uint8_t levels = 0;
    bool locked = false;
    bool optimizable = false;
    int32_t subblockSize = 0;
};

class TessaraImageStageManager : public ZVIImageStageManager {
public:
    // Memory usages.
    static constexpr int32_t kMemoryDefault = 1;
    static constexpr int32_t kMemoryPartial = 2;
    static constexpr int32_t kMemoryFull = 3;
    static constexpr int32_t kMemoryFullCached = 4;
    // The stream usage that keeps the file open.
    static constexpr int32_t kStreamKeepOpen = 2;
    // A file whose images together are estimated above this switches the
    // default memory usage to partial.
    static constexpr int64_t kLargeFileBytes = 0x10000000;

    // Count 1, nothing opened; null when out of memory.
    static TessaraImageStageManager* create();

    [[nodiscard]] int32_t initialize(const ZVFileSpec& file, int32_t memoryUsage,
                                     int32_t streamUsage);
    // Over a stream that the caller owns and keeps alive.
    [[nodiscard]] int32_t initializeFromStream(ZVIOStreamInf* stream, int32_t memoryUsage,
                                               int32_t streamUsage);

    [[nodiscard]] ZVStatus createImageStage(uint32_t index, ZVIImageStage** stage) override;
    // The composite image's reader; null and 0 without one.
    [[nodiscard]] ZVStatus createOverviewImageStage(ZVIImageStage** stage) override;
    // The tile's reader, retained for the caller; the out value is untouched
    // on an index out of range (3).
    [[nodiscard]] int32_t createTileReader(uint32_t index, TessaraSingleImageReaderBase** reader);
    [[nodiscard]] int32_t createCompositeReader(TessaraSingleImageReaderBase** reader);

    const TessaraTileRecord* getTileRecord(uint32_t index) const;
    // 0xFFFFFFFF when no tile has the id.
    uint32_t findTile(int32_t imageId) const;
    const TessaraTileRecord* getCompositeRecord() const { return composite_.get(); }
    bool hasComposite() const { return composite_ != nullptr; }
    TG3FileSimpleContainer* getContainer() const { return container_.get(); }
    [[nodiscard]] int32_t getMemoryUsage() const { return memoryUsage_; }
    [[nodiscard]] int32_t getStreamUsage() const { return streamUsage_; }
    [[nodiscard]] int32_t getFileVersion(uint8_t* major, uint8_t* minor, uint8_t* micro,
                                         char* letter) const;
    bool hasTG2Data() const { return hasTG2_; }
    bool hasTG3Data() const { return hasTG3_; }
    bool hasTG4Data() const { return hasTG4_; }
    // Every tile (and the composite) optimizable; meaningful once their
    // readers have been made.
    bool isOptimizable() const;
    // Reaches readers made afterwards.
    void setNumThreads(int32_t count) { threadCount_ = count; }
    [[nodiscard]] int32_t getNumThreads() const { return threadCount_; }
    // TG3 tiles are read by the TG4 reader from now on.
    void convertTG3TilesToTG4();

protected:
    TessaraImageStageManager() = default;
    ~TessaraImageStageManager() override;

    // The memory-model vote over the container's images.
    [[nodiscard]] virtual int32_t finishInit();
    [[nodiscard]] virtual int32_t createTG2Reader(int32_t imageId,
                                                  TessaraSingleImageReaderBase** reader);
    [[nodiscard]] virtual int32_t createTG3Reader(int32_t imageId,
                                                  TessaraSingleImageReaderBase** reader);
    [[nodiscard]] virtual int32_t createTG4Reader(int32_t imageId,
                                                  TessaraSingleImageReaderBase** reader);

private:
    [[nodiscard]] int32_t buildTileTable(size_t tileCount, int32_t memoryUsage,
                                         int32_t streamUsage);
    [[nodiscard]] int32_t createReaderFor(TessaraTileRecord& record, bool asComposite,
                                          TessaraSingleImageReaderBase** reader);
    template <typename Reader>
    [[nodiscard]] int32_t createContainerReader(Reader* created, int32_t imageId,
                                                TessaraSingleImageReaderBase** reader);

    std::unique_ptr<ZVIOStreamInf> ownedStream_;
    ZVIOStreamInf* stream_ = nullptr;
    int32_t memoryUsage_ = 0;
    int32_t streamUsage_ = 0;
    uint8_t version_[4] = {};
    std::unique_ptr<TG3FileSimpleContainer> container_;
    std::vector<TessaraTileRecord> tiles_;
    std::unique_ptr<TessaraTileRecord> composite_;
    bool hasTG2_ = false;
    bool hasTG3_ = false;
    bool hasTG4_ = false;
    int32_t threadCount_ = -1;
};

} // namespace Zenvarlabs
