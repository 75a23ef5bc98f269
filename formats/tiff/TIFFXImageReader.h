// Reads the first image of a TIFF or BigTIFF file as an image reader stage:
// strips or tiles, pixel-interleaved or separate planes, 1, 4 and 12-bit
// samples widened to bytes, whole 8 to 64-bit samples, grey, palette, RGB,
// JPEG-compressed YCbCr (converted to RGB by libtiff), CMYK and multi-band
// data, with the file's GeoTIFF keys, an optional world file, resolution,
// sample range, no-data tag, orientation and metadata blobs (XMP, Photoshop
// resources, ICC profile, Exif).
//
// The file stays closed between reads: libtiff reads through callbacks on
// the reader's stream, which is opened for a strip that reads blocks from the
// file and closed after it.
// A block that a strip or read uses only in part is decoded once: it stays
// decoded for the reads after it (ZVTIFFKeptBlocks, within the strip memory
// limit) until they have used all of it or, reading in order, passed it.
//
//     ZVIRef<TIFFXImageReader> reader(TIFFXImageReader::create());
//     reader->initialize(spec, sideFiles);
//     ... reader->read(scene, buffer) or any writer over the stage ...
//
// TIFFImageReader ignores GeoTIFF keys; GeoTIFFImageReader and the automatic
// TIFFXImageReader read them.
#pragma once

#include "core/ZVIGeoImageReader.h"
#include "core/ZVISideFiles.h"
#include "formats/tiff/ZVTIFFBlockLayout.h"
#include "formats/tiff/ZVTIFFBlockReader.h"
#include "formats/tiff/ZVTIFFClientHandle.h"
#include "formats/tiff/ZVTIFFKeptBlocks.h"
#include "formats/tiff/ZVTIFFPixelFormat.h"
#include "metadata/ZVIIFD.h"
#include "support/ZVFileSpec.h"
#include "support/ZVIOFileStream.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Zenvarlabs {

class TIFFXImageReader : public ZVIGeoImageReader {
public:
    enum Mode : int32_t {
        // GeoTIFF keys ignored.
        kModeTIFF = 1,
        kModeGeoTIFF = 2,
        kModeAutomatic = 3,
    };

    // The extensions of the world file beside the image, in the order they
    // are looked for: the derived name first, then its upper-case spelling;
    // tfw before tifw.
    static constexpr const char* kWorldFileExtensions[] = {"tfw", "TFW", "tifw", "TIFW"};

    // A reader in automatic mode; null when it cannot be allocated.
    static TIFFXImageReader* create();

    // Opens the file, reads its first directory and closes the file again.
    // Where sideFiles allows it, a world file beside the image (extension
    // tfw, else tifw) replaces the coordinates.
    [[nodiscard]] ZVStatus initialize(const ZVFileSpec& spec,
                                      ZVISideFileUse sideFiles = {.worldFile = false});

    Mode getMode() const { return mode_; }
    // Orientation tag as stored (1-8), -1 when absent.
    [[nodiscard]] int32_t getOrientation() const { return orientation_; }
    const char* getInputName() const override { return fileSpec_.getPath(); }

    // "xmp", "photoshop" and "iccprofile" give a memory stream over a copy of
    // that tag, "exif" a TIFF structure of the Exif-relevant tags (when the
    // file has an Exif directory); the caller closes and deletes the stream.
    // Missing blobs and other names give 0 and a null stream.
    [[nodiscard]] ZVStatus getMetadataStream(const char* name,
                                             ZVIOStreamInf** stream) const override;

    // Yes for a scene at magnification 1 in the reader's own properties when
    // the file stores the samples of a pixel together (or has one sample per
    // pixel) and delivers them without a colour-map lookup.
    bool canReadInterleaved(const ZVIPixel& props, const ZVIScene& scene) const override;

    // Blocks (strips or tiles) libtiff decoded for this reader's reads.
    uint64_t getBlocksDecoded() const { return blocks_.getBlocksDecoded(); }
    // Decoded blocks kept for the reads to come.
    std::size_t getKeptBlockCount() const { return kept_.getCount(); }

protected:
    explicit TIFFXImageReader(Mode mode);
    ~TIFFXImageReader() override;

    [[nodiscard]] ZVStatus beginDecode(const ZVIPixel& props, const ZVIScene& scene) override;
    [[nodiscard]] ZVStatus decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) override;
    // Strips whose rows are whole blocks of the file (full-width strips,
    // tiles as wide as the scene) are read straight into the strip; other
    // blocks are read once and their part of the strip copied row by row.
    [[nodiscard]] ZVStatus decodeStripInterleaved(ZVIInterleavedStrip& strip,
                                                  const ZVIScene& stripScene) override;
    [[nodiscard]] ZVStatus endDecode() override;

private:
    // A window of whole pixels, bounds inclusive.
    struct PixelWindow {
        uint32_t firstCol, firstRow, lastCol, lastRow;
        uint32_t getNumCols() const { return lastCol - firstCol + 1; }
        uint32_t getNumRows() const { return lastRow - firstRow + 1; }
    };
    // The part of a window that one block covers, bounds inclusive.
    struct BlockPart {
        uint32_t blockLeft, blockTop, firstCol, lastCol, firstRow, lastRow;
        bool isEmpty() const { return firstCol > lastCol || firstRow > lastRow; }
    };

    [[nodiscard]] ZVStatus openFile();
    [[nodiscard]] ZVStatus readPixelFormat();
    [[nodiscard]] ZVStatus readBlockLayout();
    [[nodiscard]] ZVStatus readNoData();
    [[nodiscard]] ZVStatus readSampleRange();
    [[nodiscard]] ZVStatus readPrintDensityAndCompression();
    [[nodiscard]] ZVStatus readGeoTiff(bool* foundTransform);
    [[nodiscard]] ZVStatus readWorldFileBeside(bool* found);
    [[nodiscard]] ZVStatus writeInputDescription(bool worldFileRead, bool geoTiffRead);

    // The whole pixels of a strip scene; 50014 outside the image, 50027 when
    // they do not fit cols x rows.
    [[nodiscard]] ZVStatus stripWindow(const ZVIScene& stripScene, uint32_t cols, uint32_t rows,
                                       PixelWindow* window) const;
    // The strip scene's window into the target (a scene buffer or an
    // interleaved strip): reads (window) with the file open, then the
    // MinIsWhite inversion.
    template <typename Target, typename BlockReads>
    [[nodiscard]] ZVStatus decodeWindow(Target& target, const ZVIScene& stripScene,
                                        BlockReads&& reads);
    // The plane and sample a buffer band with image band index `band` comes
    // from; false when the image has no such sample.
    bool sourceOf(uint16_t band, uint32_t* plane, uint32_t* sample, bool* lookedUp) const;
    BlockPart partOf(const PixelWindow& window, uint32_t blockCol, uint32_t blockRow) const;
    // Opens the file's stream for libtiff unless it is open.
    [[nodiscard]] ZVStatus openStream();
    // Whether the window of a strip has the columns of the strip before and
    // has moved on from its row of blocks: a read in order, which passes
    // the blocks behind it.
    bool movesOn(const PixelWindow& before, const PixelWindow& window) const;
    static ZVTIFFKeptBlocks::Area areaOf(const PixelWindow& window);
    // The strip's window in the scene of the read in progress.
    ZVTIFFKeptBlocks::Read readOf(const PixelWindow& window) const;
    // Hands `use` the block `index` (`rows` rows of it inside the image) for
    // `read`, which uses `part` of it: a kept block, else one decoded now,
    // and kept when later reads may want it.
    template <typename Use>
    [[nodiscard]] ZVStatus useBlock(uint32_t index, uint32_t rows, const BlockPart& part,
                                    const ZVTIFFKeptBlocks::Read& read, Use&& use);
    // step (plane, block column, block row, block number, rows of the block
    // inside the image) for every block of the planes that the window
    // touches, row of blocks by row, each row plane by plane.
    template <typename BlockStep>
    [[nodiscard]] ZVStatus forEachBlock(const PixelWindow& window,
                                        const std::vector<uint32_t>& planes, BlockStep&& step);
    [[nodiscard]] ZVStatus copyBlocks(ZVISceneBuffer& buffer, const PixelWindow& window,
                                      const std::vector<uint32_t>& planes);
    void copyBlockPart(ZVISceneBuffer& buffer, const PixelWindow& window, uint32_t plane,
                       const BlockPart& part, const uint8_t* block) const;
    // A block whose columns are the window's and whose rows (blockRows of
    // them in the image) all lie inside it is exactly a run of the strip's
    // rows: libtiff can deliver it in place.
    bool isRunOfStripRows(const BlockPart& part, const PixelWindow& window,
                          uint32_t blockRows) const;
    [[nodiscard]] ZVStatus copyBlocksInterleaved(ZVIInterleavedStrip& strip,
                                                 const PixelWindow& window);
    void copyBlockPartInterleaved(ZVIInterleavedStrip& strip, const PixelWindow& window,
                                  const BlockPart& part, const uint8_t* block) const;
    [[nodiscard]] ZVStatus invertMinIsWhite(ZVISceneBuffer& buffer, uint32_t cols,
                                            uint32_t rows) const;
    [[nodiscard]] ZVStatus invertMinIsWhite(ZVIInterleavedStrip& strip, uint32_t cols,
                                            uint32_t rows) const;

    Mode mode_;
    ZVFileSpec fileSpec_;
    // Declared before the handle: closing the handle may close the stream.
    std::unique_ptr<ZVIOFileStream> stream_;
    ZVTIFFClientHandle tiff_;
    std::unique_ptr<ZVIIFD> firstDirectory_;
    uint16_t compression_ = 1;
    int32_t orientation_ = -1;
    ZVTIFFPixelFormat format_;
    ZVTIFFBlockLayout layout_;
    ZVTIFFBlockReader blocks_;
    ZVTIFFKeptBlocks kept_;
    // The window of the last strip read.
    std::optional<PixelWindow> previousStrip_;
};

// The reader fixed to plain TIFF: GeoTIFF keys are ignored.
class TIFFImageReader : public TIFFXImageReader {
public:
    static TIFFImageReader* create();

protected:
    TIFFImageReader();
    ~TIFFImageReader() override;
};

// The reader fixed to GeoTIFF.
class GeoTIFFImageReader : public TIFFXImageReader {
public:
    static GeoTIFFImageReader* create();

protected:
    GeoTIFFImageReader();
    ~GeoTIFFImageReader() override;
};

} // namespace Zenvarlabs
