// The memory model follows the environment and the estimate.
#include "PlaneStoreFixture.h"

namespace Zenvarlabs {
namespace {

// The table pins how much of each word counts: "partia" is enough for partial but "parti" is not,
// while "ful" and "defaul" are too short. Longer words such as "fullest" still match. An unset,
// empty or unmatched value returns the given model unchanged, even an unknown one like 7.
TEST(TG3MemoryModel, EnvironmentIsComparedByPrefix) {
    struct Case {
        const char* value;
        int32_t given;
        int32_t want;
    };
    const Case cases[] = {
        {nullptr, 2, 2},    {"partial", 2, 3}, {"partia", 2, 3}, {"parti", 2, 2},
        {"full", 3, 2},     {"fullest", 3, 2}, {"ful", 3, 3},    {"default", 2, 4},
        {"defaults", 3, 4}, {"defaul", 3, 3},  {"", 3, 3},       {"bogus", 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
        ScopedEnv env("ZV_TG3_MEMORY_MODEL", c.value);
        EXPECT_EQ(c.want, zvTG3MemoryModelFromEnvironment(c.given));
    }
}

TEST(TG3MemoryModel, EstimateFollowsTheFormulaAndSaturates) {
    // 100,000 subblocks of 3 bands: 76,800,000 + 566,666,666 + 11814.
    TG3ImageInfo info;
    info.width = 1000;
    info.height = 100;
    info.numBands = 3;
    info.subblockSize = 1;
    ASSERT_EQ(0, info.buildSubbandTable());
    // With a subblock size of 1, each of the 1000 x 100 positions becomes its own subblock.
    ASSERT_EQ(100000, info.getTotalSubblockCount());
    // The first term is 100,000 x 3 bands x 32 planes x 8. The second is the data size x 3.4 / 3
    // bands, rounded down, so the data factor shrinks as the band count grows.
    EXPECT_EQ(643478480u, zvTG3EstimateMemoryUsage(info, 500000000));
    EXPECT_EQ(uint64_t{76800000 + 11814}, zvTG3EstimateMemoryUsage(info, 0));

    // Hostile sizes do not wrap into a small estimate.
    TG3ImageInfo huge;
    huge.width = 65535;
    huge.height = 65535;
    huge.numBands = 65535;
    huge.subblockSize = 1;
    ASSERT_EQ(0, huge.buildSubbandTable());
    // By the same formula the plane term is about 7.2e16, which fits 64 bits but far exceeds 32.
    // Only the lower bound is checked.
    EXPECT_GE(zvTG3EstimateMemoryUsage(huge, 0), kTG3PartialModelThreshold);
    // With three bands the data factor is still above 1, so this term passes the 64-bit range and
    // has to stop at the maximum.
    EXPECT_EQ(UINT64_MAX, zvTG3EstimateMemoryUsage(info, UINT64_MAX));
    EXPECT_GE(zvTG3EstimateMemoryUsage(huge, UINT64_MAX), kTG3PartialModelThreshold);
}

// A one-subblock image whose planeset claims dataSize bytes of plane data.
std::vector<uint8_t> fileWithDataSize(uint8_t order, uint8_t layout, uint64_t dataSize) {
    // No levels, one band and a subblock as large as the image give exactly 32 planes. One skip
    // entry of 32 therefore covers them all, and dataSize can claim a gigabyte without any plane
    // bytes being written.
    const ZVTestTG3Image image = planeTestImage(16, 16, 0, 1, 16);
    ZVTestTG3EntryCoding coding;
    coding.layout = layout;
    ZVTestTG3PlaneEntry skip;
    skip.present = false;
    skip.skip = 32;
    // Built only for its length, which zvTestTG3PlaneEntries takes.
    const uint64_t headerSize = zvTestTG3PacketHeader({4, 0, 0, 0, 1, 0, 1}, 0).size();
    ZVTestTG3Key key;
    key.type = 4;
    key.imageId = 1;
    key.minor = 1;
    ZVTestTG3Writer writer;
    writer.header(1, image).packet(
        key, zvTestTG3PlanesetBody(order, layout, zvTestTG3PlaneEntries({skip}, coding, headerSize),
                                   dataSize));
    return writer.build();
}

// Model 4 is settled during open: a claimed 1 << 30 bytes, an estimate of about 3.65e9, turns it
// into 3, but only for the rows with layout 2 and order 1. Layout 0 yields 2 even when the
// environment asks for partial.
TEST(TG3MemoryModel, PlaneSourceDecidesAtOpen) {
    struct Case {
        const char* name;
        const char* env;
        int32_t constructed;
        uint8_t order;
        uint8_t layout;
        uint64_t dataSize;
        int32_t want;
    };
    const Case cases[] = {
        {"small default is full", nullptr, 4, 1, 2, 0, 2},
        {"large default is partial", nullptr, 4, 1, 2, uint64_t{1} << 30, 3},
        {"large default interleaved stays full", nullptr, 4, 1, 0, uint64_t{1} << 30, 2},
        {"large default in subband order stays full", nullptr, 4, 5, 2, uint64_t{1} << 30, 2},
        {"environment partial", "partial", 2, 1, 2, 0, 3},
        {"environment partial for interleaved", "partial", 2, 1, 0, 0, 2},
        {"environment full", "full", 3, 1, 2, 0, 2},
        {"environment default", "default", 3, 1, 2, 0, 2},
        {"unknown value keeps the constructed one", "none", 3, 1, 2, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to be in place before openPlanes, because the variable is read while opening. A null
        // entry also removes any value inherited from the shell.
        ScopedEnv env("ZV_TG3_MEMORY_MODEL", c.env);
        OpenedPlanes opened =
            openPlanes(fileWithDataSize(c.order, c.layout, c.dataSize), c.constructed);
        ASSERT_EQ(0, opened.status);
        EXPECT_EQ(c.want, opened.planeSource->getMemoryModel());
        // The source and its store must agree on the settled model.
        EXPECT_EQ(c.want, opened.planeSource->getFilePlaneStore()->getMemoryModel());
    }
}

TEST(TG3MemoryModel, UnknownModelFailsTheStore) {
    // With the variable unset, 7 passes through the environment step unchanged and is refused when
    // the plane source opens.
    ScopedEnv env("ZV_TG3_MEMORY_MODEL", nullptr);
    OpenedPlanes opened = openPlanes(fileWithDataSize(1, 2, 0), 7);
    EXPECT_EQ(ZVI_STS_TG3PlaneStore_StatusInvalid, opened.status);
}

TEST(TG3MemoryModel, ContainerEstimateNeedsHeaderAndPlaneset) {
    const std::vector<uint8_t> file = fileWithDataSize(1, 2, 1000);
    OpenedPlanes opened = openPlanes(file, kTG3MemoryModelFull);
    ASSERT_EQ(0, opened.status);
    uint64_t bytes = 0;
    ASSERT_EQ(0, zvTG3EstimateContainerMemoryUsage(*opened.container, 1, &bytes));
    // 1 subblock x 1 band x 32 planes x 8 + 1000 x 3.4 + 11814.
    EXPECT_EQ(uint64_t{256 + 3400 + 11814}, bytes);
    // The file holds image 1 only, so asking for image 2 has no header or planeset to work from.
    EXPECT_EQ(ZVI_STS_TessaraKernel_BadContext,
              zvTG3EstimateContainerMemoryUsage(*opened.container, 2, &bytes));
}

} // namespace
} // namespace Zenvarlabs
