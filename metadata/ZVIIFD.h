// A small in-memory model of TIFF image file directories, read from and
// written to byte streams without a TIFF library: the Exif block of JPEG and
// TIFF files, GeoTIFF tags kept in other containers and the directory the TIFF
// writer merges Exif data into. A structure handled here always begins at
// position 0 of its stream; offsets are absolute stream positions.
#pragma once

#include "support/ZVIOStream.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <vector>

namespace Zenvarlabs {

// Field types as stored in TIFF and BigTIFF files.
enum ZVITiffFieldType : uint16_t {
    ZVI_TIFF_BYTE = 1,
    ZVI_TIFF_ASCII = 2,
    ZVI_TIFF_SHORT = 3,
    ZVI_TIFF_LONG = 4,
    ZVI_TIFF_RATIONAL = 5,
    ZVI_TIFF_SBYTE = 6,
    ZVI_TIFF_UNDEFINED = 7,
    ZVI_TIFF_SSHORT = 8,
    ZVI_TIFF_SLONG = 9,
    ZVI_TIFF_SRATIONAL = 10,
    ZVI_TIFF_FLOAT = 11,
    ZVI_TIFF_DOUBLE = 12,
    ZVI_TIFF_IFD = 13,
    ZVI_TIFF_LONG8 = 16,
    ZVI_TIFF_SLONG8 = 17,
    ZVI_TIFF_IFD8 = 18,
};

// Tags whose value is the offset of a sub-directory.
constexpr uint16_t ZVI_TIFFTAG_EXIF_IFD = 34665;
constexpr uint16_t ZVI_TIFFTAG_GPS_IFD = 34853;
constexpr uint16_t ZVI_TIFFTAG_INTEROP_IFD = 40965;

// Bytes of one value of the type; 0 for a type this model does not know.
uint32_t zvTiffTypeSize(uint16_t type);
// The name a dump prints for the type; "UNKNOWN" for an unknown type.
const char* zvTiffTypeName(uint16_t type);
// Reverses the bytes of every multi-byte number of `count` values in place
// (both halves of a rational separately); byte and text types stay as they are.
void zvTiffSwapValues(void* values, uint16_t type, uint64_t count);
bool zvIsTiffPointerTag(uint16_t tag);

// Tag-name tables: a constant name, or null for a tag the table lacks.
using ZVITiffTagNameFn = const char* (*)(uint32_t tag);
const char* zvTiffTagName(uint32_t tag);
const char* zvExifTagName(uint32_t tag);
const char* zvGpsTagName(uint32_t tag);
const char* zvInteropTagName(uint32_t tag);

// What one read of a structure shares across its directories: the byte order
// and form, the stream's length (to refuse sizes the file cannot hold), the
// directories already visited (so a pointer back into them ends the read) and
// how much value memory the read may still take.
struct ZVIIFDReadContext {
    ZVIIFDReadContext(ZVIOStreamInf* stream, bool bigEndian, bool bigTiff);

    ZVIOStreamInf* stream;
    bool bigEndian;
    bool bigTiff;
    uint64_t streamLength;
    uint64_t valueBudget;
    uint32_t depth = 0;
    std::set<uint64_t> visitedDirectories;

    // Nesting of sub-directories a structure may have; real files use 2.
    static constexpr uint32_t kMaxDepth = 8;
};

class ZVIIFD;

// One directory entry. Values are kept in host byte order.
class ZVIIFDEntry {
public:
    ZVIIFDEntry();
    // Copies count x type size bytes of `values` (zero-filled when null);
    // throws ZVUtilException(8) when the buffer cannot be allocated.
    ZVIIFDEntry(uint16_t tag, uint16_t type, uint64_t count, const void* values);
    ~ZVIIFDEntry();
    ZVIIFDEntry(const ZVIIFDEntry&) = delete;
    ZVIIFDEntry& operator=(const ZVIIFDEntry&) = delete;

    uint16_t getTag() const { return tag_; }
    uint16_t getType() const { return type_; }
    uint64_t getCount() const { return count_; }
    void setCount(uint64_t count) { count_ = count; }
    uint8_t* getValues() { return values_.get(); }
    const uint8_t* getValues() const { return values_.get(); }
    // Bytes the values take: count x type size.
    uint64_t getValueSize() const;
    ZVIIFD* getSubDirectory() { return subDirectory_.get(); }
    const ZVIIFD* getSubDirectory() const { return subDirectory_.get(); }
    // Attaches the directory a pointer tag leads to (replacing any other).
    void setSubDirectory(std::unique_ptr<ZVIIFD> directory);
    uint64_t getFileOffset() const { return fileOffset_; }

    // Deep copy, sub-directory included; 8 when memory runs out.
    [[nodiscard]] int32_t copyFrom(const ZVIIFDEntry& other);
    // Re-sizes the buffer to count x type size bytes, keeping the leading
    // bytes; the count field is the caller's. 8 when memory runs out.
    [[nodiscard]] int32_t resize(uint64_t count);
    // The value at `index` as a double; NaN past the end or for text,
    // undefined and unknown types.
    double getValueAsDouble(uint64_t index) const;

    // Reads the entry at the stream's position, following a pointer tag into
    // its sub-directory; leaves the stream just after the entry.
    [[nodiscard]] int32_t read(ZVIOStreamInf* stream, bool bigEndian, bool bigTiff);
    [[nodiscard]] int32_t read(ZVIIFDReadContext& context);
    // The table row: tag, type, count and the values or their file offset.
    [[nodiscard]] int32_t writeEntry(ZVIOStreamInf* stream, bool bigEndian, bool bigTiff);
    // The values when they do not fit the table row, padded with zeros to a
    // multiple of `alignment` (1 to 8); records where they went.
    [[nodiscard]] int32_t writeValue(ZVIOStreamInf* stream, bool bigEndian, bool bigTiff,
                                     uint32_t alignment);
    void dump(std::FILE* file, int indent, ZVITiffTagNameFn tagName) const;

private:
    friend class ZVIIFD;

    bool fitsValueField(bool bigTiff) const;
    // The pointer value: where the sub-directory went.
    [[nodiscard]] int32_t setPointerValue(uint64_t offset);

    uint16_t tag_ = 0;
    uint16_t type_ = 0;
    uint64_t count_ = 0;
    std::unique_ptr<uint8_t[]> values_;
    std::unique_ptr<ZVIIFD> subDirectory_;
    uint64_t fileOffset_ = 0;
};

// One directory: entries sorted by tag, one per tag.
class ZVIIFD {
public:
    ZVIIFD() = default;
    ~ZVIIFD() = default;
    ZVIIFD(const ZVIIFD&) = delete;
    ZVIIFD& operator=(const ZVIIFD&) = delete;

    // Takes the entry; an entry with the same tag is replaced. Always 0.
    [[nodiscard]] int32_t setEntry(std::unique_ptr<ZVIIFDEntry> entry);
    // setEntry of a deep copy; null adds nothing. 8 when memory runs out.
    [[nodiscard]] int32_t copyEntry(const ZVIIFDEntry* entry);
    // Deep copies of all the other directory's entries, appended in its order.
    [[nodiscard]] int32_t appendCopies(const ZVIIFD& other);
    ZVIIFDEntry* findEntry(uint16_t tag) const;
    ZVIIFDEntry* getEntry(std::size_t position) const;
    std::size_t getEntryCount() const { return entries_.size(); }
    void removeEntry(uint16_t tag);

    [[nodiscard]] int32_t setShort(uint16_t tag, uint16_t value);
    // A RATIONAL pair approximating the value; values at or below 0 give 0/1,
    // values beyond the 32-bit range are clamped to 4294967295/1.
    [[nodiscard]] int32_t setRational(uint16_t tag, double value);
    // Copies this directory's entry for the tag into `target`, or sets the
    // given pair there when this directory has none.
    [[nodiscard]] int32_t copyOrSetRational(ZVIIFD& target, uint16_t tag, uint32_t numerator,
                                            uint32_t denominator) const;

    // Header and first directory from the stream's start: 1 when the stream
    // holds no TIFF structure, 50512 on a bad or malformed read.
    [[nodiscard]] int32_t readFromStream(ZVIOStreamInf* stream);
    [[nodiscard]] int32_t readDirectory(uint64_t offset, ZVIOStreamInf* stream, bool bigEndian,
                                        bool bigTiff);
    [[nodiscard]] int32_t readDirectory(uint64_t offset, ZVIIFDReadContext& context);
    [[nodiscard]] int32_t readDirectoryAndNext(uint64_t offset, ZVIOStreamInf* stream,
                                               bool bigEndian, bool bigTiff, uint64_t* nextOffset);

    // The table: entry count, the rows, the next-directory offset.
    [[nodiscard]] int32_t writeDirectory(ZVIOStreamInf* stream, bool bigEndian, bool bigTiff,
                                         uint64_t nextOffset);
    // The out-of-line values, then every sub-directory (table, values, table
    // again). Pointer values change, so the caller writes its table again.
    [[nodiscard]] int32_t writeValues(ZVIOStreamInf* stream, bool bigEndian, bool bigTiff,
                                      uint32_t alignment);
    // Header, this directory and everything it points to, from position 0.
    [[nodiscard]] int32_t writeToStream(ZVIOStreamInf* stream, bool bigEndian, bool bigTiff,
                                        uint32_t alignment);

    void dump(std::FILE* file, int indent, ZVITiffTagNameFn tagName) const;
    void dumpTiff(std::FILE* file) const { dump(file, 1, zvTiffTagName); }

private:
    std::vector<std::unique_ptr<ZVIIFDEntry>> entries_;
};

// Stream-level helpers; numbers are in the file's byte order.
[[nodiscard]] int32_t zvTiffReadHeader(ZVIOStreamInf* stream, bool* bigEndian, bool* bigTiff,
                                       uint64_t* firstOffset);
[[nodiscard]] int32_t zvTiffReadOffset(ZVIOStreamInf* stream, bool bigEndian, bool bigTiff,
                                       uint64_t* value);
[[nodiscard]] int32_t zvTiffReadUint64(ZVIOStreamInf* stream, bool bigEndian, uint64_t* value);
[[nodiscard]] int32_t zvTiffWriteHeader(ZVIOStreamInf* stream, bool bigEndian, bool bigTiff,
                                        uint64_t firstOffset);
[[nodiscard]] int32_t zvTiffWriteOffset(ZVIOStreamInf* stream, bool bigEndian, bool bigTiff,
                                        uint64_t offset);
[[nodiscard]] int32_t zvTiffWriteUint16(ZVIOStreamInf* stream, bool bigEndian, uint16_t value);
[[nodiscard]] int32_t zvTiffWriteUint64(ZVIOStreamInf* stream, bool bigEndian, uint64_t value);

} // namespace Zenvarlabs
