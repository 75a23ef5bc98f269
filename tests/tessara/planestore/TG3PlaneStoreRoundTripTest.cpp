// Every plane comes back byte for byte through readSubblockPlanes, for each
// layout, header version, position table, band subset and read order.
#include "PlaneStoreFixture.h"

#include <algorithm>

namespace Zenvarlabs {
namespace {

// Builds random sets of present and absent planes, writes each as a planeset file, opens it
// through a plane source and reads it back through clients made by that source. The expected
// bytes, flags, values and key indexes stay in the PlaneSet, and expectAllPlanes compares them
// with the records a client fills. A client is created after a successful open, and its band
// selection is set before the read, because the selection decides how many records a read fills.
// The later tests look at state around the reads: separate streams per client, records cleared for
// empty subblocks, and the position table that clients of one source share.
ZVTestTG3Image threeBandImage() {
    return planeTestImage(100, 70, 2, 3, 16);
}

struct Pattern {
    const char* name;
    // Compared with random() % 100, so 100 makes every plane present, while 4 leaves long runs of
    // absent planes that cross bands and subblocks.
    int percentPresent;
};

// Reads every subblock in the given order and compares each record with the
// plane set; the selection lists the bands asked for.
void expectAllPlanes(const PlaneSet& set, const ZVTestTG3EntryCoding& coding,
                     TG3PlaneStoreClient& client, const std::vector<uint16_t>& bands,
                     const std::vector<std::pair<uint8_t, uint32_t>>& order) {
    // This is a reference into the client, so the changes below steer its next reads. Clearing
    // comes first because one client is used for several band lists in turn.
    TG3BandSelection& selection = client.getBandSelection();
    selection.clearAll();
    for (uint16_t band : bands) {
        selection.select(band);
    }
    // One block of 32 records per selected band. The vector is reused for every subblock in the
    // order, so a record left over from the previous read would show up as a mismatch.
    std::vector<TG3SubblockPlane> records(bands.size() * 32);
    for (const auto& [subband, subblock] : order) {
        // A key index exists only in a locked image, whose planes come back as
        // stored only without the decrypt flag.
        const bool decrypt = coding.keyIndexWidth == 0;
        // A failed ASSERT leaves only this helper; the calling test goes on with its next
        // statement.
        ASSERT_EQ(0, client.readSubblockPlanes(subband, subblock, records.data(), decrypt))
            << int(subband) << "/" << subblock;
        bool any = false;
        for (size_t k = 0; k < bands.size(); ++k) {
            for (uint8_t p = 0; p < 32; ++p) {
                // The plane set counts by real band number, the records by position in the
                // selection. For bands {0, 2}, plane 5 of band 2 is 2 * 32 + 5 = 69 planes into
                // the subblock but lies in record 1 * 32 + 5 = 37.
                const size_t index = set.firstPlane.at({subband, subblock}) + bands[k] * 32u + p;
                const auto& want = set.planes[index];
                const TG3SubblockPlane& got = records[k * 32 + p];
                ASSERT_EQ(want.has_value(), got.isPresent())
                    << int(subband) << "/" << subblock << " band " << bands[k] << " plane "
                    << int(p);
                if (!want) {
                    continue;
                }
                any = true;
                ASSERT_EQ(want->size(), got.length);
                // Lengths are already equal here, so the comparison cannot run past the record's
                // bytes. An empty plane passes without any demand on its data pointer.
                ASSERT_TRUE(want->empty() || std::equal(want->begin(), want->end(), got.data));
                // The raw flag is expected on every third plane, counted over the whole set and
                // not per subblock, so this must match the rule by which the file was written.
                EXPECT_EQ((index % 3) == 0, got.isRaw());
                EXPECT_EQ(coding.value16, (got.flags & TG3SubblockPlane::kValue16) != 0);
                if (coding.value16) {
                    EXPECT_EQ(set.value16[index], got.value16);
                }
                // The file keeps only the low bytes of a key index: width 2 gives the mask 0xFFFF,
                // and width 0 gives 0, so an index of 0 is expected. Width 4 needs its own branch
                // because shifting a 32-bit value by 32 is undefined.
                const uint32_t mask = coding.keyIndexWidth >= 4
                                          ? 0xFFFFFFFFu
                                          : (1u << (8 * coding.keyIndexWidth)) - 1;
                EXPECT_EQ(set.keyIndex[index] & mask, got.keyIndex);
            }
        }
        // Checked in one direction only: with no plane in the selected bands, another band may
        // still hold data, so hasSubblock may rightly answer either way.
        if (any) {
            EXPECT_TRUE(client.hasSubblock(subband, subblock));
        }
    }
}

TEST(TG3PlaneStoreRoundTrip, EveryPlaneComesBackInEveryConfiguration) {
    const Pattern patterns[] = {{"random", 40}, {"dense", 100}, {"sparse", 4}};
    // All bands, a selection with a gap, and a single band that is not the first, so records must
    // be packed by selection order.
    const std::vector<std::vector<uint16_t>> subsets = {{0, 1, 2}, {0, 2}, {1}};
    // Runs from 1 to 48 (3 patterns, 2 orders, 2 layouts, 2 versions, 2 models). Its remainders
    // pick the other settings, which keeps them varied without more nested loops.
    int configuration = 0;
    for (const Pattern& pattern : patterns) {
        for (int order : {1, 5}) {
            const PlaneSet set = makePlaneSet(
                threeBandImage(), order,
                [&](size_t, std::mt19937& random) {
                    // The seed below differs for each pattern and order, for example 31 + 40 = 71
                    // and 155 + 40 = 195 for the random pattern, and being fixed it makes a
                    // failure repeatable.
                    return static_cast<int>(random() % 100) < pattern.percentPresent;
                },
                static_cast<unsigned>(order * 31 + pattern.percentPresent));
            for (uint8_t layout : {0, 2}) {
                for (uint8_t minor : {0, 1}) {
                    for (int32_t model : {kTG3MemoryModelFull, kTG3MemoryModelPartial}) {
                        ++configuration;
                        ZVTestTG3EntryCoding coding;
                        coding.layout = layout;
                        coding.minorVersion = minor;
                        coding.value16 = configuration % 2 == 0;
                        // Changes every second configuration while value16 changes every one, so
                        // four in a row cover all pairs: 1 has neither, 2 has both, 3 has only the
                        // key index and 4 only the value.
                        coding.keyIndexWidth = (configuration / 2) % 2 == 0 ? 0 : 2;
                        SCOPED_TRACE(std::string(pattern.name) + " order " + std::to_string(order) +
                                     " layout " + std::to_string(layout) + " minor " +
                                     std::to_string(minor) + " model " + std::to_string(model));
                        // Both settings are named objects so that they last to the end of the
                        // iteration, past the open and all reads.
                        ScopedEnv buffers("TG3_USE_STREAM_BUFFERS",
                                          configuration % 3 == 0 ? "" : nullptr);
                        ScopedEnv memory("ZV_TG3_MEMORY_MODEL", nullptr);
                        // Short skip runs in some files: runs then end inside
                        // bands as well as across them.
                        const uint64_t maxSkip = configuration % 4 == 1 ? 45 : UINT64_MAX;
                        OpenedPlanes opened =
                            openPlanes(planesetFile(set, coding, false, maxSkip), model);
                        ASSERT_EQ(0, opened.status);
                        // The partial table is granted only for order 1 with layout 2. Any other
                        // request for it, such as order 5 with layout 2, is expected to fall back
                        // to the full table, not to fail.
                        const bool partial =
                            model == kTG3MemoryModelPartial && order == 1 && layout == 2;
                        EXPECT_EQ(partial ? kTG3MemoryModelPartial : kTG3MemoryModelFull,
                                  opened.planeSource->getMemoryModel());
                        std::unique_ptr<TG3PlaneStoreClient> client =
                            opened.planeSource->createClient();
                        ASSERT_TRUE(client);
                        ASSERT_EQ(0, client->openStream());
                        // A copy, since the set is shared by all configurations of this pattern
                        // and order. Odd configurations shuffle it; even ones read in stored
                        // order.
                        std::vector<std::pair<uint8_t, uint32_t>> scene = set.subblocks;
                        if (configuration % 2 == 1) {
                            std::shuffle(scene.begin(), scene.end(),
                                         std::mt19937(static_cast<unsigned>(configuration)));
                        }
                        // The same client serves all three subsets, so later passes start with
                        // whatever position and cursor the earlier ones left.
                        for (const std::vector<uint16_t>& bands : subsets) {
                            expectAllPlanes(set, coding, *client, bands, scene);
                        }
                        EXPECT_EQ(0, client->closeStream());
                    }
                }
            }
        }
    }
}

TEST(TG3PlaneStoreRoundTrip, ClientsReadThroughTheirOwnStreams) {
    const PlaneSet set = makePlaneSet(
        threeBandImage(), 1, [](size_t, std::mt19937& random) { return random() % 2 == 0; });
    ZVTestTG3EntryCoding coding;
    // With the default order of this set, layout 2 is what lets the partial table, and so its
    // cursor, come into play.
    coding.layout = 2;
    ScopedEnv memory("ZV_TG3_MEMORY_MODEL", nullptr);
    // A container that closes its stream between operations.
    OpenedPlanes opened = openPlanes(planesetFile(set, coding), kTG3MemoryModelPartial, false);
    ASSERT_EQ(0, opened.status);
    EXPECT_FALSE(opened.stream->isOpen());
    std::unique_ptr<TG3PlaneStoreClient> first = opened.planeSource->createClient();
    std::unique_ptr<TG3PlaneStoreClient> second = opened.planeSource->createClient();
    ASSERT_TRUE(first && second);
    ASSERT_EQ(0, first->openStream());
    ASSERT_EQ(0, second->openStream());
    // Interleaving two clients row by row: each keeps its own position and
    // cursor.
    std::vector<std::pair<uint8_t, uint32_t>> forward = set.subblocks;
    std::vector<std::pair<uint8_t, uint32_t>> backward(forward.rbegin(), forward.rend());
    // One client walks forward and the other backward, with different selections, so a shared
    // position, cursor or selection would disturb the other's next read.
    for (size_t i = 0; i < forward.size(); ++i) {
        expectAllPlanes(set, coding, *first, {0, 1, 2}, {forward[i]});
        expectAllPlanes(set, coding, *second, {1, 2}, {backward[i]});
    }
    EXPECT_EQ(0, first->closeStream());
    EXPECT_EQ(0, second->closeStream());
    // The clients' streams were their own: the container's stream is still closed after all the
    // reads.
    EXPECT_FALSE(opened.stream->isOpen());
}

TEST(TG3PlaneStoreRoundTrip, SubblockWithoutEntriesReadsAsAllAbsent) {
    // Only the first stored subblock has planes.
    const PlaneSet set = makePlaneSet(
        threeBandImage(), 1, [](size_t index, std::mt19937&) { return index >= 5 && index < 40; });
    ZVTestTG3EntryCoding coding;
    OpenedPlanes opened = openPlanes(planesetFile(set, coding), kTG3MemoryModelFull);
    ASSERT_EQ(0, opened.status);
    std::unique_ptr<TG3PlaneStoreClient> client = opened.planeSource->createClient();
    ASSERT_TRUE(client);
    // Planes 5 to 39 all fall within the first subblock's 96 (band 0 from plane 5, band 1 up to
    // plane 7), so the second has none.
    const auto [subband, subblock] = set.subblocks[1];
    EXPECT_FALSE(client->hasSubblock(subband, subblock));
    std::vector<TG3SubblockPlane> records(96);
    // Puts owned bytes into one record beforehand. The loop below then proves that a read clears
    // the records of absent planes and does not just leave them alone.
    records[7].set(new uint8_t[3]{1, 2, 3}, true, 3, 0, false);
    ASSERT_EQ(0, client->readSubblockPlanes(subband, subblock, records.data(), true));
    for (const TG3SubblockPlane& record : records) {
        EXPECT_FALSE(record.isPresent());
        EXPECT_EQ(nullptr, record.data);
    }
    EXPECT_TRUE(client->hasSubblock(set.subblocks[0].first, set.subblocks[0].second));
}

// The positions are scanned from the file's start as far as the subblocks
// asked for and no further; reads in any order after that still return
// every plane, and the table ends up complete.
TEST(TG3PlaneStoreRoundTrip, PositionsAreScannedAsFarAsAsked) {
    struct Case {
        int order;
        uint8_t layout;
        int32_t model;
    };
    // The partial model appears only with order 1 and layout 2, because the test expects to get
    // exactly the model it asks for.
    const Case cases[] = {
        {1, 2, kTG3MemoryModelFull}, {1, 2, kTG3MemoryModelPartial}, {1, 0, kTG3MemoryModelFull},
        {5, 2, kTG3MemoryModelFull}, {5, 0, kTG3MemoryModelFull},
    };
    ScopedEnv memory("ZV_TG3_MEMORY_MODEL", nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "order " << c.order << " layout " << int(c.layout) << " model " << c.model);
        // Runs of absent planes stay shorter than a subblock, so that a step
        // of one subblock ends within one subblock of its target.
        const PlaneSet set = makePlaneSet(
            threeBandImage(), c.order,
            [](size_t, std::mt19937& random) { return random() % 100 < 40; },
            static_cast<unsigned>(c.order * 7 + c.layout));
        ZVTestTG3EntryCoding coding;
        coding.layout = c.layout;
        // The last argument keeps scan steps to one subblock, so the counters below can be tied to
        // single requests. Runs of at most 50 planes are shorter than the 96 of a subblock.
        OpenedPlanes opened = openPlanes(planesetFile(set, coding, false, 50), c.model, true, 1);
        ASSERT_EQ(0, opened.status);
        EXPECT_EQ(c.model, opened.planeSource->getMemoryModel());
        const TG3FilePlaneStore& store = *opened.planeSource->getFilePlaneStore();
        const uint64_t total = set.subblocks.size();
        ASSERT_EQ(total, store.getTotalSubblocks());
        // Leaves room for the targets below: with 41 subblocks the middle is 20, and the furthest
        // partial scan ends at 27, still short of the end.
        ASSERT_GT(total, 40u);
        // Opening reads one step: the first subblock.
        EXPECT_EQ(1u, store.getScannedSubblocks());
        const uint64_t entriesAtOpen = store.getScannedEntries();
        EXPECT_LE(entriesAtOpen, 96u + 2u);

        std::unique_ptr<TG3PlaneStoreClient> client = opened.planeSource->createClient();
        ASSERT_TRUE(client);
        const size_t middle = total / 2;
        expectAllPlanes(set, coding, *client, {0, 1, 2}, {set.subblocks[middle]});
        // Reaching index middle means middle + 1 subblocks scanned. One more is allowed because a
        // skip run may carry the scan into the next subblock.
        EXPECT_GE(store.getScannedSubblocks(), middle + 1);
        EXPECT_LE(store.getScannedSubblocks(), middle + 2);
        const uint64_t steps = store.getScanSteps();
        // Subblocks already passed cost no scan.
        expectAllPlanes(set, coding, *client, {1}, {set.subblocks[3], set.subblocks[middle / 2]});
        EXPECT_EQ(steps, store.getScanSteps());
        // Asking whether a later subblock has data scans to it.
        const auto [subband, subblock] = set.subblocks[middle + 5];
        (void)client->hasSubblock(subband, subblock);
        EXPECT_GE(store.getScannedSubblocks(), middle + 6);
        EXPECT_LE(store.getScannedSubblocks(), middle + 7);
        EXPECT_LT(store.getScannedSubblocks(), total);

        std::vector<std::pair<uint8_t, uint32_t>> backward(set.subblocks.rbegin(),
                                                           set.subblocks.rend());
        // The first subblock read is the last one stored, so this read alone drives the scan to
        // the end, and the others are served from the table.
        expectAllPlanes(set, coding, *client, {0, 2}, backward);
        EXPECT_EQ(total, store.getScannedSubblocks());
        // A second client finds the table filled.
        std::unique_ptr<TG3PlaneStoreClient> second = opened.planeSource->createClient();
        ASSERT_TRUE(second);
        const uint64_t allSteps = store.getScanSteps();
        expectAllPlanes(set, coding, *second, {0, 1, 2}, set.subblocks);
        // Positions belong to the store and not to a client, so the second client's full pass adds
        // no scan step.
        EXPECT_EQ(allSteps, store.getScanSteps());
    }
}

} // namespace
} // namespace Zenvarlabs
