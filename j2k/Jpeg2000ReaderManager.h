// The stage manager of a JPEG 2000 input: its images are the codestreams of
// one Jpeg2000ReaderSource (several for a JPX file, one for a JP2 file or a
// bare codestream). Each image is a JPCReader that gets
// - the metadata of the program's UUID boxes: the classical metadata block,
//   the metadata chunk block (its georeferencing) and a GeoTIFF directory;
// - the GMLJP2 georeferencing of the file (read once through GDAL), unless a
//   world file beside the input gives the georeferencing;
// - a message sink of its own (J2KErrorHandler.h), set on that reader's
//   codec only: nothing is installed process-wide or shared between readers,
//   so neither managers nor readers of one manager disturb each other.
//
//     ZVIRef<Jpeg2000ReaderManager> manager(Jpeg2000ReaderManager::create());
//     auto source = std::make_unique<Jpeg2000ReaderSource>();
//     if (source->initialize(spec, true) == ZVI_STS_Success &&
//         manager->initialize(std::move(source)) == ZVI_STS_Success) ...
#pragma once

#include "core/ZVIGeoCoord.h"
#include "core/ZVIImageStageManager.h"
#include "core/ZVIPixel.h"
#include "j2k/J2KCodec.h"
#include "j2k/Jpeg2000ReaderSource.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class GDALJP2Metadata;

namespace Zenvarlabs {

class JPCReader;
class ZVIMetadataDatabase;
class ZVIOStreamInf;

// What the manager records of each codestream at set-up.
struct J2KCodestreamRecord {
    int32_t width = 0;
    int32_t height = 0;
    uint16_t numBands = 0;
    ZVIDataType dataType = ZVI_DATATYPE_NONE;
    ZVIColorSpace colorSpace = ZVI_COLORSPACE_NONE;
    ZVIGeoCoord geoCoord;
};

// The identifiers of the program's UUID boxes.
extern const uint8_t kJ2KClassicalMetadataUUID[16];
extern const uint8_t kJ2KChunkBlockUUID[16];
extern const uint8_t kJ2KGeoTIFFUUID[16];

class Jpeg2000ReaderManager : public ZVIImageStageManager {
public:
    // A new manager (count 1); null when out of memory.
    static Jpeg2000ReaderManager* create();

    // Takes the set-up source; records every codestream (its reader's set-up
    // status on failure) and reads the GMLJP2 georeferencing.
    [[nodiscard]] ZVStatus initialize(std::unique_ptr<Jpeg2000ReaderSource> source);

    // The reader of codestream `index` with that codestream's stored options.
    [[nodiscard]] ZVStatus createImageStage(uint32_t index, ZVIImageStage** stage) override;
    // Options for later readers of the codestream (persistent flag, rate in
    // bits per pixel, -1 = all bytes). 50954 for an index outside the file.
    [[nodiscard]] ZVStatus setCodestreamOptions(uint32_t index, bool persistent, double rate);
    // A new reader (count 1, the caller's) of the codestream; 50954 for an
    // index outside the file, else the reader's set-up status.
    [[nodiscard]] ZVStatus createCodestreamReader(uint32_t index, bool persistent, double rate,
                                                  JPCReader** reader);

    Jpeg2000ReaderSource* getSource() const { return source_.get(); }
    const char* getInputName() const { return source_ ? source_->getID() : nullptr; }
    uint32_t getNumBoxes() const { return source_ ? source_->getNumBoxes() : 0; }
    const J2KBox* getBox(uint32_t index) const {
        return source_ ? source_->getBox(index) : nullptr;
    }
    // Null for an index outside the file.
    const J2KCodestreamRecord* getCodestreamInfo(uint32_t index) const;
    bool isRawCodestream() const { return source_ && !source_->isFamilyFile(); }
    // The file-type box's brand is "jp2 " / its compatibility list names it.
    bool isJP2() const;
    bool isJP2Compatible() const;

    // --- GMLJP2: all 0 or null without it ---
    bool hasGMLJP2() const { return hasGMLJP2_; }
    const ZVIGeoCoord& getGMLGeoCoord() const { return gmlGeoCoord_; }
    [[nodiscard]] int32_t getNumGMLBoxes() const;
    // The text of the "gml.root-instance" box.
    const char* getGMLRootInstance() const;
    // The text and the label of GML box `index` (the label stays valid until
    // the next call).
    const char* getGMLBoxData(int32_t index) const;
    const char* getGMLBoxLabel(int32_t index);
    void clearGMLJP2();

    // --- The program's UUID boxes ---
    // All three into the database; a box that is missing or unusable adds
    // nothing. 0, or the failure of a georeferencing box that met a read
    // error or ran out of memory (50951, 50910, out of memory).
    [[nodiscard]] ZVStatus readMakerMetadata(ZVIMetadataDatabase& database);
    // One box each: 0 when it is absent; a box that cannot be read adds
    // nothing and gives its status.
    [[nodiscard]] ZVStatus readClassicalMetadata(ZVIMetadataDatabase& database);
    [[nodiscard]] ZVStatus readGeoTIFFMetadata(ZVIMetadataDatabase& database);
    [[nodiscard]] ZVStatus readChunkGeoMetadata(ZVIMetadataDatabase& database);
    [[nodiscard]] ZVStatus copyUUIDBoxToStream(const uint8_t id[16], ZVIOStreamInf* out);
    [[nodiscard]] ZVStatus readUUIDBox(const uint8_t id[16], std::vector<uint8_t>* data);

protected:
    Jpeg2000ReaderManager();
    ~Jpeg2000ReaderManager() override;

private:
    struct CodestreamOptions {
        bool persistent = true;
        double rate = -1.0;
    };

    [[nodiscard]] ZVStatus recordCodestreams();
    [[nodiscard]] ZVStatus readGMLJP2();

    std::unique_ptr<Jpeg2000ReaderSource> source_;
    std::vector<CodestreamOptions> options_;
    std::vector<J2KCodestreamRecord> records_;
    bool hasGMLJP2_ = false;
    ZVIGeoCoord gmlGeoCoord_;
    std::unique_ptr<GDALJP2Metadata> gmlMetadata_;
    std::string gmlLabel_;
};

} // namespace Zenvarlabs
