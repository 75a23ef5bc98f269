// One JPEG 2000 input as one image stage: a reader manager on the input and
// the reader of its first codestream, behind a transparent filter. Readers
// of other formats that embed JPEG 2000 data (a NITF image segment) decode
// through it.
//
//     ZVIRef<J2KImageReader> reader(J2KImageReader::create());
//     if (reader->initializeFromStream(std::move(window), "segment 1", true, -1.0) == 0) ...
#pragma once

#include "core/ZVIImageFilter.h"
#include "core/ZVIRef.h"
#include "j2k/JPCReader.h"
#include "j2k/Jpeg2000ReaderManager.h"
#include "support/ZVFileSpec.h"
#include "support/ZVIOStream.h"
#include "support/ZVStatusData.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Zenvarlabs {

class J2KImageReader : public ZVIImageFilter {
public:
    // A new reader (count 1); null when out of memory.
    static J2KImageReader* create();

    // The file (a world file beside it wins when the flag is set) or the
    // stream (taken; no world file). The statuses of the source, the manager
    // and the reader of codestream 0.
    [[nodiscard]] ZVStatus initialize(const ZVFileSpec& spec, bool persistent, double rate,
                                      bool useWorldFile);
    [[nodiscard]] ZVStatus initializeFromStream(std::unique_ptr<ZVIOStreamInf> stream,
                                                const char* name, bool persistent, double rate);

    Jpeg2000ReaderManager* getManager() const { return manager_.get(); }
    JPCReader* getReader() const { return reader_.get(); }
    Jpeg2000ReaderSource* getSource() const { return manager_ ? manager_->getSource() : nullptr; }
    [[nodiscard]] ZVStatus copyUUIDBoxToStream(const uint8_t id[16], ZVIOStreamInf* out) {
        return manager_ ? manager_->copyUUIDBoxToStream(id, out)
                        : zvReportStatus(ZVI_STS_BadContext);
    }

    // --- The codestream reader's values (0, false or empty without one) ---
    uint32_t getNumLevels() const { return reader_ ? reader_->getNumLevels() : 0; }
    void getCodeblockSize(uint32_t* width, uint32_t* height) const;
    void getTileSize(uint32_t* width, uint32_t* height) const;
    uint32_t getPrecinctSizes(std::vector<uint32_t>* widths, std::vector<uint32_t>* heights) const;
    [[nodiscard]] int32_t getProgressionOrder() const {
        return reader_ ? reader_->getProgressionOrder() : 0;
    }
    bool usesColorTransform() const { return reader_ && reader_->usesColorTransform(); }
    bool usesWavelet97() const { return reader_ && reader_->usesWavelet97(); }
    uint32_t getCodestreamLayers() const { return reader_ ? reader_->getCodestreamLayers() : 0; }
    uint32_t getNumLayers() const { return reader_ ? reader_->getNumLayers() : 0; }
    uint32_t getMinLayers() const { return reader_ ? reader_->getMinLayers() : 0; }
    uint32_t getMaxLayers() const { return reader_ ? reader_->getMaxLayers() : 0; }
    uint32_t getBitDepth() const { return reader_ ? reader_->getBitDepth() : 0; }
    uint32_t getPrecision() const { return reader_ ? reader_->getPrecision() : 0; }
    uint32_t getMinPrecision() const { return reader_ ? reader_->getMinPrecision() : 0; }
    uint32_t getMaxPrecision() const { return reader_ ? reader_->getMaxPrecision() : 0; }
    // The reader's setters and profile; 4 without a reader. setPrecision is
    // the filter's, which reaches the reader the same way.
    [[nodiscard]] ZVStatus setNumLayers(uint32_t layers) {
        return reader_ ? reader_->setNumLayers(layers) : zvReportStatus(ZVI_STS_BadContext);
    }
    [[nodiscard]] ZVStatus writeProfile(const ZVFileSpec& file) const {
        return reader_ ? reader_->writeProfile(file) : zvReportStatus(ZVI_STS_BadContext);
    }

    // The reader's own, without the filter's UNKNOWN (0 without a reader).
    ZVIModificationFlags getModifications(const ZVIScene& scene) const override;

protected:
    J2KImageReader() = default;
    ~J2KImageReader() override;

private:
    [[nodiscard]] ZVStatus setUp(std::unique_ptr<Jpeg2000ReaderSource> source, bool persistent,
                                 double rate);

    ZVIRef<Jpeg2000ReaderManager> manager_;
    ZVIRef<JPCReader> reader_;
};

} // namespace Zenvarlabs
