// The streaming inverse 5/3 wavelet transform of a TG3/TG4 image: rebuilds a
// rectangle at a decode level row pair by row pair, holding a few rows per
// synthesis level whatever the image height.
#pragma once

#include "core/ZVIScene.h"
#include "tessara/tg3decoder/TG3PipeSeg.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Zenvarlabs {

class TG3SubbandRowSource;

// The supports of levelCount synthesis levels, finest first, for the columns
// firstColumn..lastColumn of a level of the given width; each coarser level
// has half the width (rounding up) and delivers the low-pass columns its finer
// neighbour fetches. 2009 "tessara bad argument" unless 0 <= firstColumn <=
// lastColumn < width; out is then left alone.
[[nodiscard]] int32_t zvPipeColumnSupport(int32_t firstColumn, int32_t lastColumn, int32_t width,
                                          int levelCount, std::vector<PipeColumnSupport>* out);

// One decode's inverse transform.
//
// An image of L levels has 4L + 1 subbands: 0 is the base low-pass band and
// level k (1 coarsest, L finest) owns 4k-3 (low-pass refinement, added to the
// level's low-pass input), 4k-2 (horizontally high), 4k-1 (vertically high)
// and 4k (high in both). A decode at level c runs n = L - c synthesis levels;
// when c < 0 the finest -c of them lie above the image and use zero detail
// and refinement bands, so the image is magnified by the wavelet itself. When
// c > 0 the refinement band of the first level not synthesised (4n + 1) is
// added to the rows delivered; with no synthesis level at all that is
// subband 1 added to subband 0 (none for an image without levels).
//
// Every sample delivered equals the whole-image inverse transform at the
// decode level: each level fetches the extra rows and columns its filters
// need and mirrors only at the true edges of its level. A side of length 1
// has no high-pass samples and passes through unchanged.
class Pipe {
public:
    ~Pipe();
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    // A transform of levelCount synthesis levels delivering the rectangle
    // (columns and rows at the decode level) of a level of levelWidth x
    // levelHeight. 2009 "tessara bad argument" when there is no band, a level
    // side is not positive, or the rectangle is not inside the level with
    // first <= last in both directions; 2012 "tessara out of memory". With
    // levelCount 0 this is the base transform over the rectangle.
    [[nodiscard]] static int32_t create(uint8_t levelCount, int32_t levelHeight, int32_t levelWidth,
                                        uint16_t bandCount, const ZVIPixelRect& rect,
                                        int8_t decodeLevel, std::unique_ptr<Pipe>* out);
    // The transform of an image decoded at its coarsest level (no synthesis
    // level): each row is subband 0's row, plus subband 1's when the decode
    // level is above 0; the columns are those given to getRows.
    [[nodiscard]] static int32_t createBase(int32_t levelHeight, int32_t levelWidth,
                                            int8_t decodeLevel, uint16_t bandCount,
                                            std::unique_ptr<Pipe>* out);

    // Writes rows firstRow..lastRow of the rectangle, columns
    // firstColumn..lastColumn, into every band: row i of the call at
    // bandRows[b] + i * rowStride. Calls ask for consecutive row ranges in
    // increasing order, the first starting at the rectangle's first row, and
    // always for the rectangle's columns (the base transform takes any columns
    // inside the level, the same on every call). 2009 "tessara bad argument"
    // for a reversed range, rows beyond the level or out of order, other
    // columns, or a row stride shorter than the columns; a status of the
    // source is passed up, and the transform is not usable after a failure.
    [[nodiscard]] int32_t getRows(int32_t firstRow, int32_t lastRow, int32_t firstColumn,
                                  int32_t lastColumn, int32_t* const* bandRows, size_t rowStride,
                                  TG3SubbandRowSource& source);

    // Bytes of row memory the transform holds (independent of the height).
    size_t getWorkingBytes() const;

    uint8_t getLevelCount() const { return levelCount_; }
    int8_t getDecodeLevel() const { return decodeLevel_; }
    uint16_t getBandCount() const { return bandCount_; }

private:
    Pipe();

    [[nodiscard]] int32_t allocateRows(int32_t zeroLength);
    [[nodiscard]] int32_t resizeZeroRow(int32_t length);
    // One subband row over the columns, absent subbands reading as zeros.
    [[nodiscard]] int32_t fetchRow(TG3SubbandRowSource& source, uint32_t subband, int32_t row,
                                   int32_t firstColumn, int32_t lastColumn, const int32_t** rows);

    uint8_t levelCount_ = 0;
    int8_t decodeLevel_ = 0;
    uint16_t bandCount_ = 0;
    bool isBase_ = false;
    bool fixedColumns_ = false; // the rectangle's columns and row order are enforced
    bool failed_ = false;
    int32_t levelWidth_ = 0;
    int32_t levelHeight_ = 0;
    ZVIPixelRect rect_;
    int32_t nextRow_ = 0;
    // Subband added to the rows delivered, or -1.
    int32_t finalRefinementBand_ = -1;
    // Finest first.
    std::vector<std::unique_ptr<PipeSeg>> segments_;
    // Per-call band pointers, allocated once.
    std::unique_ptr<const int32_t*[]> rowPointers_;
    std::unique_ptr<const int32_t*[]> refinementPointers_;
    std::unique_ptr<int32_t[]> zeroRow_;
    int32_t zeroRowLength_ = 0;
};

} // namespace Zenvarlabs
