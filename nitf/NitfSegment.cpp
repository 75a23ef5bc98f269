/*
 * Parses the subheaders of NITF segments and turns their fields, security group and tagged records
 * into metadata. Segment::read drives the work: it loads a window, lets the subclass parse its own
 * fields in file order, records where the user and extended data areas lie, and finally has the
 * subclass read its data. The field reads are not checked one by one; the scanner remembers an
 * overrun, and checkWindow turns it into a status at the end. writeMetadata needs a read that got
 * through the subheader, and finds overflow records through the directory shared by the segments.
 */
#include "nitf/NitfSegment.h"

#include "geo/ZVNitfGeo.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"
#include "support/ZVStatusGuard.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace Zenvarlabs::Nitf {

namespace {

// The number is padded to three digits: type "TE" and number 1 give "NITF::TE001::".
std::string makePrefix(const char* typeCode, int32_t number) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "NITF::%s%03d::", typeCode, number);
    return prefix;
}

} // namespace

// Returns the status it records, so that a caller can report the cause and fail in one statement.
int32_t zvNitfReportTruncatedFile(const char* cause) {
    zvStatusDataReset(ZVI_STS_NITF_ReadFailed);
    zvStatusDataEnd();
    zvStatusDataSetSource(ZVI_STS_NITF_ReadFailed, cause);
    return ZVI_STS_NITF_ReadFailed;
}

// --- Segment ---

Segment::Segment(SegmentDirectory* directory, ZVIOStreamInf* stream, int32_t number,
                 uint64_t subheaderOffset, uint64_t subheaderLength, uint64_t dataOffset,
                 uint64_t dataLength, const char* typeCode, bool hasUserData, bool hasExtendedData)
    : directory_(directory), stream_(stream), subheaderOffset_(subheaderOffset),
      subheaderLength_(subheaderLength), dataOffset_(dataOffset), dataLength_(dataLength),
      number_(number), typeCode_(typeCode), hasUserData_(hasUserData),
      hasExtendedData_(hasExtendedData) {}

Segment::~Segment() = default;

// The defaults stand in until a group has been read. A reference to the segment's own group ends
// when readSecurityGroup runs again, since that replaces the object.
const SecurityFields& Segment::getSecurityFields() const {
    static const SecurityFields kDefaults;
    return security_ ? security_->getFields() : kDefaults;
}

int32_t Segment::checkWindow() const {
    return scanner_->overran() ? reportShortWindow() : ZVI_STS_Success;
}

// For the file header dataLength_ is measured against the end of the window: a 600-byte file gets
// a 600-byte window, so an overrun there means the file itself ends. In a longer file the overrun
// is reported as a plain read failure.
int32_t Segment::reportShortWindow() const {
    // Only the file header's window is cut by the end of the file: a
    // subheader's is read whole or not at all.
    const bool fileEnds = std::strcmp(typeCode_, "FH") == 0 &&
                          scanner_->windowOffset() + scanner_->windowLength() >= dataLength_;
    if (fileEnds) {
        return zvNitfReportTruncatedFile("the file is truncated: it ends inside its header");
    }
    return zvReportStatus(ZVI_STS_NITF_ReadFailed);
}

int32_t Segment::read() {
    return zvStatusGuard([&]() -> int32_t {
        const bool isFileHeader = std::strcmp(typeCode_, "FH") == 0;
        // Version 0 stands for "not known". The parsers compare with 2 only, so a segment without
        // a directory is read in the NITF 2.1 layout.
        version_ = directory_ != nullptr && !isFileHeader ? directory_->getVersion() : 0;
        // The file header's length is known only once HL is read: a first
        // window covers the fixed fields before it, and the header's parse
        // widens it to HL.
        constexpr uint64_t kHeaderProbe = 1024;
        const uint64_t window =
            isFileHeader ? std::min<uint64_t>(dataLength_, kHeaderProbe) : subheaderLength_;
        scanner_ = std::make_unique<FieldScanner>(stream_);
        if (int32_t status = scanner_->load(subheaderOffset_, window); status != ZVI_STS_Success) {
            return status;
        }
        // The type code opens each subheader, and the parsers begin with the field behind it. The
        // file header is not checked here.
        if (!isFileHeader && !scanner_->expect(typeCode_)) {
            return zvReportStatus(ZVI_STS_NITF_InvalidFile);
        }
        // Must come before parseFields: readSecurityGroup hands the prefix to the group, which
        // names its tags with it.
        prefix_ = makePrefix(typeCode_, number_);
        if (int32_t status = parseFields(); status != ZVI_STS_Success) {
            return status;
        }
        // The areas directly follow the parsed fields, user data first. parseFields therefore has
        // to consume exactly its fields, or the area length is read from the wrong place.
        if (hasUserData_) {
            if (int32_t status = readArea(&userData_); status != ZVI_STS_Success) {
                return status;
            }
        }
        if (hasExtendedData_) {
            if (int32_t status = readArea(&extendedData_); status != ZVI_STS_Success) {
                return status;
            }
        }
        // Repeats the check made at the end of parsing, because the area lengths were read after
        // it.
        if (int32_t status = checkWindow(); status != ZVI_STS_Success) {
            return status;
        }
        // writeMetadata takes this writer as the sign that the subheader was read, so it is made
        // only after the checks above. It exists even if readData then fails.
        tagWriter_ = std::make_unique<TagWriter>(prefix_, false);
        return readData();
    });
}

// Notes where an area lies without keeping its bytes; TreArea reads them from the stream when
// metadata is written. A length of 00103 means a three-digit overflow number followed by 100 bytes
// of records.
int32_t Segment::readArea(DataArea* area) {
    *area = DataArea();
    int32_t length = scanner_->readInt(5);
    // An empty area has no overflow field either, so nothing more may be read.
    if (length == 0) {
        return ZVI_STS_Success;
    }
    // The length counts the 3-character overflow field.
    if (length < 3) {
        return zvReportStatus(ZVI_STS_NITF_InvalidFile);
    }
    area->overflow = scanner_->readInt(3);
    area->length = static_cast<uint64_t>(length - 3);
    area->offset = scanner_->currentOffset();
    // Tested before the skip, so that a damaged length cannot carry the scanner out of the window.
    // The area is reset so that writeMetadata does not use its offset.
    if (area->length > scanner_->remaining()) {
        *area = DataArea();
        return zvReportStatus(ZVI_STS_NITF_ReadFailed);
    }
    scanner_->skip(static_cast<uint32_t>(area->length));
    return ZVI_STS_Success;
}

// Needs version_ and prefix_ set, and the scanner at the group's first character.
void Segment::readSecurityGroup() {
    security_ = std::make_unique<SecurityGroup>(*scanner_, version_, prefix_);
}

int32_t Segment::expectNotEncrypted() {
    // A window that ends before the flag holds no answer either way.
    if (scanner_->overran() || scanner_->remaining() == 0) {
        return reportShortWindow();
    }
    // Anything but "0" in the flag counts as encrypted, and the fields behind it are not parsed.
    return scanner_->expect("0") ? ZVI_STS_Success : zvReportStatus(ZVI_STS_NITF_Encrypted);
}

// Loading moves the scanner's window from the subheader to the data, so call this only when no
// more subheader fields are to be read. The bytes are copied because the window belongs to the
// scanner.
int32_t Segment::loadData(std::vector<uint8_t>* data) {
    if (int32_t status = scanner_->load(dataOffset_, dataLength_); status != ZVI_STS_Success) {
        return status;
    }
    try {
        data->assign(scanner_->windowData(), scanner_->windowData() + scanner_->windowLength());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    return ZVI_STS_Success;
}

int32_t Segment::writeAreaMetadata(ZVIMetadataDatabase& database, const DataArea& area) {
    if (area.length == 0) {
        return ZVI_STS_Success;
    }
    return TreArea(stream_, area.offset, area.length).writeMetadata(database, prefix_);
}

int32_t Segment::writeMetadata(ZVIMetadataDatabase& database) {
    if (!tagWriter_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    return zvStatusGuard([&]() -> int32_t {
        // Tags go out in a fixed order: security group, records of both areas, records of their
        // overflow segments, then the subclass's own fields. The first failure ends the writing,
        // and tags written before it are not taken back.
        if (security_) {
            if (int32_t status = security_->writeMetadata(database); status != ZVI_STS_Success) {
                return status;
            }
        }
        for (const DataArea* area : {&userData_, &extendedData_}) {
            if (int32_t status = writeAreaMetadata(database, *area); status != ZVI_STS_Success) {
                return status;
            }
        }
        for (const DataArea* area : {&userData_, &extendedData_}) {
            if (area->overflow == 0 || directory_ == nullptr) {
                continue;
            }
            // A number naming no data extension segment of the file is passed
            // over.
            const DataSegment* overflow = directory_->findDataSegment(area->overflow);
            if (overflow == nullptr) {
                continue;
            }
            // The overflow records continue this segment's area, so they are written under this
            // segment's prefix and not under that of the data extension segment holding them.
            if (int32_t status =
                    TreArea(stream_, overflow->getDataOffset(), overflow->getDataLength())
                        .writeMetadata(database, prefix_);
                status != ZVI_STS_Success) {
                return status;
            }
        }
        return writeFieldMetadata(database);
    });
}

// --- GraphicSegment ---

GraphicSegment::GraphicSegment(SegmentDirectory* directory, ZVIOStreamInf* stream, int32_t number,
                               uint64_t subheaderOffset, uint64_t subheaderLength,
                               uint64_t dataOffset, uint64_t dataLength)
    : Segment(directory, stream, number, subheaderOffset, subheaderLength, dataOffset, dataLength,
              "SY", false, true) {}

int32_t GraphicSegment::parseFields() {
    FieldScanner& in = scanner();
    sid_ = in.readText(10);
    sname_ = in.readText(20);
    readSecurityGroup();
    if (int32_t status = expectNotEncrypted(); status != ZVI_STS_Success) {
        return status;
    }
    sfmt_ = in.readText(1);
    if (sfmt_ != "B" && sfmt_ != "C" && sfmt_ != "O") {
        return zvReportStatus(ZVI_STS_NITF_GraphicVersion);
    }
    // Both branches take 13 characters (4 + 4 + 4 + 1 in NITF 2.0), so the fields behind them
    // start at the same place in either version.
    if (version_ == 2) {
        nlips_ = in.readInt(4);
        npixpl_ = in.readInt(4);
        nwdth_ = in.readInt(4);
        nbpp_ = in.readInt(1);
    } else {
        sstruct_ = in.readText(13);
    }
    sdlvl_ = in.readInt(3);
    salvl_ = in.readInt(3);
    slocRow_ = in.readInt(5);
    slocColumn_ = in.readInt(5);
    sloc2_ = in.readText(10);
    scolor_ = in.readText(1);
    // The two endings are equally long as well, 10 + 2 against 6 + 3 + 3 characters, but only the
    // NITF 2.0 one can be followed by a lookup table.
    if (version_ != 2) {
        sbnd2_ = in.readText(10);
        sres_ = in.readText(2);
        return checkWindow();
    }
    snum_ = in.readInt(6);
    srot_ = in.readInt(3);
    nelut_ = in.readInt(3);
    if (sfmt_ == "B" && nelut_ > 0) {
        const uint32_t entries = static_cast<uint32_t>(nelut_);
        // A colour table has three bytes per entry and a grey one has one: 16 entries take 48 or
        // 16 bytes. With another scolor_ no table is read, and the extended data area is expected
        // right here.
        const uint32_t bytes = scolor_ == "C" ? 3 * entries : scolor_ == "G" ? entries : 0;
        if (bytes > 0) {
            const uint8_t* lut = in.readBytes(bytes);
            // Tested at once instead of through checkWindow, because the copy below would read
            // from the null pointer.
            if (lut == nullptr) {
                return zvReportStatus(ZVI_STS_NITF_ReadFailed);
            }
            dlut_.assign(lut, lut + bytes);
        }
    }
    return checkWindow();
}

// --- LabelSegment ---

LabelSegment::LabelSegment(SegmentDirectory* directory, ZVIOStreamInf* stream, int32_t number,
                           uint64_t subheaderOffset, uint64_t subheaderLength, uint64_t dataOffset,
                           uint64_t dataLength)
    : Segment(directory, stream, number, subheaderOffset, subheaderLength, dataOffset, dataLength,
              "LA", false, true) {}

// The level and colour fields are kept as text, so their digits are not checked here.
int32_t LabelSegment::parseFields() {
    FieldScanner& in = scanner();
    lid_ = in.readText(10);
    readSecurityGroup();
    if (int32_t status = expectNotEncrypted(); status != ZVI_STS_Success) {
        return status;
    }
    lfs_ = in.readText(1);
    lcw_ = in.readText(2);
    lch_ = in.readText(2);
    ldlvl_ = in.readText(3);
    lalvl_ = in.readText(3);
    lloc_ = in.readText(10);
    ltc_ = in.readText(3);
    lbc_ = in.readText(3);
    return checkWindow();
}

// --- TextSegment ---

TextSegment::TextSegment(SegmentDirectory* directory, ZVIOStreamInf* stream, int32_t number,
                         uint64_t subheaderOffset, uint64_t subheaderLength, uint64_t dataOffset,
                         uint64_t dataLength)
    : Segment(directory, stream, number, subheaderOffset, subheaderLength, dataOffset, dataLength,
              "TE", false, true) {}

int32_t TextSegment::parseFields() {
    FieldScanner& in = scanner();
    // NITF 2.0's 10-character TEXTID reads as TEXTID and TXTALVL.
    (void)ident_.setTextId(in.readText(7).c_str());
    txtalvl_ = in.readText(3);
    // A field with a NUL byte in it keeps its default (NitfIdentFields.h).
    (void)ident_.setDateTime(in.readText(14).c_str());
    (void)ident_.setTitle(in.readText(80).c_str());
    readSecurityGroup();
    if (int32_t status = expectNotEncrypted(); status != ZVI_STS_Success) {
        return status;
    }
    txtfmt_ = in.readText(3);
    return checkWindow();
}

int32_t TextSegment::writeFieldMetadata(ZVIMetadataDatabase& database) {
    const TagWriter& out = tagWriter();
    // The pairs only point into this segment's members, which stay unchanged while the loop runs.
    const std::array<std::pair<const char*, const char*>, 4> texts{{
        {"TEXTID", ident_.getTextId()},
        {"TXTALVL", txtalvl_.c_str()},
        {"TXTDT", ident_.getDateTime()},
        {"TXTITL", ident_.getTitle()},
    }};
    for (const auto& [name, text] : texts) {
        if (int32_t status = out.writeText(database, name, text); status != ZVI_STS_Success) {
            return status;
        }
    }
    // writeBytes takes a 32-bit length; without this test the cast below would cut a longer text
    // short.
    if (text_.size() > std::numeric_limits<uint32_t>::max()) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    return out.writeBytes(database, "DATA", text_.data(), static_cast<uint32_t>(text_.size()));
}

// --- DataSegment ---

DataSegment::DataSegment(SegmentDirectory* directory, ZVIOStreamInf* stream, int32_t number,
                         uint64_t subheaderOffset, uint64_t subheaderLength, uint64_t dataOffset,
                         uint64_t dataLength)
    : Segment(directory, stream, number, subheaderOffset, subheaderLength, dataOffset, dataLength,
              "DE", false, false) {}

int32_t DataSegment::parseFields() {
    FieldScanner& in = scanner();
    desid_ = in.readText(25);
    desver_ = in.readText(2);
    readSecurityGroup();
    // desid_ keeps its trailing blanks, so the names are padded to the full 25 characters; a
    // trimmed name would never match. Only these three kinds carry the two overflow fields, and
    // reading them for another kind would misplace desshl_.
    if (desid_ == "TRE_OVERFLOW             " || desid_ == "Registered Extensions    " ||
        desid_ == "Controlled Extensions    ") {
        desoflw_ = in.readText(6);
        desitem_ = in.readInt(3);
    }
    desshl_ = in.readInt(4);
    // A negative length has to be refused before the cast to unsigned, which would make it huge.
    if (desshl_ < 0 || static_cast<uint64_t>(desshl_) > in.remaining()) {
        return zvReportStatus(ZVI_STS_NITF_ReadFailed);
    }
    desshf_ = in.readText(static_cast<uint32_t>(desshl_));
    return checkWindow();
}

// The data is walked as tagged records whatever desid_ says; bytes that do not form a record end
// the walk without an error.
int32_t DataSegment::writeFieldMetadata(ZVIMetadataDatabase& database) {
    return TreArea::writeBytesMetadata(database, getMetadataPrefix(), data_.data(), data_.size());
}

// --- ReservedSegment ---

ReservedSegment::ReservedSegment(SegmentDirectory* directory, ZVIOStreamInf* stream, int32_t number,
                                 uint64_t subheaderOffset, uint64_t subheaderLength,
                                 uint64_t dataOffset, uint64_t dataLength)
    : Segment(directory, stream, number, subheaderOffset, subheaderLength, dataOffset, dataLength,
              "RE", false, false) {}

int32_t ReservedSegment::parseFields() {
    FieldScanner& in = scanner();
    resid_ = in.readText(25);
    resver_ = in.readText(2);
    readSecurityGroup();
    resshl_ = in.readInt(4);
    return checkWindow();
}

// --- TreArea ---

TreArea::TreArea(ZVIOStreamInf* stream, uint64_t offset, uint64_t length)
    : stream_(stream), offset_(offset), length_(length) {}

int32_t TreArea::writeMetadata(ZVIMetadataDatabase& database, const std::string& prefix) const {
    // A scanner of its own leaves the segment's window alone. The bytes belong to it, so they are
    // written before it goes out of scope.
    FieldScanner scanner(stream_);
    if (int32_t status = scanner.load(offset_, length_); status != ZVI_STS_Success) {
        return status;
    }
    return writeBytesMetadata(database, prefix, scanner.windowData(), scanner.windowLength());
}

int32_t TreArea::writeBytesMetadata(ZVIMetadataDatabase& database, const std::string& prefix,
                                    const uint8_t* bytes, uint64_t length) {
    return zvStatusGuard([&]() -> int32_t {
        const TagWriter writer(prefix, true);
        constexpr uint64_t kTreHead = 11;
        uint64_t position = 0;
        // A record is a 6-character tag, 5 digits of length and that many bytes. In an area of 30
        // bytes, a first record of length 8 ends at 19; the 11 bytes left can hold just one more
        // record, of length 0. position never passes length, so the unsigned subtraction cannot
        // wrap.
        while (length - position >= kTreHead) {
            const char* head = reinterpret_cast<const char*>(bytes + position);
            int64_t cel = 0;
            // A length that is no number or runs past the area ends the walk. The records before
            // it stay written and the result is still success.
            if (!zvNitfParseInt64(head + 6, 5, &cel) || cel < 0 ||
                static_cast<uint64_t>(cel) > length - position - kTreHead) {
                break;
            }
            // The tag is not NUL-terminated in the area, so it is copied before it is used as a C
            // string.
            const std::string tag(head, 6);
            if (int32_t status = writer.writeBytes(
                    database, tag.c_str(), bytes + position + kTreHead, static_cast<uint32_t>(cel));
                status != ZVI_STS_Success) {
                return status;
            }
            position += kTreHead + static_cast<uint64_t>(cel);
        }
        return ZVI_STS_Success;
    });
}

// --- BLOCKA corners ---

int32_t parseBlockaCorner(const char* text, double* latitude, double* longitude) {
    // A corner is 10 characters of latitude and 11 of longitude. Longer text is accepted and its
    // rest ignored.
    if (text == nullptr || std::strlen(text) < 21) {
        return zvReportStatus(ZVI_STS_GeoMetadata_UnsupportedIgeolo);
    }
    auto field = [&](std::size_t at, std::size_t width, int64_t* value) {
        return zvNitfParseInt64(text + at, width, value);
    };
    // "N301530.50W0974500.00" gives latitude 30 + (15 + 30.5 / 60) / 60, about 30.2585, and
    // longitude -97.75. The separators at 7 and 18 are not examined.
    if ((text[0] == 'N' || text[0] == 'S') && (text[10] == 'E' || text[10] == 'W')) {
        // Hemisphere, degrees, minutes, seconds, a separator, hundredths.
        int64_t v[8] = {};
        const bool ok = field(1, 2, &v[0]) && field(3, 2, &v[1]) && field(5, 2, &v[2]) &&
                        field(8, 2, &v[3]) && field(11, 3, &v[4]) && field(14, 2, &v[5]) &&
                        field(16, 2, &v[6]) && field(19, 2, &v[7]);
        if (!ok) {
            return zvReportStatus(ZVI_STS_GeoMetadata_UnsupportedIgeolo);
        }
        auto degrees = [](int64_t d, int64_t m, int64_t s, int64_t h) {
            return ((static_cast<double>(h) / 100.0 + static_cast<double>(s)) / 60.0 +
                    static_cast<double>(m)) /
                       60.0 +
                   static_cast<double>(d);
        };
        const double lat = degrees(v[0], v[1], v[2], v[3]);
        const double lon = degrees(v[4], v[5], v[6], v[7]);
        *latitude = text[0] == 'S' ? -lat : lat;
        *longitude = text[10] == 'W' ? -lon : lon;
        return ZVI_STS_Success;
    }
    // The other form is signed decimal degrees, with the sign parsed as part of each number. Both
    // go into locals first, so that a bad longitude leaves the caller's latitude untouched.
    if ((text[0] == '+' || text[0] == '-') && (text[10] == '+' || text[10] == '-')) {
        double lat = 0.0;
        double lon = 0.0;
        if (!zvNitfParseReal(text, 10, &lat) || !zvNitfParseReal(text + 10, 11, &lon)) {
            return zvReportStatus(ZVI_STS_GeoMetadata_UnsupportedIgeolo);
        }
        *latitude = lat;
        *longitude = lon;
        return ZVI_STS_Success;
    }
    // Text in neither form, such as a blank corner, ends here with both outputs unchanged.
    return zvReportStatus(ZVI_STS_GeoMetadata_UnsupportedIgeolo);
}

} // namespace Zenvarlabs::Nitf
