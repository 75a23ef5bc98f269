// The NITF file model: one object per segment (image, graphic/symbol, label,
// text, data extension, reserved extension) and their common base; the file
// header, which makes them, is in NitfFileHeader.h. Every object reads and
// checks its own subheader through a field scanner whose window is exactly
// that subheader, and later writes its fields and TREs into a metadata
// database. The model only reads.
#pragma once

#include "metadata/ZVIMetadataDatabase.h"
#include "nitf/NitfFieldScanner.h"
#include "nitf/NitfIdentFields.h"
#include "nitf/NitfSecurity.h"
#include "nitf/NitfTagWriter.h"
#include "support/ZVIOStream.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zenvarlabs::Nitf {

class DataSegment;

// 51204 "error reading file" with the reason the file is short (as the
// status's source), for a file that ends before its header says it does.
[[nodiscard]] int32_t zvNitfReportTruncatedFile(const char* cause);

// What segments ask of the file they belong to (the reader manager).
class SegmentDirectory {
public:
    virtual ~SegmentDirectory() = default;
    // The version code of the file header (2 or 3), 0 before it is parsed.
    [[nodiscard]] virtual int32_t getVersion() const = 0;
    // The data extension segment of a 1-based number; null outside the file.
    virtual DataSegment* findDataSegment(int32_t number) const = 0;
};

// Segment kinds in file order.
enum SegmentKind : int32_t {
    kImageKind,
    kGraphicKind,
    kLabelKind,
    kTextKind,
    kDataKind,
    kReservedKind,
    kSegmentKindCount
};

// A user-defined or extended data area of a header.
struct DataArea {
    uint64_t offset = 0;
    // Without the 3-character overflow field.
    uint64_t length = 0;
    // The data extension segment holding the overflow; 0 for none.
    int32_t overflow = 0;
};

class Segment {
public:
    Segment(const Segment&) = delete;
    Segment& operator=(const Segment&) = delete;
    virtual ~Segment();

    // Reads and checks the subheader (and, for labels, texts and data
    // extensions, the data). First failure's status.
    [[nodiscard]] virtual int32_t read();
    // The security group, the TREs of the header's areas and of their
    // overflow segments, then the kind's own keys.
    [[nodiscard]] int32_t writeMetadata(ZVIMetadataDatabase& database);

    const std::string& getMetadataPrefix() const { return prefix_; }
    // Default fields until the subheader is read.
    const SecurityFields& getSecurityFields() const;
    [[nodiscard]] int32_t getSegmentNumber() const { return number_; }
    [[nodiscard]] int32_t getVersion() const { return version_; }
    uint64_t getSubheaderOffset() const { return subheaderOffset_; }
    uint64_t getSubheaderLength() const { return subheaderLength_; }
    uint64_t getDataOffset() const { return dataOffset_; }
    uint64_t getDataLength() const { return dataLength_; }
    const DataArea& getUserDataArea() const { return userData_; }
    const DataArea& getExtendedDataArea() const { return extendedData_; }
    const char* getTypeCode() const { return typeCode_; }

protected:
    Segment(SegmentDirectory* directory, ZVIOStreamInf* stream, int32_t number,
            uint64_t subheaderOffset, uint64_t subheaderLength, uint64_t dataOffset,
            uint64_t dataLength, const char* typeCode, bool hasUserData, bool hasExtendedData);

    [[nodiscard]] virtual int32_t parseFields() = 0;
    [[nodiscard]] virtual int32_t readData() = 0;
    [[nodiscard]] virtual int32_t writeFieldMetadata(ZVIMetadataDatabase& database) = 0;

    // The security group at the scanner's position.
    void readSecurityGroup();
    // ENCRYP: "0", else 51211; 51204 when the window ends before it.
    [[nodiscard]] int32_t expectNotEncrypted();
    // The data window, whole, into memory.
    [[nodiscard]] int32_t loadData(std::vector<uint8_t>* data);
    // 51204 when a field or area ran past the subheader.
    [[nodiscard]] int32_t checkWindow() const;

    FieldScanner& scanner() { return *scanner_; }
    const TagWriter& tagWriter() const { return *tagWriter_; }
    ZVIOStreamInf* stream() const { return stream_; }
    SegmentDirectory* directory() const { return directory_; }

    int32_t version_ = 0;

private:
    [[nodiscard]] int32_t readArea(DataArea* area);
    // 51204 for a window whose fields ran out; a file header cut by the end
    // of the file says that the file is truncated.
    [[nodiscard]] int32_t reportShortWindow() const;
    [[nodiscard]] int32_t writeAreaMetadata(ZVIMetadataDatabase& database, const DataArea& area);

    SegmentDirectory* directory_;
    ZVIOStreamInf* stream_;
    uint64_t subheaderOffset_;
    uint64_t subheaderLength_;
    uint64_t dataOffset_;
    uint64_t dataLength_;
    int32_t number_;
    const char* typeCode_;
    bool hasUserData_;
    bool hasExtendedData_;
    DataArea userData_;
    DataArea extendedData_;
    std::string prefix_;
    std::unique_ptr<FieldScanner> scanner_;
    std::unique_ptr<TagWriter> tagWriter_;
    std::unique_ptr<SecurityGroup> security_;
};

// The six segment tables of a file, in kind order.
struct SegmentTables {
    std::array<std::vector<std::unique_ptr<Segment>>, kSegmentKindCount> segments;
};

class GraphicSegment : public Segment {
public:
    GraphicSegment(SegmentDirectory* directory, ZVIOStreamInf* stream, int32_t number,
                   uint64_t subheaderOffset, uint64_t subheaderLength, uint64_t dataOffset,
                   uint64_t dataLength);
    const std::string& getId() const { return sid_; }
    const std::string& getName() const { return sname_; }
    const std::string& getFormat() const { return sfmt_; }
    [[nodiscard]] int32_t getDisplayLevel() const { return sdlvl_; }
    [[nodiscard]] int32_t getAttachmentLevel() const { return salvl_; }
    [[nodiscard]] int32_t getLocationRow() const { return slocRow_; }
    [[nodiscard]] int32_t getLocationColumn() const { return slocColumn_; }

protected:
    [[nodiscard]] int32_t parseFields() override;
    [[nodiscard]] int32_t readData() override { return 0; }
    [[nodiscard]] int32_t writeFieldMetadata(ZVIMetadataDatabase&) override { return 0; }

private:
    std::string sid_, sname_, sfmt_, sstruct_, sloc2_, scolor_, sbnd2_, sres_;
    int32_t nlips_ = 0, npixpl_ = 0, nwdth_ = 0, nbpp_ = 0;
    int32_t sdlvl_ = 0, salvl_ = 0, slocRow_ = 0, slocColumn_ = 0;
    int32_t snum_ = 0, srot_ = 0, nelut_ = 0;
    std::vector<uint8_t> dlut_;
};

class LabelSegment : public Segment {
public:
    LabelSegment(SegmentDirectory* directory, ZVIOStreamInf* stream, int32_t number,
                 uint64_t subheaderOffset, uint64_t subheaderLength, uint64_t dataOffset,
                 uint64_t dataLength);
    const std::string& getId() const { return lid_; }
    const std::vector<uint8_t>& getText() const { return text_; }

protected:
    [[nodiscard]] int32_t parseFields() override;
    [[nodiscard]] int32_t readData() override { return loadData(&text_); }
    [[nodiscard]] int32_t writeFieldMetadata(ZVIMetadataDatabase&) override { return 0; }

private:
    std::string lid_, lfs_, lcw_, lch_, ldlvl_, lalvl_, lloc_, ltc_, lbc_;
    std::vector<uint8_t> text_;
};

class TextSegment : public Segment {
public:
    TextSegment(SegmentDirectory* directory, ZVIOStreamInf* stream, int32_t number,
                uint64_t subheaderOffset, uint64_t subheaderLength, uint64_t dataOffset,
                uint64_t dataLength);
    const TextIdentFields& getIdentFields() const { return ident_; }
    const std::string& getAttachmentLevel() const { return txtalvl_; }
    const std::string& getFormat() const { return txtfmt_; }
    const std::vector<uint8_t>& getText() const { return text_; }

protected:
    [[nodiscard]] int32_t parseFields() override;
    [[nodiscard]] int32_t readData() override { return loadData(&text_); }
    [[nodiscard]] int32_t writeFieldMetadata(ZVIMetadataDatabase& database) override;

private:
    TextIdentFields ident_;
    std::string txtalvl_, txtfmt_;
    std::vector<uint8_t> text_;
};

class DataSegment : public Segment {
public:
    DataSegment(SegmentDirectory* directory, ZVIOStreamInf* stream, int32_t number,
                uint64_t subheaderOffset, uint64_t subheaderLength, uint64_t dataOffset,
                uint64_t dataLength);
    const std::string& getId() const { return desid_; }
    const std::string& getVersionText() const { return desver_; }
    const std::string& getOverflowedHeader() const { return desoflw_; }
    [[nodiscard]] int32_t getOverflowedItem() const { return desitem_; }
    const std::string& getUserSubheader() const { return desshf_; }
    const std::vector<uint8_t>& getData() const { return data_; }

protected:
    [[nodiscard]] int32_t parseFields() override;
    [[nodiscard]] int32_t readData() override { return loadData(&data_); }
    [[nodiscard]] int32_t writeFieldMetadata(ZVIMetadataDatabase& database) override;

private:
    std::string desid_, desver_, desoflw_, desshf_;
    int32_t desitem_ = 0;
    int32_t desshl_ = 0;
    std::vector<uint8_t> data_;
};

class ReservedSegment : public Segment {
public:
    ReservedSegment(SegmentDirectory* directory, ZVIOStreamInf* stream, int32_t number,
                    uint64_t subheaderOffset, uint64_t subheaderLength, uint64_t dataOffset,
                    uint64_t dataLength);
    const std::string& getId() const { return resid_; }
    const std::string& getVersionText() const { return resver_; }
    [[nodiscard]] int32_t getUserSubheaderLength() const { return resshl_; }

protected:
    [[nodiscard]] int32_t parseFields() override;
    [[nodiscard]] int32_t readData() override { return 0; }
    [[nodiscard]] int32_t writeFieldMetadata(ZVIMetadataDatabase&) override { return 0; }

private:
    std::string resid_, resver_;
    int32_t resshl_ = 0;
};

// The raw TRE records of one area (CETAG 6, CEL 5, CEDATA) under prefix +
// "TRE_" + CETAG. The walk stops at the area's end; a tail that cannot hold
// a whole TRE (fewer than 11 bytes, a CEL without digits or running past the
// area) is ignored.
class TreArea {
public:
    TreArea(ZVIOStreamInf* stream, uint64_t offset, uint64_t length);
    [[nodiscard]] int32_t writeMetadata(ZVIMetadataDatabase& database,
                                        const std::string& prefix) const;
    // The same walk over bytes in memory.
    [[nodiscard]] static int32_t writeBytesMetadata(ZVIMetadataDatabase& database,
                                                    const std::string& prefix, const uint8_t* bytes,
                                                    uint64_t length);

private:
    ZVIOStreamInf* stream_;
    uint64_t offset_;
    uint64_t length_;
};

// A BLOCKA corner text of 21 characters: "Nddmmss.ssEdddmmss.ss"-style
// hemisphere form or "+dd.dddddd+ddd.dddddd"; 51309 for anything else.
[[nodiscard]] int32_t parseBlockaCorner(const char* text, double* latitude, double* longitude);

} // namespace Zenvarlabs::Nitf
