// Reads a baseline or progressive JPEG (JFIF, Exif or plain) from a file or
// a stream as an image reader stage: grey, RGB or CMYK (Adobe's inverted
// CMYK turned back), uint8 samples, or uint16 in 0..4095 for 12-bit files
// when this build has the 12-bit library (without it they are refused with
// 7253, whose message says how to add it). The print density comes from the
// JFIF header or, when present, the Exif resolution; the places of the XMP
// packet, the Exif block and the ICC profile chunks are kept so that they
// are handed out as metadata streams.
//
//     ZVIRef<JpegImageReader> reader(JpegImageReader::create());
//     reader->initialize(spec, sideFiles);
//
// Reads of any size and in any order decode each row once while the rows
// fit the strip memory limit: the decoded rows are kept in bands of whole
// rows (JpegDecodedBands.h) until the reads have read every pixel of them,
// and the decoder stays where the last band left it. A band above the
// decoder, no longer kept, is decoded again from the start of the data: for
// a progressive file, from its kept coefficients, without reading the file
// again; for any other, the bands the reads will want between the start and
// that band are decoded in the same pass, as many as fit, as are, going
// down, those on the decoder's way that lie within the rows the reads have
// spanned (blocks in any order). Any libjpeg error or corrupt-data
// warning fails the strip with 7252 (a truncated file never delivers
// invented rows); the rows decoded before it are kept, so reads of the rows
// above damage in a file of one scan succeed (a progressive file reads all
// its scans at the start and fails there).
#pragma once

#include "core/ZVIGeoImageReader.h"
#include "core/ZVISideFiles.h"
#include "formats/jpeg/JpegDecodedBands.h"
#include "formats/jpeg/ZVJpegCodec.h"
#include "support/ZVFileSpec.h"
#include "support/ZVIOStream.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Zenvarlabs {

class JpegImageReader : public ZVIGeoImageReader, private ZVJpegMarkerSink {
public:
    // Null when it cannot be allocated.
    static JpegImageReader* create();

    // Take a 3-component YCbCr image whose component ids are 0, 1, 2 as RGB
    // (no colour conversion). Before initialize.
    void enableRgbComponentIds() { threeComponents_ = ZVJpegThreeComponents::kRgbComponentIds; }
    // Take every 3-component image as YCbCr and convert it to RGB, whatever
    // its component ids and markers say (a container that declares YCbCr).
    // Before initialize; replaces enableRgbComponentIds.
    void enableYCbCrComponents() { threeComponents_ = ZVJpegThreeComponents::kYCbCr; }

    // 3 when the file does not exist, 7012 when it cannot be opened, the
    // header's status otherwise; then the world file beside the image.
    [[nodiscard]] ZVStatus initialize(const ZVFileSpec& spec, ZVISideFileUse sideFiles);
    // The JPEG data starts at offset 0 of the stream; owned when ownsStream.
    // 3 for a null stream.
    [[nodiscard]] ZVStatus initializeFromStream(ZVIOStreamInf* stream, bool ownsStream);

    // "xmp", "exif" and "iccprofile" (chunks joined in sequence order); a new
    // opened stream the caller closes and deletes. Other names, and blobs the
    // file lacks, give 0 and null.
    [[nodiscard]] ZVStatus getMetadataStream(const char* name,
                                             ZVIOStreamInf** stream) const override;
    const char* getInputName() const override;

    // Bits per sample of the library build decoding the file (8 or 12).
    [[nodiscard]] int32_t getBitsPerSample() const {
        return decoder_ ? decoder_->header().bitsPerSample : 0;
    }

    // Strip height: at least this many rows.
    static constexpr uint32_t kStripRows = 64;

    // What the decoder has done since the reader was made: decompressions
    // begun on the data (the header's included), passes over a progressive
    // file's kept coefficients begun again, rows decoded and rows passed
    // over without being decoded.
    struct DecodeCounts {
        uint64_t starts = 0;
        uint64_t passes = 0;
        uint64_t rowsDecoded = 0;
        uint64_t rowsSkipped = 0;
    };
    const DecodeCounts& getDecodeCounts() const { return counts_; }
    // The most bytes the kept bands take (the strip memory limit unless set).
    void setDecodedBandLimit(uint64_t bytes) { bands_.setLimit(bytes); }
    // The bytes the kept bands take now.
    uint64_t getDecodedBandBytes() const { return bands_.getBytes(); }

protected:
    JpegImageReader();
    ~JpegImageReader() override;

    [[nodiscard]] ZVStatus beginDecode(const ZVIPixel& props, const ZVIScene& scene) override;
    [[nodiscard]] ZVStatus decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) override;
    [[nodiscard]] ZVStatus endDecode() override;

private:
    struct Place {
        int64_t offset;
        uint32_t length;
    };

    void recordMarker(ZVJpegMarkerKind kind, int32_t key, int64_t offset,
                      uint32_t length) noexcept override;
    [[nodiscard]] ZVStatus readHeader();
    [[nodiscard]] ZVStatus startDecoder(int32_t bits);
    [[nodiscard]] ZVStatus takeExifResolution();
    [[nodiscard]] ZVStatus rewindDecoder();
    [[nodiscard]] ZVStatus decodeBand(uint32_t band, std::unique_ptr<JpegDecodedBand>* decoded);
    bool decodesOnTheWay(uint32_t band, bool rewound) const;
    [[nodiscard]] ZVStatus readBand(uint32_t band, std::unique_ptr<JpegDecodedBand>* decoded);
    void copyRows(const uint8_t* rows, uint32_t count, ZVISceneBuffer& buffer, uint32_t bufferRow,
                  uint32_t firstCol, uint32_t cols) const;
    void closeStream();

    std::unique_ptr<ZVIOStreamInf> ownedStream_;
    ZVIOStreamInf* stream_ = nullptr;
    std::string inputName_;
    int64_t inputSize_ = 0;
    ZVJpegThreeComponents threeComponents_ = ZVJpegThreeComponents::kAsMarked;
    std::unique_ptr<ZVJpegDecoder> decoder_;
    // Per marker kind: key -> place; the first place of a key stays.
    std::map<int32_t, Place> markers_[3];
    JpegDecodedBands bands_;
    // Row pointers into the band being decoded, reused.
    std::vector<void*> rowPointers_;
    DecodeCounts counts_;
};

} // namespace Zenvarlabs
