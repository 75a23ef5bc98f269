// The plane info tool, component sizes and locked images.
#include "PlaneStoreFixture.h"

#include "tessara/planestore/TG3PlaneInfoTool.h"

namespace Zenvarlabs {
namespace {

// Two bands make 64 planes per subblock, the figure the index arithmetic in the tests below relies
// on.
ZVTestTG3Image smallImage() {
    return planeTestImage(40, 30, 1, 2, 16);
}

// Uses the default seed, so each call yields the same planes, about half of them absent.
PlaneSet halfPresent() {
    return makePlaneSet(smallImage(), 1,
                        [](size_t, std::mt19937& random) { return random() % 2 == 0; });
}

// Keeps the descriptor and length of each visited plane. An absent plane is noted as -1, to tell
// it from a present plane of length 0.
class Recorder final : public TG3PlaneInfoTool::PlaneVisitor {
public:
    explicit Recorder(int32_t stopWith = 0) : stopWith_(stopWith) {}
    int32_t visit(const TG3PlaneDesc& desc, const TG3SubblockPlane& record) override {
        visited.push_back(desc);
        lengths.push_back(record.isPresent() ? int64_t{record.length} : -1);
        // Zero lets the walk go on; a nonzero value ends it.
        return stopWith_;
    }
    std::vector<TG3PlaneDesc> visited;
    std::vector<int64_t> lengths;

private:
    int32_t stopWith_;
};

TEST(TG3PlaneInfoTool, VisitsEveryPlaneInStoredOrder) {
    const PlaneSet set = halfPresent();
    OpenedPlanes opened = openPlanes(planesetFile(set, {}), kTG3MemoryModelFull);
    ASSERT_EQ(0, opened.status);
    TG3PlaneInfoTool tool;
    ASSERT_EQ(0, tool.init(*opened.planeSource));
    Recorder recorder;
    ASSERT_EQ(0, tool.visitPlanes(recorder, true));
    // Asserted rather than expected, since the loops below index the recorder by plane number.
    ASSERT_EQ(set.planes.size(), recorder.visited.size());
    size_t index = 0;
    // The nesting repeats that of makePlaneSet, so index runs through both lists in step.
    for (const auto& [subband, subblock] : set.subblocks) {
        for (uint16_t band = 0; band < 2; ++band) {
            for (uint8_t p = 0; p < 32; ++p, ++index) {
                EXPECT_EQ((TG3PlaneDesc{subblock, band, subband, p}), recorder.visited[index]);
                const auto& want = set.planes[index];
                EXPECT_EQ(want ? int64_t(want->size()) : -1, recorder.lengths[index]);
            }
        }
    }
    // One plane as a private copy.
    const size_t some = set.firstPlane.at(set.subblocks[2]) + 32 + 4;
    TG3SubblockPlane record;
    ASSERT_EQ(
        0, tool.getPlane({set.subblocks[2].second, 1, set.subblocks[2].first, 4}, &record, true));
    EXPECT_EQ(set.planes[some].has_value(), record.isPresent());
    // Bytes and ownership are checked only for a plane that has data; for an absent or empty one
    // there is nothing to compare.
    if (set.planes[some] && !set.planes[some]->empty()) {
        EXPECT_TRUE(std::equal(set.planes[some]->begin(), set.planes[some]->end(), record.data));
        EXPECT_NE(0, record.flags & TG3SubblockPlane::kOwned);
    }
}

TEST(TG3PlaneInfoTool, VisitorStatusEndsTheWalk) {
    OpenedPlanes opened = openPlanes(planesetFile(halfPresent(), {}), kTG3MemoryModelFull);
    ASSERT_EQ(0, opened.status);
    TG3PlaneInfoTool tool;
    ASSERT_EQ(0, tool.init(*opened.planeSource));
    Recorder recorder(77);
    // The visitor's own status comes back unchanged, and the single visit shows that the walk
    // stopped right after it.
    EXPECT_EQ(77, tool.visitPlanes(recorder, true));
    EXPECT_EQ(1u, recorder.visited.size());
}

TEST(TG3PlaneInfoTool, ComponentSizesTotalEachBand) {
    const PlaneSet set = halfPresent();
    for (bool locked : {false, true}) {
        ZVTestTG3EntryCoding coding;
        coding.keyIndexWidth = locked ? 1 : 0;
        OpenedPlanes opened = openPlanes(planesetFile(set, coding, locked), kTG3MemoryModelFull);
        ASSERT_EQ(0, opened.status);
        int64_t want[2] = {0, 0};
        for (size_t i = 0; i < set.planes.size(); ++i) {
            if (set.planes[i]) {
                // i / 32 counts bands across all subblocks, and the remainder by 2 gives the band
                // within one: plane 100 is in running band 3, so it adds to band 1.
                want[(i / 32) % 2] += static_cast<int64_t>(set.planes[i]->size());
            }
        }
        int64_t sizes[2] = {0, 0};
        // The totals are the same for the locked file, as they depend on the stored lengths and
        // not on deciphered contents.
        ASSERT_EQ(0, opened.planeSource->getComponentSizes(sizes));
        EXPECT_EQ(want[0], sizes[0]);
        EXPECT_EQ(want[1], sizes[1]);
    }
}

TEST(TG3PlaneInfoTool, LockedPlanesAreNeverHandedOutEnciphered) {
    const PlaneSet set = halfPresent();
    // Width 0 is included because a locked image sets its lock flag even when its entries carry no
    // key index.
    for (int width : {0, 1, 2, 4}) {
        SCOPED_TRACE(width);
        ZVTestTG3EntryCoding coding;
        coding.keyIndexWidth = width;
        OpenedPlanes opened = openPlanes(planesetFile(set, coding, true), kTG3MemoryModelFull);
        ASSERT_EQ(0, opened.status);
        ASSERT_TRUE(opened.imageSource->getImageInfo().locked);
        std::unique_ptr<TG3PlaneStoreClient> client = opened.planeSource->createClient();
        ASSERT_TRUE(client);
        // One record for each plane of a subblock: 2 bands x 32.
        std::vector<TG3SubblockPlane> records(64);
        for (const auto& [subband, subblock] : set.subblocks) {
            bool anyData = false;
            for (size_t i = 0; i < 64; ++i) {
                const auto& plane = set.planes[set.firstPlane.at({subband, subblock}) + i];
                anyData = anyData || (plane && !plane->empty());
            }
            // One present plane with bytes is enough to fail the whole subblock read. A subblock
            // whose planes are all absent or empty has nothing to decipher, so it still succeeds.
            EXPECT_EQ(anyData ? ZVI_STS_TessaraKernel_SecurityError : 0,
                      client->readSubblockPlanes(subband, subblock, records.data(), true));
            // Without deciphering the stored bytes and lengths come back.
            ASSERT_EQ(0, client->readSubblockPlanes(subband, subblock, records.data(), false));
            for (size_t i = 0; i < 64; ++i) {
                const auto& plane = set.planes[set.firstPlane.at({subband, subblock}) + i];
                // An absent plane reports length 0 here, so this check does not tell it from an
                // empty one.
                EXPECT_EQ(plane ? plane->size() : 0u, records[i].length);
            }
        }
    }
}

} // namespace
} // namespace Zenvarlabs
