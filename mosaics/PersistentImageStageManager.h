// The images of an image index file as the tiles of a mosaic. The index is
// loaded once (properties of the combined image, directories, WKT texts,
// entries, overview); the R*-tree of footprints is read from the open file
// on demand. A tile is opened only when the mosaic asks for it: through the
// file opener, reprojected when it is not in the index's coordinate system,
// and its bands matched to the combined image's.
#pragma once

#include "core/ZVIImage.h"
#include "core/ZVIImageStageManager.h"
#include "core/ZVIPropertyMixins.h"
#include "core/ZVIRStarTree.h"
#include "core/ZVIRef.h"
#include "mosaics/ZVImageIndexFormat.h"
#include "support/ZVFileSpec.h"
#include "support/ZVIOStream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zenvarlabs {

class PersistentImageStageManager : public ZVIImageStageManager {
public:
    // Opens the file of an image as a stage.
    class FileOpener : public ZVIReferenceCountedObject {
    public:
        // The caller receives one reference.
        [[nodiscard]] virtual ZVStatus open(const ZVFileSpec& file, int32_t kind,
                                            ZVIImageStage** stage) = 0;

    protected:
        FileOpener() = default;
        ~FileOpener() override = default;
    };

    // Tessara files only (world files off); 50814 for any other kind.
    class SimpleFileOpener : public FileOpener {
    public:
        static SimpleFileOpener* create();
        [[nodiscard]] ZVStatus open(const ZVFileSpec& file, int32_t kind,
                                    ZVIImageStage** stage) override;

    protected:
        SimpleFileOpener() = default;
        ~SimpleFileOpener() override = default;
    };

    // The combined image: what the index stores about the whole mosaic.
    class ImageInfo
        : public ZVIOverrideMetadata<
              ZVIOverrideGeoCoord<ZVIOverridePixelProps<ZVIOverrideDimensions<ZVIImage>>>> {
    public:
        static ImageInfo* create();

        [[nodiscard]] ZVStatus getDimensionsAtMagnification(double magnification, int32_t* width,
                                                            int32_t* height) const override;
        const ZVIPixelLookupTable* getPixelLookupTable() const override { return nullptr; }
        // The power of two at which the larger side is about 64 pixels.
        double getMinMagnification() const override;
        double getMaxMagnification() const override { return 1.0; }
        bool isSelective() const override { return true; }
        ZVIModificationFlags getModifications(const ZVIScene&) const override { return 0; }

        using ZVIOverrideGeoCoordData::setGeneratedGeoCoord;
        [[nodiscard]] ZVStatus setPixelProps(const ZVIPixel& props) {
            return ZVIOverridePixelPropsData::setPixelProps(props);
        }

    protected:
        ImageInfo() = default;
        ~ImageInfo() override = default;
    };

    // Empty, resampler kind 1; null when out of memory.
    static PersistentImageStageManager* create();

    // Opens the index file (1 when it cannot be opened) and loads it; the
    // file stays open for the tree.
    [[nodiscard]] ZVStatus open(const ZVFileSpec& index, FileOpener* opener);
    // Takes the stream (owned from here on, positioned at the start of the
    // file), the index folder and the opener, and reads the file: 50822 for
    // short reads, wrong tags and counts or lengths beyond the file, 50823
    // for a wrong magic or version, the tree reader's status.
    [[nodiscard]] ZVStatus load(std::unique_ptr<ZVIOStreamInf> stream,
                                const ZVFileSpec& indexDirectory, FileOpener* opener);

    // Always 4: tiles are created, not opened in place.
    [[nodiscard]] ZVStatus openImageStage(uint32_t index, ZVIImageStage** stage) override;
    [[nodiscard]] ZVStatus createImageStage(uint32_t index, ZVIImageStage** stage) override;
    // 0 and no stage without an overview.
    [[nodiscard]] ZVStatus createOverviewImageStage(ZVIImageStage** stage) override;

    // The file of an entry: the name joined to its directory (when the
    // directory index names one) and then to the index folder while relative.
    ZVFileSpec getEntryFileSpec(const ZVIndexEntry& entry) const;

    ImageInfo* getImageInfo() const { return info_.get(); }
    ZVIRStarTree* getTree() const { return tree_.get(); }
    const ZVIndexEntry* getEntry(uint32_t index) const;
    // 1-based; null for 0 or beyond the list.
    const std::string* getDirectory(uint32_t index) const;
    // Null when negative or beyond the list.
    const std::string* getWkt(int32_t index) const;
    const std::string& getDefinition() const { return definition_; }
    const ZVIndexEntry* getOverviewEntry() const { return overview_.get(); }
    void setResamplerKind(int32_t kind) { resamplerKind_ = kind; }
    [[nodiscard]] int32_t getResamplerKind() const { return resamplerKind_; }
    const std::vector<std::string>& getDirectories() const { return directories_; }
    const std::vector<std::string>& getWkts() const { return wkts_; }
    const std::vector<ZVIndexEntry>& getEntries() const { return entries_; }
    // Approximate bytes held by the manager's tables.
    uint64_t getMemoryUsage() const;

protected:
    PersistentImageStageManager() = default;
    ~PersistentImageStageManager() override;

    // Reads the "tree" chunk body of treeSize bytes at the stream's position:
    // here a disk tree that stays attached to the stream.
    [[nodiscard]] virtual ZVStatus loadTree(ZVIOStreamInf* stream, uint64_t treeSize);
    ZVFileSpec indexDirectory_;
    std::unique_ptr<ZVIOStreamInf> stream_;
    ZVIRef<FileOpener> opener_;
    std::string definition_;
    ZVIRef<ImageInfo> info_;
    ZVIRef<ZVIRStarTree> tree_;
    std::vector<ZVIndexEntry> entries_;
    std::vector<std::string> directories_;
    std::vector<std::string> wkts_;
    std::unique_ptr<ZVIndexEntry> overview_;
    int32_t resamplerKind_ = 1;

private:
    [[nodiscard]] ZVStatus readInfo(ZVIndexReader& reader);
    // Refuses entries that name no plain file (virtual file systems, URLs,
    // directories, devices): 50831 with the path.
    [[nodiscard]] static ZVStatus checkTileFile(const ZVFileSpec& file);
};

// The band list that maps a tile's colour bands onto the combined image's:
// 0, 1, ... min(t, c) - 1, the last repeated up to c bands, then the tile's
// alpha band when it has one. Empty when the colour band counts agree.
std::vector<uint16_t> zvIndexBandList(const ZVIPixel& tile, const ZVIPixel& combined);

} // namespace Zenvarlabs
