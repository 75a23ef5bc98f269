/*
 * Checks the tag table and the lookups built on it, along with the names and sizes of value types,
 * the groups of tag names and the test for secret tags. The whole table is compared with a
 * reference list read from the test data directory, and the other tests use short lists of literal
 * cases. Lookups tell "nothing there" (null) from "there but empty" (an empty string), and callers
 * have to keep the two apart.
 */
#include "metadata/ZVIMetadataTags.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace Zenvarlabs {
namespace {

// One line of the reference list. The number is 64 bits wide to take the result of std::stoll
// without narrowing.
struct TagRow {
    int64_t number;
    std::string name;
    std::string description;
};

// Reads tab-separated lines of number, name and description, keeping their order. A file that
// cannot be opened gives an empty list and no error here; the row count check in the caller
// catches it. A line that does not start with a number makes std::stoll throw.
std::vector<TagRow> loadReferenceRows() {
    std::ifstream in(std::string(ZV_TEST_DATA_DIR) + "/metadata/known_tags.tsv");
    std::vector<TagRow> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        TagRow row;
        std::string number;
        // A field that is missing at the end of a line is left empty, so rows without a name or
        // description load as empty strings.
        std::getline(fields, number, '\t');
        std::getline(fields, row.name, '\t');
        std::getline(fields, row.description, '\t');
        row.number = std::stoll(number);
        rows.push_back(row);
    }
    return rows;
}

TEST(MetadataTagsTest, TableMatchesThePublishedListRowForRow) {
    const std::vector<TagRow> reference = loadReferenceRows();
    ASSERT_EQ(reference.size(), 99u);
    std::size_t count = 0;
    const ZVIMetadataTagRow* table = zvMetadataTagTable(&count);
    // Has to be an ASSERT: the loop uses one index for both lists and would run past the shorter
    // one if they differed.
    ASSERT_EQ(count, reference.size());
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(table[i].number, reference[i].number);
        // EXPECT_STREQ tells null from an empty string, so a row without a name must hold "" and
        // not null.
        EXPECT_STREQ(table[i].name, reference[i].name.c_str());
        EXPECT_STREQ(table[i].description, reference[i].description.c_str());
    }
}

// Ties enumerators to rows through their names. ZVI_TAG_UNNAMED and ZVI_TAG_END both have an empty
// name, so the name cannot tell them apart, and two numbers are therefore checked directly as
// well.
TEST(MetadataTagsTest, EnumeratorsCarryTheTableNumbers) {
    const struct {
        ZVIMetadataTag tag;
        const char* name;
    } cases[] = {
        {ZVI_TAG_INVALID, "(invalid)"},
        {ZVI_TAG_IMAGE_SOM, "IMAGE::SOM"},
        {ZVI_TAG_IMAGE_WIDTH, "IMAGE::WIDTH"},
        {ZVI_TAG_IMAGE_Y_ROTATION, "IMAGE::Y_ROTATION"},
        {ZVI_TAG_USGS_QUADCOMMENT, "USGS::QUADCOMMENT:"},
        {ZVI_TAG_IMG_STATISTICS_MEAN, "IMG::STATISTICS:MEAN"},
        {ZVI_TAG_IMAGE_STATISTICS_MEAN, "IMAGE::STATISTICS:MEAN"},
        {ZVI_TAG_PShop_ImageResources, "PShop::ImageResources"},
        {ZVI_TAG_UNNAMED, ""},
        {ZVI_TAG_END, ""},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(zvMetadataTagName(c.tag), c.name) << c.tag;
    }
    EXPECT_EQ(ZVI_TAG_IMAGE_WIDTH, 113);
    EXPECT_EQ(ZVI_TAG_END, 10000);
}

// Numbers 1 and 10000 have rows with empty texts, while 136, 147 and -1 have no row and give null
// for both. A caller must test for null before using the result as a string.
TEST(MetadataTagsTest, NameAndDescriptionByNumber) {
    const struct {
        int32_t tag;
        const char* name;
        const char* description;
    } cases[] = {
        {113, "IMAGE::WIDTH", "Image width (pixels)"},
        {0, "(invalid)", "(invalid)"},
        {1, "", ""},
        {10000, "", ""},
        {129, "IMAGE::X_ROTATION", "Geographic x-rotation parameter"},
        {135, "IMAGE::Y_ROTATION", "Geographic x-rotation parameter"},
        {136, nullptr, nullptr},
        {147, nullptr, nullptr},
        {-1, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        const char* name = zvMetadataTagName(c.tag);
        const char* description = zvMetadataTagDescription(c.tag);
        if (c.name == nullptr) {
            EXPECT_EQ(name, nullptr);
            EXPECT_EQ(description, nullptr);
        } else {
            EXPECT_STREQ(name, c.name);
            EXPECT_STREQ(description, c.description);
        }
    }
}

// Name and number are not a one-to-one pair. IMAGE::INPUT_COMPRESSION_FORMAT has number 1, but
// looking up 1 gives the empty name, and 1 is also the answer for names that are not in the table.
// Names are compared with regard to case, so "image::width" is not found.
TEST(MetadataTagsTest, DescriptionAndNumberByName) {
    const struct {
        const char* name;
        const char* description;
        int32_t number;
    } cases[] = {
        {"IMAGE::WIDTH", "Image width (pixels)", 113},
        {"", nullptr, 1},
        {"IMAGE::INPUT_COMPRESSION_FORMAT", "Input compression format", 1},
        {"IMAGE::STATISTICS:MEAN", "Statistical pixel mean value", 902},
        {"IMG::STATISTICS:MEAN", "Statistical pixel mean value", 412},
        {"(invalid)", "(invalid)", 0},
        {"image::width", nullptr, 1},
        {"GEOTIFF_NUM::1024::GTModelTypeGeoKey", nullptr, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const char* description = zvMetadataTagDescriptionByName(c.name);
        if (c.description == nullptr) {
            EXPECT_EQ(description, nullptr);
        } else {
            EXPECT_STREQ(description, c.description);
        }
        EXPECT_EQ(zvMetadataTagNumber(c.name), c.number);
    }
    // A null name is accepted by the description lookup and answered with null.
    EXPECT_EQ(zvMetadataTagDescriptionByName(nullptr), nullptr);
}

// An ASCII element has size 8 because records store it as a pointer to its text, which takes 8
// bytes on a 64-bit platform, whatever the length of the text. Numbers that are no value type give
// a null name and size 0.
TEST(MetadataTagsTest, ValueTypeNamesAndSizes) {
    const struct {
        int32_t type;
        const char* name;
        uint32_t size;
    } cases[] = {
        {1, "UINT8", 1},  {2, "SINT8", 1},   {3, "UINT16", 2},   {4, "SINT16", 2}, {5, "UINT32", 4},
        {6, "SINT32", 4}, {9, "FLOAT32", 4}, {10, "FLOAT64", 8}, {11, "ASCII", 8}, {0, nullptr, 0},
        {7, nullptr, 0},  {8, nullptr, 0},   {12, nullptr, 0},   {-1, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        if (c.name == nullptr) {
            EXPECT_EQ(zvMetadataValueTypeName(c.type), nullptr);
        } else {
            EXPECT_STREQ(zvMetadataValueTypeName(c.type), c.name);
        }
        EXPECT_EQ(zvMetadataValueTypeSize(c.type), c.size);
    }
}

// The group follows from the prefix alone, so a name needs no row in the table:
// IMAGE::AOI::3::METHOD is Classical. The prefix includes both colons and its case counts, which
// leaves "IMAGE:" and "image::WIDTH" unknown. Several prefixes can share a group, as the three
// GeoTIFF ones do.
TEST(MetadataTagsTest, GroupsByPrefix) {
    const struct {
        const char* name;
        ZVIMetadataGroup group;
        const char* groupName;
    } cases[] = {
        {"TEST::TestScalar", ZVI_MD_GROUP_TEST, "TEST"},
        {"IMAGE::WIDTH", ZVI_MD_GROUP_CLASSICAL, "Classical"},
        {"IMAGE::AOI::3::METHOD", ZVI_MD_GROUP_CLASSICAL, "Classical"},
        {"GEO::HORIZONTAL_DATUM", ZVI_MD_GROUP_GEOTIFF, "GeoTIFF"},
        {"GEOTIFF_NUM::1024::GTModelTypeGeoKey", ZVI_MD_GROUP_GEOTIFF, "GeoTIFF"},
        {"GEOTIFF_CHAR::GTCitationGeoKey", ZVI_MD_GROUP_GEOTIFF, "GeoTIFF"},
        {"USGS::QUADRECT:", ZVI_MD_GROUP_USGS, "USGS"},
        {"USER::CREDIT", ZVI_MD_GROUP_USER, "User"},
        {"IMG::BYTE_ORDER", ZVI_MD_GROUP_IMAGINE, "Imagine"},
        {"NITF::FTITLE", ZVI_MD_GROUP_NITF, "NITF"},
        {"GDAL::COORDINATE_SYSTEM", ZVI_MD_GROUP_OTHER, "Other"},
        {"ASCII::COMMENT", ZVI_MD_GROUP_OTHER, "Other"},
        {"ICC::Profile", ZVI_MD_GROUP_OTHER, "Other"},
        {"PShop::ImageResources", ZVI_MD_GROUP_OTHER, "Other"},
        {"image::WIDTH", ZVI_MD_GROUP_UNKNOWN, "(unknown)"},
        {"IMAGE:", ZVI_MD_GROUP_UNKNOWN, "(unknown)"},
        {"", ZVI_MD_GROUP_UNKNOWN, "(unknown)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zvMetadataGroupOfTagName(c.name), c.group);
        EXPECT_STREQ(zvMetadataGroupName(c.group), c.groupName);
    }
    // Group 0 has a name of its own, whereas numbers outside the range on either side give null.
    EXPECT_STREQ(zvMetadataGroupName(0), "(invalid)");
    EXPECT_EQ(zvMetadataGroupName(-1), nullptr);
    EXPECT_EQ(zvMetadataGroupName(10), nullptr);
}

// Only the exact names are secret: a lower-case spelling is not, and null is accepted and counts
// as not secret.
TEST(MetadataTagsTest, KeyAndSignatureAreSecret) {
    const struct {
        const char* name;
        bool secret;
    } cases[] = {
        {"IMAGE::KEY", true},
        {"IMAGE::SIGNATURE", true},
        {"IMAGE::FILE_IS_LOCKED", false},
        {"image::key", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zvMetadataTagIsSecret(c.name), c.secret) << (c.name ? c.name : "null");
    }
    EXPECT_STREQ(kZVMetadataSecretMask, "***");
}

} // namespace
} // namespace Zenvarlabs
