// Builds TG3/TG4 files for tests from the format as documented, with big-endian
// emitters of its own (never the library's packet classes), so that a
// misreading in the library is not repeated here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace Zenvarlabs {

// Big-endian byte emitters.
class ZVTestTG3Bytes {
public:
    ZVTestTG3Bytes& u8(uint8_t value);
    ZVTestTG3Bytes& i8(int8_t value) { return u8(static_cast<uint8_t>(value)); }
    ZVTestTG3Bytes& u16(uint16_t value);
    ZVTestTG3Bytes& u32(uint32_t value);
    ZVTestTG3Bytes& i32(int32_t value) { return u32(static_cast<uint32_t>(value)); }
    ZVTestTG3Bytes& u64(uint64_t value);
    ZVTestTG3Bytes& f32(float value);
    ZVTestTG3Bytes& f64(double value);
    // The low `width` bytes of the value (1, 2, 4 or 8).
    ZVTestTG3Bytes& sized(uint64_t value, int width);
    ZVTestTG3Bytes& append(const std::vector<uint8_t>& bytes);

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::vector<uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<uint8_t> bytes_;
};

// A packet key as it appears in a header.
struct ZVTestTG3Key {
    uint8_t type = 0;
    uint32_t subtype = 0;
    uint32_t subindex = 0;
    uint32_t auxiliary = 0;
    uint32_t imageId = 0;
    uint8_t major = 0;
    uint8_t minor = 0;
};

// The length value that makes a packet run to the end of the file.
constexpr uint64_t kZVTestTG3ToEnd = UINT64_MAX;

// A packet header: smallest widths for subtype and subindex, auxiliary key
// and image id when non-zero, version bytes when either is non-zero, the
// length in lengthWidth bytes; extraFirstBits are or-ed into the first byte.
std::vector<uint8_t> zvTestTG3PacketHeader(const ZVTestTG3Key& key, uint64_t length,
                                           int lengthWidth = 8, uint8_t extraFirstBits = 0);

struct ZVTestTG3Placement {
    int32_t firstCol = 0;
    int32_t firstRow = 0;
    int32_t lastCol = 0;
    int32_t lastRow = 0;
    int8_t levelOffset = 0;
};

// The fields of a header packet. The flags written are 2, plus 0x8000 with a
// placement and 0x40000 with quantisation, plus extraFlags.
struct ZVTestTG3Image {
    int32_t width = 64;
    int32_t height = 48;
    uint8_t levels = 2;
    uint16_t bands = 1;
    uint8_t planesPerBand = 32;
    uint16_t subblockSize = 32;
    uint8_t dataTypeByte = 5;
    int32_t minSample = 0;
    int32_t maxSample = 255;
    uint8_t colorSpace = 1;
    uint8_t parameterByte1 = 0;
    uint8_t colorTransform = 0;
    int32_t parameterWord = 0;
    uint8_t parameterByte2 = 0;
    uint8_t parameterByte3 = 0;
    uint64_t extraFlags = 0;
    std::optional<ZVTestTG3Placement> placement;
    // Per band: step, minimum.
    std::vector<std::pair<float, float>> quantisation;
};
std::vector<uint8_t> zvTestTG3HeaderBody(const ZVTestTG3Image& image);

// A record pixel: sample code (5 uint8, 6 sint8, 7 uint16, 8 sint16) and the
// values (one or two bytes each by the code; other codes take none).
struct ZVTestTG3Pixel {
    uint8_t code = 5;
    std::vector<int32_t> values;
};

struct ZVTestTG3Properties {
    // First x, first y, last x, last y, x resolution, y resolution.
    std::optional<std::array<double, 6>> corners;
    std::optional<int32_t> extraWord;
    std::optional<ZVTestTG3Pixel> noData;
    std::optional<ZVTestTG3Pixel> background;
    // Or-ed into the flags byte.
    uint8_t extraFlags = 0;
};
std::vector<uint8_t> zvTestTG3PropertiesRecord(const ZVTestTG3Properties& properties);

// A metadata packet's data: the byte count, then the bytes.
std::vector<uint8_t> zvTestTG3MetadataBody(const std::vector<uint8_t>& bytes);
// A planeset packet's data: order, layout, data size (the plane bytes' size
// unless given), then the plane bytes.
std::vector<uint8_t> zvTestTG3PlanesetBody(uint8_t order, uint8_t layout,
                                           const std::vector<uint8_t>& planes,
                                           std::optional<uint64_t> dataSize = std::nullopt);
// Opaque plane bytes that name their plane: the descriptor, then a pattern.
std::vector<uint8_t> zvTestTG3TaggedPlane(uint32_t subblock, uint16_t band, uint16_t subband,
                                          uint8_t plane, size_t size);

// One plane entry of a planeset: a present entry (value16, key index and
// data follow its header) or a skip entry for a run of absent planes.
struct ZVTestTG3PlaneEntry {
    bool present = true;
    bool raw = false;
    uint64_t skip = 0;
    uint16_t value16 = 0;
    uint32_t keyIndex = 0;
    std::vector<uint8_t> data;
};

// How the entries of a planeset are coded.
struct ZVTestTG3EntryCoding {
    // 1: headers of up to 8 bytes and an 8-byte data-first offset counted
    // from the packet's data; 0: headers of up to 4 bytes and a 4-byte offset
    // counted from the packet's header.
    uint8_t minorVersion = 1;
    // 0 interleaved, 2 data-first.
    uint8_t layout = 0;
    bool value16 = false;
    int keyIndexWidth = 0;
};

// The header of one entry: bit 7 present, bit 6 raw, bit 5 and the high bit
// of every later byte "another byte follows"; 5 value bits, then 7 per byte
// (version 0: the fourth byte carries 8). Values too large for the version
// throw.
std::vector<uint8_t> zvTestTG3EntryHeader(bool present, bool raw, uint64_t value,
                                          uint8_t minorVersion);
// The entry area of a planeset (what follows its 10 leading bytes).
// packetHeaderSize is the size of the planeset packet's own header, which a
// version-0 data-first offset counts in.
std::vector<uint8_t> zvTestTG3PlaneEntries(const std::vector<ZVTestTG3PlaneEntry>& entries,
                                           const ZVTestTG3EntryCoding& coding,
                                           uint64_t packetHeaderSize);
// Entries from planes in plane order (subblocks in stored order, bands,
// planes 0..31): every absent plane joins a skip run, across band and
// subblock boundaries; a run longer than maxSkip is split.
std::vector<ZVTestTG3PlaneEntry>
zvTestTG3EntriesFromPlanes(const std::vector<std::optional<std::vector<uint8_t>>>& planes,
                           uint64_t maxSkip = UINT64_MAX);

// Assembles a file: the 8-byte file header, then the packets in the order
// they are added. A contents packet may carry a table of contents of all or
// of the first packets.
class ZVTestTG3Writer {
public:
    enum class Toc { None, Full, Partial };

    explicit ZVTestTG3Writer(std::array<uint8_t, 4> version = {3, 4, 0, 'a'}) : version_(version) {}

    // A contents packet (key type 6, major 1 with a table, else 0). Partial
    // lists the first `listed` packets, the contents packet included.
    ZVTestTG3Writer& contents(int32_t compositeId, Toc toc, size_t listed = 0);
    ZVTestTG3Writer& packet(const ZVTestTG3Key& key, std::vector<uint8_t> body,
                            int lengthWidth = 8);
    // Direct coding sets the key's minor version 1 (the data type byte is
    // then the code itself).
    ZVTestTG3Writer& header(uint32_t imageId, const ZVTestTG3Image& image,
                            bool directCoding = true);
    ZVTestTG3Writer& metadata(uint32_t imageId, uint32_t kind, const std::vector<uint8_t>& bytes);
    ZVTestTG3Writer& properties(uint32_t imageId, const ZVTestTG3Properties& properties);
    ZVTestTG3Writer& planeset(uint32_t imageId, uint8_t order, uint8_t layout,
                              const std::vector<uint8_t>& planes, uint8_t minorVersion = 1);
    // A planeset packet whose entry area is coded from the entries; the data
    // size is the sum of the present entries' data.
    ZVTestTG3Writer& planesetEntries(uint32_t imageId, uint8_t order,
                                     const std::vector<ZVTestTG3PlaneEntry>& entries,
                                     const ZVTestTG3EntryCoding& coding);
    ZVTestTG3Writer& embeddedTG2(uint32_t imageId, const std::vector<uint8_t>& tg2File);
    // The last packet added gets the all-ones "to the end" length.
    ZVTestTG3Writer& lastRunsToEnd();

    std::vector<uint8_t> build() const;
    // Where each packet's data starts in the built file, in adding order.
    std::vector<int64_t> dataOffsets() const;

private:
    struct Packet {
        ZVTestTG3Key key;
        std::vector<uint8_t> body;
        int lengthWidth = 8;
        bool toEnd = false;
        bool isContents = false;
        int32_t compositeId = -1;
        Toc toc = Toc::None;
        size_t listed = 0;
    };

    // The header bytes and data bytes of every packet.
    void layout(std::vector<std::vector<uint8_t>>* headers,
                std::vector<std::vector<uint8_t>>* bodies) const;

    std::array<uint8_t, 4> version_;
    std::vector<Packet> packets_;
};

} // namespace Zenvarlabs
