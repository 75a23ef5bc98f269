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
//     reader->initialize(spec, useWorldFile);
//
// Decoding is sequential: strips that run downwards decode the data once; a
// strip above the last decoded row restarts from the start of the data. Any
// libjpeg error or corrupt-data warning fails the strip with 7252 (a
// truncated file never delivers invented rows).
#pragma once

#include "core/ZVIGeoImageReader.h"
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
    [[nodiscard]] ZVStatus initialize(const ZVFileSpec& spec, bool useWorldFile);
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
    [[nodiscard]] ZVStatus copyRows(ZVISceneBuffer& buffer, uint32_t bufferRow, uint32_t rows,
                                    uint32_t firstCol, uint32_t cols);
    void closeStream();

    std::unique_ptr<ZVIOStreamInf> ownedStream_;
    ZVIOStreamInf* stream_ = nullptr;
    std::string inputName_;
    int64_t inputSize_ = 0;
    ZVJpegThreeComponents threeComponents_ = ZVJpegThreeComponents::kAsMarked;
    std::unique_ptr<ZVJpegDecoder> decoder_;
    // Per marker kind: key -> place; the first place of a key stays.
    std::map<int32_t, Place> markers_[3];
    // Interleaved rows of one read, reused.
    std::vector<uint8_t> rowBuffer_;
    std::vector<void*> rowPointers_;
};

} // namespace Zenvarlabs
