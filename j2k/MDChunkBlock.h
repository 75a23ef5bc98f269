// The ZVMD metadata chunk block: a small binary block, carried in a UUID box
// of a JPEG 2000 file, holding a version, 64 flag bits and typed chunks
// (georeferencing in world-file form, user metadata, a command line).
//
// Byte layout (integers and doubles little-endian):
//     "ZVMD" | version u16 | flags 8 bytes | [16 skipped bytes, version 0x1032]
//     | chunk count u8 | block flag u8 | chunks ... | FF 00 00 00 00 00
// and each chunk:
//     type u8 | chunk version u8 | data length L u32 | L data bytes
//
// Parsing never reads past the given bytes: every chunk header and length is
// checked against what remains before it is used.
//
//     MDChunkBlock block;
//     if (block.parse(bytes, size) == 0 && block.hasGeo()) {
//         block.getGeo(&xRes, &yRes, &r1, &r2, &x, &y);
//     }
#pragma once

#include "support/ZVFileSpec.h"
#include "support/ZVStatus.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zenvarlabs {

// The identifier of the UUID box that carries a block.
constexpr uint8_t kZVMDBoxUUID[16] = {0x96, 0xA9, 0xF1, 0xF1, 0xDC, 0x98, 0x40, 0x2D,
                                      0xA7, 0xAE, 0xD6, 0x8E, 0x34, 0x45, 0x18, 0x09};

// Chunk type codes as the block stores them.
enum MDChunkType : int32_t {
    ZV_MDCHUNK_GEO = 0,
    ZV_MDCHUNK_USER = 1,
    ZV_MDCHUNK_CMDLINE = 2,
};

// Bytes of a chunk header (type, version, length) and of a whole block
// without chunks (16-byte header plus the end marker).
constexpr uint32_t kMDChunkHeaderSize = 6;
constexpr uint32_t kMDChunkBlockEmptySize = 22;
// The version whose header carries 16 further bytes.
constexpr uint16_t kMDChunkBlockLongHeaderVersion = 0x1032;

class MDChunk {
public:
    MDChunk(int32_t type, uint8_t chunkVersion, uint8_t secondByte);
    virtual ~MDChunk() = default;
    MDChunk(const MDChunk&) = delete;
    MDChunk& operator=(const MDChunk&) = delete;

    // Reads one chunk: `chunk` holds its 6-byte header and then dataLength
    // data bytes (the caller has checked that all of them are there). False
    // when the data do not fit this kind of chunk.
    virtual bool read(const uint8_t* chunk, uint32_t dataLength);
    // Writes header and data into out, which has room for capacity bytes;
    // *size = the bytes written. False when they do not fit.
    virtual bool write(uint8_t* out, std::size_t capacity, uint32_t* size) const;
    virtual bool isValid() const { return true; }

    [[nodiscard]] int32_t getType() const { return type_; }
    uint8_t getChunkVersion() const { return chunkVersion_; }
    uint8_t getSecondByte() const { return secondByte_; }
    // Data length L as written.
    virtual uint32_t getLength() const { return static_cast<uint32_t>(data_.size()); }
    const uint8_t* getData() const { return data_.empty() ? nullptr : data_.data(); }

protected:
    int32_t type_;
    uint8_t chunkVersion_;
    uint8_t secondByte_;
    std::vector<uint8_t> data_;
};

// Georeferencing: six doubles, values 1-6 = x resolution, the two rotation
// terms, y resolution, x and y of the centre of the upper-left pixel. Value 4
// holds the y resolution with the sign the block's readers expect: they take
// its negation as the image's (normally negative) y resolution.
class GeoMDChunk : public MDChunk {
public:
    static constexpr uint32_t kDataLength = 48;

    // Six zeros, no values.
    explicit GeoMDChunk(int32_t type);
    // Values 1-6 = xRes, r1, r2, yRes, x, y; has values.
    GeoMDChunk(int32_t type, double x, double y, double xRes, double yRes, double r1, double r2);
    // From a world file: the named one, else the one derived from the image
    // name (photo.tif -> photo.tfw, photo.jp2 -> photo.j2w). Problems are
    // appended to *messages; nothing else reports them. The file's fourth
    // number (the y pixel size, negative for a north-up image) is stored
    // negated, so a reader of the block gets the world file's value back.
    GeoMDChunk(int32_t type, const std::string& imageName, const std::string& worldName,
               std::string* messages);

    bool read(const uint8_t* chunk, uint32_t dataLength) override;
    bool write(uint8_t* out, std::size_t capacity, uint32_t* size) const override;
    uint32_t getLength() const override { return kDataLength; }

    // Value n (1-6).
    double getValue(int n) const { return values_[n - 1]; }
    bool hasValues() const { return hasValues_; }

    // The world-file name derived from an image name; empty when the name
    // has no extension (no dot, or a dot at its start).
    static std::string deriveWorldFileName(const std::string& imageName);

    // Longest world-file token accepted; a longer one counts as unreadable.
    static constexpr std::size_t kMaxTokenLength = 64;

private:
    // Reads six numbers from the file; openFailure starts the message
    // appended when it cannot be opened.
    void readWorldFile(const std::string& path, const char* openFailure, std::string* messages);

    double values_[6] = {};
    bool hasValues_ = false;
};

// Uninterpreted user bytes.
class UserMDChunk : public MDChunk {
public:
    explicit UserMDChunk(int32_t type);
    // The whole file's bytes as data: 50980 when it cannot be opened, 8 when
    // the buffer cannot be allocated, 50981 when it reads short.
    [[nodiscard]] static ZVStatus fromFile(int32_t type, const ZVFileSpec& file,
                                           std::unique_ptr<UserMDChunk>* chunk);
    // Replaces the data with a copy of the bytes; 8 when it cannot be made.
    [[nodiscard]] ZVStatus setData(const uint8_t* bytes, uint32_t length);
};

// A command line: its text and a terminating NUL.
class CmdLineMDChunk : public MDChunk {
public:
    explicit CmdLineMDChunk(int32_t type);
    CmdLineMDChunk(int32_t type, const std::string& text);
};

// Uninterpreted operating-system bytes (no type code of its own in blocks).
class OpSysMDChunk : public MDChunk {
public:
    explicit OpSysMDChunk(int32_t type);
};

class MDChunkBlock {
public:
    // Results of parse.
    static constexpr int kParsedWellFormed = 0;
    static constexpr int kParsedUnknownChunk = 1;
    static constexpr int kParseFailed = 2;
    static constexpr int kParseNotABlock = -1;

    // Version 0, flags all clear, no chunks.
    MDChunkBlock() = default;
    MDChunkBlock(const MDChunkBlock&) = delete;
    MDChunkBlock& operator=(const MDChunkBlock&) = delete;
    MDChunkBlock(MDChunkBlock&&) = default;
    MDChunkBlock& operator=(MDChunkBlock&&) = default;

    // Version 0, the default flags (flag 1 set), no chunks.
    static MDChunkBlock createDefault();
    // The same plus the georeferencing chunk.
    static MDChunkBlock createWithGeo(std::unique_ptr<GeoMDChunk> chunk);
    // The default block with a georeferencing chunk of six zeros, as bytes.
    [[nodiscard]] static ZVStatus createDefault(std::vector<uint8_t>* bytes);

    // Replaces the block's contents with the parsed bytes. -1: not a block
    // (wrong tag or fewer than 4 bytes); 2: a chunk that cannot be read (a
    // georeferencing chunk whose length is not 48), a header or chunk that
    // runs past the bytes, or a length that is not the end of the last chunk
    // plus the 6-byte end marker; 1: well formed, with a chunk of unknown
    // type (the chunks before it are kept, none after it is created); 0:
    // well formed. Never reads past bytes + length.
    int parse(const uint8_t* bytes, std::size_t length);

    // Appends the chunk (the block owns it from now on).
    [[nodiscard]] ZVStatus addChunk(std::unique_ptr<MDChunk> chunk);
    // Unlinks the first chunk of that type and hands it back; null when
    // there is none.
    std::unique_ptr<MDChunk> removeChunk(int32_t type);

    bool hasGeo() const;
    // Values 1, 4, 2, 3, 5 and 6 of the first georeferencing chunk; false
    // (outs untouched) when there is none.
    bool getGeo(double* xRes, double* yRes, double* r1, double* r2, double* x, double* y) const;
    static void getDefaultGeo(double* xRes, double* yRes, double* r1, double* r2, double* x,
                              double* y);
    // The first user-metadata or command-line chunk's data, owned by the
    // chunk; false when there is none.
    bool getUserData(uint32_t* length, const uint8_t** data) const;
    bool getCmdLineData(uint32_t* length, const uint8_t** data) const;

    std::size_t getNumChunks() const { return chunks_.size(); }
    const MDChunk* getChunk(std::size_t index) const { return chunks_[index].get(); }

    // Bytes write produces: 22 + the sum of (L + 6), plus 16 for version
    // 0x1032, whose long header is written with 16 zero bytes.
    uint64_t getSerializedSize() const;
    // Writes the block into out (room for capacity bytes). False when it
    // does not fit, or the block has more than 255 chunks.
    bool write(uint8_t* out, std::size_t capacity, uint32_t* size) const;
    // The same into a vector sized to fit; false also when it cannot grow.
    bool write(std::vector<uint8_t>* bytes) const;

    uint16_t getVersion() const { return version_; }
    void setVersion(uint16_t version) { version_ = version; }
    const uint8_t* getFlags() const { return flags_; }
    uint8_t getBlockFlag() const { return blockFlag_; }

    static void getCurrentVersion(int* major, int* minor, int* micro);
    static void decodeVersion(uint16_t value, int* major, int* minor, int* micro);
    static void encodeVersion(uint16_t* value, int major, int minor, int micro);

    // Flags = the default set (flag 1 only).
    void resetFlags();
    // Clears flag n (1-64); true when it was set. False for a clear flag or
    // n outside 1-64.
    bool clearFlag(int n);

private:
    const MDChunk* firstOfType(int32_t type) const;

    uint16_t version_ = 0;
    uint8_t flags_[8] = {};
    uint8_t blockFlag_ = 0;
    std::vector<std::unique_ptr<MDChunk>> chunks_;
};

} // namespace Zenvarlabs
