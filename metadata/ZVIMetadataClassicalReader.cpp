/*
 * Decodes a run of big-endian tagged records and stores them, apart from the start and end
 * markers, in the metadata database. read notes where the stream ends, checks the version, then
 * calls readRecord until a record closes the block. readRecord gets name, type code, count and
 * dimensions from readHeader, picks readTexts or readNumbers by the type, and passes the values to
 * store. The calls must keep this order, since each field begins where the previous one ended. The
 * noted end lets the value readers refuse impossible counts before they allocate.
 */
#include "metadata/ZVIMetadataClassicalReader.h"

#include "metadata/ZVIMetadataDatabase.h"
#include "metadata/ZVIMetadataRecord.h"
#include "metadata/ZVIMetadataStatus.h"
#include "metadata/ZVIMetadataTags.h"
#include "support/ZVIOStream.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string.h>

namespace Zenvarlabs {

namespace {

constexpr uint32_t kMaxDimensions = 10;
// Values are read in pieces of this size, so memory grows only with the bytes
// the stream really delivers.
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr const char* kStartName = "IMAGE::SOM";
constexpr const char* kEndName = "IMAGE::EOM";

// Value type of a type code of the block; ZVI_MD_NO_TYPE when it has none.
ZVIMetadataValueType valueTypeOfCode(uint32_t code) {
    // Codes without a case, 4 among them, give ZVI_MD_NO_TYPE, which readRecord treats as a
    // corrupt record: without an element size the values could not even be skipped.
    switch (code) {
    case 1:
        return ZVI_MD_UINT8;
    case 2:
        return ZVI_MD_UINT16;
    case 3:
        return ZVI_MD_UINT32;
    case 5:
        return ZVI_MD_ASCII;
    case 6:
        return ZVI_MD_FLOAT32;
    case 7:
        return ZVI_MD_FLOAT64;
    case 8:
        return ZVI_MD_SINT8;
    case 9:
        return ZVI_MD_SINT16;
    case 10:
        return ZVI_MD_SINT32;
    default:
        return ZVI_MD_NO_TYPE;
    }
}

// Reverses each element in place on a little-endian host, so with size 4 the bytes 00 00 00 02
// become 02 00 00 00. On a big-endian host the body compiles to nothing, and one-byte elements
// come out unchanged.
void bigEndianToHost(uint8_t* data, std::size_t size, std::size_t elementSize) {
    if constexpr (std::endian::native == std::endian::little) {
        for (std::size_t offset = 0; offset + elementSize <= size; offset += elementSize) {
            std::reverse(data + offset, data + offset + elementSize);
        }
    }
}

// Key bytes read for a secret tag do not outlive the record built from them.
// An empty vector's data() may be null, which explicit_bzero must not get.
void wipeIfSecret(const std::string& name, void* data, std::size_t size) {
    if (data != nullptr && size != 0 && zvMetadataTagIsSecret(name.c_str())) {
        explicit_bzero(data, size);
    }
}

// The buffers from readUntil are released with free, not delete, so unique_ptr needs its own
// deleter.
struct FreeDeleter {
    void operator()(uint8_t* buffer) const { std::free(buffer); }
};

} // namespace

int32_t ZVIMetadataClassicalReader::read() {
    end_.reset();
    // Finding the end takes a seek there and back. If the stream cannot tell its position or seek
    // to the end, end_ stays empty, the early length checks are skipped, and a shortage shows up
    // later as a short read.
    const int64_t position = stream_->tell();
    if (position >= 0 && stream_->seek(0, ZVIO_SEEK_END) == ZVI_STS_Success) {
        const int64_t end = stream_->tell();
        // Failing to return is fatal, because parsing would otherwise go on from the end of the
        // stream.
        if (stream_->seek(position, ZVIO_SEEK_START) != ZVI_STS_Success) {
            return zvMetadataFail(ZVI_STS_Metadata_ReadFailed);
        }
        if (end >= position) {
            end_ = end;
        }
    }

    int16_t version = 0;
    uint8_t reserved[2];
    if (int32_t status = readBigEndian(&version, sizeof(version)); status != ZVI_STS_Success) {
        return status;
    }
    if (int32_t status = readExactly(reserved, sizeof(reserved)); status != ZVI_STS_Success) {
        return status;
    }
    if (version > 1) {
        return zvMetadataFail(ZVI_STS_Metadata_VersionUnsupported);
    }
    for (;;) {
        bool ended = false;
        if (int32_t status = readRecord(&ended); status != ZVI_STS_Success) {
            return status;
        }
        if (ended) {
            return ZVI_STS_Success;
        }
    }
}

int32_t ZVIMetadataClassicalReader::readRecord(bool* ended) {
    RecordHeader header;
    bool emptyName = false;
    if (int32_t status = readHeader(&header, &emptyName); status != ZVI_STS_Success) {
        return status;
    }
    // An empty name closes the block at once: readHeader has read no type, count or dimensions for
    // it, and nothing is stored.
    if (emptyName) {
        *ended = true;
        return ZVI_STS_Success;
    }
    const ZVIMetadataValueType valueType = valueTypeOfCode(header.typeCode);
    // A count of 0 leaves nothing to build even a scalar from; a negative one
    // is a damaged record of any type, not a size to allocate.
    if (valueType == ZVI_MD_NO_TYPE || header.count <= 0) {
        return zvMetadataFail(ZVI_STS_Metadata_Corrupt);
    }
    int32_t status = ZVI_STS_Success;
    try {
        if (valueType == ZVI_MD_ASCII) {
            std::vector<char> block;
            // Offsets are kept instead of pointers because block may reallocate as texts are
            // appended. The pointers are formed below, once block has stopped growing.
            std::vector<std::size_t> offsets;
            status = readTexts(header.count, &block, &offsets);
            if (status == ZVI_STS_Success) {
                std::vector<const char*> texts(offsets.size());
                for (std::size_t i = 0; i < offsets.size(); ++i) {
                    texts[i] = block.data() + offsets[i];
                }
                status = store(header, valueType, texts.data());
            }
            // This also runs when reading or storing returned an error, as block may then hold
            // part of the value.
            wipeIfSecret(header.name, block.data(), block.size());
        } else {
            std::vector<uint8_t> values;
            status = readNumbers(header.count, zvMetadataValueTypeSize(valueType), &values);
            if (status == ZVI_STS_Success) {
                status = store(header, valueType, values.data());
            }
            wipeIfSecret(header.name, values.data(), values.size());
        }
    } catch (const std::bad_alloc&) {
        return zvMetadataFail(ZVI_STS_OutOfMemory);
    }
    // The end marker is a full record, so its values are consumed before the block counts as
    // closed, and the stream is left just behind them.
    if (status == ZVI_STS_Success) {
        *ended = header.name == kEndName;
    }
    return status;
}

int32_t ZVIMetadataClassicalReader::readHeader(RecordHeader* header, bool* emptyName) {
    uint8_t reserved[4];
    if (int32_t status = readExactly(reserved, sizeof(reserved)); status != ZVI_STS_Success) {
        return status;
    }
    std::vector<char> name;
    if (int32_t status = readText(&name); status != ZVI_STS_Success) {
        return status;
    }
    // The text includes its NUL, so a size of 1 is an empty name.
    if (name.size() == 1) {
        *emptyName = true;
        return ZVI_STS_Success;
    }
    header->name.assign(name.data(), name.size() - 1);

    uint32_t numDims = 0;
    // The three fields follow each other in the stream in this order, four bytes each.
    for (auto [field, size] : {std::pair<void*, std::size_t>{&header->typeCode, 4},
                               {&header->count, 4},
                               {&numDims, 4}}) {
        if (int32_t status = readBigEndian(field, size); status != ZVI_STS_Success) {
            return status;
        }
    }
    if (numDims > kMaxDimensions) {
        return zvMetadataFail(ZVI_STS_Metadata_Corrupt);
    }
    // Each dimension fits in what the count leaves, so their product never
    // exceeds the count.
    int64_t product = 1;
    header->dims.reserve(numDims);
    for (uint32_t i = 0; i < numDims; ++i) {
        int32_t dim = 0;
        if (int32_t status = readBigEndian(&dim, sizeof(dim)); status != ZVI_STS_Success) {
            return status;
        }
        // With count 12 and dimensions 3 and 4, 3 passes against 12 / 1 and 4 against 12 / 3; a
        // further 2 fails against 12 / 12. Dividing avoids a multiplication that could overflow. A
        // count of 0 or below fails for whichever dimension comes first.
        if (dim < 1 || dim > header->count / product) {
            return zvMetadataFail(ZVI_STS_Metadata_Corrupt);
        }
        product *= dim;
        header->dims.push_back(static_cast<uint32_t>(dim));
    }
    return ZVI_STS_Success;
}

int32_t ZVIMetadataClassicalReader::readNumbers(int32_t count, uint32_t elementSize,
                                                std::vector<uint8_t>* values) {
    // The caller has ruled out counts below 1, so the cast keeps the value. 64 bits are needed
    // because 2147483647 elements of 8 bytes exceed a 32-bit total.
    const uint64_t total = static_cast<uint64_t>(count) * elementSize;
    if (std::optional<uint64_t> left = bytesLeft(); left && total > *left) {
        return zvMetadataFail(ZVI_STS_Metadata_ReadFailed);
    }
    // For 150000 bytes the pieces are 65536, 65536 and 18928, each read in full before the vector
    // grows again.
    while (values->size() < total) {
        const std::size_t already = values->size();
        const std::size_t piece = std::min<uint64_t>(kReadChunk, total - already);
        values->resize(already + piece);
        if (int32_t status = readExactly(values->data() + already, piece);
            status != ZVI_STS_Success) {
            return status;
        }
    }
    // Swapping waits until all the bytes are present, because an element might otherwise be
    // handled before its last bytes arrive.
    bigEndianToHost(values->data(), values->size(), elementSize);
    return ZVI_STS_Success;
}

int32_t ZVIMetadataClassicalReader::readTexts(int32_t count, std::vector<char>* block,
                                              std::vector<std::size_t>* offsets) {
    // Every text takes at least its terminating NUL.
    if (std::optional<uint64_t> left = bytesLeft(); left && static_cast<uint64_t>(count) > *left) {
        return zvMetadataFail(ZVI_STS_Metadata_ReadFailed);
    }
    std::vector<char> text;
    for (int32_t i = 0; i < count; ++i) {
        if (int32_t status = readText(&text); status != ZVI_STS_Success) {
            return status;
        }
        // The offset is taken before the insertion, so it marks where this text starts. "ab" and
        // "c" with their NULs fill five bytes and give offsets 0 and 3.
        offsets->push_back(block->size());
        block->insert(block->end(), text.begin(), text.end());
    }
    return ZVI_STS_Success;
}

int32_t ZVIMetadataClassicalReader::store(const RecordHeader& header, int32_t valueType,
                                          const void* values) {
    // The markers only frame the block, so they are parsed like other records but kept out of the
    // database.
    if (header.name == kStartName || header.name == kEndName) {
        return ZVI_STS_Success;
    }
    try {
        // Building the new record first means that a constructor that throws leaves an existing
        // record of that name in place.
        const ZVIMetadataRecord record(
            header.name.c_str(), static_cast<ZVIMetadataValueType>(valueType), values,
            static_cast<uint32_t>(header.dims.size()), header.dims.data());
        // add refuses a name that is present, so the old record has to go first. The replacement
        // is appended and therefore takes the last position, not the old one.
        if (database_->hasRecord(record.getTagName())) {
            // Cannot fail: the record is there.
            (void)database_->removeRecord(record.getTagName());
        }
        return database_->add(record);
    } catch (const ZVUtilException& e) {
        return zvMetadataFail(e.getCode());
    }
}

int32_t ZVIMetadataClassicalReader::readExactly(void* buffer, std::size_t count) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        const auto piece = static_cast<uint32_t>(std::min<std::size_t>(count, kReadChunk));
        if (stream_->read(bytes, piece) != piece) {
            return zvMetadataFail(ZVI_STS_Metadata_ReadFailed);
        }
        bytes += piece;
        count -= piece;
    }
    return ZVI_STS_Success;
}

int32_t ZVIMetadataClassicalReader::readBigEndian(void* value, std::size_t size) {
    // Eight bytes bound the size a caller may pass; the calls in this reader use 2 and 4.
    uint8_t bytes[8];
    if (int32_t status = readExactly(bytes, size); status != ZVI_STS_Success) {
        return status;
    }
    bigEndianToHost(bytes, size, size);
    std::memcpy(value, bytes, size);
    return ZVI_STS_Success;
}

int32_t ZVIMetadataClassicalReader::readText(std::vector<char>* text) {
    std::size_t length = 0;
    std::unique_ptr<uint8_t, FreeDeleter> raw(stream_->readUntil(0, &length));
    if (!raw) {
        const int32_t streamError = stream_->getLastError();
        // Stream error codes below 2 say too little to pass on, so they become the general read
        // failure.
        return streamError >= 2 ? streamError : zvMetadataFail(ZVI_STS_Metadata_ReadFailed);
    }
    // A piece that ends with the stream instead of a NUL is a short read.
    if (length == 0 || raw.get()[length - 1] != 0) {
        return zvMetadataFail(ZVI_STS_Metadata_ReadFailed);
    }
    text->assign(raw.get(), raw.get() + length);
    return ZVI_STS_Success;
}

std::optional<uint64_t> ZVIMetadataClassicalReader::bytesLeft() {
    if (!end_) {
        return std::nullopt;
    }
    const int64_t position = stream_->tell();
    if (position < 0) {
        return std::nullopt;
    }
    // A position at or past the noted end gives 0; the plain subtraction would turn negative and
    // wrap to a huge unsigned value.
    return position >= *end_ ? 0 : static_cast<uint64_t>(*end_ - position);
}

} // namespace Zenvarlabs
