/*
 * Reads the header at the start of a NITF or NSIF file and builds the file's segments from it.
 * parseFields takes the fixed fields in file order through the scanner, checks the declared
 * lengths against the real file size, then fills the counts and length tables per segment kind.
 * createSegments turns those tables into running offsets, so it needs a parse that succeeded.
 * writeFieldMetadata reports the parsed fields and counts as tags.
 */
#include "nitf/NitfFileHeader.h"

#include "nitf/NitfImageSegment.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusGuard.h"

#include <cstdio>

namespace Zenvarlabs::Nitf {

// The file size goes to the base and is also kept here, as the bound for the declared file length,
// the header length and the segment extents.
FileHeader::FileHeader(SegmentDirectory* directory, ZVIOStreamInf* stream, uint64_t fileSize)
    : Segment(directory, stream, 0, 0, 0, 0, fileSize, "FH", true, true), fileSize_(fileSize) {}

namespace {

// Per kind: widths of the subheader and data length fields, which also give
// the all-nines lengths of a file still being written.
struct LengthWidths {
    // Width in characters of one subheader length field.
    uint32_t subheader;
    // Width in characters of the data length field that follows it.
    uint32_t data;
};

// Indexed by segment kind, in the order the length tables stand in the header. An image pair takes
// 6 + 10 = 16 characters, a pair of the third kind 4 + 3 = 7.
constexpr std::array<LengthWidths, kSegmentKindCount> kLengthWidths{{
    {6, 10},
    {4, 6},
    {4, 3},
    {4, 5},
    {4, 9},
    {4, 7},
}};

// Builds the number written as width nines: width 3 gives 9, 99, 999. The result is 64-bit because
// ten nines do not fit in 32 bits.
int64_t allNines(uint32_t width) {
    int64_t value = 0;
    for (uint32_t i = 0; i < width; ++i) {
        value = value * 10 + 9;
    }
    return value;
}

} // namespace

// Each read moves the shared cursor, so the order of the reads is the file layout and none can be
// moved or dropped. Fields up to HL come from the window already loaded; the tables after it need
// the window extended to HL.
int32_t FileHeader::parseFields() {
    FieldScanner& in = scanner();
    fhdr_ = in.readText(4);
    fver_ = in.readText(5);
    if (fhdr_ == "NITF" && fver_ == "02.10") {
        // Both version 3 headers share one layout; version 2 differs below in having no background
        // colour and a 27-character originator name.
        version_ = 3;
    } else if (fhdr_ == "NITF" && fver_ == "02.00") {
        version_ = 2;
    } else if (fhdr_ == "NSIF" && fver_ == "01.00") {
        version_ = 3;
    } else if (fhdr_ == "NITF" && fver_ == "01.10") {
        // This version is recognised but not read, and has its own status to tell it from a file
        // that is not NITF.
        return zvReportStatus(ZVI_STS_NITF_Version11);
    } else {
        return zvReportStatus(ZVI_STS_NITF_InvalidFile);
    }
    clevel_ = in.readInt(2);
    stype_ = in.readText(4);
    // A field with a NUL byte in it keeps its default (NitfIdentFields.h).
    (void)ident_.setStationId(in.readText(10).c_str());
    (void)ident_.setDateTime(in.readText(14).c_str());
    // The raw title is kept beside the identification field, so the two differ when a NUL byte
    // makes the setter refuse the text.
    ftitle_ = in.readText(80);
    // A field with a NUL byte in it keeps its default.
    (void)ident_.setTitle(ftitle_.c_str());
    readSecurityGroup();
    fscop_ = in.readInt(5);
    fscpys_ = in.readInt(5);
    if (int32_t status = expectNotEncrypted(); status != ZVI_STS_Success) {
        return status;
    }
    if (version_ == 3) {
        // These are three binary bytes, not digits. With fewer than three left the colour stays 0,
        // 0, 0.
        if (const uint8_t* bytes = in.readBytes(3); bytes != nullptr) {
            background_ = {bytes[0], bytes[1], bytes[2]};
        }
        std::string oname = in.readText(24);
        // Three blanks bring the 24 characters up to the 27 of a version 2 name, so both versions
        // report the same width.
        oname.append(3, ' ');
        // A field with a NUL byte in it keeps its default.
        (void)ident_.setOriginatorName(oname.c_str());
    } else {
        // A field with a NUL byte in it keeps its default.
        (void)ident_.setOriginatorName(in.readText(27).c_str());
    }
    // A field with a NUL byte in it keeps its default.
    (void)ident_.setOriginatorPhone(in.readText(18).c_str());
    fl_ = in.readInt64(12);
    hl_ = in.readInt64(6);
    // Checked before FL and HL are used, because a read past the window yields 0 instead of
    // failing.
    if (int32_t status = checkWindow(); status != ZVI_STS_Success) {
        return status;
    }
    // Twelve nines in FL mean the length is not known, and both size checks are passed over. For a
    // file of 1000 bytes, FL 1200 is reported as truncated here, while FL 800, 0 or a negative
    // value fails the next check.
    if (fl_ != 999999999999 && fl_ > 0 && static_cast<uint64_t>(fl_) > fileSize_) {
        char cause[128];
        std::snprintf(cause, sizeof cause,
                      "the file is truncated: %llu of the %lld bytes its header declares",
                      static_cast<unsigned long long>(fileSize_), static_cast<long long>(fl_));
        return zvNitfReportTruncatedFile(cause);
    }
    if (fl_ != 999999999999 && static_cast<uint64_t>(fl_) != fileSize_) {
        return zvReportStatus(ZVI_STS_NITF_InvalidFile);
    }
    // The header ends at HL: the rest of its fields are read in a window of
    // exactly that length.
    if (hl_ < static_cast<int64_t>(in.cursor()) || static_cast<uint64_t>(hl_) > fileSize_) {
        // The cursor stands just past HL, so a smaller value would end the header before fields
        // already read; a negative one fails the same way.
        return zvReportStatus(ZVI_STS_NITF_InvalidFile);
    }
    // The cursor is kept, so reading goes on at the first segment count.
    if (int32_t status = in.extend(static_cast<uint64_t>(hl_)); status != ZVI_STS_Success) {
        return status;
    }
    for (int32_t kind = 0; kind < kSegmentKindCount; ++kind) {
        // Three characters can hold a sign: "-12" converts to -12 and is refused below.
        const int32_t count = in.readInt(3);
        if (count < 0) {
            return zvReportStatus(ZVI_STS_NITF_InvalidFile);
        }
        counts_[kind] = count;
        // Each length pair takes at least 7 characters: a count the header
        // cannot hold is caught before anything is allocated.
        const LengthWidths widths = kLengthWidths[static_cast<std::size_t>(kind)];
        // Three images need 3 * 16 = 48 characters of the header still unread.
        if (static_cast<uint64_t>(count) * (widths.subheader + widths.data) > in.remaining()) {
            return zvReportStatus(ZVI_STS_NITF_ReadFailed);
        }
        subheaderLengths_[kind].assign(static_cast<std::size_t>(count), 0);
        dataLengths_[kind].assign(static_cast<std::size_t>(count), 0);
        for (int32_t i = 0; i < count; ++i) {
            const int64_t subheader = in.readInt64(widths.subheader);
            // For the reserved kind, nines are taken as an ordinary length, which createSegments
            // then holds against the file size.
            if (kind != kReservedKind && subheader == allNines(widths.subheader)) {
                return zvReportStatus(ZVI_STS_NITF_Streaming);
            }
            const int64_t data = in.readInt64(widths.data);
            if (kind != kReservedKind && data == allNines(widths.data)) {
                return zvReportStatus(ZVI_STS_NITF_Streaming);
            }
            subheaderLengths_[kind][static_cast<std::size_t>(i)] = subheader;
            dataLengths_[kind][static_cast<std::size_t>(i)] = data;
        }
    }
    // A length read past HL comes back as 0, so the window is checked once more after the loops.
    return checkWindow();
}

// Allocations in the walk can throw, so it runs inside zvStatusGuard; the returns below leave the
// lambda, not the method directly.
int32_t FileHeader::createSegments(SegmentTables* tables) {
    return zvStatusGuard([&]() -> int32_t {
        for (auto& table : tables->segments) {
            // Segments of an earlier call are dropped, so a repeated call does not append to them.
            table.clear();
        }
        // parseFields has made sure that HL is not negative and not past the file's end.
        uint64_t offset = static_cast<uint64_t>(hl_);
        for (int32_t kind = 0; kind < kSegmentKindCount; ++kind) {
            auto& table = tables->segments[static_cast<std::size_t>(kind)];
            table.reserve(static_cast<std::size_t>(counts_[kind]));
            for (int32_t i = 0; i < counts_[kind]; ++i) {
                // A negative length becomes a huge unsigned number here and fails the comparison
                // with the file size.
                const auto subheaderLength =
                    static_cast<uint64_t>(subheaderLengths_[kind][static_cast<std::size_t>(i)]);
                const auto dataLength =
                    static_cast<uint64_t>(dataLengths_[kind][static_cast<std::size_t>(i)]);
                // Every segment lies inside the file.
                if (subheaderLength > fileSize_ || dataLength > fileSize_ ||
                    offset > fileSize_ - subheaderLength ||
                    offset + subheaderLength > fileSize_ - dataLength) {
                    // The test subtracts from the file size instead of adding lengths, so it
                    // cannot wrap. With 1000 bytes, offset 400, subheader 450 and data 200, 400 +
                    // 450 = 850 exceeds 1000 - 200 = 800 and the walk ends.
                    return zvReportStatus(ZVI_STS_NITF_ReadFailed);
                }
                std::unique_ptr<Segment> segment;
                // Numbers start at 1 and restart for each kind.
                const int32_t number = i + 1;
                const uint64_t dataOffset = offset + subheaderLength;
                switch (kind) {
                case kImageKind:
                    segment =
                        std::make_unique<ImageSegment>(directory(), stream(), number, offset,
                                                       subheaderLength, dataOffset, dataLength);
                    break;
                case kGraphicKind:
                    segment =
                        std::make_unique<GraphicSegment>(directory(), stream(), number, offset,
                                                         subheaderLength, dataOffset, dataLength);
                    break;
                case kLabelKind:
                    segment =
                        std::make_unique<LabelSegment>(directory(), stream(), number, offset,
                                                       subheaderLength, dataOffset, dataLength);
                    break;
                case kTextKind:
                    segment =
                        std::make_unique<TextSegment>(directory(), stream(), number, offset,
                                                      subheaderLength, dataOffset, dataLength);
                    break;
                case kDataKind:
                    segment =
                        std::make_unique<DataSegment>(directory(), stream(), number, offset,
                                                      subheaderLength, dataOffset, dataLength);
                    break;
                default:
                    segment =
                        std::make_unique<ReservedSegment>(directory(), stream(), number, offset,
                                                          subheaderLength, dataOffset, dataLength);
                    break;
                }
                table.push_back(std::move(segment));
                // The segment is in its table before it is read, so one whose read fails is there
                // too: go by the status, not by the table's size.
                if (int32_t status = table.back()->read(); status != ZVI_STS_Success) {
                    return status;
                }
                // With offset 400, subheader 450 and data 1000, the data starts at 850 and the
                // next subheader at 1850.
                offset = dataOffset + dataLength;
            }
        }
        return ZVI_STS_Success;
    });
}

// Stops at the first tag that fails; tags written before it are not taken back.
int32_t FileHeader::writeFieldMetadata(ZVIMetadataDatabase& database) {
    const TagWriter& out = tagWriter();
    // The pairs only borrow pointers into this object's strings, which stay unchanged during the
    // call.
    const std::array<std::pair<const char*, const char*>, 5> always{{
        {"FHDR", fhdr_.c_str()},
        {"FVER", fver_.c_str()},
        {"STYPE", stype_.c_str()},
        {"OSTAID", ident_.getStationId()},
        {"FDT", ident_.getDateTime()},
    }};
    for (const auto& [name, text] : always) {
        if (int32_t status = out.writeText(database, name, text); status != ZVI_STS_Success) {
            return status;
        }
    }
    const std::array<std::pair<const char*, const char*>, 3> whenSet{{
        {"FTITLE", ident_.getTitle()},
        {"ONAME", ident_.getOriginatorName()},
        {"OPHONE", ident_.getOriginatorPhone()},
    }};
    for (const auto& [name, text] : whenSet) {
        if (int32_t status = out.writeTextIfSet(database, name, text); status != ZVI_STS_Success) {
            return status;
        }
    }
    // Indexed by segment kind, so the names must keep the order of kLengthWidths.
    static constexpr std::array<const char*, kSegmentKindCount> kCountNames{
        "NUMI", "NUMS", "NUML", "NUMT", "NUMDES", "NUMRES"};
    for (int32_t kind = 0; kind < kSegmentKindCount; ++kind) {
        if (int32_t status = out.writeInt(database, kCountNames[kind], counts_[kind]);
            status != ZVI_STS_Success) {
            return status;
        }
    }
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs::Nitf
