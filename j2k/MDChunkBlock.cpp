/*
 * Converts between the ZVMD block's bytes and a list of typed chunk objects. Parsing checks the
 * tag, reads the header, then walks the chunks, creating an object by type code and letting it
 * read its own bytes; writing runs the same layout in reverse. The size computed from the chunks'
 * lengths sets the vector's size and is checked against the capacity, so a chunk's getLength and
 * write must agree. The block owns its chunks, and the data pointers it hands out are borrowed
 * from them. Lookups by type return the first match in list order.
 */
#include "j2k/MDChunkBlock.h"

#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>

namespace Zenvarlabs {

namespace {

constexpr uint8_t kTag[4] = {'Z', 'V', 'M', 'D'};
// Has the shape of a chunk header with type 0xFF, version 0 and length 0, so it is as long as one.
constexpr uint8_t kEndMarker[kMDChunkHeaderSize] = {0xFF, 0, 0, 0, 0, 0};
// Flag 1 is the lowest bit of the first byte, matching the numbering in clearFlag.
constexpr uint8_t kDefaultFlags[8] = {0x01, 0, 0, 0, 0, 0, 0, 0};
// The long header's extra bytes.
constexpr std::size_t kLongHeaderExtra = 16;

uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t le32(const uint8_t* p) {
    // Widened before shifting: a byte of 0x80 or more moved up 24 places as an int would reach the
    // sign bit.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void putLe16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v & 0xFF);
    p[1] = uint8_t(v >> 8);
}

void putLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = uint8_t((v >> (8 * i)) & 0xFF);
    }
}

double leDouble(const uint8_t* p) {
    uint64_t bits = 0;
    // Starts at the last byte, which ends up most significant, so the result does not depend on
    // the host's byte order. The bytes 00 00 00 00 00 00 F0 3F give 1.0.
    for (int i = 7; i >= 0; --i) {
        bits = (bits << 8) | p[i];
    }
    return std::bit_cast<double>(bits);
}

void putLeDouble(uint8_t* p, double v) {
    const auto bits = std::bit_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i) {
        p[i] = uint8_t((bits >> (8 * i)) & 0xFF);
    }
}

bool writeHeader(uint8_t* out, int32_t type, uint8_t version, uint32_t length) {
    // Just the low byte of the type is stored, so 256 would be written as 0. The caller has made
    // sure that six bytes fit.
    out[0] = uint8_t(type & 0xFF);
    out[1] = version;
    putLe32(out + 2, length);
    return true;
}

// A world-file number: the C library's text-to-double reading in the C
// locale, where a token that does not start with a number gives 0.0.
double tokenValue(const std::string& token) {
    const char* begin = token.data();
    const char* end = begin + token.size();
    // std::from_chars accepts a minus sign but no plus sign, so "+0.5" would otherwise read as
    // 0.0.
    if (begin != end && *begin == '+') {
        ++begin;
    }
    double value = 0.0;
    const auto result = std::from_chars(begin, end, value);
    // Characters after the number are ignored, so "12abc" gives 12.0. A number out of range, such
    // as "1e999", gives 0.0.
    return result.ec == std::errc() ? value : 0.0;
}

// Reads the next whitespace-separated token of at most maxLength characters.
// False at the end of the file or for a longer token (which is consumed).
bool nextToken(std::FILE* file, std::size_t maxLength, std::string* token) {
    token->clear();
    int c = std::fgetc(file);
    while (c != EOF &&
           (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')) {
        c = std::fgetc(file);
    }
    bool tooLong = false;
    while (c != EOF &&
           !(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')) {
        // With a limit of 64, a token of 64 characters passes and the 65th marks it too long. The
        // rest is read but not stored, which bounds the memory a malformed file can take.
        if (token->size() < maxLength) {
            token->push_back(static_cast<char>(c));
        } else {
            tooLong = true;
        }
        c = std::fgetc(file);
    }
    return !token->empty() && !tooLong;
}

} // namespace

// ---------------------------------------------------------------- chunks

MDChunk::MDChunk(int32_t type, uint8_t chunkVersion, uint8_t secondByte)
    : type_(type), chunkVersion_(chunkVersion), secondByte_(secondByte) {}

bool MDChunk::read(const uint8_t* chunk, uint32_t dataLength) {
    type_ = chunk[0];
    chunkVersion_ = chunk[1];
    secondByte_ = 0;
    // The length in the chunk's own header must match the one the caller worked out. Type and
    // version are already overwritten when this fails.
    if (le32(chunk + 2) != dataLength) {
        return false;
    }
    try {
        data_.assign(chunk + kMDChunkHeaderSize, chunk + kMDChunkHeaderSize + dataLength);
    } catch (const std::bad_alloc&) {
        data_.clear();
        return false;
    }
    return true;
}

bool MDChunk::write(uint8_t* out, std::size_t capacity, uint32_t* size) const {
    const uint32_t length = getLength();
    // Compared in two steps so that neither capacity - 6 can drop below zero nor length + 6
    // overflow.
    if (capacity < kMDChunkHeaderSize || capacity - kMDChunkHeaderSize < length) {
        return false;
    }
    writeHeader(out, type_, chunkVersion_, length);
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (length != 0) {
        std::memcpy(out + kMDChunkHeaderSize, data_.data(), length);
    }
    *size = length + kMDChunkHeaderSize;
    return true;
}

// Georeferencing chunks are created with chunk version 1, the other kinds with 0; read replaces it
// with the stored one.
GeoMDChunk::GeoMDChunk(int32_t type) : MDChunk(type, 1, 0) {}

// The parameters come in a different order from the stored values. yRes is kept as given, without
// the negation that readWorldFile applies, so the caller passes it with the sign the block uses.
GeoMDChunk::GeoMDChunk(int32_t type, double x, double y, double xRes, double yRes, double r1,
                       double r2)
    : MDChunk(type, 1, 0), values_{xRes, r1, r2, yRes, x, y}, hasValues_(true) {}

GeoMDChunk::GeoMDChunk(int32_t type, const std::string& imageName, const std::string& worldName,
                       std::string* messages)
    : MDChunk(type, 1, 0) {
    std::string scratch;
    // Lets the code below append without testing for null; the text is then dropped with the local
    // string.
    if (messages == nullptr) {
        messages = &scratch;
    }
    // A named world file settles the matter: if it cannot be read, the name derived from the image
    // is not tried.
    if (!worldName.empty()) {
        readWorldFile(worldName, "GeoMDChunk: unable to open world file ", messages);
        return;
    }
    // With both names empty no file is touched and the six zeros stay, which createDefault relies
    // on for its bytes.
    if (imageName.empty()) {
        return;
    }
    const std::string derived = deriveWorldFileName(imageName);
    if (derived.empty()) {
        *messages += "GeoMDChunk: unable to find the constructed world file .\n\n";
        return;
    }
    readWorldFile(derived, "GeoMDChunk: unable to find the constructed world file ", messages);
}

std::string GeoMDChunk::deriveWorldFileName(const std::string& imageName) {
    const std::size_t dot = imageName.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return {};
    }
    // At most three characters count, so "photo.tiff" is treated as "tif" and gives "photo.tfw".
    const std::string extension = imageName.substr(dot + 1, 3);
    std::string name = imageName.substr(0, dot + 1);
    if (!extension.empty()) {
        name += extension[0];
    }
    // A shorter extension has no third letter to add: "photo.jp" gives "photo.jw", and "photo."
    // gives "photo.w".
    if (extension.size() == 3) {
        name += extension[2];
    }
    return name + "w";
}

void GeoMDChunk::readWorldFile(const std::string& path, const char* openFailure,
                               std::string* messages) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        *messages += openFailure + path + ".\n\n";
        return;
    }
    std::string token;
    int read = 0;
    while (read < 6 && nextToken(file, kMaxTokenLength, &token)) {
        // The file's order of numbers is the order of values_, so no rearranging is needed. A
        // token that is no number still counts as one of the six, with value 0.0.
        values_[read++] = tokenValue(token);
    }
    // Closed before the count is checked, so a short file does not leak the handle.
    std::fclose(file);
    if (read < 6) {
        *messages += "GeoMDChunk: error attempting to read georeferencing from " + path + ".\n\n";
        return;
    }
    // Reached after six tokens: a pixel size of -30 in the file is stored as 30. A shorter file
    // leaves hasValues_ false, even though the numbers read so far already sit in values_.
    values_[3] = -values_[3];
    hasValues_ = true;
}

// The numbers go into values_ and not data_, so getData() gives null for this kind of chunk
// although getLength() is 48.
bool GeoMDChunk::read(const uint8_t* chunk, uint32_t dataLength) {
    type_ = chunk[0];
    chunkVersion_ = chunk[1];
    secondByte_ = 0;
    if (dataLength != kDataLength) {
        return false;
    }
    for (int i = 0; i < 6; ++i) {
        // Value i starts at byte 6 + 8 * i, so the last one takes bytes 46 to 53 of the chunk.
        values_[i] = leDouble(chunk + kMDChunkHeaderSize + 8 * i);
    }
    hasValues_ = true;
    return true;
}

// Writes the six numbers whether or not hasValues_ is set; a chunk without values goes out as
// zeros, 54 bytes in all.
bool GeoMDChunk::write(uint8_t* out, std::size_t capacity, uint32_t* size) const {
    if (capacity < kMDChunkHeaderSize + kDataLength) {
        return false;
    }
    writeHeader(out, type_, chunkVersion_, kDataLength);
    for (int i = 0; i < 6; ++i) {
        putLeDouble(out + kMDChunkHeaderSize + 8 * i, values_[i]);
    }
    *size = kMDChunkHeaderSize + kDataLength;
    return true;
}

UserMDChunk::UserMDChunk(int32_t type) : MDChunk(type, 0, 0) {}

ZVStatus UserMDChunk::fromFile(int32_t type, const ZVFileSpec& file,
                               std::unique_ptr<UserMDChunk>* chunk) {
    if (chunk == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    // Cleared first, so the caller holds null after a failure and a chunk after success.
    chunk->reset();
    ZVIOStreamInf* stream = zvOpenFileStream(file, "rb");
    if (stream == nullptr) {
        return zvReportStatus(ZVI_STS_J2K_InternalError1);
    }
    const int64_t size = zvStreamGetSize(stream);
    ZVStatus status = ZVI_STS_Success;
    // Does not throw, so running out of memory becomes a status and control still reaches the
    // close below.
    std::unique_ptr<UserMDChunk> made(new (std::nothrow) UserMDChunk(type));
    // A chunk's length field has 32 bits, which limits the file's size.
    if (size < 0 || size > int64_t(UINT32_MAX)) {
        status = zvReportStatus(ZVI_STS_J2K_InternalError2);
    } else if (made == nullptr) {
        status = zvReportStatus(ZVI_STS_OutOfMemory);
    } else {
        try {
            made->data_.resize(static_cast<std::size_t>(size));
        } catch (const std::bad_alloc&) {
            status = zvReportStatus(ZVI_STS_OutOfMemory);
        }
    }
    // An empty file skips the read and succeeds with a chunk that has no data.
    if (status == ZVI_STS_Success && size > 0 &&
        stream->read(made->data_.data(), static_cast<uint32_t>(size)) != uint32_t(size)) {
        status = zvReportStatus(ZVI_STS_J2K_InternalError2);
    }
    // The bytes are copied already; the read's status is the one that counts.
    (void)zvStreamCloseAndDelete(&stream);
    if (status == ZVI_STS_Success) {
        *chunk = std::move(made);
    }
    return status;
}

ZVStatus UserMDChunk::setData(const uint8_t* bytes, uint32_t length) {
    try {
        // The bytes must not lie in this chunk's own data, such as the pointer from getData(),
        // because vector::assign does not allow a source inside itself.
        data_.assign(bytes, bytes + length);
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    return ZVI_STS_Success;
}

CmdLineMDChunk::CmdLineMDChunk(int32_t type) : MDChunk(type, 0, 0) {}

CmdLineMDChunk::CmdLineMDChunk(int32_t type, const std::string& text) : MDChunk(type, 0, 0) {
    data_.assign(text.begin(), text.end());
    // The NUL counts towards the length: "abc" gives 4 bytes and an empty text gives 1.
    data_.push_back(0);
}

OpSysMDChunk::OpSysMDChunk(int32_t type) : MDChunk(type, 0, 0) {}

// ----------------------------------------------------------------- block

MDChunkBlock MDChunkBlock::createDefault() {
    MDChunkBlock block;
    // A new block has its flags clear; this sets flag 1. The version stays 0, which means the
    // short header.
    block.resetFlags();
    return block;
}

MDChunkBlock MDChunkBlock::createWithGeo(std::unique_ptr<GeoMDChunk> chunk) {
    MDChunkBlock block = createDefault();
    // A null chunk gives the plain default block instead of an empty slot that the lookups would
    // dereference.
    if (chunk != nullptr) {
        block.chunks_.push_back(std::move(chunk));
    }
    return block;
}

ZVStatus MDChunkBlock::createDefault(std::vector<uint8_t>* bytes) {
    if (bytes == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    try {
        const MDChunkBlock block =
            createWithGeo(std::make_unique<GeoMDChunk>(ZV_MDCHUNK_GEO, "", "", nullptr));
        // With one small chunk and a checked pointer, failing to allocate is what can go wrong
        // here. The result has 22 + 6 + 48 = 76 bytes.
        if (!block.write(bytes)) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    return ZVI_STS_Success;
}

int MDChunkBlock::parse(const uint8_t* bytes, std::size_t length) {
    // The old contents go first, so they are lost even if the new bytes turn out not to be a
    // block.
    chunks_.clear();
    version_ = 0;
    std::memset(flags_, 0, sizeof flags_);
    blockFlag_ = 0;
    if (bytes == nullptr || length < sizeof kTag || std::memcmp(bytes, kTag, sizeof kTag) != 0) {
        return kParseNotABlock;
    }
    // Version and flags, then the count and block flag after the header.
    if (length < 14) {
        return kParseFailed;
    }
    version_ = le16(bytes + 4);
    std::memcpy(flags_, bytes + 6, sizeof flags_);
    // Tag 4, version 2 and flags 8 make 14 bytes; the long header's 16 skipped bytes bring it to
    // 30.
    const std::size_t headerEnd = version_ == kMDChunkBlockLongHeaderVersion ? 30 : 14;
    if (length < headerEnd + 2) {
        return kParseFailed;
    }
    const uint8_t count = bytes[headerEnd];
    blockFlag_ = bytes[headerEnd + 1];
    // From here on position does not exceed length, so the unsigned subtractions below cannot
    // wrap. The step at the loop's end adds no more than the two checks have found to be there.
    std::size_t position = headerEnd + 2;
    bool unknown = false;
    for (uint32_t i = 0; i < count; ++i) {
        // The header, then the data, must lie inside the bytes.
        if (length - position < kMDChunkHeaderSize) {
            return kParseFailed;
        }
        const uint8_t type = bytes[position];
        const uint32_t dataLength = le32(bytes + position + 2);
        // Compares with what is left instead of adding to position, so a length near 2^32 cannot
        // overflow the sum.
        if (length - position - kMDChunkHeaderSize < dataLength) {
            return kParseFailed;
        }
        if (!unknown) {
            std::unique_ptr<MDChunk> chunk;
            switch (type) {
            case ZV_MDCHUNK_GEO:
                chunk.reset(new (std::nothrow) GeoMDChunk(ZV_MDCHUNK_GEO));
                break;
            case ZV_MDCHUNK_USER:
                chunk.reset(new (std::nothrow) UserMDChunk(ZV_MDCHUNK_USER));
                break;
            case ZV_MDCHUNK_CMDLINE:
                chunk.reset(new (std::nothrow) CmdLineMDChunk(ZV_MDCHUNK_CMDLINE));
                break;
            default:
                // Later chunks, even of known types, are then measured but not created. Writing
                // the block back therefore leaves out this chunk and those after it.
                unknown = true;
                break;
            }
            if (!unknown) {
                if (chunk == nullptr) {
                    return kParseNotABlock;
                }
                // Taken before the move below, which leaves chunk null.
                MDChunk* added = chunk.get();
                try {
                    chunks_.push_back(std::move(chunk));
                } catch (const std::bad_alloc&) {
                    return kParseNotABlock;
                }
                // The chunk is in the list before it reads itself, so one that fails stays there
                // as the last; check the result of parse before using the contents.
                if (!added->read(bytes + position, dataLength)) {
                    return kParseFailed;
                }
            }
        }
        position += kMDChunkHeaderSize + std::size_t(dataLength);
    }
    // The end marker's six bytes are counted, not compared.
    if (length - position != sizeof kEndMarker) {
        // A block without chunks in the short form has position 16 here and must be 22 bytes long;
        // bytes after the marker fail as well.
        return kParseFailed;
    }
    return unknown ? kParsedUnknownChunk : kParsedWellFormed;
}

ZVStatus MDChunkBlock::addChunk(std::unique_ptr<MDChunk> chunk) {
    if (chunk == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    try {
        // The count is not limited here; write refuses a block of more than 255 chunks. The caller
        // gives up ownership even when this fails.
        chunks_.push_back(std::move(chunk));
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    return ZVI_STS_Success;
}

std::unique_ptr<MDChunk> MDChunkBlock::removeChunk(int32_t type) {
    for (auto it = chunks_.begin(); it != chunks_.end(); ++it) {
        if ((*it)->getType() == type) {
            // Moved out before the erase, which would otherwise destroy the chunk. The remaining
            // chunks keep their order.
            std::unique_ptr<MDChunk> chunk = std::move(*it);
            chunks_.erase(it);
            return chunk;
        }
    }
    return nullptr;
}

const MDChunk* MDChunkBlock::firstOfType(int32_t type) const {
    // Several chunks of one type may be present; a later one stays hidden until those before it
    // are removed.
    for (const auto& chunk : chunks_) {
        if (chunk->getType() == type) {
            return chunk.get();
        }
    }
    return nullptr;
}

bool MDChunkBlock::hasGeo() const {
    return firstOfType(ZV_MDCHUNK_GEO) != nullptr;
}

bool MDChunkBlock::getGeo(double* xRes, double* yRes, double* r1, double* r2, double* x,
                          double* y) const {
    // Only GeoMDChunk objects carry type 0 when parsed; one added by a
    // caller with type 0 but another class has no values to give.
    const auto* geo = dynamic_cast<const GeoMDChunk*>(firstOfType(ZV_MDCHUNK_GEO));
    // A first type 0 chunk of another class ends the search, so this can fail where hasGeo() is
    // true. The y resolution comes out with its stored sign: a world file's -30 arrives as 30.
    if (geo == nullptr) {
        return false;
    }
    *xRes = geo->getValue(1);
    *yRes = geo->getValue(4);
    *r1 = geo->getValue(2);
    *r2 = geo->getValue(3);
    *x = geo->getValue(5);
    *y = geo->getValue(6);
    return true;
}

void MDChunkBlock::getDefaultGeo(double* xRes, double* yRes, double* r1, double* r2, double* x,
                                 double* y) {
    *xRes = 1.0;
    *yRes = -1.0;
    *r1 = 0.0;
    *r2 = 0.0;
    *x = 0.5;
    *y = 0.5;
}

bool MDChunkBlock::getUserData(uint32_t* length, const uint8_t** data) const {
    // The pointer handed out stays good until the chunk is destroyed or its data replaced. For a
    // chunk without data it is null, with length 0.
    const MDChunk* chunk = firstOfType(ZV_MDCHUNK_USER);
    if (chunk == nullptr) {
        return false;
    }
    *length = chunk->getLength();
    *data = chunk->getData();
    return true;
}

bool MDChunkBlock::getCmdLineData(uint32_t* length, const uint8_t** data) const {
    // Parsing does not check for a closing NUL, so use the length to bound the text instead of
    // searching for its end.
    const MDChunk* chunk = firstOfType(ZV_MDCHUNK_CMDLINE);
    if (chunk == nullptr) {
        return false;
    }
    *length = chunk->getLength();
    *data = chunk->getData();
    return true;
}

uint64_t MDChunkBlock::getSerializedSize() const {
    uint64_t size = kMDChunkBlockEmptySize;
    if (version_ == kMDChunkBlockLongHeaderVersion) {
        size += kLongHeaderExtra;
    }
    for (const auto& chunk : chunks_) {
        // Summed in 64 bits, because a few chunks near the 32-bit length limit would wrap a
        // smaller total. One georeferencing chunk gives 22 + 48 + 6 = 76, or 92 with the long
        // header.
        size += uint64_t(chunk->getLength()) + kMDChunkHeaderSize;
    }
    return size;
}

bool MDChunkBlock::write(uint8_t* out, std::size_t capacity, uint32_t* size) const {
    const uint64_t total = getSerializedSize();
    // The count is stored in one byte and the size is returned in 32 bits, hence both limits.
    // Checked before the first byte is written.
    if (out == nullptr || size == nullptr || chunks_.size() > 255 || total > UINT32_MAX ||
        total > capacity) {
        return false;
    }
    std::size_t position = 0;
    std::memcpy(out, kTag, sizeof kTag);
    putLe16(out + 4, version_);
    std::memcpy(out + 6, flags_, sizeof flags_);
    position = 14;
    if (version_ == kMDChunkBlockLongHeaderVersion) {
        // The 16 bytes that parse skips are not kept, so a block read and written again has zeros
        // here.
        std::memset(out + position, 0, kLongHeaderExtra);
        position += kLongHeaderExtra;
    }
    out[position++] = static_cast<uint8_t>(chunks_.size());
    out[position++] = blockFlag_;
    for (const auto& chunk : chunks_) {
        uint32_t written = 0;
        // A chunk that fails leaves out partly written and *size unset, so the buffer is of no use
        // after false.
        if (!chunk->write(out + position, capacity - position, &written)) {
            return false;
        }
        position += written;
    }
    std::memcpy(out + position, kEndMarker, sizeof kEndMarker);
    position += sizeof kEndMarker;
    *size = static_cast<uint32_t>(position);
    return true;
}

bool MDChunkBlock::write(std::vector<uint8_t>* bytes) const {
    const uint64_t total = getSerializedSize();
    if (bytes == nullptr || total > UINT32_MAX) {
        return false;
    }
    try {
        // Sized to the exact total, which is why the size reported by the inner write can be
        // dropped.
        bytes->assign(static_cast<std::size_t>(total), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    uint32_t size = 0;
    // The limit of 255 chunks is checked in there; on failure the vector keeps its size but holds
    // no usable block.
    return write(bytes->data(), bytes->size(), &size);
}

void MDChunkBlock::getCurrentVersion(int* major, int* minor, int* micro) {
    *major = 1;
    *minor = 4;
    *micro = 7;
}

void MDChunkBlock::decodeVersion(uint16_t value, int* major, int* minor, int* micro) {
    *major = (value >> 12) & 0xF;
    *minor = (value >> 8) & 0xF;
    *micro = value & 0xFF;
}

// Four bits each for major and minor, eight for micro: 1, 4, 7 gives 0x1407, and 0x1032 decodes to
// 1, 0, 50. Larger numbers lose their upper bits, so a major of 16 becomes 0.
void MDChunkBlock::encodeVersion(uint16_t* value, int major, int minor, int micro) {
    *value = static_cast<uint16_t>(((major & 0xF) << 12) | ((minor & 0xF) << 8) | (micro & 0xFF));
}

void MDChunkBlock::resetFlags() {
    std::memcpy(flags_, kDefaultFlags, sizeof flags_);
}

bool MDChunkBlock::clearFlag(int n) {
    if (n < 1 || n > 64) {
        return false;
    }
    // Flags count from 1, lowest bit first: flag 10 is in byte 1 with mask 0x02.
    const int byte = (n - 1) / 8;
    const auto bit = static_cast<uint8_t>(1u << ((n - 1) % 8));
    if ((flags_[byte] & bit) == 0) {
        return false;
    }
    flags_[byte] = static_cast<uint8_t>(flags_[byte] & ~bit);
    return true;
}

} // namespace Zenvarlabs
