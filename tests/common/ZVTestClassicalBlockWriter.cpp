/*
 * Appends a metadata block to a byte vector piece by piece, then wraps the bytes in a memory
 * stream for a reader. Integers are split by shifts, so the output is big-endian on any host. The
 * emitters return the writer for chaining, and the call order is the byte order: nothing is
 * sorted, counted or closed automatically. The markers for the start and end of metadata, and the
 * empty name, appear only where the caller asks for them.
 */
#include "common/ZVTestClassicalBlockWriter.h"

#include <stdexcept>

namespace Zenvarlabs {

ZVTestClassicalBlockWriter::ZVTestClassicalBlockWriter(int16_t version) {
    be16(static_cast<uint16_t>(version));
    be16(0);
}

ZVTestClassicalBlockWriter& ZVTestClassicalBlockWriter::be16(uint16_t value) {
    bytes_.push_back(static_cast<uint8_t>(value >> 8));
    // The cast keeps the low 8 bits, so 0x0102 is written as 01 02.
    bytes_.push_back(static_cast<uint8_t>(value));
    return *this;
}

ZVTestClassicalBlockWriter& ZVTestClassicalBlockWriter::be32(uint32_t value) {
    // The highest byte goes first: 0x01020304 gives 01 02 03 04. The shift must be signed for the
    // loop to end below 0.
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes_.push_back(static_cast<uint8_t>(value >> shift));
    }
    return *this;
}

ZVTestClassicalBlockWriter& ZVTestClassicalBlockWriter::be64(uint64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8) {
        bytes_.push_back(static_cast<uint8_t>(value >> shift));
    }
    return *this;
}

ZVTestClassicalBlockWriter& ZVTestClassicalBlockWriter::raw(std::string_view bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

// An empty text still writes its NUL, one byte in all.
ZVTestClassicalBlockWriter& ZVTestClassicalBlockWriter::text(std::string_view value) {
    raw(value);
    bytes_.push_back(0);
    return *this;
}

ZVTestClassicalBlockWriter&
ZVTestClassicalBlockWriter::header(std::string_view name, uint32_t typeCode, int32_t count,
                                   std::initializer_list<int32_t> dims) {
    be32(0); // reserved
    text(name);
    be32(typeCode);
    // The count is written as given and not checked against the values that follow, so a test can
    // build a record with a wrong or negative count.
    be32(static_cast<uint32_t>(count));
    // Without dimensions this is 0 and the values follow directly.
    be32(static_cast<uint32_t>(dims.size()));
    for (int32_t dim : dims) {
        be32(static_cast<uint32_t>(dim));
    }
    return *this;
}

ZVTestClassicalBlockWriter&
ZVTestClassicalBlockWriter::texts(std::string_view name, const std::vector<std::string>& values,
                                  std::initializer_list<int32_t> dims) {
    header(name, kAscii, static_cast<int32_t>(values.size()), dims);
    for (const std::string& value : values) {
        text(value);
    }
    return *this;
}

ZVTestClassicalBlockWriter& ZVTestClassicalBlockWriter::startOfMetadata() {
    return numbers<uint32_t>("IMAGE::SOM", kUint32, {0});
}

ZVTestClassicalBlockWriter& ZVTestClassicalBlockWriter::endOfMetadata() {
    return numbers<uint32_t>("IMAGE::EOM", kUint32, {0});
}

// Five zero bytes: the reserved word and the NUL of a name with no characters. No type code or
// count follows, unlike in a full record.
ZVTestClassicalBlockWriter& ZVTestClassicalBlockWriter::emptyName() {
    be32(0);
    bytes_.push_back(0);
    return *this;
}

std::unique_ptr<ZVIOMemStream>
ZVTestClassicalBlockWriter::streamOver(const std::vector<uint8_t>& bytes) {
    auto stream = std::make_unique<ZVIOMemStream>();
    if (stream->initialize(bytes.size()) != 0 || stream->open() != 0) {
        throw std::runtime_error("memory stream for a classical block cannot be made");
    }
    // An empty block skips the write and yields an empty stream. Comparing with the full size
    // catches a short write, and also a size cut by the 32-bit cast.
    if (!bytes.empty() &&
        stream->write(bytes.data(), static_cast<uint32_t>(bytes.size())) != bytes.size()) {
        throw std::runtime_error("memory stream for a classical block cannot be filled");
    }
    // Writing leaves the position at the end, so without this a reader would begin after the last
    // byte.
    if (stream->seek(0, ZVIO_SEEK_START) != 0) {
        throw std::runtime_error("memory stream for a classical block cannot be rewound");
    }
    return stream;
}

} // namespace Zenvarlabs
