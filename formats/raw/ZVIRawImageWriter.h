// Writes a scene of a source stage as headerless raw samples in one of the
// layouts of ZVIRawLayout, in host, little-endian or big-endian byte order.
//
//     ZVIRawImageWriter writer;
//     writer.initialize(source);
//     writer.setLayout(ZVI_RAW_LAYOUT_BSQ);
//     writer.setByteOrder(ZVI_BYTEORDER_BIG_ENDIAN);
//     writer.setOutputFile("scene.bsq");
//     writer.write(scene);
//
// Each strip is packed into one block and written with one write per strip
// (BIP, BIL) or one seek and write per band (BSQ). A BSQ output is sized once
// in beginWrite by writing its last byte, so the planes are filled in a
// single pass. A write that moves fewer bytes than asked fails, also when the
// stream reports no error (50005 then). A failed beginWrite leaves no file.
#pragma once

#include "core/ZVIDataTypes.h"
#include "core/ZVIGeoFileImageWriter.h"
#include "formats/raw/ZVIRawLayout.h"

#include <cstdint>
#include <vector>

namespace Zenvarlabs {

class ZVIImageStage;

class ZVIRawImageWriter : public ZVIGeoFileImageWriter {
public:
    ZVIRawImageWriter();
    ~ZVIRawImageWriter() override;

    // The source; 7 for null.
    [[nodiscard]] ZVStatus initialize(ZVIImageStage* source);
    // Stored as given; checked by beginWrite.
    void setByteOrder(int32_t byteOrder) { byteOrder_ = byteOrder; }
    void setLayout(int32_t layout) { layout_ = layout; }
    [[nodiscard]] int32_t getByteOrder() const { return byteOrder_; }
    [[nodiscard]] int32_t getLayout() const { return layout_; }

    // 50104 for an unknown layout and 50001 for bands of different data
    // types, both before anything is created; then the base's set-up and, for
    // BSQ, the output sized to the whole scene.
    [[nodiscard]] ZVStatus beginWrite(const ZVIScene& scene) override;
    [[nodiscard]] ZVStatus writeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) override;

protected:
    uint64_t getKnownOutputSize(const ZVIScene& scene) const override;
    // Only band-sequential output moves back (to each band's plane).
    bool needsSeekableOutput() const override { return layout_ == ZVI_RAW_LAYOUT_BSQ; }

private:
    [[nodiscard]] ZVStatus presizeBandSequential();
    // Writes count bytes at the stream's position; a short write fails.
    [[nodiscard]] ZVStatus writeAll(const void* bytes, std::size_t count);

    int32_t layout_ = ZVI_RAW_LAYOUT_BIP;
    int32_t byteOrder_ = ZVI_BYTEORDER_HOST;
    uint32_t sceneCols_ = 0;
    uint32_t sceneRows_ = 0;
    uint32_t rowsWritten_ = 0;
    // Stream position of the first sample.
    int64_t dataStart_ = 0;
    // The packed strip, reused from strip to strip.
    std::vector<uint8_t> packed_;
};

// Status of a write that moved fewer bytes than asked: the stream's own error,
// or 50005 when it reports none. Recorded in the thread's status record with
// the file and the cause.
[[nodiscard]] ZVStatus zvRawShortWriteStatus(ZVIOStreamInf& stream);

} // namespace Zenvarlabs
