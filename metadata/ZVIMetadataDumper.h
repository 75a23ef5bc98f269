// Writers of a metadata database. ZVIMetadataDumper prints every record as
// readable text to a byte stream:
//
//     Record 0:
//       Tag: IMAGE::WIDTH
//       Type: UINT32[1]
//       Data:
//         [0]: 4000000000
//
// Text that comes from a file (tag names, ASCII values) is printed through
// zvTerminalSafeText, so a file cannot send control sequences to the
// terminal or forge lines of the listing; the values of secret tags (the
// image key and signature) are printed as kZVMetadataSecretMask; numbers are
// printed in the C locale; a value type without a name prints "UNKNOWN".
#pragma once

#include "metadata/ZVIMetadataDatabase.h"
#include "metadata/ZVIMetadataRecord.h"
#include "support/ZVIOStream.h"
#include "support/ZVStatus.h"

#include <cstdint>
#include <memory>

namespace Zenvarlabs {

// Written for a value type that has no name.
constexpr const char* kZVMetadataUnknownTypeName = "UNKNOWN";

class ZVIMetadataWriter {
public:
    // The database is not owned and must outlive the writer.
    explicit ZVIMetadataWriter(const ZVIMetadataDatabase* database) : database_(database) {}
    virtual ~ZVIMetadataWriter() = default;
    ZVIMetadataWriter(const ZVIMetadataWriter&) = delete;
    ZVIMetadataWriter& operator=(const ZVIMetadataWriter&) = delete;

    [[nodiscard]] virtual ZVStatus write() = 0;
    const ZVIMetadataDatabase* getDatabase() const { return database_; }

private:
    const ZVIMetadataDatabase* database_;
};

class ZVIMetadataDumper : public ZVIMetadataWriter {
public:
    // Prints to the stream (not owned; it stays open), or with a null stream
    // to a stdio stream over stdout that the dumper owns. Throws
    // ZVUtilException(8) when that stream cannot be made. With abbreviate,
    // at most 11 elements of a record are printed, then "...".
    ZVIMetadataDumper(const ZVIMetadataDatabase* database, ZVIOStreamInf* stream, bool abbreviate);
    ~ZVIMetadataDumper() override;

    // Every record in index order: "Record <i>:", the record, an empty line.
    // The status of a failed lookup or write (a null database writes nothing).
    [[nodiscard]] ZVStatus write() override;
    // With false, the IMAGE::INPUT_NAME record prints "filename suppressed"
    // in place of the name. True after construction.
    void setShowInputName(bool show) { showInputName_ = show; }
    // One line per well-known image tag, "<description>:" padded to 41
    // characters, two blanks and the value; other tags print nothing. With
    // skipSizeAndLayout the size, colour scheme, background, transparency,
    // bit-depth, unit and data-type tags are left out too.
    [[nodiscard]] ZVStatus writeBrief(bool skipSizeAndLayout);

    ZVIOStreamInf* getStream() const { return stream_; }

private:
    ZVIOStreamInf* stream_ = nullptr;
    std::unique_ptr<ZVIOStreamInf> ownedStream_;
    bool showInputName_ = true;
    bool abbreviate_;
};

// The tag, type and element lines of one record; a secret tag's data is one
// line of kZVMetadataSecretMask, whatever its size. 8 out of memory; a failed
// write returns the stream's status. The status of an element print is not
// acted on: an element of an unknown type leaves its line empty after ": ".
[[nodiscard]] ZVStatus dumpMetadataRecord(const ZVIMetadataRecord& record, ZVIOStreamInf* stream,
                                          bool abbreviate);
// Element `position` (row-major) of the record: UINT8, UINT16 and UINT32 as
// unsigned decimals, SINT8, SINT16 and SINT32 as signed ones, FLOAT32 and
// FLOAT64 with six decimals, ASCII as safe text; a secret tag's element as
// kZVMetadataSecretMask. 50502 for any other value type (nothing printed), 3
// for a position beyond the elements, the stream's status when the write
// fails.
[[nodiscard]] ZVStatus printMetadataElement(const ZVIMetadataRecord& record, ZVIOStreamInf* stream,
                                            uint32_t position);
// The record's line of the brief listing (nothing for a tag outside it).
[[nodiscard]] ZVStatus dumpMetadataRecordBrief(const ZVIMetadataRecord& record,
                                               ZVIOStreamInf* stream, bool skipSizeAndLayout);

} // namespace Zenvarlabs
