// Malformed planesets fail the plane source's open cleanly: no read past the
// packet, no allocation for a length the packet cannot hold.
#include "PlaneStoreFixture.h"

namespace Zenvarlabs {
namespace {

// 2 bands, 2 subblocks of one subband: 128 planes.
ZVTestTG3Image twoSubblockImage() {
    // The entry counts in the cases below are chosen around exactly 128 planes; changing any of
    // these arguments moves the point where they are complete.
    return planeTestImage(32, 16, 0, 2, 16);
}

// For a present plane the value is the length of its body; for an absent one it is the number of
// planes skipped. The body bytes are not added here.
std::vector<uint8_t> header(bool present, uint64_t value, uint8_t minor = 1) {
    return zvTestTG3EntryHeader(present, false, value, minor);
}

// Joins the parts in order without separators, so a case can mix built headers, plane bodies and
// literal bytes.
std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

struct MalformedCase {
    const char* name;
    uint8_t order;
    uint8_t layout;
    uint8_t minor;
    // For layout 2 this starts with an eight-byte offset, high byte first, telling where the
    // headers begin. The field itself takes up positions 10 to 17, so 18 means headers right after
    // it with no room for bodies, and 12 points into the field.
    std::vector<uint8_t> entryArea;
    // Expected from the open itself; 0 marks the well-formed cases that guard against refusing too
    // much.
    int32_t status;
};

TEST(TG3PlanesetMalformed, FailsCleanlyWithItsStatus) {
    const std::vector<uint8_t> ok = {1, 2, 3};
    // An entry for a present plane counts as one plane and a skip as its value. So 40 + 1 + 87 =
    // 128 is complete, 129 is one too many, and 100 leaves 28 planes without an entry. In the
    // data-first case with a five-byte body the count is right (1 + 127), so only the body's
    // length can cause the failure.
    const MalformedCase cases[] = {
        {"all planes skipped", 1, 0, 1, header(false, 128), 0},
        {"present entries and skips add up", 1, 0, 1,
         concat({header(false, 40), header(true, 3), ok, header(false, 87)}), 0},
        {"skip of zero", 1, 0, 1, {0x00}, ZVI_STS_TessaraKernel_ReadError},
        {"version 0 skip of zero", 1, 0, 0, {0x00}, ZVI_STS_TessaraKernel_ReadError},
        {"skip past the last plane", 1, 0, 1, header(false, 129), ZVI_STS_TessaraKernel_ReadError},
        {"huge skip", 1, 0, 1, header(false, uint64_t{1} << 50), ZVI_STS_TessaraKernel_ReadError},
        {"entries end before the planes", 1, 0, 1, header(false, 100),
         ZVI_STS_TessaraKernel_ReadError},
        {"data-first entries end before the planes", 1, 2, 1,
         concat({{0, 0, 0, 0, 0, 0, 0, 18}, header(false, 100)}), ZVI_STS_TessaraKernel_ReadError},
        {"header cut by the packet's end", 1, 0, 1, {0x20}, ZVI_STS_TessaraKernel_FormatError},
        {"length beyond the packet", 1, 0, 1, concat({header(true, uint64_t{1} << 40), ok}),
         ZVI_STS_TessaraKernel_FormatError},
        {"version 0 length beyond the packet", 1, 0, 0,
         concat({header(true, (uint64_t{1} << 26) + 5, 0), ok}), ZVI_STS_TessaraKernel_FormatError},
        {"eight header bytes that all go on",
         1,
         0,
         1,
         {0xA0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01},
         ZVI_STS_TessaraKernel_BadContext},
        {"data-first offset past the packet", 1, 2, 1,
         concat({{0, 0, 0, 0, 0, 0, 0x10, 0}, header(false, 128)}),
         ZVI_STS_TessaraKernel_ReadError},
        {"data-first offset into the offset field", 1, 2, 1,
         concat({{0, 0, 0, 0, 0, 0, 0, 12}, header(false, 128)}), ZVI_STS_TessaraKernel_ReadError},
        {"data-first body beyond its region", 1, 2, 1,
         concat({{0, 0, 0, 0, 0, 0, 0, 18}, header(true, 5), header(false, 127)}),
         ZVI_STS_TessaraKernel_FormatError},
        {"data-first offset field cut", 1, 2, 1, {0, 0, 0}, ZVI_STS_TessaraKernel_ReadError},
        {"layout without a reader", 1, 5, 1, header(false, 128), ZVI_STS_TessaraKernel_FormatError},
        {"unknown subblock order", 3, 0, 1, header(false, 128), ZVI_STS_TessaraKernel_BadArgument},
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The status must not depend on the model asked for, including the layouts and orders for
        // which the partial table is not used.
        for (int32_t model : {kTG3MemoryModelFull, kTG3MemoryModelPartial}) {
            ZVTestTG3Key key;
            key.type = 4;
            key.imageId = 1;
            // The packet's version tells the reader how to parse the entry headers, so it must be
            // the version the case used to build them.
            key.minor = c.minor;
            ZVTestTG3Writer writer;
            writer.header(1, twoSubblockImage())
                .packet(key, zvTestTG3PlanesetBody(c.order, c.layout, c.entryArea))
                // Bytes after the planeset that a reader must not take as
                // entries.
                .metadata(1, 9, std::vector<uint8_t>(64, 0x81));
            // No step size is passed, and the open is expected to meet the fault. The later test
            // passes a step of one subblock to put the fault beyond the open.
            OpenedPlanes opened = openPlanes(writer.build(), model);
            EXPECT_EQ(c.status, opened.status);
        }
    }
}

TEST(TG3PlanesetMalformed, MissingPlanesetIsBadContext) {
    ZVTestTG3Writer writer;
    // A valid image header alone: the image is known, but there is no planeset to open.
    writer.header(1, twoSubblockImage());
    OpenedPlanes opened = openPlanes(writer.build(), kTG3MemoryModelFull);
    EXPECT_EQ(ZVI_STS_TessaraKernel_BadContext, opened.status);
}

TEST(TG3PlanesetMalformed, ValueFieldBeyondThePacketIsFormatError) {
    // The last entry's value16 field lies beyond the packet: the scan's skip
    // over the body finds it.
    ZVTestTG3Image image = twoSubblockImage();
    // With this flag each present entry carries a 16-bit value besides its body, even when the
    // body is empty.
    image.extraFlags = kTG3HeaderFlagPlaneValue16;
    ZVTestTG3Key key;
    key.type = 4;
    key.imageId = 1;
    key.minor = 1;
    ZVTestTG3Writer writer;
    // The skip of 127 and one present plane make the full 128, so the count is right. The plane
    // has length 0 and is followed by a single byte, one short of its 16-bit value, and no packet
    // comes after it.
    writer.header(1, image).packet(
        key, zvTestTG3PlanesetBody(1, 0, concat({header(false, 127), header(true, 0), {0xAB}})));
    OpenedPlanes opened = openPlanes(writer.build(), kTG3MemoryModelFull);
    EXPECT_EQ(ZVI_STS_TessaraKernel_FormatError, opened.status);
}

// A fault beyond the first step of the position scan opens fine and comes
// back from every read that needs the scan to pass it; what lies before it
// still reads, and the queries answer "has data" so that the decoder reads
// and meets the fault.
TEST(TG3PlanesetMalformed, FaultBeyondTheFirstScanStepReachesTheReads) {
    const std::vector<uint8_t> ok = {1, 2, 3};
    // Subblock 0: plane 0 present, 63 skipped; then subblock 1's entries.
    const auto first = concat({header(true, 3), ok, header(false, 63)});
    struct LateCase {
        const char* name;
        uint8_t layout;
        std::vector<uint8_t> entryArea;
        // Expected from reads of subblock 1, while the open and subblock 0 succeed.
        int32_t status;
    };
    // Each case goes wrong only after plane 64: 64 + 65 = 129 is one too many, and 64 + 10 = 74
    // ends too early. In the data-first case the offset 21 is 18 plus three body bytes, which
    // subblock 0 uses up, so nothing is left for the five bytes announced next.
    const LateCase cases[] = {
        {"skip past the last plane", 0, concat({first, header(false, 65)}),
         ZVI_STS_TessaraKernel_ReadError},
        {"entries end before the planes", 0, concat({first, header(false, 10)}),
         ZVI_STS_TessaraKernel_ReadError},
        {"length beyond the packet", 0, concat({first, header(true, 1000), ok}),
         ZVI_STS_TessaraKernel_FormatError},
        {"header cut by the packet's end", 0, concat({first, {0x20}}),
         ZVI_STS_TessaraKernel_FormatError},
        {"data-first body beyond its region", 2,
         concat({{0, 0, 0, 0, 0, 0, 0, 21},
                 ok,
                 header(true, 3),
                 header(false, 63),
                 header(true, 5),
                 header(false, 63)}),
         ZVI_STS_TessaraKernel_FormatError},
    };
    for (const LateCase& c : cases) {
        SCOPED_TRACE(c.name);
        ZVTestTG3Key key;
        key.type = 4;
        key.imageId = 1;
        key.minor = 1;
        ZVTestTG3Writer writer;
        writer.header(1, twoSubblockImage())
            .packet(key, zvTestTG3PlanesetBody(1, c.layout, c.entryArea))
            .metadata(1, 9, std::vector<uint8_t>(64, 0x81));
        // The final 1 limits the open to the first subblock; with a larger step the fault would
        // already be met here.
        OpenedPlanes opened = openPlanes(writer.build(), kTG3MemoryModelFull, true, 1);
        ASSERT_EQ(0, opened.status);
        std::unique_ptr<TG3PlaneStoreClient> client = opened.planeSource->createClient();
        ASSERT_TRUE(client);
        // Room for both bands, 2 * 32, as the test leaves the client's band selection untouched.
        std::vector<TG3SubblockPlane> records(64);
        ASSERT_EQ(0, client->readSubblockPlanes(0, 0, records.data(), true));
        ASSERT_TRUE(records[0].isPresent());
        EXPECT_EQ(3u, records[0].length);
        // This query has to scan into the fault and cannot return a status, so it must not answer
        // "no data", which would hide the fault from the caller.
        EXPECT_TRUE(client->hasSubblock(0, 1));
        EXPECT_EQ(c.status, client->readSubblockPlanes(0, 1, records.data(), true));
        // The failure lasts; subblock 0 still reads.
        EXPECT_EQ(c.status, client->readSubblockPlanes(0, 1, records.data(), true));
        // A failed scan must not spoil the positions already recorded, nor leave the client unable
        // to read again.
        EXPECT_EQ(0, client->readSubblockPlanes(0, 0, records.data(), true));
    }
}

} // namespace
} // namespace Zenvarlabs
