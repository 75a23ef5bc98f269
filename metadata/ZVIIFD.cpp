/*
 * Reads, edits and writes TIFF directories, classic and BigTIFF, in either byte order. Reading
 * goes from the header to a table, from each row to its values, and from pointer tags down into
 * sub-directories; one ZVIIFDReadContext accompanies the descent and carries the depth, the
 * visited offsets and the memory budget. Between calls the values rest in the host's byte order
 * and are swapped only for the stream. writeToStream passes over each table twice: the first pass
 * takes up the room, writeValues then places the values and records their offsets, and the second
 * pass writes the table with those offsets.
 */
#include "metadata/ZVIIFD.h"
#include "metadata/ZVIIFDValues.h"

#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace Zenvarlabs {
namespace {

constexpr bool kHostIsBigEndian = std::endian::native == std::endian::big;

// When the stream cannot tell its length, no single read may take more.
constexpr uint64_t kUnknownLengthLimit = uint64_t{1} << 28;

// A valid file may share value blocks between entries, but not without bound:
// one structure's values may take this many times the stream's length.
constexpr uint64_t kValueBudgetFactor = 4;

[[nodiscard]] int32_t badRead() {
    return zvReportStatus(ZVI_STS_IFD_BadRead);
}
[[nodiscard]] int32_t badWrite() {
    return zvReportStatus(ZVI_STS_IFD_BadWrite);
}

// True when the stream's order differs from the host's. Swapping is its own inverse, so reading
// and writing share this test.
bool needsSwap(bool bigEndian) {
    return bigEndian != kHostIsBigEndian;
}

void reverseBytes(uint8_t* bytes, uint32_t size) {
    std::reverse(bytes, bytes + size);
}

// Moves exactly `size` bytes, in pieces the stream interface can take.
template <typename Byte, typename Transfer>
bool transferExactly(Byte* bytes, uint64_t size, Transfer transfer) {
    while (size > 0) {
        // A piece is at most 1 GiB, which fits the interface's 32-bit count: 2.5 GiB go as 1, 1
        // and 0.5 GiB. A piece moved only in part counts as failure, and what was already moved
        // stays moved.
        const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(size, 0x40000000u));
        if (transfer(bytes, piece) != piece) {
            return false;
        }
        bytes += piece;
        size -= piece;
    }
    return true;
}

bool readExactly(ZVIOStreamInf* stream, void* buffer, uint64_t size) {
    return transferExactly(static_cast<uint8_t*>(buffer), size,
                           [stream](uint8_t* b, uint32_t n) { return stream->read(b, n); });
}

bool writeExactly(ZVIOStreamInf* stream, const void* buffer, uint64_t size) {
    return transferExactly(static_cast<const uint8_t*>(buffer), size,
                           [stream](const uint8_t* b, uint32_t n) { return stream->write(b, n); });
}

// The bytes are put in host order in a local array and then copied, so the value needs no
// particular alignment in the stream. On failure *value is untouched.
template <typename T>
bool readNumber(ZVIOStreamInf* stream, bool bigEndian, T* value) {
    uint8_t bytes[sizeof(T)];
    if (!readExactly(stream, bytes, sizeof(T))) {
        return false;
    }
    if (needsSwap(bigEndian)) {
        reverseBytes(bytes, sizeof(T));
    }
    std::memcpy(value, bytes, sizeof(T));
    return true;
}

template <typename T>
bool writeNumber(ZVIOStreamInf* stream, bool bigEndian, T value) {
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    if (needsSwap(bigEndian)) {
        reverseBytes(bytes, sizeof(T));
    }
    return writeExactly(stream, bytes, sizeof(T));
}

bool seekTo(ZVIOStreamInf* stream, uint64_t offset) {
    // The interface takes a signed offset. The bound is tested first, as a larger number would
    // turn negative in the cast.
    return offset <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) &&
           stream->seek(static_cast<int64_t>(offset), ZVIO_SEEK_START) == 0;
}

// The stream's length, the position left where it was; 0 when unknown.
uint64_t streamLength(ZVIOStreamInf* stream) {
    const int64_t position = stream->tell();
    if (position < 0 || stream->seek(0, ZVIO_SEEK_END) != 0) {
        return 0;
    }
    const int64_t end = stream->tell();
    // The seek back stands first in the condition, so it is done even when the length turns out to
    // be unusable.
    if (stream->seek(position, ZVIO_SEEK_START) != 0 || end < 0) {
        return 0;
    }
    return static_cast<uint64_t>(end);
}

// count x size, false on overflow.
bool multiply(uint64_t count, uint32_t size, uint64_t* product) {
    // Dividing the maximum avoids the overflow it looks for: with size 8, a count of 2^61 is
    // refused and 2^61 - 1 passes. Size 0, an unknown type, gives product 0 for any count.
    if (size != 0 && count > std::numeric_limits<uint64_t>::max() / size) {
        return false;
    }
    *product = count * size;
    return true;
}

// A rational is two neighbouring numbers, so value 3 is made of numbers 6 and 7. The division is
// done in double: x/0 gives an infinity and 0/0 a NaN, not a trap.
template <typename T>
double quotientAt(const uint8_t* values, uint64_t index) {
    const T numerator = zvIFDValueAt<T>(values, 2 * index);
    const T denominator = zvIFDValueAt<T>(values, 2 * index + 1);
    return static_cast<double>(numerator) / static_cast<double>(denominator);
}

} // namespace

// Bytes per value, where a rational counts as one value of 8 bytes. The 0 for an unknown type
// makes its entries carry a count but no values, so reading goes on past them.
uint32_t zvTiffTypeSize(uint16_t type) {
    switch (type) {
    case ZVI_TIFF_BYTE:
    case ZVI_TIFF_ASCII:
    case ZVI_TIFF_SBYTE:
    case ZVI_TIFF_UNDEFINED:
        return 1;
    case ZVI_TIFF_SHORT:
    case ZVI_TIFF_SSHORT:
        return 2;
    case ZVI_TIFF_LONG:
    case ZVI_TIFF_SLONG:
    case ZVI_TIFF_FLOAT:
    case ZVI_TIFF_IFD:
        return 4;
    case ZVI_TIFF_RATIONAL:
    case ZVI_TIFF_SRATIONAL:
    case ZVI_TIFF_DOUBLE:
    case ZVI_TIFF_LONG8:
    case ZVI_TIFF_SLONG8:
    case ZVI_TIFF_IFD8:
        return 8;
    default:
        return 0;
    }
}

const char* zvTiffTypeName(uint16_t type) {
    switch (type) {
    case ZVI_TIFF_BYTE:
        return "Byte";
    case ZVI_TIFF_ASCII:
        return "ASCII";
    case ZVI_TIFF_SHORT:
        return "Short";
    case ZVI_TIFF_LONG:
        return "Long";
    case ZVI_TIFF_RATIONAL:
        return "Rational";
    case ZVI_TIFF_SBYTE:
        return "SByte";
    case ZVI_TIFF_UNDEFINED:
        return "Undefined";
    case ZVI_TIFF_SSHORT:
        return "SShort";
    case ZVI_TIFF_SLONG:
        return "SLong";
    case ZVI_TIFF_SRATIONAL:
        return "SRational";
    case ZVI_TIFF_FLOAT:
        return "Float";
    case ZVI_TIFF_DOUBLE:
        return "Double";
    case ZVI_TIFF_IFD:
        return "IFD";
    case ZVI_TIFF_LONG8:
        return "Long8";
    case ZVI_TIFF_SLONG8:
        return "SLong8";
    case ZVI_TIFF_IFD8:
        return "IFD8";
    default:
        return "UNKNOWN";
    }
}

// Reverses each number in place; count is in values of the type, not in bytes. Calling it twice
// restores the original, which writeValue relies on.
void zvTiffSwapValues(void* values, uint16_t type, uint64_t count) {
    uint32_t numberSize = 0;
    uint64_t numbers = count;
    switch (type) {
    case ZVI_TIFF_SHORT:
    case ZVI_TIFF_SSHORT:
        numberSize = 2;
        break;
    case ZVI_TIFF_LONG:
    case ZVI_TIFF_SLONG:
    case ZVI_TIFF_FLOAT:
    case ZVI_TIFF_IFD:
        numberSize = 4;
        break;
    case ZVI_TIFF_RATIONAL:
    // Numerator and denominator are swapped each on its own. Reversing all 8 bytes at once would
    // also exchange the two.
    case ZVI_TIFF_SRATIONAL:
        numberSize = 4;
        numbers = count * 2;
        break;
    case ZVI_TIFF_DOUBLE:
    case ZVI_TIFF_LONG8:
    case ZVI_TIFF_SLONG8:
    case ZVI_TIFF_IFD8:
        numberSize = 8;
        break;
    default:
        // Single-byte types have no order to change, and for unknown types the size of a number is
        // not known.
        return;
    }
    auto* bytes = static_cast<uint8_t*>(values);
    for (uint64_t i = 0; i < numbers; ++i) {
        reverseBytes(bytes + i * numberSize, numberSize);
    }
}

// Entries with these tags hold the offset of another directory, which ZVIIFDEntry::read follows
// and loads as the entry's sub-directory.
bool zvIsTiffPointerTag(uint16_t tag) {
    return tag == ZVI_TIFFTAG_EXIF_IFD || tag == ZVI_TIFFTAG_GPS_IFD ||
           tag == ZVI_TIFFTAG_INTEROP_IFD;
}

// Measures the stream once, without moving its position, for the bounds checks of the whole read.
// The function needs its namespace in front, as the member of the same name hides it here.
ZVIIFDReadContext::ZVIIFDReadContext(ZVIOStreamInf* s, bool be, bool bt)
    : stream(s), bigEndian(be), bigTiff(bt), streamLength(Zenvarlabs::streamLength(s)) {
    // The budget is shared by all entries and sub-directories read with this context: a stream of
    // 1000 bytes allows 4000 bytes of values in total.
    valueBudget = streamLength == 0 ? kUnknownLengthLimit : streamLength * kValueBudgetFactor;
}

// ---------------------------------------------------------------------------
// Entries

ZVIIFDEntry::ZVIIFDEntry() = default;

// The values must be in host order and fill getValueSize() bytes; they are copied. Null leaves
// them zero. A constructor has no status to return, so a failed allocation throws, and callers in
// status-returning code must catch it.
ZVIIFDEntry::ZVIIFDEntry(uint16_t tag, uint16_t type, uint64_t count, const void* values)
    : tag_(tag), type_(type), count_(count) {
    if (resize(count) != 0) {
        throw ZVUtilException(ZVI_STS_OutOfMemory);
    }
    if (values != nullptr && values_ != nullptr) {
        std::memcpy(values_.get(), values, getValueSize());
    }
}

ZVIIFDEntry::~ZVIIFDEntry() = default;

void ZVIIFDEntry::setSubDirectory(std::unique_ptr<ZVIIFD> directory) {
    subDirectory_ = std::move(directory);
}

// Bytes taken by count_ values of type_; 0 for an unknown type as well as for an empty entry.
uint64_t ZVIIFDEntry::getValueSize() const {
    uint64_t size = 0;
    return multiply(count_, zvTiffTypeSize(type_), &size) ? size : 0;
}

// Makes room for count values of the present type, keeping those that fit and zeroing the rest. It
// does not set count_: the caller does so afterwards, because the old count_ tells here how many
// bytes the old block holds. On failure the old block remains.
int32_t ZVIIFDEntry::resize(uint64_t count) {
    uint64_t size = 0;
    if (!multiply(count, zvTiffTypeSize(type_), &size) || size > SIZE_MAX / 2) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (size == 0) {
        values_.reset();
        return 0;
    }
    std::unique_ptr<uint8_t[]> resized(new (std::nothrow) uint8_t[size]());
    if (!resized) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (values_) {
        std::memcpy(resized.get(), values_.get(), std::min(size, getValueSize()));
    }
    values_ = std::move(resized);
    return 0;
}

// A deep copy: values and sub-directories are duplicated, so the two entries share nothing. It
// calls itself through appendCopies for each level of sub-directories.
int32_t ZVIIFDEntry::copyFrom(const ZVIIFDEntry& other) {
    if (&other == this) {
        return 0;
    }
    values_.reset();
    subDirectory_.reset();
    tag_ = other.tag_;
    type_ = other.type_;
    // With count_ at 0 and no values the entry stays consistent if resize fails; count_ follows
    // once the room exists.
    count_ = 0;
    int32_t status = resize(other.count_);
    if (status != 0) {
        return status;
    }
    count_ = other.count_;
    if (other.values_ && values_) {
        std::memcpy(values_.get(), other.values_.get(), getValueSize());
    }
    fileOffset_ = other.fileOffset_;
    if (other.subDirectory_) {
        subDirectory_.reset(new (std::nothrow) ZVIIFD);
        if (!subDirectory_) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        status = subDirectory_->appendCopies(*other.subDirectory_);
    }
    return status;
}

// Reads one value as a number from the host-order bytes. NaN stands for no number: an index past
// the end, an entry without values, text, undefined bytes or an unknown type. Callers must test
// for it before converting to an integer.
double ZVIIFDEntry::getValueAsDouble(uint64_t index) const {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (index >= count_ || !values_) {
        return nan;
    }
    const uint8_t* v = values_.get();
    switch (type_) {
    case ZVI_TIFF_BYTE:
        return v[index];
    case ZVI_TIFF_SBYTE:
        return static_cast<int8_t>(v[index]);
    case ZVI_TIFF_SHORT:
        return zvIFDValueAt<uint16_t>(v, index);
    case ZVI_TIFF_SSHORT:
        return zvIFDValueAt<int16_t>(v, index);
    case ZVI_TIFF_LONG:
    case ZVI_TIFF_IFD:
        return zvIFDValueAt<uint32_t>(v, index);
    case ZVI_TIFF_SLONG:
        return zvIFDValueAt<int32_t>(v, index);
    case ZVI_TIFF_RATIONAL:
        return quotientAt<uint32_t>(v, index);
    case ZVI_TIFF_SRATIONAL:
        return quotientAt<int32_t>(v, index);
    case ZVI_TIFF_FLOAT:
        return zvIFDValueAt<float>(v, index);
    case ZVI_TIFF_DOUBLE:
        return zvIFDValueAt<double>(v, index);
    case ZVI_TIFF_LONG8:
    case ZVI_TIFF_IFD8:
        // A double holds integers exactly up to 2^53; larger ones are rounded.
        return static_cast<double>(zvIFDValueAt<uint64_t>(v, index));
    case ZVI_TIFF_SLONG8:
        return static_cast<double>(zvIFDValueAt<int64_t>(v, index));
    default:
        return nan;
    }
}

// Tells where the values live: inside the table row when they fit its field, elsewhere otherwise.
// Two shorts (4 bytes) fit a classic row, and one rational (8 bytes) fits only a BigTIFF row.
bool ZVIIFDEntry::fitsValueField(bool bigTiff) const {
    return getValueSize() <= (bigTiff ? 8u : 4u);
}

int32_t ZVIIFDEntry::read(ZVIOStreamInf* stream, bool bigEndian, bool bigTiff) {
    ZVIIFDReadContext context(stream, bigEndian, bigTiff);
    return read(context);
}

// Expects the stream at the start of a table row and on success leaves it just after that row,
// wherever the values and sub-directories were. tag_ and type_ are overwritten first, so after a
// failure the entry is not fit for use.
int32_t ZVIIFDEntry::read(ZVIIFDReadContext& context) {
    ZVIOStreamInf* stream = context.stream;
    uint64_t count = 0;
    if (!readNumber(stream, context.bigEndian, &tag_) ||
        !readNumber(stream, context.bigEndian, &type_) ||
        zvTiffReadOffset(stream, context.bigEndian, context.bigTiff, &count) != 0) {
        return badRead();
    }
    const uint32_t fieldSize = context.bigTiff ? 8 : 4;
    uint64_t size = 0;
    if (!multiply(count, zvTiffTypeSize(type_), &size)) {
        return badRead();
    }
    const int64_t fieldPosition = stream->tell();
    if (fieldPosition < 0) {
        return badRead();
    }
    // Kept now because reading values or a sub-directory elsewhere moves the stream; the last line
    // returns here.
    const uint64_t afterEntry = static_cast<uint64_t>(fieldPosition) + fieldSize;
    uint64_t valuePosition = static_cast<uint64_t>(fieldPosition);
    // Values that fit lie in the field itself, so their position is the field's own. Otherwise the
    // field holds the offset to them.
    if (size > fieldSize) {
        if (zvTiffReadOffset(stream, context.bigEndian, context.bigTiff, &valuePosition) != 0) {
            return badRead();
        }
    }
    // The values must lie inside the stream, and the whole read may not take
    // more memory than the file can justify.
    const uint64_t limit = context.streamLength == 0 ? kUnknownLengthLimit : context.streamLength;
    // The order matters: size > limit is tested first so that limit - size cannot wrap. In a
    // stream of 1000 bytes, 16 bytes of values may start at 984 but not at 985.
    if (size > limit || valuePosition > limit - size || size > context.valueBudget) {
        return badRead();
    }
    context.valueBudget -= size;
    // The old values go before resize, which would otherwise keep part of them and measure them
    // with the new type.
    values_.reset();
    count_ = 0;
    int32_t status = resize(count);
    if (status != 0) {
        return status;
    }
    count_ = count;
    if (size > 0) {
        if (!seekTo(stream, valuePosition) || !readExactly(stream, values_.get(), size)) {
            return badRead();
        }
        if (needsSwap(context.bigEndian)) {
            zvTiffSwapValues(values_.get(), type_, count_);
        }
    }

    if (zvIsTiffPointerTag(tag_)) {
        uint64_t offset = 0;
        // The count and type checks together make sure that values_ holds a whole offset before it
        // is read.
        if (count_ != 1) {
            return badRead();
        }
        if (type_ == ZVI_TIFF_LONG || type_ == ZVI_TIFF_IFD) {
            offset = zvIFDValueAt<uint32_t>(values_.get(), 0);
        } else if (type_ == ZVI_TIFF_LONG8 || type_ == ZVI_TIFF_IFD8) {
            offset = zvIFDValueAt<uint64_t>(values_.get(), 0);
        } else {
            return badRead();
        }
        // Bounds the recursion, since each level of sub-directories uses the call stack.
        if (context.depth >= ZVIIFDReadContext::kMaxDepth) {
            return badRead();
        }
        subDirectory_.reset(new (std::nothrow) ZVIIFD);
        if (!subDirectory_) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        // The depth counts the levels above the directory being read, so it is lowered again also
        // when the read fails.
        ++context.depth;
        status = subDirectory_->readDirectory(offset, context);
        --context.depth;
        if (status != 0) {
            return status;
        }
    }
    return seekTo(stream, afterEntry) ? 0 : badRead();
}

// Writes one table row. For values outside the row it writes fileOffset_, which is right only
// after writeValue has run; before that the row merely takes up its room.
int32_t ZVIIFDEntry::writeEntry(ZVIOStreamInf* stream, bool bigEndian, bool bigTiff) {
    if (!writeNumber(stream, bigEndian, tag_) || !writeNumber(stream, bigEndian, type_) ||
        (!bigTiff && count_ > std::numeric_limits<uint32_t>::max())) {
        return badWrite();
    }
    int32_t status = zvTiffWriteOffset(stream, bigEndian, bigTiff, count_);
    if (status != 0) {
        return status;
    }
    if (!fitsValueField(bigTiff)) {
        return zvTiffWriteOffset(stream, bigEndian, bigTiff, fileOffset_);
    }
    // Small values start at the field's first byte, with zeros behind them: one short in a classic
    // row is followed by two zero bytes.
    uint8_t field[8] = {};
    const uint64_t size = getValueSize();
    if (size > 0 && values_) {
        std::memcpy(field, values_.get(), size);
        if (needsSwap(bigEndian)) {
            zvTiffSwapValues(field, type_, count_);
        }
    }
    return writeExactly(stream, field, bigTiff ? 8 : 4) ? 0 : badWrite();
}

// Writes values too big for the row at the stream's present position and records that position for
// the next writeEntry. Values that fit the row write nothing here.
int32_t ZVIIFDEntry::writeValue(ZVIOStreamInf* stream, bool bigEndian, bool bigTiff,
                                uint32_t alignment) {
    if (fitsValueField(bigTiff)) {
        return 0;
    }
    const int64_t position = stream->tell();
    if (position < 0 || !values_) {
        return badWrite();
    }
    fileOffset_ = static_cast<uint64_t>(position);
    const uint64_t size = getValueSize();
    const bool swap = needsSwap(bigEndian);
    // Swapping in place spares a second copy of a large block. The swap back comes before the
    // result is tested, so memory returns to host order even when the write failed.
    if (swap) {
        zvTiffSwapValues(values_.get(), type_, count_);
    }
    const bool written = writeExactly(stream, values_.get(), size);
    if (swap) {
        zvTiffSwapValues(values_.get(), type_, count_);
    }
    if (!written) {
        return badWrite();
    }
    // The clamp prevents a division by 0 and keeps the padding within the 8 zeros. The block is
    // filled up to a multiple of the alignment: 10 bytes with alignment 4 get 2 zeros.
    alignment = std::clamp<uint32_t>(alignment, 1, 8);
    const uint8_t zeros[8] = {};
    const uint32_t remainder = static_cast<uint32_t>(size % alignment);
    if (remainder != 0 && !writeExactly(stream, zeros, alignment - remainder)) {
        return badWrite();
    }
    return 0;
}

// Puts a sub-directory's new offset into the entry's memory, in host order; it reaches the stream
// when the entry is next written. A 32-bit type refuses offsets it cannot hold.
int32_t ZVIIFDEntry::setPointerValue(uint64_t offset) {
    if (count_ != 1 || !values_) {
        return badWrite();
    }
    if (type_ == ZVI_TIFF_LONG || type_ == ZVI_TIFF_IFD) {
        if (offset > std::numeric_limits<uint32_t>::max()) {
            return badWrite();
        }
        const uint32_t value = static_cast<uint32_t>(offset);
        std::memcpy(values_.get(), &value, sizeof value);
        return 0;
    }
    if (type_ == ZVI_TIFF_LONG8 || type_ == ZVI_TIFF_IFD8) {
        std::memcpy(values_.get(), &offset, sizeof offset);
        return 0;
    }
    return badWrite();
}

// ---------------------------------------------------------------------------
// Directories

int32_t ZVIIFD::setEntry(std::unique_ptr<ZVIIFDEntry> entry) {
    if (!entry) {
        return 0;
    }
    auto place = std::find_if(entries_.begin(), entries_.end(),
                              [&](const auto& e) { return e->getTag() >= entry->getTag(); });
    if (place != entries_.end() && (*place)->getTag() == entry->getTag()) {
        *place = std::move(entry);
    } else {
        entries_.insert(place, std::move(entry));
    }
    return 0;
}

// A null entry is accepted and does nothing, so a findEntry result can be passed on untested. The
// copy is complete before it is stored; on failure the directory is unchanged.
int32_t ZVIIFD::copyEntry(const ZVIIFDEntry* entry) {
    if (entry == nullptr) {
        return 0;
    }
    std::unique_ptr<ZVIIFDEntry> copy(new (std::nothrow) ZVIIFDEntry);
    if (!copy) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    const int32_t status = copy->copyFrom(*entry);
    if (status != 0) {
        return status;
    }
    return setEntry(std::move(copy));
}

// Adds at the end without setEntry's search, so order and uniqueness hold only when this directory
// is empty, as it is for copyFrom, and other is sorted.
int32_t ZVIIFD::appendCopies(const ZVIIFD& other) {
    for (const auto& entry : other.entries_) {
        std::unique_ptr<ZVIIFDEntry> copy(new (std::nothrow) ZVIIFDEntry);
        if (!copy) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        const int32_t status = copy->copyFrom(*entry);
        if (status != 0) {
            return status;
        }
        entries_.push_back(std::move(copy));
    }
    return 0;
}

// The entry stays owned by the directory. The pointer survives the insertion of other tags, since
// only the owning pointers move, but not the replacement or removal of its own.
ZVIIFDEntry* ZVIIFD::findEntry(uint16_t tag) const {
    for (const auto& entry : entries_) {
        if (entry->getTag() == tag) {
            return entry.get();
        }
    }
    return nullptr;
}

// Positions follow tag order and shift when entries are added or removed. Null past the end lets a
// caller loop until it gets one.
ZVIIFDEntry* ZVIIFD::getEntry(std::size_t position) const {
    return position < entries_.size() ? entries_[position].get() : nullptr;
}

void ZVIIFD::removeEntry(uint16_t tag) {
    std::erase_if(entries_, [tag](const auto& entry) { return entry->getTag() == tag; });
}

int32_t ZVIIFD::setShort(uint16_t tag, uint16_t value) {
    std::unique_ptr<ZVIIFDEntry> entry(new (std::nothrow) ZVIIFDEntry);
    if (!entry) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    entry->tag_ = tag;
    entry->type_ = ZVI_TIFF_SHORT;
    // The type must be set before resize, which computes the byte size from it, and count_ only
    // after.
    const int32_t status = entry->resize(1);
    if (status != 0) {
        return status;
    }
    entry->count_ = 1;
    std::memcpy(entry->values_.get(), &value, sizeof value);
    return setEntry(std::move(entry));
}

namespace {

// The pair forms a single rational value, hence count 1. The entry's constructor throws, and the
// exceptions are turned into status codes here.
[[nodiscard]] int32_t setRationalPair(ZVIIFD& directory, uint16_t tag, uint32_t numerator,
                                      uint32_t denominator) {
    const uint32_t pair[2] = {numerator, denominator};
    std::unique_ptr<ZVIIFDEntry> filled;
    try {
        filled.reset(new ZVIIFDEntry(tag, ZVI_TIFF_RATIONAL, 1, pair));
    } catch (const ZVUtilException& e) {
        return e.getCode();
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    return directory.setEntry(std::move(filled));
}

} // namespace

// Finds a 32-bit fraction for value with one of its terms as large as possible, to keep the most
// precision. Whole numbers stay exact as n/1.
int32_t ZVIIFD::setRational(uint16_t tag, double value) {
    constexpr double kMax = 4294967295.0;
    uint32_t numerator = 0;
    uint32_t denominator = 1;
    // Written as a negation so that NaN, for which each comparison is false, also ends up here.
    if (!(value > 0.0)) {
        // 0/1 for zero, negative values and NaN.
    } else if (value >= kMax) {
        numerator = std::numeric_limits<uint32_t>::max();
    } else if (value == std::floor(value)) {
        numerator = static_cast<uint32_t>(value);
    } else if (value < 1.0) {
        // The fraction is taken over the largest denominator: 0.5 gives 2147483647/4294967295. A
        // value small enough gives numerator 0.
        numerator = static_cast<uint32_t>(value * kMax);
        denominator = std::numeric_limits<uint32_t>::max();
    } else {
        numerator = std::numeric_limits<uint32_t>::max();
        // Here the numerator is the largest and the denominator is fitted to it: 1.5 gives
        // 4294967295/2863311530. As value is above 1 and below kMax, the denominator is at least 1
        // and fits.
        denominator = static_cast<uint32_t>(kMax / value);
    }
    return setRationalPair(*this, tag, numerator, denominator);
}

// Copies this directory's entry as it stands, whatever its type; the fraction given is used only
// when the tag is missing.
int32_t ZVIIFD::copyOrSetRational(ZVIIFD& target, uint16_t tag, uint32_t numerator,
                                  uint32_t denominator) const {
    const ZVIIFDEntry* own = findEntry(tag);
    if (own != nullptr) {
        return target.copyEntry(own);
    }
    return setRationalPair(target, tag, numerator, denominator);
}

// Leaves the stream just after the header and sets the three results only on success.
int32_t zvTiffReadHeader(ZVIOStreamInf* stream, bool* bigEndian, bool* bigTiff,
                         uint64_t* firstOffset) {
    uint8_t mark[2];
    if (!readExactly(stream, mark, 2)) {
        return badRead();
    }
    // "II" is little-endian and "MM" big-endian. Another mark means the stream is no TIFF at all,
    // which gets its own status, apart from the bad read reported for a damaged one.
    if (mark[0] != mark[1] || (mark[0] != 'I' && mark[0] != 'M')) {
        return zvReportStatus(ZVI_STS_Failure);
    }
    const bool big = mark[0] == 'M';
    uint16_t version = 0;
    if (!readNumber(stream, big, &version) || (version != 42 && version != 43)) {
        return badRead();
    }
    const bool isBig = version == 43;
    // BigTIFF states its offset size, which must be 8, followed by a zero, before the first
    // offset.
    if (isBig) {
        uint16_t offsetSize = 0;
        uint16_t reserved = 1;
        if (!readNumber(stream, big, &offsetSize) || !readNumber(stream, big, &reserved) ||
            offsetSize != 8 || reserved != 0) {
            return badRead();
        }
    }
    uint64_t offset = 0;
    if (zvTiffReadOffset(stream, big, isBig, &offset) != 0) {
        return badRead();
    }
    *bigEndian = big;
    *bigTiff = isBig;
    *firstOffset = offset;
    return 0;
}

int32_t ZVIIFD::readFromStream(ZVIOStreamInf* stream) {
    bool bigEndian = false;
    bool bigTiff = false;
    uint64_t offset = 0;
    const int32_t status = zvTiffReadHeader(stream, &bigEndian, &bigTiff, &offset);
    if (status != 0) {
        return status;
    }
    return readDirectory(offset, stream, bigEndian, bigTiff);
}

int32_t ZVIIFD::readDirectory(uint64_t offset, ZVIOStreamInf* stream, bool bigEndian,
                              bool bigTiff) {
    ZVIIFDReadContext context(stream, bigEndian, bigTiff);
    return readDirectory(offset, context);
}

// Adds the entries of the table at offset to this directory; a tag that occurs twice keeps its
// last entry. On failure the entries read so far remain. Sub-directories come back here through
// ZVIIFDEntry::read with the same context.
int32_t ZVIIFD::readDirectory(uint64_t offset, ZVIIFDReadContext& context) {
    // A directory reached twice means the pointers form a loop.
    if (!context.visitedDirectories.insert(offset).second) {
        return badRead();
    }
    ZVIOStreamInf* stream = context.stream;
    uint64_t count = 0;
    bool counted = false;
    if (seekTo(stream, offset)) {
        if (context.bigTiff) {
            counted = zvTiffReadUint64(stream, context.bigEndian, &count) == 0;
        } else {
            uint16_t shortCount = 0;
            counted = readNumber(stream, context.bigEndian, &shortCount);
            count = shortCount;
        }
    }
    if (!counted) {
        return badRead();
    }
    // The table must fit in what remains of the stream.
    const uint64_t rowSize = context.bigTiff ? 20 : 12;
    // Stops a false count before it causes a long loop of allocations. A classic table at offset 8
    // of a 100-byte stream starts its rows at 10, leaving 90 bytes, so at most 7 rows of 12. With
    // an unknown length the row reads themselves must fail.
    if (context.streamLength != 0) {
        const uint64_t tableStart = offset + (context.bigTiff ? 8 : 2);
        const uint64_t remaining =
            tableStart <= context.streamLength ? context.streamLength - tableStart : 0;
        if (count > remaining / rowSize) {
            return badRead();
        }
    }
    for (uint64_t i = 0; i < count; ++i) {
        std::unique_ptr<ZVIIFDEntry> entry(new (std::nothrow) ZVIIFDEntry);
        if (!entry) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        // Each read ends right after its row, so the next one starts at the following row without
        // a seek.
        int32_t status = entry->read(context);
        if (status == 0) {
            status = setEntry(std::move(entry));
        }
        if (status != 0) {
            return status;
        }
    }
    return 0;
}

int32_t ZVIIFD::readDirectoryAndNext(uint64_t offset, ZVIOStreamInf* stream, bool bigEndian,
                                     bool bigTiff, uint64_t* nextOffset) {
    const int32_t status = readDirectory(offset, stream, bigEndian, bigTiff);
    if (status != 0) {
        return status;
    }
    // The link to the next directory follows the last row directly, which is where readDirectory
    // leaves the stream.
    return zvTiffReadOffset(stream, bigEndian, bigTiff, nextOffset);
}

// Writes count, rows and link. Its length depends only on the number of entries, so a second pass
// over the same place fits exactly, provided no entry was added or removed in between.
int32_t ZVIIFD::writeDirectory(ZVIOStreamInf* stream, bool bigEndian, bool bigTiff,
                               uint64_t nextOffset) {
    bool counted = false;
    if (bigTiff) {
        counted = writeNumber<uint64_t>(stream, bigEndian, entries_.size());
    } else if (entries_.size() <= std::numeric_limits<uint16_t>::max()) {
        counted = writeNumber(stream, bigEndian, static_cast<uint16_t>(entries_.size()));
    }
    if (!counted) {
        return badWrite();
    }
    for (const auto& entry : entries_) {
        const int32_t status = entry->writeEntry(stream, bigEndian, bigTiff);
        if (status != 0) {
            return status;
        }
    }
    return zvTiffWriteOffset(stream, bigEndian, bigTiff, nextOffset);
}

// Places what the table refers to: first the entries' own large values, then each sub-directory
// with its table and values. The offsets go only into the entries, so the caller must write this
// directory's table again afterwards.
int32_t ZVIIFD::writeValues(ZVIOStreamInf* stream, bool bigEndian, bool bigTiff,
                            uint32_t alignment) {
    for (const auto& entry : entries_) {
        const int32_t status = entry->writeValue(stream, bigEndian, bigTiff, alignment);
        if (status != 0) {
            return status;
        }
    }
    for (const auto& entry : entries_) {
        ZVIIFD* sub = entry->getSubDirectory();
        if (sub == nullptr) {
            continue;
        }
        const int64_t tablePosition = stream->tell();
        if (tablePosition < 0) {
            return badWrite();
        }
        // This first pass only reserves the room of the sub-table, as its offsets are not known
        // until its values are placed.
        int32_t status = sub->writeDirectory(stream, bigEndian, bigTiff, 0);
        if (status == 0) {
            status = sub->writeValues(stream, bigEndian, bigTiff, alignment);
        }
        if (status != 0) {
            return status;
        }
        const int64_t end = stream->tell();
        // With the sub-table at 120 and its values ending at 180, the stream returns to 120 for
        // the second pass and then to 180, so the next sub-directory is written behind this one.
        if (end < 0 || !seekTo(stream, static_cast<uint64_t>(tablePosition))) {
            return badWrite();
        }
        status = sub->writeDirectory(stream, bigEndian, bigTiff, 0);
        if (status != 0) {
            return status;
        }
        if (!seekTo(stream, static_cast<uint64_t>(end))) {
            return badWrite();
        }
        // The parent's entry learns the new place of the sub-directory, replacing the offset it
        // had in the file it was read from.
        status = entry->setPointerValue(static_cast<uint64_t>(tablePosition));
        if (status != 0) {
            return status;
        }
    }
    return 0;
}

// Writes the whole structure from position 0 and leaves the stream at its end. The stream must be
// able to seek, since header and table are written twice.
int32_t ZVIIFD::writeToStream(ZVIOStreamInf* stream, bool bigEndian, bool bigTiff,
                              uint32_t alignment) {
    if (!seekTo(stream, 0)) {
        return badWrite();
    }
    // The first offset is still 0 here; this write only takes up the header's room. In classic
    // form it is 8 bytes, so with three entries the table covers 8 to 49 and the values start at
    // 50.
    int32_t status = zvTiffWriteHeader(stream, bigEndian, bigTiff, 0);
    if (status != 0) {
        return status;
    }
    const int64_t tablePosition = stream->tell();
    if (tablePosition < 0) {
        return badWrite();
    }
    status = writeDirectory(stream, bigEndian, bigTiff, 0);
    if (status == 0) {
        status = writeValues(stream, bigEndian, bigTiff, alignment);
    }
    if (status != 0) {
        return status;
    }
    const int64_t end = stream->tell();
    if (end < 0 || !seekTo(stream, 0)) {
        return badWrite();
    }
    // Second pass: the entries now know their offsets, and header and table fill exactly the room
    // they took before.
    status = zvTiffWriteHeader(stream, bigEndian, bigTiff, static_cast<uint64_t>(tablePosition));
    if (status == 0) {
        status = writeDirectory(stream, bigEndian, bigTiff, 0);
    }
    if (status != 0) {
        return status;
    }
    return seekTo(stream, static_cast<uint64_t>(end)) ? 0 : badWrite();
}

// ---------------------------------------------------------------------------
// Stream-level numbers

int32_t zvTiffReadOffset(ZVIOStreamInf* stream, bool bigEndian, bool bigTiff, uint64_t* value) {
    if (bigTiff) {
        return zvTiffReadUint64(stream, bigEndian, value);
    }
    uint32_t small = 0;
    if (!readNumber(stream, bigEndian, &small)) {
        return badRead();
    }
    *value = small;
    return 0;
}

int32_t zvTiffReadUint64(ZVIOStreamInf* stream, bool bigEndian, uint64_t* value) {
    return readNumber(stream, bigEndian, value) ? 0 : badRead();
}

// Counterpart of zvTiffReadHeader: 8 bytes in classic form, 16 in BigTIFF, where the offset size 8
// and a zero come before the offset.
int32_t zvTiffWriteHeader(ZVIOStreamInf* stream, bool bigEndian, bool bigTiff,
                          uint64_t firstOffset) {
    const char* mark = bigEndian ? "MM" : "II";
    if (!writeExactly(stream, mark, 2) ||
        !writeNumber<uint16_t>(stream, bigEndian, bigTiff ? 43 : 42)) {
        return badWrite();
    }
    if (bigTiff && (!writeNumber<uint16_t>(stream, bigEndian, 8) ||
                    !writeNumber<uint16_t>(stream, bigEndian, 0))) {
        return badWrite();
    }
    return zvTiffWriteOffset(stream, bigEndian, bigTiff, firstOffset);
}

int32_t zvTiffWriteOffset(ZVIOStreamInf* stream, bool bigEndian, bool bigTiff, uint64_t offset) {
    if (bigTiff) {
        return zvTiffWriteUint64(stream, bigEndian, offset);
    }
    // A classic file cannot point past 32 bits. Such an offset fails here instead of being cut to
    // a wrong one.
    if (offset > std::numeric_limits<uint32_t>::max() ||
        !writeNumber(stream, bigEndian, static_cast<uint32_t>(offset))) {
        return badWrite();
    }
    return 0;
}

int32_t zvTiffWriteUint16(ZVIOStreamInf* stream, bool bigEndian, uint16_t value) {
    return writeNumber(stream, bigEndian, value) ? 0 : badWrite();
}

int32_t zvTiffWriteUint64(ZVIOStreamInf* stream, bool bigEndian, uint64_t value) {
    return writeNumber(stream, bigEndian, value) ? 0 : badWrite();
}

} // namespace Zenvarlabs
