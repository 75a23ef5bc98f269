/*
 * Checks the metadata database as an ordered list of records with unique names, reached by
 * position, name or tag number. Helpers build uint32 records and read the database back as plain
 * names and values, which the tests compare with the order they expect. Added records go to the
 * end until a sort rearranges them. The last test runs the database beside a plain vector to show
 * that list order and name lookup stay in step.
 */
#include "metadata/ZVIMetadataDatabase.h"
#include "metadata/ZVIMetadataStatus.h"
#include "support/ZVStatusData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace Zenvarlabs {
namespace {

// The record is built from the address of a parameter that ends with this call, so the tests
// depend on the record holding its own copy of the value.
ZVIMetadataRecord uint32Record(const char* name, uint32_t value) {
    return ZVIMetadataRecord(name, ZVI_MD_UINT32, &value);
}

// Names are copied into strings, so a list stays usable after the database changes.
std::vector<std::string> namesInOrder(const ZVIMetadataDatabase& db) {
    std::vector<std::string> names;
    for (uint32_t i = 0; i < db.getRecordCount(); ++i) {
        const ZVIMetadataRecord* record = nullptr;
        EXPECT_EQ(db.getRecordByIndex(i, &record), 0);
        names.emplace_back(record->getTagName());
    }
    return names;
}

// Meant for records made by uint32Record: the cast takes the data as uint32_t without asking for
// the record's type.
uint32_t valueOf(const ZVIMetadataRecord* record) {
    return *static_cast<const uint32_t*>(record->getScalarData());
}

// Call this straight after the call under test, before another failure can replace the code.
int32_t recordedCode() {
    int32_t code = 0;
    EXPECT_EQ(zvStatusDataGetCode(&code), 0);
    return code;
}

TEST(MetadataDatabaseTest, DuplicateAddIsRefusedAndLeavesTheDatabaseAlone) {
    ZVIMetadataDatabase db;
    EXPECT_EQ(db.add(uint32Record("IMAGE::WIDTH", 640)), 0);
    EXPECT_EQ(db.add(uint32Record("IMAGE::WIDTH", 800)), ZVI_STS_Metadata_DuplicateTag);
    EXPECT_EQ(recordedCode(), ZVI_STS_Metadata_DuplicateTag);
    ASSERT_EQ(db.getRecordCount(), 1u);
    const ZVIMetadataRecord* record = nullptr;
    ASSERT_EQ(db.getRecord("IMAGE::WIDTH", &record), 0);
    EXPECT_EQ(valueOf(record), 640u);
}

TEST(MetadataDatabaseTest, ReplacingMovesTheRecordToTheEnd) {
    ZVIMetadataDatabase db;
    for (const char* name : {"A", "B", "C"}) {
        ASSERT_EQ(db.add(uint32Record(name, 1)), 0);
    }
    ASSERT_EQ(db.removeRecord("A"), 0);
    ASSERT_EQ(db.add(uint32Record("A", 2)), 0);
    EXPECT_EQ(namesInOrder(db), (std::vector<std::string>{"B", "C", "A"}));
}

// The clash is on B, the second source record. A merge that added records as it went would already
// have put A into the target, so A's absence shows that duplicates are looked for first.
TEST(MetadataDatabaseTest, MergeFindsADuplicateBeforeAddingAnything) {
    ZVIMetadataDatabase source;
    ASSERT_EQ(source.add(uint32Record("A", 1)), 0);
    ASSERT_EQ(source.add(uint32Record("B", 2)), 0);
    ZVIMetadataDatabase target;
    ASSERT_EQ(target.add(uint32Record("B", 3)), 0);
    EXPECT_EQ(target.merge(source), ZVI_STS_Metadata_DuplicateTag);
    EXPECT_FALSE(target.hasRecord("A"));
    EXPECT_EQ(target.getRecordCount(), 1u);

    ZVIMetadataDatabase empty;
    EXPECT_EQ(empty.merge(source), 0);
    EXPECT_EQ(namesInOrder(empty), (std::vector<std::string>{"A", "B"}));
}

TEST(MetadataDatabaseTest, LookupsOfAbsentRecords) {
    ZVIMetadataDatabase db;
    ASSERT_EQ(db.add(uint32Record("IMAGE::WIDTH", 1)), 0);
    // A non-null address that is compared but not dereferenced. Starting from it shows that a
    // failed lookup sets the output to null itself.
    const ZVIMetadataRecord* const sentinel = reinterpret_cast<const ZVIMetadataRecord*>(&db);
    // Lambdas without captures convert to this function pointer, so one loop runs all the lookups.
    // The database holds just IMAGE::WIDTH, so index 1 is one past the end.
    const struct {
        const char* label;
        int32_t (*lookup)(const ZVIMetadataDatabase&, const ZVIMetadataRecord**);
    } cases[] = {
        {"index == count",
         [](const ZVIMetadataDatabase& d, const ZVIMetadataRecord** r) {
             return d.getRecordByIndex(d.getRecordCount(), r);
         }},
        {"absent name",
         [](const ZVIMetadataDatabase& d, const ZVIMetadataRecord** r) {
             return d.getRecord("IMAGE::HEIGHT", r);
         }},
        {"null name", [](const ZVIMetadataDatabase& d,
                         const ZVIMetadataRecord** r) { return d.getRecord(nullptr, r); }},
        {"number without a row",
         [](const ZVIMetadataDatabase& d, const ZVIMetadataRecord** r) {
             return d.getRecordByTag(136, r);
         }},
        {"number of an absent record",
         [](const ZVIMetadataDatabase& d, const ZVIMetadataRecord** r) {
             return d.getRecordByTag(114, r);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const ZVIMetadataRecord* record = sentinel;
        EXPECT_EQ(c.lookup(db, &record), ZVI_STS_Metadata_TagNotFound);
        EXPECT_EQ(record, nullptr);
        EXPECT_EQ(recordedCode(), ZVI_STS_Metadata_TagNotFound);
    }
    EXPECT_FALSE(db.hasRecord(nullptr));
    EXPECT_FALSE(db.hasRecordByTag(136));
    // 113 is the number of IMAGE::WIDTH, so this check has to come before the removal below, which
    // empties the database.
    EXPECT_TRUE(db.hasRecordByTag(113));
    EXPECT_EQ(db.removeRecord("nothing"), ZVI_STS_Metadata_TagNotFound);
    EXPECT_EQ(db.removeRecordByTag(136), ZVI_STS_Metadata_TagNotFound);
    EXPECT_EQ(db.removeRecordByTag(113), 0);
    EXPECT_EQ(db.getRecordCount(), 0u);
}

TEST(MetadataDatabaseTest, RemoveRecordsByTagRemovesThePresentOnesAndKeepsTheRest) {
    ZVIMetadataDatabase db;
    for (const char* name : {"IMAGE::WIDTH", "Zulu", "IMAGE::HEIGHT"}) {
        ASSERT_EQ(db.add(uint32Record(name, 1)), 0);
    }
    // 136 has no row and 113 comes twice: both are passed over, not errors.
    const int32_t tags[] = {ZVI_TAG_IMAGE_HEIGHT, 136, ZVI_TAG_IMAGE_WIDTH, ZVI_TAG_IMAGE_WIDTH};
    EXPECT_EQ(db.removeRecordsByTag(tags), 0);
    EXPECT_EQ(namesInOrder(db), std::vector<std::string>{"Zulu"});
    EXPECT_EQ(db.removeRecordsByTag({}), 0);
    EXPECT_EQ(db.getRecordCount(), 1u);
}

TEST(MetadataDatabaseTest, SortByNameOrdersBytesUnsigned) {
    ZVIMetadataDatabase db;
    // The name starting with \xC3 tells the two comparisons apart: as an unsigned byte it is 195
    // and sorts after Z at 90, as a signed char it would be -61 and come first. IMAGE:: is a
    // prefix of IMAGE::WIDTH, and the shorter name goes first.
    for (const char* name : {"USER::CREDIT", "IMAGE::WIDTH", "GEO::HORIZONTAL_DATUM",
                             "\xC3\xA9t\xC3\xA9", "Zulu", "IMAGE::"}) {
        ASSERT_EQ(db.add(uint32Record(name, 1)), 0);
    }
    db.sortByName();
    EXPECT_EQ(namesInOrder(db),
              (std::vector<std::string>{"GEO::HORIZONTAL_DATUM", "IMAGE::", "IMAGE::WIDTH",
                                        "USER::CREDIT", "Zulu", "\xC3\xA9t\xC3\xA9"}));
    // Lookups by name still find the moved records.
    const ZVIMetadataRecord* record = nullptr;
    ASSERT_EQ(db.getRecord("USER::CREDIT", &record), 0);
    const ZVIMetadataRecord* byIndex = nullptr;
    // After the sort USER::CREDIT is at index 3, behind GEO::HORIZONTAL_DATUM, IMAGE:: and
    // IMAGE::WIDTH.
    ASSERT_EQ(db.getRecordByIndex(3, &byIndex), 0);
    EXPECT_EQ(record, byIndex);
}

TEST(MetadataDatabaseTest, CopyHoldsItsOwnRecords) {
    ZVIMetadataDatabase source;
    ASSERT_EQ(source.add(uint32Record("A", 1)), 0);
    ASSERT_EQ(source.add(uint32Record("B", 2)), 0);
    ZVIMetadataDatabase copy(source);
    ASSERT_EQ(copy.removeRecord("A"), 0);
    EXPECT_EQ(namesInOrder(source), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(namesInOrder(copy), (std::vector<std::string>{"B"}));
    const ZVIMetadataRecord* inSource = nullptr;
    const ZVIMetadataRecord* inCopy = nullptr;
    ASSERT_EQ(source.getRecord("B", &inSource), 0);
    ASSERT_EQ(copy.getRecord("B", &inCopy), 0);
    // Different addresses show that the copy has its own B and does not share the one in source.
    EXPECT_NE(inSource, inCopy);
    EXPECT_EQ(source.getSerializedSize(), inSource->getSerializedSize() + 4 + 4 + 1 + 9);
}

// The name index must agree with a plain list under any mix of operations.
TEST(MetadataDatabaseTest, IndexAgreesWithAPlainListUnderRandomOperations) {
    std::mt19937 random(20240611);
    ZVIMetadataDatabase db;
    std::vector<std::pair<std::string, uint32_t>> reference;
    auto find = [&](const std::string& name) {
        return std::find_if(reference.begin(), reference.end(),
                            [&](const auto& entry) { return entry.first == name; });
    };
    for (int step = 0; step < 3000; ++step) {
        // Sixty names over 3000 steps come back often, so adds meet duplicates and removals meet
        // present names. The step number as value is different each time, which exposes a record
        // left over from an earlier add.
        const std::string name = "TAG::" + std::to_string(random() % 60);
        const uint32_t value = static_cast<uint32_t>(step);
        // Results 0 and 1 both add, so adds come up about twice as often as removals; result 4
        // changes nothing.
        switch (random() % 5) {
        case 0:
        case 1: {
            // Looked up before the add, because the expected status depends on the state before
            // it. On a duplicate the list keeps its old value, as the database must.
            const bool present = find(name) != reference.end();
            EXPECT_EQ(db.add(uint32Record(name.c_str(), value)),
                      present ? ZVI_STS_Metadata_DuplicateTag : 0);
            if (!present) {
                reference.emplace_back(name, value);
            }
            break;
        }
        case 2: {
            auto it = find(name);
            EXPECT_EQ(db.removeRecord(name.c_str()),
                      it == reference.end() ? ZVI_STS_Metadata_TagNotFound : 0);
            if (it != reference.end()) {
                reference.erase(it);
            }
            break;
        }
        case 3: {
            const ZVIMetadataRecord* record = nullptr;
            auto it = find(name);
            ASSERT_EQ(db.getRecord(name.c_str(), &record),
                      it == reference.end() ? ZVI_STS_Metadata_TagNotFound : 0);
            if (it != reference.end()) {
                EXPECT_EQ(valueOf(record), it->second);
            }
            break;
        }
        default:
            break;
        }
        // Sorts after steps 499, 999 and so on up to 2999, so the name lookup has to follow moved
        // records. The pairs sort by name first, and as names are unique the value never decides.
        // TAG::10 comes before TAG::2, since characters are compared and not numbers.
        if (step % 500 == 499) {
            db.sortByName();
            std::sort(reference.begin(), reference.end());
        }
        ASSERT_EQ(db.getRecordCount(), reference.size());
    }
    for (uint32_t i = 0; i < reference.size(); ++i) {
        const ZVIMetadataRecord* record = nullptr;
        ASSERT_EQ(db.getRecordByIndex(i, &record), 0);
        EXPECT_EQ(record->getTagName(), reference[i].first);
        EXPECT_EQ(valueOf(record), reference[i].second);
        const ZVIMetadataRecord* byName = nullptr;
        ASSERT_EQ(db.getRecord(reference[i].first.c_str(), &byName), 0);
        // Lookup by name and by position must lead to the same record object, not just to equal
        // contents.
        EXPECT_EQ(byName, record);
    }
    EXPECT_EQ(db.removeAll(), 0);
    EXPECT_EQ(db.getRecordCount(), 0u);
    // The count alone would not show whether the name lookup was emptied along with the list.
    EXPECT_FALSE(db.hasRecord("TAG::1"));
}

} // namespace
} // namespace Zenvarlabs
