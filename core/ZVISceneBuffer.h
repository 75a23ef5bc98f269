// The band-planar pixel container every strip travels in: one plane of
// samples per band, rows a fixed row stride apart, so that a buffer can be a
// window into a larger raster or into another buffer without copying. A
// buffer owns zeroed planes or borrows the caller's.
//
// Sample (c, r) of band b lies at plane b + (c + r * row stride) * sample size
// of band b, in host byte order. Every operation works on the columns x rows
// window only; samples between the column count and the row stride belong to
// the raster the planes are part of and are never touched.
#pragma once

#include "core/ZVIDataTypes.h"
#include "core/ZVIMask.h"
#include "core/ZVIPixel.h"
#include "core/ZVIScene.h"
#include "support/ZVIOStream.h"
#include "support/ZVStatus.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Zenvarlabs {

class ZVIMaskSource;

// Merge modes: exact no-data test, tolerant choice between two data pixels,
// copy everything.
constexpr int32_t ZVI_MERGE_EXACT = 0;
constexpr int32_t ZVI_MERGE_TOLERANT = 1;
constexpr int32_t ZVI_MERGE_COPY_ALL = 2;

// The smallest multiple of `multiple` not below value; value itself when
// multiple < 2.
uint32_t zvRoundUpToMultiple(uint32_t value, uint32_t multiple);

class ZVISceneBuffer {
public:
    // Empty: no bands, no planes.
    ZVISceneBuffer() = default;
    // With planes: borrows them unchanged. Without: owns zeroed planes. A row
    // stride of 0 means the column count. Throws ZVUtilException with the
    // status of init.
    ZVISceneBuffer(const ZVIPixel& props, uint32_t cols, uint32_t rows, void* const* planes,
                   uint32_t rowStride = 0);
    // A window of cols x rows at (colOffset, rowOffset) inside the caller's
    // planes of totalCols x totalRows samples. Without planes: owns zeroed
    // planes of totalCols x totalRows and ignores the offsets.
    ZVISceneBuffer(const ZVIPixel& props, uint32_t totalCols, uint32_t totalRows,
                   uint32_t colOffset, uint32_t rowOffset, uint32_t cols, uint32_t rows,
                   void* const* planes);
    // A window into another buffer, sharing its planes; it must not outlive
    // them.
    ZVISceneBuffer(const ZVISceneBuffer& other, uint32_t colOffset, uint32_t rowOffset,
                   uint32_t cols, uint32_t rows);
    ~ZVISceneBuffer();

    // Sharing goes through windows and borrowed planes, never through copies.
    ZVISceneBuffer(const ZVISceneBuffer&) = delete;
    ZVISceneBuffer& operator=(const ZVISceneBuffer&) = delete;

    // The set-up of the main form on an empty buffer. 8 when memory or a
    // plane size runs out of range, or when owned planes would exceed
    // zvStripMemoryLimit (nothing is allocated then); 50003 when the row
    // stride is below the column count.
    [[nodiscard]] ZVStatus init(const ZVIPixel& props, uint32_t cols, uint32_t rows,
                                void* const* planes, uint32_t rowStride = 0);
    // Frees owned planes and leaves an empty buffer.
    void release();

    uint16_t getNumBands() const { return numBands_; }
    uint32_t getNumCols() const { return cols_; }
    uint32_t getNumRows() const { return rows_; }
    uint32_t getRowStride() const { return rowStride_; }
    uint64_t getNumPixels() const { return uint64_t{cols_} * rows_; }
    bool isOwning() const { return owning_; }
    const ZVIPixel& getPixelProps() const { return props_; }
    void* const* getBandBuffers() const { return planes_.get(); }
    void* getBandData(uint16_t band) const { return planes_[band]; }
    uint16_t getBandIndex(uint16_t band) const { return props_.getSample(band).getBandIndex(); }
    // The first band position carrying that band index; -1 when none does.
    [[nodiscard]] int32_t findBand(uint16_t bandIndex) const;
    void* getSampleAddress(uint32_t col, uint32_t row, uint16_t band) const;
    // 0, 50018, 50017 or 50016 (alpha bands are not compared).
    [[nodiscard]] ZVStatus checkImpedanceIgnoringAlpha(const ZVIPixel& pixel) const;

    // Fills. Band b always takes the pixel's sample at b's band index, so one
    // pixel of an image's full band set fills a buffer holding any subset.
    // fill and fillUnderMask first check that the pixel covers every band
    // index with the band's data type (50018, 50016) and write nothing when
    // it does not. The single-band forms skip a band the pixel cannot fill.
    // Only sample sizes 1, 2, 4 and 8 are filled.
    [[nodiscard]] ZVStatus fill(const ZVIPixel& pixel);
    void fillBand(const ZVIPixel& pixel, uint16_t band);
    [[nodiscard]] ZVStatus fillUnderMask(const ZVIMask& mask, const ZVIPixel& pixel);
    // The runs of each mask row, clipped to the columns, over the rows the
    // buffer and the mask share.
    void fillBandUnderMask(const ZVIMask& mask, const ZVIPixel& pixel, uint16_t band);
    void zeroFill();
    void zeroBand(uint16_t band);

    // Copies into this buffer over the overlap of the two buffers, anchored
    // at (0, 0). A band is copied only from a band of the same sample size
    // (50016 otherwise); 50003 for a band position out of range. With a mask,
    // only each row's runs, over the rows the mask has.
    [[nodiscard]] ZVStatus importBandMasked(uint16_t band, const ZVISceneBuffer& source,
                                            uint16_t sourceBand, const ZVIMask* mask);
    [[nodiscard]] ZVStatus importBand(uint16_t band, const ZVISceneBuffer& source,
                                      uint16_t sourceBand);
    // Band i from band i after checkImpedanceIgnoringAlpha of the two layouts.
    [[nodiscard]] ZVStatus importData(const ZVISceneBuffer& source);

    // Import from packed caller memory: one block per band; band-interleaved
    // by pixel (each sample in its band's size); band-sequential.
    [[nodiscard]] ZVStatus importFromBandBuffers(const void* const* blocks);
    [[nodiscard]] ZVStatus importInterleaved(const void* memory);
    [[nodiscard]] ZVStatus importBandSequential(const void* memory);
    // The same from a stream. A stream that delivers fewer bytes fails with
    // its own status, or 50006 when it reports none, and leaves the buffer
    // unchanged.
    [[nodiscard]] ZVStatus readInterleaved(ZVIOStreamInf* stream);
    [[nodiscard]] ZVStatus readBandSequential(ZVIOStreamInf* stream);

    // Export to caller memory. The pointer forms allocate with new[] when
    // given null (the caller delete[]s). The interleaved forms need every
    // band to have one sample size (50001 otherwise); exportInterleaved also
    // only serves 1-, 2- and 4-byte samples.
    [[nodiscard]] ZVStatus exportInterleaved(uint8_t** memory) const;
    // Sample (c, r) of band b goes to memory + bandStep * b + rowStep * r +
    // pixelStep * c: BIP, BIL and BSQ are choices of the steps.
    [[nodiscard]] ZVStatus exportStrided(void* memory, uint32_t pixelStep, uint32_t rowStep,
                                         uint32_t bandStep) const;
    // With *blocks null, an array of band-count blocks is allocated too; free
    // with zvFreeBandBlocks.
    [[nodiscard]] ZVStatus exportBandBuffers(uint8_t*** blocks) const;
    [[nodiscard]] ZVStatus exportBandSequential(uint8_t** memory) const;
    // A stream that takes fewer bytes fails with its own status, or 50005
    // when it reports none.
    [[nodiscard]] ZVStatus writeInterleaved(ZVIOStreamInf* stream) const;
    [[nodiscard]] ZVStatus writeBandSequential(ZVIOStreamInf* stream) const;

    // Merging. A pixel holds no data when its alpha is at or below the
    // threshold of the alpha flag (the type minimum when on, the midpoint when
    // off), or, without alpha, when it equals the no-data pixel. The source
    // replaces this buffer's pixels only where it holds data (mode 0), where
    // the tolerance rule prefers it (mode 1) or everywhere (mode 2), limited
    // to the mask source's runs when one is given. With the alpha flag on and
    // an alpha band on either side the source is composited "over" instead.
    [[nodiscard]] ZVStatus mergeWithMask(int32_t mergeMode, const ZVISceneBuffer& source,
                                         const ZVIPixel* sourceNoData, const ZVIPixel* destNoData,
                                         ZVIMaskSource* maskSource, const ZVIScene& scene,
                                         double tolerance, bool alpha);
    // mergeWithMask without mask source over the source's own scene.
    [[nodiscard]] ZVStatus merge(int32_t mergeMode, const ZVISceneBuffer& source,
                                 const ZVIPixel* sourceNoData, const ZVIPixel* destNoData,
                                 double magnification, double tolerance, bool alpha);
    // Copies (or with the alpha flag and an alpha band, composites) the
    // source onto this buffer under the mask's runs; everything without mask.
    [[nodiscard]] ZVStatus importDataMasked(const ZVIMask* mask, const ZVISceneBuffer& source,
                                            bool alpha);
    // Called on the destination: per row the runs where the source is merged.
    [[nodiscard]] ZVStatus buildMergeMask(int32_t mergeMode, double magnification, double tolerance,
                                          bool alpha, const ZVIPixel* destNoData,
                                          const ZVISceneBuffer& source,
                                          const ZVIPixel* sourceNoData, ZVIMask* mask) const;
    // Per row the runs of this buffer's pixels that hold data.
    [[nodiscard]] ZVStatus buildDataMask(int32_t mergeMode, double magnification, double tolerance,
                                         bool alpha, const ZVIPixel* noData, ZVIMask* mask) const;
    // Called on the source: composites it "over" the destination under the
    // mask's runs. typeMin and typeMax are the alpha range of the data type
    // (0 and 1 for the float types). 50001 when the bands do not share a data
    // type, 50016 when the destination's type differs. Throws ZVUtilException
    // (8) when a temporary row cannot be allocated.
    [[nodiscard]] ZVStatus compositeOnto(ZVISceneBuffer& dest, const ZVIMask* mask, double typeMin,
                                         double typeMax) const;

    // Reverses the bytes of every 2-, 4- and 8-byte sample.
    void byteSwap();
    // Grows an owned buffer whose row stride equals its width (1 otherwise);
    // never shrinks. Each plane keeps one spare sample. 8 when a plane cannot
    // be resized or the planes would exceed zvStripMemoryLimit (the
    // dimensions then stay).
    [[nodiscard]] ZVStatus ensureCapacity(uint32_t cols, uint32_t rows);

private:
    [[nodiscard]] ZVStatus setUp(const ZVIPixel& props, uint32_t rowStride, uint32_t totalRows,
                                 uint32_t colOffset, uint32_t rowOffset, uint32_t cols,
                                 uint32_t rows, void* const* planes);
    uint32_t sampleSize(uint16_t band) const { return props_.getSample(band).getNumBytes(); }
    // 0 when owned planes of that many samples each fit zvStripMemoryLimit,
    // else 8.
    [[nodiscard]] ZVStatus checkPlaneMemory(std::size_t samplesPerPlane) const;
    uint8_t* rowAddress(uint16_t band, uint32_t row) const;
    // Bytes of one packed copy of the whole window; false when out of range.
    bool packedBytes(std::size_t* bytes) const;
    // A new[] block of that size; 8 when out of range or out of memory.
    [[nodiscard]] ZVStatus newPackedBlock(std::unique_ptr<uint8_t[]>* block,
                                          std::size_t* bytes) const;
    // Allocates such a block for the caller into *memory when it is null.
    [[nodiscard]] ZVStatus provideBlock(uint8_t** memory) const;
    // The one sample size shared by every band; 0 when they differ.
    uint32_t commonSampleSize() const;
    [[nodiscard]] ZVStatus readPacked(ZVIOStreamInf* stream,
                                      ZVStatus (ZVISceneBuffer::*import)(const void*));
    void fillRows(uint16_t band, const void* value, const ZVIMask* mask);

    uint16_t numBands_ = 0;
    ZVIPixel props_;
    uint32_t cols_ = 0;
    uint32_t rows_ = 0;
    uint32_t rowStride_ = 0;
    std::unique_ptr<void*[]> planes_;
    bool owning_ = false;
    // Samples allocated per owned plane, the spare sample included.
    std::size_t planeCapacity_ = 0;
};

// Widening of the merge tolerance as the magnification drops: 1 at full
// resolution and above, rising to 4 towards 0.
double zvMergeToleranceScale(double magnification);
// The alpha range a data type composites with: the integer type's range, 0..1
// for the float types. False for an unknown type.
bool zvAlphaRangeOfDataType(ZVIDataType type, double* minimum, double* maximum);
// Writes into the output pixel, band by band, a value near the no-data value
// and distinct from it, inside [minimum, maximum].
void zvNoDataSubstitutePixel(int32_t mergeMode, double tolerance, double magnification,
                             const ZVIPixel& minimum, const ZVIPixel& maximum,
                             const ZVIPixel& noData, ZVIPixel* output);

// Frees the blocks and the array that exportBandBuffers allocated.
void zvFreeBandBlocks(uint8_t** blocks, uint16_t numBands);

} // namespace Zenvarlabs
