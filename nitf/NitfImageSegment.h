// One NITF image segment: its subheader, the compression and image mode it
// declares, the pixel properties a reader delivers, the mask table of a
// masked image and the block offset table.
//
// A segment no reader can decode does not stop the file from opening: the
// reason is kept as its stored status and returned when a reader is asked
// for.
#pragma once

#include "core/ZVIGeoCoord.h"
#include "core/ZVIPixel.h"
#include "geo/ZVNitfGeo.h"
#include "nitf/NitfSegment.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zenvarlabs::Nitf {

enum ImageFormat : int32_t {
    kFormatNone = 0,
    kFormatRaw = 1,
    kFormatBilevel = 2,
    kFormatJpeg = 3,
    kFormatVq = 4,
    kFormatLosslessJpeg = 5,
    kFormatDownsampledJpeg = 6,
    kFormatJpeg2000 = 7,
};

enum ImageMode : int32_t {
    kModeNone = 0,
    kModeBlock = 1,      // "B": band interleaved by block
    kModePixel = 2,      // "P"
    kModeRow = 3,        // "R"
    kModeSequential = 4, // "S": band sequential, one band per block
};

// A block the mask table marks as not stored.
constexpr uint64_t kAbsentBlock = 0xFFFFFFFFu;

// JPEG streams in NITF segments may be preceded by 0xFF fill bytes, as any
// JPEG marker may: the functions below pass over them, and over stray bytes
// in front of a marker of the header, which libjpeg only warns about.
//
// Finds `count` JPEG streams back to back in the stream's bytes [start,
// start + length): *offsets holds the start-of-image marker of each
// (relative to start) and, last, the end of the last one's end-of-image
// marker. 51222 when the bytes do not begin with a start-of-image marker or
// end before the last stream.
[[nodiscard]] int32_t zvNitfScanJpegStreams(ZVIOStreamInf* stream, int64_t start, uint64_t length,
                                            uint64_t count, std::vector<uint64_t>* offsets);
// The number of fill bytes before the start-of-image marker that the bytes
// [start, start + length) begin with; 0 when they begin with the marker, or
// with no such sequence at all (the JPEG decoder then says what it finds).
uint64_t zvNitfJpegFillLength(ZVIOStreamInf* stream, int64_t start, uint64_t length);
// The component count of the first frame header of the JPEG stream at start;
// 51222 when there is none before the first scan.
[[nodiscard]] int32_t zvNitfJpegComponentCount(ZVIOStreamInf* stream, int64_t start,
                                               uint64_t length, int32_t* components);

class ImageSegment : public Segment {
public:
    struct Band {
        std::string irepband;
        std::string isubcat;
        int32_t nluts = 0;
        int32_t nelut = 0;
        // NLUTS tables of NELUT bytes, back to back.
        std::vector<uint8_t> luts;
    };

    ImageSegment(SegmentDirectory* directory, ZVIOStreamInf* stream, int32_t number,
                 uint64_t subheaderOffset, uint64_t subheaderLength, uint64_t dataOffset,
                 uint64_t dataLength);

    [[nodiscard]] int32_t read() override;

    // A new, open stream over the image data window (after the mask table),
    // positioned at its start; it reads through its own duplicate of the
    // file's stream. 51230 when the stream cannot be duplicated.
    [[nodiscard]] int32_t openImageData(std::unique_ptr<ZVIOStreamInf>* window) const;
    // The coordinates from the corners (the BLOCKA corners once the metadata
    // was written); nothing for a segment without geolocation.
    [[nodiscard]] int32_t getGeoCoord(ZVIGeoCoord* geo) const;

    // Prepares a JPEG segment the first time it is asked, once: whether its
    // band-interleaved blocks hold one stream per band (the first stored
    // stream has one component and the segment several bands), and, for a
    // blocked segment without block mask, the block offset table from its
    // markers. 0 for other segments.
    [[nodiscard]] int32_t ensureBlockOffsets();
    // Entry i of the table (the last entry is the window's length); 0 beyond
    // the table.
    uint64_t getBlockOffset(uint32_t index) const;
    // The first stored block's offset after block i, the final entry after
    // the last block, 0 beyond the table.
    uint64_t getNextBlockOffset(uint32_t index) const;
    bool isBlockAbsent(uint32_t index) const;
    // Table entries without the final one; 0 when there is no table.
    uint32_t getNumBlockEntries() const;
    const std::vector<uint32_t>& getPadPixelMask() const { return padMask_; }
    const std::vector<uint8_t>& getPadPixelCode() const { return padCode_; }

    // Entry i = i x block size; a block holds every band, or one band in
    // mode "S" (packed blocks are rounded up to whole bytes). Sizes beyond
    // the image data window give 51210.
    [[nodiscard]] int32_t computeRawBlockOffsets();
    // Scans the JPEG markers of the window (positioned at its start, of the
    // given length): a block starts at the start-of-image marker of its first
    // stream and ends after the end-of-image marker of its last. 51222 on a
    // malformed stream or one that ends before the last block.
    [[nodiscard]] int32_t scanJpegBlockOffsets(ZVIOStreamInf* window, uint64_t length);

    uint32_t getNumRows() const { return nrows_; }
    uint32_t getNumColumns() const { return ncols_; }
    [[nodiscard]] int32_t getNumBands() const { return static_cast<int32_t>(bands_.size()); }
    uint32_t getBitsPerPixel() const { return nbpp_; }
    [[nodiscard]] int32_t getImageFormat() const { return format_; }
    [[nodiscard]] int32_t getImageMode() const { return mode_; }
    uint32_t getBlocksPerRow() const { return nbpr_; }
    uint32_t getBlocksPerColumn() const { return nbpc_; }
    uint32_t getBlockWidth() const { return nppbh_; }
    uint32_t getBlockHeight() const { return nppbv_; }
    [[nodiscard]] int32_t getDisplayLevel() const { return idlvl_; }
    [[nodiscard]] int32_t getAttachmentLevel() const { return ialvl_; }
    uint32_t getLocationRow() const { return ilocRow_; }
    uint32_t getLocationColumn() const { return ilocColumn_; }
    const char* getImageId() const { return ident_.getImageId(); }
    const ImageIdentFields& getIdentFields() const { return ident_; }
    const ZVIPixel& getPixelProps() const { return pixelProps_; }
    [[nodiscard]] int32_t getStatus() const { return status_; }
    bool isMasked() const { return masked_; }
    // JPEG streams in one block: NBANDS single-component streams, band after
    // band, or one stream of every band (known after ensureBlockOffsets).
    uint32_t getJpegStreamsPerBlock() const { return jpegStreamsPerBlock_; }
    bool isBlocked() const { return nbpr_ > 1 || nbpc_ > 1; }
    // An uncompressed segment whose NBPP is not the size of the samples it
    // delivers (1-bit, 12-bit, ...): its samples are bit fields packed
    // most significant bit first, each block starting on a byte.
    bool isPacked() const { return packed_; }
    // Bytes of one stored block: every band, or one band in mode "S".
    uint64_t getRawBlockBytes() const;
    bool hasGeolocation() const { return icords_ != ' '; }
    bool hasLut() const { return hasLut_; }
    char getIcords() const { return icords_; }
    const std::string& getIgeolo() const { return igeolo_; }
    const std::string& getCompression() const { return ic_; }
    const std::string& getCompressionRate() const { return comrat_; }
    const std::string& getPixelValueType() const { return pvtype_; }
    const std::string& getRepresentation() const { return irep_; }
    const std::string& getCategory() const { return icat_; }
    const std::string& getMagnification() const { return imag_; }
    [[nodiscard]] int32_t getActualBitsPerPixel() const { return abpp_; }
    const std::vector<Band>& getBands() const { return bands_; }
    uint32_t getDataOffsetInSegment() const { return imdatoff_; }
    const ZVNitfCorners& getCorners() const { return corners_; }
    [[nodiscard]] int32_t getZone() const { return zone_; }

protected:
    [[nodiscard]] int32_t parseFields() override;
    [[nodiscard]] int32_t readData() override { return 0; }
    [[nodiscard]] int32_t writeFieldMetadata(ZVIMetadataDatabase& database) override;

private:
    [[nodiscard]] int32_t classifyFormat();
    [[nodiscard]] int32_t buildPixelProps();
    [[nodiscard]] int32_t readMaskTable();
    uint64_t imageWindowLength() const;
    uint64_t blockCount() const;
    [[nodiscard]] int32_t applyBlockaCorners(const std::array<std::string, 4>& texts);

    ImageIdentFields ident_;
    ZVIPixel pixelProps_;
    bool hasLut_ = false;
    int32_t format_ = kFormatNone;
    bool masked_ = false;
    bool packed_ = false;
    int32_t mode_ = kModeNone;
    int32_t status_ = 0;
    uint32_t nrows_ = 0;
    uint32_t ncols_ = 0;
    std::string pvtype_, irep_, icat_, pjust_, igeolo_, ic_, comrat_, imode_, imag_;
    int32_t abpp_ = 0;
    char icords_ = ' ';
    std::vector<Band> bands_;
    uint32_t nbpr_ = 0, nbpc_ = 0, nppbh_ = 0, nppbv_ = 0, nbpp_ = 0;
    int32_t idlvl_ = 0, ialvl_ = 0;
    uint32_t ilocRow_ = 0, ilocColumn_ = 0;
    uint32_t imdatoff_ = 0;
    uint16_t bmrlnth_ = 0, tmrlnth_ = 0, tpxcdlnth_ = 0;
    std::vector<uint8_t> padCode_;
    std::vector<uint64_t> blockOffsets_;
    std::vector<uint32_t> padMask_;
    // A JPEG table still to be scanned (done on first need).
    bool scanPending_ = false;
    bool jpegPrepared_ = false;
    uint32_t jpegStreamsPerBlock_ = 1;
    int32_t scanStatus_ = 0;
    ZVNitfCorners corners_{};
    int32_t zone_ = 0;
    bool geolocationParsed_ = false;
};

} // namespace Zenvarlabs::Nitf
