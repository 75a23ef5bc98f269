// The text dump of directories: one line per entry, sub-directories indented
// below their pointer entry with the names of their own tag table.
#include "metadata/ZVIIFD.h"
#include "metadata/ZVIIFDValues.h"

#include "support/ZVCLocaleGuard.h"

#include <cstring>

namespace Zenvarlabs {
namespace {

// The caller must pass a buffer holding count x type size bytes, because only a null pointer is
// checked here. Changing an entry's count with setCount does not grow its buffer, so resize has to
// go with it before a dump.
void dumpValues(std::FILE* file, uint16_t type, uint64_t count, const uint8_t* v) {
    for (uint64_t i = 0; v != nullptr && i < count; ++i) {
        switch (type) {
        case ZVI_TIFF_BYTE:
            std::fprintf(file, "%u, ", static_cast<unsigned>(v[i]));
            break;
        case ZVI_TIFF_SHORT:
            std::fprintf(file, "%u, ", static_cast<unsigned>(zvIFDValueAt<uint16_t>(v, i)));
            break;
        case ZVI_TIFF_LONG:
            std::fprintf(file, "%u, ", zvIFDValueAt<uint32_t>(v, i));
            break;
        case ZVI_TIFF_SBYTE:
            std::fprintf(file, "%d, ", static_cast<int>(static_cast<int8_t>(v[i])));
            break;
        case ZVI_TIFF_SSHORT:
            std::fprintf(file, "%d, ", static_cast<int>(zvIFDValueAt<int16_t>(v, i)));
            break;
        case ZVI_TIFF_SLONG:
            std::fprintf(file, "%d, ", zvIFDValueAt<int32_t>(v, i));
            break;
        case ZVI_TIFF_RATIONAL:
            // A rational is two 32-bit numbers, so the element index is doubled: value 3 reads
            // elements 6 and 7, which are bytes 24 to 31.
            std::fprintf(file, "%u/%u, ", zvIFDValueAt<uint32_t>(v, 2 * i),
                         zvIFDValueAt<uint32_t>(v, 2 * i + 1));
            break;
        case ZVI_TIFF_SRATIONAL:
            std::fprintf(file, "%d/%d, ", zvIFDValueAt<int32_t>(v, 2 * i),
                         zvIFDValueAt<int32_t>(v, 2 * i + 1));
            break;
        case ZVI_TIFF_FLOAT:
            std::fprintf(file, "%f, ", static_cast<double>(zvIFDValueAt<float>(v, i)));
            break;
        case ZVI_TIFF_DOUBLE:
            std::fprintf(file, "%f, ", zvIFDValueAt<double>(v, i));
            break;
        case ZVI_TIFF_LONG8:
            std::fprintf(file, "%llu, ",
                         static_cast<unsigned long long>(zvIFDValueAt<uint64_t>(v, i)));
            break;
        case ZVI_TIFF_SLONG8:
            std::fprintf(file, "%lld, ", static_cast<long long>(zvIFDValueAt<int64_t>(v, i)));
            break;
        case ZVI_TIFF_UNDEFINED:
            // Bytes run together without a separator, so 0x01 0xab prints as 01ab.
            std::fprintf(file, "%02x", static_cast<unsigned>(v[i]));
            break;
        case ZVI_TIFF_ASCII:
            // Bytes outside printable ASCII are escaped, so a line break inside the text cannot
            // split the entry's line; a terminating zero shows as \x00.
            if (v[i] >= 0x20 && v[i] < 0x7f) {
                std::fputc(v[i], file);
            } else {
                std::fprintf(file, "\\x%02x", static_cast<unsigned>(v[i]));
            }
            break;
        default:
            // The type is the same for every element, so this leaves the whole loop at the first
            // one, however large the count is.
            return; // offsets and unknown types print no values
        }
    }
}

} // namespace

// Finishes the entry's own line before descending, so a sub-directory's lines follow their pointer
// entry.
void ZVIIFDEntry::dump(std::FILE* file, int indent, ZVITiffTagNameFn tagName) const {
    if (file == nullptr) {
        return;
    }
    // Numbers in a dump always use a decimal point.
    ZVCLocaleGuard cNumbers;
    for (int i = 0; i < indent; ++i) {
        std::fputs("   ", file);
    }
    // Without a table, or for a tag the table lacks, the decimal tag number is printed.
    const char* name = tagName != nullptr ? tagName(tag_) : nullptr;
    if (name != nullptr) {
        std::fputs(name, file);
    } else {
        std::fprintf(file, "%d", static_cast<int>(tag_));
    }
    std::fprintf(file, " (%s): count = %llu => { ", zvTiffTypeName(type_),
                 static_cast<unsigned long long>(count_));
    dumpValues(file, type_, count_, values_.get());
    std::fputs(" }\n", file);
    if (subDirectory_) {
        // The same tag number means different things in different directories, so the table is
        // switched by pointer tag; a sub-directory under any other tag keeps the parent's names.
        ZVITiffTagNameFn subNames = tagName;
        switch (tag_) {
        case ZVI_TIFFTAG_EXIF_IFD:
            subNames = zvExifTagName;
            break;
        case ZVI_TIFFTAG_GPS_IFD:
            subNames = zvGpsTagName;
            break;
        case ZVI_TIFFTAG_INTEROP_IFD:
            subNames = zvInteropTagName;
            break;
        default:
            break;
        }
        // Recurses through ZVIIFD::dump, adding three spaces per level.
        subDirectory_->dump(file, indent + 1, subNames);
    }
}

// Prints entries in stored order, and nothing for an empty directory. A null file is handled by
// each entry.
void ZVIIFD::dump(std::FILE* file, int indent, ZVITiffTagNameFn tagName) const {
    for (const auto& entry : entries_) {
        entry->dump(file, indent, tagName);
    }
}

} // namespace Zenvarlabs
