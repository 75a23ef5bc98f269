// The stage manager of a NITF 2.0, 2.1 or NSIF file: opens the file, builds
// the file model (header, every segment, security fields) and makes one image
// stage per image segment on request.
#pragma once

#include "core/ZVIImageStageManager.h"
#include "core/ZVISideFiles.h"
#include "nitf/NitfFileHeader.h"
#include "nitf/NitfImageSegment.h"
#include "nitf/NitfReaderOwner.h"
#include "nitf/NitfSegment.h"
#include "support/ZVFileSpec.h"
#include "support/ZVIOStream.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace Zenvarlabs {

namespace Nitf {
class ImageReader;
}

class NITFReaderManager : public ZVIImageStageManager,
                          public Nitf::SegmentDirectory,
                          public Nitf::ReaderOwner {
public:
    // A new manager (count 1), nothing opened; null when out of memory.
    static NITFReaderManager* create();

    // Opens the file and reads the whole model. 51203 when the file cannot be
    // opened; every status of the model.
    [[nodiscard]] ZVStatus initialize(const ZVFileSpec& file, ZVISideFileUse sideFiles);
    // The same on a stream the caller keeps alive (world files are not read).
    [[nodiscard]] ZVStatus initializeFromStream(ZVIOStreamInf* stream);

    // A new reader of the 1-based image segment (count 1, the caller's):
    // 51206 for a number outside 1 .. NUMI, the segment's stored status, or
    // the reader's set-up status.
    [[nodiscard]] ZVStatus createImageReader(Nitf::ImageReader** reader, int32_t number);
    // The reader of segment index + 1, behind a band-selection filter when
    // its colour bands are not first and its alpha band not last.
    [[nodiscard]] ZVStatus createImageStage(uint32_t index, ZVIImageStage** stage) override;

    // The first 25 bytes of the file (FHDR, FVER, CLEVEL, STYPE, OSTAID).
    const char* getHeaderPrefix() const { return headerPrefix_; }
    [[nodiscard]] int32_t getNumImageSegments() const { return count(Nitf::kImageKind); }
    [[nodiscard]] int32_t getNumGraphicSegments() const { return count(Nitf::kGraphicKind); }
    [[nodiscard]] int32_t getNumLabelSegments() const { return count(Nitf::kLabelKind); }
    [[nodiscard]] int32_t getNumTextSegments() const { return count(Nitf::kTextKind); }
    [[nodiscard]] int32_t getNumDataSegments() const { return count(Nitf::kDataKind); }
    [[nodiscard]] int32_t getNumReservedSegments() const { return count(Nitf::kReservedKind); }
    Nitf::FileHeader* getFileHeader() const override { return fileHeader_.get(); }
    const ZVFileSpec* getFileSpec() const override { return fileSpec_ ? &*fileSpec_ : nullptr; }
    int64_t getFileSize() const { return fileSize_; }
    bool getUseWorldFile() const { return useWorldFile_; }
    ZVIOStreamInf* getStream() const { return stream_; }
    // The segment of a 1-based number; null outside 1 .. the kind's count.
    Nitf::ImageSegment* getImageSegment(int32_t number) const;
    Nitf::GraphicSegment* getGraphicSegment(int32_t number) const;
    Nitf::LabelSegment* getLabelSegment(int32_t number) const;
    Nitf::TextSegment* getTextSegment(int32_t number) const;
    Nitf::DataSegment* getDataSegment(int32_t number) const;
    Nitf::ReservedSegment* getReservedSegment(int32_t number) const;
    // IID1 of the image segment; null outside the file.
    const char* getImageId(int32_t number) const;
    // Null before the header was read.
    const Nitf::FileIdentFields* getFileIdentFields() const;
    const Nitf::SecurityFields* getFileSecurityFields() const;

    // SegmentDirectory.
    [[nodiscard]] int32_t getVersion() const override;
    Nitf::DataSegment* findDataSegment(int32_t number) const override {
        return getDataSegment(number);
    }

    // ReaderOwner: the readers hold the manager's own count.
    int32_t retain() override { return ZVIImageStageManager::retain(); }
    int32_t release() override { return ZVIImageStageManager::release(); }

protected:
    NITFReaderManager();
    ~NITFReaderManager() override;

private:
    [[nodiscard]] int32_t count(Nitf::SegmentKind kind) const {
        return static_cast<int32_t>(tables_.segments[kind].size());
    }
    Nitf::Segment* segment(Nitf::SegmentKind kind, int32_t number) const;

    std::optional<ZVFileSpec> fileSpec_;
    ZVIOStreamInf* stream_ = nullptr;
    std::unique_ptr<ZVIOStreamInf> ownedStream_;
    int64_t fileSize_ = 0;
    bool useWorldFile_ = false;
    std::unique_ptr<Nitf::FileHeader> fileHeader_;
    Nitf::SegmentTables tables_;
    char headerPrefix_[26] = {};
};

// The 1-based image segment number that opening a NITF file uses: the value
// of ZV_NITF_IMAGENUM (decimal, C locale), 1 when it is not set, 0 when it
// is not a number.
[[nodiscard]] int32_t zvNitfImageNumberFromEnvironment();

} // namespace Zenvarlabs
