// The NITF file header: the fixed fields, the segment length tables and the
// walk that makes every segment of the file from them. The header knows
// every segment kind; the segments' base does not.
#pragma once

#include "nitf/NitfIdentFields.h"
#include "nitf/NitfSegment.h"
#include "support/ZVIOStream.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Zenvarlabs::Nitf {

class FileHeader : public Segment {
public:
    FileHeader(SegmentDirectory* directory, ZVIOStreamInf* stream, uint64_t fileSize);

    // Builds and reads every segment from the length tables: subheaders run
    // back to back from HL, each followed by its data. The first failing
    // segment's status ends the walk; what was made stays in the tables.
    [[nodiscard]] int32_t createSegments(SegmentTables* tables);

    [[nodiscard]] int32_t getVersionCode() const { return version_; }
    std::array<uint8_t, 3> getBackgroundColor() const { return background_; }
    const FileIdentFields& getFileIdentFields() const { return ident_; }
    [[nodiscard]] int32_t getCount(SegmentKind kind) const { return counts_[kind]; }
    uint64_t getFileSize() const { return fileSize_; }
    int64_t getFileLength() const { return fl_; }
    int64_t getHeaderLength() const { return hl_; }
    [[nodiscard]] int32_t getComplexityLevel() const { return clevel_; }
    const std::string& getFhdr() const { return fhdr_; }
    const std::string& getFver() const { return fver_; }
    const std::string& getStype() const { return stype_; }
    const std::string& getTitle() const { return ftitle_; }
    [[nodiscard]] int32_t getCopyNumber() const { return fscop_; }
    [[nodiscard]] int32_t getNumCopies() const { return fscpys_; }

protected:
    [[nodiscard]] int32_t parseFields() override;
    [[nodiscard]] int32_t readData() override { return 0; }
    [[nodiscard]] int32_t writeFieldMetadata(ZVIMetadataDatabase& database) override;

private:
    uint64_t fileSize_;
    std::string fhdr_;
    std::string fver_;
    int32_t clevel_ = 0;
    std::string stype_;
    std::string ftitle_;
    int32_t fscop_ = 0;
    int32_t fscpys_ = 0;
    std::array<uint8_t, 3> background_{0, 0, 0};
    int64_t fl_ = 0;
    int64_t hl_ = 0;
    std::array<int32_t, kSegmentKindCount> counts_{};
    std::array<std::vector<int64_t>, kSegmentKindCount> subheaderLengths_;
    std::array<std::vector<int64_t>, kSegmentKindCount> dataLengths_;
    FileIdentFields ident_;
};

} // namespace Zenvarlabs::Nitf
