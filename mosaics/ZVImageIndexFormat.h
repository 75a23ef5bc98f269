// The image index file: big-endian, the magic "rrtr", version 4, then the
// chunks "info", "dirr", "over" (only with an overview), "wkts", "path" and
// "tree", each a 4-byte tag, a uint32 body length and the body. Strings are a
// uint16 length and that many bytes (0: no text).
//
// Reading is bounded: every count and length is checked against the bytes
// left in its chunk (and every chunk against the file) before anything is
// allocated, so a corrupt index fails with 50822 instead of allocating.
#pragma once

#include "support/ZVIOStream.h"
#include "support/ZVStatus.h"

#include <cstdint>
#include <string>

namespace Zenvarlabs {

constexpr uint32_t kZVIndexVersion = 4;
constexpr std::size_t kZVIndexMaxString = 65535;

// One image of an index (and the overview).
struct ZVIndexEntry {
    // 1-based position in the directory list; 0: the index file's folder.
    uint32_t directoryIndex = 0;
    std::string name;
    // |x res * y res - x rot * y rot| in the index's coordinate system.
    double pixelArea = 0.0;
    // Seconds since 1970 of the file's last write when indexed.
    int64_t modificationTime = 0;
    // Position in the WKT list; 0 also for no WKT; -1 when the list was empty.
    int32_t wktIndex = -1;

    bool operator==(const ZVIndexEntry&) const = default;
};

// Smallest stored size of an entry: directory, empty name, area, time, WKT.
constexpr uint64_t kZVIndexEntryMinSize = 4 + 2 + 8 + 8 + 4;

// Reads big-endian values up to a limit (the end of the chunk being read).
// The first failure sticks: later reads do nothing and status() keeps 50822.
class ZVIndexReader {
public:
    ZVIndexReader(ZVIOStreamInf* stream, int64_t limit) : stream_(stream), limit_(limit) {}

    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    uint64_t u64();
    double f64();
    void bytes(void* out, uint32_t count);
    // A string, its length checked against the limit first.
    void string(std::string* text);
    void entry(ZVIndexEntry* entry);
    // A count of items of at least minSize bytes each, checked against the
    // bytes left.
    uint32_t count(uint64_t minSize);

    // The bytes left before the limit (0 after a failure).
    uint64_t remaining();
    void setLimit(int64_t limit) { limit_ = limit; }
    void fail(ZVStatus status);
    [[nodiscard]] ZVStatus status() const { return status_; }
    bool ok() const { return status_ == ZVI_STS_Success; }

private:
    ZVIOStreamInf* stream_;
    int64_t limit_;
    ZVStatus status_ = ZVI_STS_Success;
};

// Writes big-endian values; the first failure sticks as 50821.
class ZVIndexWriter {
public:
    explicit ZVIndexWriter(ZVIOStreamInf* stream) : stream_(stream) {}

    void u8(uint8_t value);
    void u16(uint16_t value);
    void u32(uint32_t value);
    void u64(uint64_t value);
    void f64(double value);
    void bytes(const void* data, uint32_t count);
    void string(const std::string& text);
    void entry(const ZVIndexEntry& entry);
    // A count that must fit 32 bits.
    void count(std::size_t value);
    // Starts a chunk: its position noted, tag and a zero length written.
    void beginChunk(const char* tag);
    // Patches the length of the chunk begun last.
    void endChunk();

    void fail();
    [[nodiscard]] ZVStatus status() const { return status_; }
    bool ok() const { return status_ == ZVI_STS_Success; }

private:
    ZVIOStreamInf* stream_;
    int64_t chunkStart_ = -1;
    ZVStatus status_ = ZVI_STS_Success;
};

// The free-function forms of the string and entry operations.
[[nodiscard]] ZVStatus zvReadIndexString(ZVIOStreamInf* stream, std::string* text);
[[nodiscard]] ZVStatus zvWriteIndexString(ZVIOStreamInf* stream, const std::string& text);
[[nodiscard]] ZVStatus zvReadIndexEntry(ZVIOStreamInf* stream, ZVIndexEntry* entry);
[[nodiscard]] ZVStatus zvWriteIndexEntry(ZVIOStreamInf* stream, const ZVIndexEntry& entry);
// Writes the body length of the chunk that began at chunkStart (the stream is
// after its body) and returns to the current position.
[[nodiscard]] ZVStatus zvPatchChunkLength(ZVIOStreamInf* stream, int64_t chunkStart);

// Directory texts are stored with "/" separators, this platform's own, so
// they are written and read unchanged (a backslash is an ordinary character).

} // namespace Zenvarlabs
