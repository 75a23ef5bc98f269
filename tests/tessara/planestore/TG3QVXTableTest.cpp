// Position tables, the plane-order iterator and plane records.
#include "PlaneStoreFixture.h"

#include "support/ZVIODynamicMemStream.h"
#include "support/ZVIOStreamUtils.h"
#include "tessara/planestore/TG3PlaneDescIter.h"
#include "tessara/planestore/TG3QVXTable.h"

namespace Zenvarlabs {
namespace {

// 2 bands, one level: subband 4 holds 4 columns x 2 rows of subblocks.
TG3ImageInfo tableImage() {
    // The one level halves 128 x 64 to 64 x 32 per subband, which 16 x 16 subblocks divide into 4
    // x 2. Numbers run along the rows: 0 to 3 are row 0, 4 to 7 are row 1.
    TG3ImageInfo info;
    info.width = 128;
    info.height = 64;
    info.numLevels = 1;
    info.numBands = 2;
    info.subblockSize = 16;
    // Needs the fields above to be set. EXPECT is used because ASSERT cannot return from a
    // function that has a result.
    EXPECT_EQ(0, info.buildSubbandTable());
    return info;
}

// Records every request to read forward and answers with a fixed result.
class ForwardReader final : public TG3PlaneReader {
public:
    int32_t readPlanes(const TG3PlanePositions&, const TG3PlaneDesc&, const TG3BandSelection&,
                       TG3SubblockPlane*) override {
        return 0;
    }
    int32_t scanPositions(TG3PositionRecorder&, int64_t) override { return 0; }
    // Makes its answer from the target alone, with positions such as 1003 and 5003 for subblock 3.
    // No test adds such positions, so they show that a result came from the reader and not from
    // the table.
    int32_t findSubblock(const TG3PlaneDesc& from, const TG3PlanePositions& fromPositions,
                         uint32_t target, bool* found, TG3PlaneDesc* desc,
                         TG3PlanePositions* positions) override {
        // Keeps the starting point the table passed in, so a test can check where reading forward
        // began as well as how often.
        calls.push_back({from, fromPositions});
        *found = true;
        *desc = {target, 1, from.subband, 4};
        *positions = {1000 + target, 5000 + target};
        return 0;
    }
    std::vector<std::pair<TG3PlaneDesc, TG3PlanePositions>> calls;
};

TEST(TG3QVXTable, FullTableKeepsTheFirstPositionAndComparesPlanes) {
    const TG3ImageInfo info = tableImage();
    // Number of subblocks for each subband, in subband order, as the full table's create expects.
    std::vector<uint32_t> counts;
    for (int s = 0; s < info.getSubbandCount(); ++s) {
        counts.push_back(uint32_t{info.getSubband(s).subblockRows} *
                         info.getSubband(s).subblockColumns);
    }
    auto table = TG3FullQVXTable::create(info, info.getSubbandCount(), counts.data(), 2);
    ASSERT_TRUE(table);
    ForwardReader reader;
    EXPECT_FALSE(table->hasSubblock(4, 3));
    ASSERT_EQ(0, table->addPosition({3, 0, 4, 5}, {100, 110}));
    // A second position for subblock 3, later in plane order. It is accepted with status 0 but
    // does not replace the first, hence two entries after three calls.
    ASSERT_EQ(0, table->addPosition({3, 1, 4, 0}, {200, 210}));
    ASSERT_EQ(0, table->addPosition({5, 0, 4, 0}, {300, 310}));
    EXPECT_EQ(2, table->getEntryCount());

    struct Lookup {
        TG3PlaneDesc want;
        bool found;
    };
    // The stored position is plane 5 of band 0. A lookup succeeds if that lies at or before the
    // wanted plane, comparing band before plane: plane 3 of band 0 comes too early, while plane 0
    // of band 1 comes later and is found. Without band and plane, any entry for the subblock will
    // do.
    const Lookup lookups[] = {
        {{3, TG3PlaneDesc::kNoBand, 4, TG3PlaneDesc::kNoPlane}, true},
        {{3, 0, 4, 3}, false},
        {{3, 0, 4, 5}, true},
        {{3, 1, 4, 0}, true},
        {{4, TG3PlaneDesc::kNoBand, 4, TG3PlaneDesc::kNoPlane}, false},
        {{3, TG3PlaneDesc::kNoBand, 3, TG3PlaneDesc::kNoPlane}, false},
    };
    for (const Lookup& lookup : lookups) {
        bool found = false;
        TG3PlaneDesc desc;
        TG3PlanePositions positions;
        ASSERT_EQ(0, table->findPosition(lookup.want, reader, &found, &desc, &positions));
        EXPECT_EQ(lookup.found, found) << lookup.want.subblock << "/" << lookup.want.plane;
        if (found) {
            // Each successful lookup gives the subblock's first stored plane, not the wanted one;
            // the caller has to go on from there.
            EXPECT_EQ((TG3PlaneDesc{3, 0, 4, 5}), desc);
            EXPECT_EQ((TG3PlanePositions{100, 110}), positions);
        }
    }
    // The full table has a position for every subblock with data, so it answers without the
    // reader.
    EXPECT_TRUE(reader.calls.empty());
    // Ranges include both ends: subblocks 3 and 5 lie in 0 to 7, and 5 alone satisfies 4 to 5.
    EXPECT_EQ(2u, table->countSubblocks(4, 0, 7));
    EXPECT_TRUE(table->hasAnySubblock(4, 4, 5));
    EXPECT_FALSE(table->hasAnySubblock(4, 0, 2));
}

TEST(TG3QVXTable, PartialTableReadsForwardFromRowOrCursor) {
    const TG3ImageInfo info = tableImage();
    auto table = TG3PartialQVXTable::create(info);
    ASSERT_TRUE(table);
    ForwardReader reader;
    // Row 0: subblocks 1 and 3 have data; row 1: subblock 6.
    ASSERT_EQ(0, table->addPosition({1, 0, 4, 7}, {100, 110}));
    // Not the first in its row, so the table notes that subblock 3 has data, but a lookup has to
    // read forward to get its position.
    ASSERT_EQ(0, table->addPosition({3, 1, 4, 2}, {300, 310}));
    ASSERT_EQ(0, table->addPosition({6, 0, 4, 0}, {600, 610}));
    EXPECT_TRUE(table->hasSubblock(4, 3));
    EXPECT_FALSE(table->hasSubblock(4, 2));
    EXPECT_EQ(2u, table->countSubblocks(4, 0, 3));
    EXPECT_EQ(1u, table->countSubblocks(4, 4, 7));
    EXPECT_FALSE(table->hasAnySubblock(4, 4, 5));

    // Supplies the "any band, any plane" markers for the lookups below; each lookup puts in its
    // own subblock number.
    const TG3PlaneDesc whole{0, TG3PlaneDesc::kNoBand, 4, TG3PlaneDesc::kNoPlane};
    bool found = false;
    TG3PlaneDesc desc;
    TG3PlanePositions positions;
    // The row's first subblock: the row record, without reading.
    ASSERT_EQ(
        0, table->findPosition({1, whole.band, 4, whole.plane}, reader, &found, &desc, &positions));
    EXPECT_TRUE(found);
    EXPECT_EQ((TG3PlaneDesc{1, 0, 4, 7}), desc);
    EXPECT_EQ((TG3PlanePositions{100, 110}), positions);
    EXPECT_TRUE(reader.calls.empty());
    // A subblock without its bit: not found, nothing read.
    ASSERT_EQ(
        0, table->findPosition({2, whole.band, 4, whole.plane}, reader, &found, &desc, &positions));
    EXPECT_FALSE(found);
    EXPECT_TRUE(reader.calls.empty());
    // Further right: read forward from the row record.
    ASSERT_EQ(
        0, table->findPosition({3, whole.band, 4, whole.plane}, reader, &found, &desc, &positions));
    EXPECT_TRUE(found);
    // Plane 4 is the reader's answer. The position added for this subblock had plane 2, so the
    // result was not taken from a stored copy.
    EXPECT_EQ((TG3PlaneDesc{3, 1, 4, 4}), desc);
    ASSERT_EQ(1u, reader.calls.size());
    // Reading began at the row's first recorded plane, in subblock 1.
    EXPECT_EQ((TG3PlaneDesc{1, 0, 4, 7}), reader.calls[0].first);
    // The same subblock again comes from the cursor, without reading.
    ASSERT_EQ(
        0, table->findPosition({3, whole.band, 4, whole.plane}, reader, &found, &desc, &positions));
    EXPECT_TRUE(found);
    EXPECT_EQ((TG3PlanePositions{1003, 5003}), positions);
    // Still one call: the last position found is kept as a cursor and answers a repeated request.
    EXPECT_EQ(1u, reader.calls.size());
    // Another row starts from its own record.
    ASSERT_EQ(
        0, table->findPosition({6, whole.band, 4, whole.plane}, reader, &found, &desc, &positions));
    EXPECT_TRUE(found);
    // Subblock 6 is the first with data in row 1, so its row record is the answer, and the cursor
    // left in row 0 plays no part.
    EXPECT_EQ((TG3PlanePositions{600, 610}), positions);
}

TEST(TG3QVXTable, TwoPositionsForOneSubblock) {
    const TG3ImageInfo info = tableImage();
    auto table = TG3PartialQVXTable::create(info);
    ForwardReader reader;
    ASSERT_EQ(0, table->addPosition({0, 0, 4, 3}, {10, 20}));
    // Later in plane order than the first. The partial table must keep the earlier position, as
    // the full table does, or the planes from 3 on in band 0 would be passed over.
    ASSERT_EQ(0, table->addPosition({0, 1, 4, 0}, {30, 40}));
    bool found = false;
    TG3PlaneDesc desc;
    TG3PlanePositions positions;
    ASSERT_EQ(0, table->findPosition({0, TG3PlaneDesc::kNoBand, 4, TG3PlaneDesc::kNoPlane}, reader,
                                     &found, &desc, &positions));
    EXPECT_EQ((TG3PlanePositions{10, 20}), positions);
}

TEST(TG3PlaneDescIter, AdvanceCarriesIntoBandsAndSubblocks) {
    TG3ImageInfo info = tableImage();
    TG3PlaneDescIter iter;
    ASSERT_TRUE(iter.init(info, 5));
    // Subblock order 3 is refused. A temporary is used so that the iterator above keeps its valid
    // order.
    EXPECT_FALSE(TG3PlaneDescIter().init(info, 3));
    struct Case {
        uint64_t before; // planes moved before the step
        uint64_t step;
        TG3PlaneDesc want;
    };
    // A subblock has 2 * 32 = 64 planes. From plane 10, a step of 70 reaches 80, which is 64 + 16:
    // subblock 1, band 0, plane 16. The others sit on the edges: 31 stays in the band, 32 enters
    // band 1, and 64 enters the next subblock.
    const Case cases[] = {
        {10, 70, {1, 0, 0, 16}}, // band 0 plane 10 + 70 with 2 bands
        {0, 31, {0, 0, 0, 31}},  {0, 32, {0, 1, 0, 0}},
        {0, 64, {1, 0, 0, 0}},   {63, 1, {1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        iter.reset();
        // May be 0, which has to leave the iterator on the first plane.
        iter.advance(c.before);
        iter.advance(c.step);
        EXPECT_EQ(c.want, iter.getDesc()) << c.before << "+" << c.step;
    }
    // next() matches advance(1) over the whole image, and both end together.
    TG3PlaneDescIter stepped;
    ASSERT_TRUE(stepped.init(info, 1));
    // Initialised again, now with order 1, because the two iterators can only agree plane by plane
    // in the same order.
    ASSERT_TRUE(iter.init(info, 1));
    stepped.reset();
    iter.reset();
    uint64_t planes = 0;
    while (!stepped.isDone()) {
        ASSERT_EQ(iter.getDesc(), stepped.getDesc());
        stepped.next();
        iter.advance(1);
        ++planes;
    }
    EXPECT_TRUE(iter.isDone());
    // Widened before multiplying, so the product is computed in 64 bits. It also shows that the
    // loop visited every plane and did not stop early in both iterators alike.
    EXPECT_EQ(uint64_t(info.getTotalSubblockCount()) * 2 * 32, planes);
    // A long jump past the end stops there.
    iter.reset();
    iter.advance(planes + 5);
    EXPECT_TRUE(iter.isDone());
}

TEST(TG3SubblockPlane, RecordOperations) {
    TG3SubblockPlane a;
    // The record takes over the array, which the owned flag shows; the caller must not free it.
    a.set(new uint8_t[3]{7, 8, 9}, true, 3, 0x1234, true);
    EXPECT_EQ(TG3SubblockPlane::kValue16 | TG3SubblockPlane::kPresent | TG3SubblockPlane::kOwned |
                  TG3SubblockPlane::kRaw,
              a.flags);
    TG3SubblockPlane empty;
    // With length 0 and value 0 there is nothing to hold, so the record stays absent and keeps no
    // pointer, even though an array was handed over.
    empty.set(new uint8_t[1]{1}, true, 0, 0, false);
    EXPECT_FALSE(empty.isPresent());
    EXPECT_EQ(nullptr, empty.data);

    TG3SubblockPlane copy;
    ASSERT_EQ(0, copy.copyFrom(a));
    // The copy has bytes of its own. Both records carry the owned flag, so sharing one array would
    // free it twice.
    EXPECT_NE(a.data, copy.data);
    EXPECT_EQ(a.flags, copy.flags);
    EXPECT_EQ(9, copy.data[2]);

    TG3SubblockPlane moved;
    // Remembered before the move to show that the same array changes hands without being copied.
    const uint8_t* bytes = a.data;
    ASSERT_EQ(0, moved.moveFrom(a));
    EXPECT_EQ(bytes, moved.data);
    // The source gives up ownership, so only the new record frees the array.
    EXPECT_EQ(0, a.flags & TG3SubblockPlane::kOwned);

    // Stream form, with each key width.
    for (int width : {0, 1, 2, 4}) {
        std::unique_ptr<ZVIODynamicMemStream> stream(zvCreateDynamicMemStream());
        // Cuts the index to what the width can hold, or the comparison after reading would fail:
        // width 1 keeps 0xD4, width 2 keeps 0xC3D4, and width 0 keeps 0. Width 4 avoids the
        // undefined shift by 32.
        copy.keyIndex = 0xA1B2C3D4u & (width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1);
        ASSERT_EQ(0, copy.writeTo(*stream, width));
        ASSERT_EQ(0, stream->seek(0, ZVIO_SEEK_START));
        TG3SubblockPlane back;
        // The width must be the one used for writing, since it is passed in by the caller on both
        // sides.
        ASSERT_EQ(0, back.readFrom(*stream, width));
        EXPECT_EQ(3u, back.length);
        EXPECT_EQ(0x1234, back.value16);
        EXPECT_EQ(copy.keyIndex, back.keyIndex);
        ASSERT_NE(nullptr, back.data);
        EXPECT_EQ(8, back.data[1]);
    }
    // A length of nine 7-bit groups is refused.
    std::unique_ptr<ZVIODynamicMemStream> bad(zvCreateDynamicMemStream());
    // The last group ends the length properly, so the refusal comes from the number of groups and
    // not from the stream running out.
    const uint8_t groups[] = {0xC0, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x01};
    bad->write(groups, sizeof(groups));
    ASSERT_EQ(0, bad->seek(0, ZVIO_SEEK_START));
    TG3SubblockPlane record;
    EXPECT_EQ(ZVI_STS_TessaraKernel_BadContext, record.readFrom(*bad, 0));
}

} // namespace
} // namespace Zenvarlabs
