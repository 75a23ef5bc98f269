// Reads headerless raw samples in one of the layouts of ZVIRawLayout from a
// file or from a stream handed to it, as an image stage of any band subset.
//
//     ZVIRef<ZVIRawImageReader> reader(ZVIRawImageReader::create());
//     reader->setLayout(ZVI_RAW_LAYOUT_BIL);
//     reader->setByteOrder(ZVI_BYTEORDER_BIG_ENDIAN);
//     reader->initialize(spec, ZVIPixel(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT16),
//                        width, height, false);
//
// Set-up measures the data: unless the stream is empty its length must be
// exactly header skip + samples (with the row-bytes setting) + trailer skip
// (50025 otherwise). The stream is closed between strips and opened for each.
// A strip reads only its rectangle, in runs: consecutive stored rows are
// read together when the bytes between them are few, else each row is
// reached by a seek; bands nobody asked for are not read (BSQ) or skipped
// when the gap is large (BIL).
#pragma once

#include "core/ZVIDataTypes.h"
#include "core/ZVIGeoImageReader.h"
#include "formats/raw/ZVIRawLayout.h"
#include "support/ZVFileSpec.h"
#include "support/ZVIOStream.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Zenvarlabs {

class ZVIRawImageReader : public ZVIGeoImageReader {
public:
    // Null when it cannot be allocated.
    static ZVIRawImageReader* create();

    // Plain stores; layout, row bytes and skips must be set before the
    // set-up, whose size test uses them.
    void setLayout(int32_t layout) { layout_ = layout; }
    void setByteOrder(int32_t byteOrder) { byteOrder_ = byteOrder; }
    // Bytes of a stored BIP pixel row, or of a BIL/BSQ band line; 0 computes
    // them from the width and sample size. A value below the samples it must
    // hold is refused at set-up (50025).
    void setRowBytes(uint32_t rowBytes) { rowBytes_ = rowBytes; }
    void setSkipBytes(uint64_t headerSkip, uint64_t trailerSkip) {
        headerSkip_ = headerSkip;
        trailerSkip_ = trailerSkip;
    }
    void setOwnsStream(bool owns) { ownsStream_ = owns; }

    // Opens the file ("rb"; 50004 when it cannot be opened), owns the stream
    // and continues with initializeFromStream.
    [[nodiscard]] ZVStatus initialize(const ZVFileSpec& spec, const ZVIPixel& props, uint32_t width,
                                      uint32_t height, bool useWorldFile);
    [[nodiscard]] ZVStatus initialize(const char* path, const ZVIPixel& props, uint32_t width,
                                      uint32_t height, bool useWorldFile);
    // The stream is positioned at the first byte of the data (the header
    // skip counts from there); open or closed. 1 for an unknown layout, 50025
    // for a size mismatch, 50001 for bands of different data types.
    [[nodiscard]] ZVStatus initializeFromStream(ZVIOStreamInf* stream, const ZVIPixel& props,
                                                uint32_t width, uint32_t height, bool useWorldFile);

    const char* getInputName() const override;
    [[nodiscard]] int32_t getLayout() const { return layout_; }
    [[nodiscard]] int32_t getByteOrder() const { return byteOrder_; }
    uint32_t getRowBytes() const { return rowBytes_; }
    const ZVFileSpec* getDataFileSpec() const { return fileSpec_.get(); }

protected:
    ZVIRawImageReader();
    ~ZVIRawImageReader() override;

    [[nodiscard]] ZVStatus beginDecode(const ZVIPixel& props, const ZVIScene& scene) override;
    [[nodiscard]] ZVStatus decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) override;
    [[nodiscard]] ZVStatus endDecode() override;

private:
    void releaseStream();
    [[nodiscard]] ZVStatus measure();
    [[nodiscard]] ZVStatus decodeRows(ZVISceneBuffer& buffer, uint32_t col0, uint32_t row0,
                                      uint32_t cols, uint32_t rows);
    // Reads count spans of span bytes, the first at offset and each stride
    // bytes after the one before, handing each to sink(index, bytes).
    template <typename Sink>
    [[nodiscard]] ZVStatus readSpans(uint64_t offset, uint64_t stride, uint64_t span,
                                     uint32_t count, Sink&& sink);
    [[nodiscard]] ZVStatus readExactly(void* bytes, uint64_t count);

    std::unique_ptr<ZVFileSpec> fileSpec_;
    ZVIOStreamInf* stream_ = nullptr;
    bool ownsStream_ = false;
    int64_t dataStart_ = 0;
    int64_t dataLength_ = 0;
    uint32_t rowBytes_ = 0;
    int32_t layout_ = ZVI_RAW_LAYOUT_BIP;
    uint64_t headerSkip_ = 0;
    uint64_t trailerSkip_ = 0;
    int32_t byteOrder_ = ZVI_BYTEORDER_HOST;
    std::vector<uint8_t> scratch_;
};

} // namespace Zenvarlabs
