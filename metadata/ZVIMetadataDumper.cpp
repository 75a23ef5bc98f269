/*
 * Prints metadata records as text, either as a full listing with type, shape and indexed elements,
 * or as a brief one with a described tag per line. ZVIMetadataDumper walks its database by index
 * and leaves each record to dumpMetadataRecord or dumpMetadataRecordBrief. Both turn values into
 * text through elementText and write through put, which reports a short write as an error status.
 * Values of secret tags are replaced by a mask in printMetadataElement, dumpMetadataRecord and
 * joinedElements, before an element is formatted. Tag names and text values pass through the
 * terminal-safe conversion first.
 */
#include "metadata/ZVIMetadataDumper.h"

#include "metadata/ZVIMetadataStatus.h"
#include "metadata/ZVIMetadataTags.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVSTDIOStream.h"
#include "support/ZVStatusData.h"
#include "support/ZVStatusGuard.h"
#include "support/ZVStringUtils.h"
#include "support/ZVTerminalSafeText.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace Zenvarlabs {

namespace {

// Writes the text; 0, or the stream's error (1 when it reports none) when
// the write comes back short.
[[nodiscard]] ZVStatus put(ZVIOStreamInf* stream, std::string_view text) {
    // An empty text succeeds without touching the stream, so an error left from earlier is not
    // picked up here.
    if (text.empty()) {
        return ZVI_STS_Success;
    }
    const auto size = static_cast<uint32_t>(text.size());
    // The comparison catches a text too long for the 32-bit count; narrowing would otherwise write
    // only part of it and report success.
    if (text.size() == size && stream->write(text.data(), size) == size) {
        return ZVI_STS_Success;
    }
    const ZVStatus error = stream->getLastError();
    return zvReportStatus(error != ZVI_STS_Success ? error : ZVI_STS_Failure);
}

// Copies the element out, so the data needs no particular alignment. The position is not checked:
// callers must keep it below the element count. Widening it to size_t first keeps the byte offset
// from wrapping at 32 bits.
template <typename T>
T elementAt(const void* data, uint32_t position) {
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(data) + std::size_t{position} * sizeof(T),
                sizeof value);
    return value;
}

// The element's text, or false for a value type without a form.
bool elementText(const ZVIMetadataRecord& record, uint32_t position, std::string* text) {
    const void* data = record.getArrayData(nullptr, nullptr);
    switch (record.getValueType()) {
    case ZVI_MD_UINT8:
        *text = std::to_string(elementAt<uint8_t>(data, position));
        return true;
    case ZVI_MD_SINT8:
        *text = std::to_string(elementAt<int8_t>(data, position));
        return true;
    case ZVI_MD_UINT16:
        *text = std::to_string(elementAt<uint16_t>(data, position));
        return true;
    case ZVI_MD_SINT16:
        *text = std::to_string(elementAt<int16_t>(data, position));
        return true;
    case ZVI_MD_UINT32:
        *text = std::to_string(elementAt<uint32_t>(data, position));
        return true;
    case ZVI_MD_SINT32:
        *text = std::to_string(elementAt<int32_t>(data, position));
        return true;
    case ZVI_MD_FLOAT32:
        *text = zvDoubleToString(static_cast<double>(elementAt<float>(data, position)), 6);
        return true;
    case ZVI_MD_FLOAT64:
        *text = zvDoubleToString(elementAt<double>(data, position), 6);
        return true;
    // The data of a text record is an array of pointers, so the element read here is the pointer
    // to the characters, not the characters themselves.
    case ZVI_MD_ASCII:
        *text = zvTerminalSafeText(elementAt<const char*>(data, position));
        return true;
    default:
        return false;
    }
}

bool isSecret(const ZVIMetadataRecord& record) {
    return zvMetadataTagIsSecret(record.getTagName());
}

// Gives the placeholder name for a type without one, so callers can append the result without a
// null check.
const char* typeNameOf(const ZVIMetadataRecord& record) {
    const char* name = zvMetadataValueTypeName(record.getValueType());
    return name != nullptr ? name : kZVMetadataUnknownTypeName;
}

// Tags of the brief listing.
bool inBriefList(int32_t tag) {
    // None of these tags appears in isSizeOrLayoutTag, so skipping size and layout never removes
    // an entry of this list.
    if ((tag >= 107 && tag <= 112) || (tag >= 124 && tag <= 129) || (tag >= 137 && tag <= 140) ||
        (tag >= 143 && tag <= 146) || (tag >= 600 && tag <= 611) || (tag >= 900 && tag <= 903)) {
        return true;
    }
    switch (tag) {
    case 100:
    case 102:
    case 103:
    case 105:
    case 115:
    case 117:
    case 118:
    case 121:
    case 134:
    case 135:
    case 700:
        return true;
    default:
        return false;
    }
}

// These tags join the brief listing too, but the caller can leave them out with skipSizeAndLayout.
bool isSizeOrLayoutTag(int32_t tag) {
    switch (tag) {
    case 113:
    case 114:
    case 116:
    case 119:
    case 120:
    case 130:
    case 131:
    case 132:
    case 133:
        return true;
    default:
        return false;
    }
}

// "12.34 MB" and the like, from a size in bytes.
std::string sizeText(double bytes) {
    constexpr double kKiB = 1024.0;
    constexpr double kMiB = kKiB * 1024.0;
    constexpr double kGiB = kMiB * 1024.0;
    // The comparisons are strict, so exactly 1024 stays in bytes, while 1536 is divided to 1.5 and
    // labelled KB. The units step by 1024 despite their decimal names.
    if (bytes > kGiB) {
        return zvDoubleToString(bytes / kGiB, 2) + " GB";
    }
    if (bytes > kMiB) {
        return zvDoubleToString(bytes / kMiB, 2) + " MB";
    }
    if (bytes > kKiB) {
        return zvDoubleToString(bytes / kKiB, 2) + " KB";
    }
    return zvDoubleToString(bytes, 2) + " bytes";
}

// Every element in row-major order, ", " between them; a secret tag as the
// mask. An element without a form adds nothing.
std::string joinedElements(const ZVIMetadataRecord& record) {
    // The mask stands for the whole list, so the number of elements does not show either.
    if (isSecret(record)) {
        return kZVMetadataSecretMask;
    }
    std::string joined;
    const uint32_t total = record.getElementCount();
    for (uint32_t p = 0; p < total; ++p) {
        std::string text;
        // An element of an unknown type shows as empty.
        (void)elementText(record, p, &text);
        // The separator depends on the position, not on the text, so an element without a form
        // still leaves its place between two commas.
        if (p > 0) {
            joined += ", ";
        }
        joined += text;
    }
    return joined;
}

} // namespace

// --- Free functions ---

ZVStatus printMetadataElement(const ZVIMetadataRecord& record, ZVIOStreamInf* stream,
                              uint32_t position) {
    if (stream == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    // This is the bounds check for elementAt, which reads at whatever position it is given.
    if (position >= record.getElementCount()) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    // An unnamed type is refused here with a status, whereas the full listing prints a placeholder
    // type name and goes on.
    if (zvMetadataValueTypeName(record.getValueType()) == nullptr) {
        return zvReportStatus(ZVI_STS_Metadata_UnsupportedDataType);
    }
    return zvStatusGuard([&]() -> ZVStatus {
        if (isSecret(record)) {
            return put(stream, kZVMetadataSecretMask);
        }
        std::string text;
        // An element of an unknown type shows as empty.
        (void)elementText(record, position, &text);
        return put(stream, text);
    });
}

ZVStatus dumpMetadataRecord(const ZVIMetadataRecord& record, ZVIOStreamInf* stream,
                            bool abbreviate) {
    if (stream == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    return zvStatusGuard([&]() -> ZVStatus {
        uint32_t numDims = 0;
        const uint32_t* dims = nullptr;
        // Only the dimensions are wanted here.
        (void)record.getArrayData(&numDims, &dims);
        std::string head = "  Tag: ";
        zvAppendTerminalSafeText(head, record.getTagName());
        head += "\n  Type: ";
        head += typeNameOf(record);
        // One bracket per dimension, so a 2 by 3 array shows [2][3] after its type; a record
        // without dimensions shows the bare type name.
        for (uint32_t d = 0; d < numDims; ++d) {
            head += '[';
            head += std::to_string(dims[d]);
            head += ']';
        }
        head += "\n  Data: \n";
        if (ZVStatus status = put(stream, head); status != ZVI_STS_Success) {
            return status;
        }
        const uint32_t total = record.getElementCount();
        // Without elements the listing ends after the "Data:" heading, and that counts as success.
        if (total == 0) {
            return ZVI_STS_Success;
        }
        // The head has already given name, type and shape; one masked line then replaces the
        // indexed elements.
        if (isSecret(record)) {
            return put(stream, std::string("    ") + kZVMetadataSecretMask + "\n");
        }
        // Holds one counter per dimension, starting at zero. A record without dimensions leaves it
        // empty, and its line starts with the colon alone.
        std::vector<uint32_t> index(numDims, 0);
        for (uint32_t k = 0; k < total; ++k) {
            // Elements 0 to 10 are printed, so the dots appear from a twelfth element on; an array
            // of exactly eleven is shown in full.
            if (abbreviate && k > 10) {
                return put(stream, "    ...\n");
            }
            std::string line = "    ";
            for (uint32_t i : index) {
                line += '[';
                line += std::to_string(i);
                line += ']';
            }
            line += ": ";
            // The index is written before the element because printMetadataElement sends its text
            // straight to the stream.
            if (ZVStatus status = put(stream, line); status != ZVI_STS_Success) {
                return status;
            }
            // An element without a form leaves the line empty; the listing
            // goes on.
            (void)printMetadataElement(record, stream, k);
            if (ZVStatus status = put(stream, "\n"); status != ZVI_STS_Success) {
                return status;
            }
            // The next index, the last dimension fastest.
            for (uint32_t d = numDims; d-- > 0;) {
                // In a 2 by 3 array, [0][2] steps to 3 in the last place, resets it to 0 and
                // carries, giving [1][0]. The first dimension is never reset: it reaches its limit
                // only after the last element, when the outer loop ends.
                if (++index[d] < dims[d] || d == 0) {
                    break;
                }
                index[d] = 0;
            }
        }
        return ZVI_STS_Success;
    });
}

ZVStatus dumpMetadataRecordBrief(const ZVIMetadataRecord& record, ZVIOStreamInf* stream,
                                 bool skipSizeAndLayout) {
    if (stream == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    const int32_t tag = record.getTagNumber();
    const char* description = zvMetadataTagDescription(tag);
    // A tag without a description has no label to print, so it is passed over as a success and the
    // caller's loop goes on.
    if (description == nullptr) {
        return ZVI_STS_Success;
    }
    const bool sizeOrLayout = isSizeOrLayoutTag(tag);
    // The creation date and input file size are named here because they get their own formatting
    // below. Size and layout tags pass only while skipSizeAndLayout is false; a filtered record is
    // no error.
    if (!(tag == ZVI_TAG_IMAGE_CREATION_DATE || tag == ZVI_TAG_IMAGE_INPUT_FILE_SIZE ||
          inBriefList(tag) || sizeOrLayout) ||
        (sizeOrLayout && skipSizeAndLayout)) {
        return ZVI_STS_Success;
    }
    return zvStatusGuard([&]() -> ZVStatus {
        std::string value;
        const void* scalar = record.getScalarData();
        // Type and pointer are checked before the cast, as a record may carry this tag with
        // another type. Such a record falls through to the general list of elements.
        if (tag == ZVI_TAG_IMAGE_CREATION_DATE && record.getValueType() == ZVI_MD_ASCII &&
            scalar != nullptr) {
            std::string_view date = *static_cast<const char* const*>(scalar);
            // Finds the last character that is not white space. A date of nothing but blanks gives
            // npos and becomes an empty view; otherwise end + 1 is the length to keep.
            const std::size_t end = date.find_last_not_of(" \t\r\n\v\f");
            date = end == std::string_view::npos ? std::string_view() : date.substr(0, end + 1);
            value = zvTerminalSafeText(date);
        } else if (tag == ZVI_TAG_IMAGE_INPUT_FILE_SIZE &&
                   record.getValueType() == ZVI_MD_FLOAT64 && scalar != nullptr) {
            value = sizeText(elementAt<double>(scalar, 0));
        } else {
            value = joinedElements(record);
        }
        std::string line = description;
        line += ':';
        // Label and colon are padded to 41 characters and two spaces follow, so values line up at
        // offset 43. A longer label is not cut; its value just starts further right.
        if (line.size() < 41) {
            line.append(41 - line.size(), ' ');
        }
        line += "  ";
        line += value;
        line += '\n';
        return put(stream, line);
    });
}

// --- ZVIMetadataDumper ---

ZVIMetadataDumper::ZVIMetadataDumper(const ZVIMetadataDatabase* database, ZVIOStreamInf* stream,
                                     bool abbreviate)
    : ZVIMetadataWriter(database), stream_(stream), abbreviate_(abbreviate) {
    // A null stream selects standard output through a stream this object owns. A stream passed in
    // is only borrowed and must outlive the dumper.
    if (stream_ == nullptr) {
        auto* console = new (std::nothrow) ZVSTDIOStream();
        if (console == nullptr) {
            throw ZVUtilException(ZVI_STS_OutOfMemory);
        }
        // Ownership is taken before anything else is done with the stream; stream_ then merely
        // points at the same object.
        ownedStream_.reset(console);
        // initialize refuses only a null file, and stdout is not one.
        (void)console->initialize(stdout);
        stream_ = console;
    }
}

ZVIMetadataDumper::~ZVIMetadataDumper() = default;

ZVStatus ZVIMetadataDumper::write() {
    const ZVIMetadataDatabase* database = getDatabase();
    // Without a database there is nothing to list, which counts as success.
    if (database == nullptr) {
        return ZVI_STS_Success;
    }
    return zvStatusGuard([&]() -> ZVStatus {
        const uint32_t count = database->getRecordCount();
        for (uint32_t i = 0; i < count; ++i) {
            // The number is the record's position in the database, so sorting or removing records
            // changes it.
            if (ZVStatus status = put(stream_, "Record " + std::to_string(i) + ":\n");
                status != ZVI_STS_Success) {
                return status;
            }
            const ZVIMetadataRecord* record = nullptr;
            if (ZVStatus status = database->getRecordByIndex(i, &record);
                status != ZVI_STS_Success) {
                return status;
            }
            ZVStatus status = ZVI_STS_Success;
            // The input name is withheld unless showInputName_ is set. The record keeps its
            // heading and number, so the numbering of later records has no gap.
            if (record->getTagNumber() == ZVI_TAG_IMAGE_INPUT_NAME && !showInputName_) {
                status = put(stream_, "  Tag: IMAGE::INPUT_NAME\n   filename suppressed\n");
            } else {
                status = dumpMetadataRecord(*record, stream_, abbreviate_);
            }
            if (status != ZVI_STS_Success) {
                return status;
            }
            // A blank line closes each record, the suppressed one included.
            if (status = put(stream_, "\n"); status != ZVI_STS_Success) {
                return status;
            }
        }
        return ZVI_STS_Success;
    });
}

// Prints no headings or numbers, since records outside the brief selection write nothing. The
// input name gets no special case here, unlike in write; the tag selection alone decides what
// appears.
ZVStatus ZVIMetadataDumper::writeBrief(bool skipSizeAndLayout) {
    const ZVIMetadataDatabase* database = getDatabase();
    if (database == nullptr) {
        return ZVI_STS_Success;
    }
    const uint32_t count = database->getRecordCount();
    for (uint32_t i = 0; i < count; ++i) {
        const ZVIMetadataRecord* record = nullptr;
        if (ZVStatus status = database->getRecordByIndex(i, &record); status != ZVI_STS_Success) {
            return status;
        }
        // Skipped records return success, so only a real failure stops the listing, and the lines
        // already written stay in the stream.
        if (ZVStatus status = dumpMetadataRecordBrief(*record, stream_, skipSizeAndLayout);
            status != ZVI_STS_Success) {
            return status;
        }
    }
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
