/*
 * Checks the tree that tg2BuildHuffmanTable makes from sixteen code-length counts and a value
 * list. Accepted tables are walked bit by bit with lookup, both for assigned codes and for ones
 * that stop early or fall off the tree. Counts that no tree can hold must come back with status
 * 8022. A walk means something only on a finished tree, so the accepting tests assert status 0
 * first.
 */
#include "tessara/tg2decoder/TG2HuffmanTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Zenvarlabs;

namespace {

// Walks the tree along a code written as '0'/'1'; the leaf's value, -1 when
// the code ends inside the tree, -2 when it leaves it.
int lookup(const TG2HuffmanTable& table, const std::string& code) {
    int node = 0;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const int16_t child = code[i] == '1' ? table.oneChild[node] : table.zeroChild[node];
        if (child == TG2HuffmanTable::kNoChild) {
            return -2;
        }
        // Links and leaves share the child arrays: an entry of kLeafBase or more is a leaf, and
        // its value is the entry minus kLeafBase. Bits left over after a leaf count as leaving the
        // tree, because no code may be the prefix of another.
        if (child >= TG2HuffmanTable::kLeafBase) {
            return i + 1 == code.size() ? child - TG2HuffmanTable::kLeafBase : -2;
        }
        node = child;
    }
    return -1;
}

// The luminance tables of the JPEG standard's Annex K.
const uint8_t kDcCounts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const uint8_t kDcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// Entry i counts the codes of i + 1 bits. The entries add up to 162, the length of kAcValues, with
// 0x7d = 125 of the codes at 16 bits.
const uint8_t kAcCounts[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
const uint8_t kAcValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
    0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
    0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
    0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
    0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
    0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

struct CodeCase {
    const char* code;
    int value;
};

} // namespace

TEST(TG2HuffmanTableTest, LuminanceDcTable) {
    TG2HuffmanTable table;
    ASSERT_EQ(tg2BuildHuffmanTable(&table, kDcCounts, kDcValues), 0);
    // Codes count upwards and gain a zero bit when the length grows: after 00 comes 01, which at
    // three bits starts the run 010 to 110. The all-ones code of the longest length stays
    // unassigned, hence -2, while a lone 1 stops on an inner node, hence -1.
    const CodeCase cases[] = {
        {"00", 0},        {"010", 1},        {"011", 2},        {"100", 3},    {"101", 4},
        {"110", 5},       {"1110", 6},       {"11110", 7},      {"111110", 8}, {"1111110", 9},
        {"11111110", 10}, {"111111110", 11}, {"111111111", -2}, {"1", -1}};
    for (const CodeCase& c : cases) {
        EXPECT_EQ(lookup(table, c.code), c.value) << c.code;
    }
}

TEST(TG2HuffmanTableTest, LuminanceAcTable) {
    TG2HuffmanTable table;
    ASSERT_EQ(tg2BuildHuffmanTable(&table, kAcCounts, kAcValues), 0);
    const CodeCase cases[] = {{"00", 0x01},
                              {"01", 0x02},
                              {"100", 0x03},
                              {"1010", 0x00},
                              {"1011", 0x04},
                              {"1100", 0x11},
                              {"11010", 0x05},
                              {"11011", 0x12},
                              {"11100", 0x21},
                              {"111010", 0x31},
                              {"111011", 0x41},
                              {"1111000", 0x06},
                              {"1111011", 0x61},
                              {"11111000", 0x07},
                              {"11111111001", 0xf0},
                              {"1111111111111110", 0xfa},
                              {"1111111111111111", -2}};
    for (const CodeCase& c : cases) {
        EXPECT_EQ(lookup(table, c.code), c.value) << c.code;
    }
}

TEST(TG2HuffmanTableTest, ShortCanonicalCodes) {
    const uint8_t counts[16] = {0, 2, 1};
    // The values are deliberately unsorted: codes follow the order of this list, not the size of
    // the values. After 01 the next code is 10, extended to 100, so the branch 11 is never
    // created.
    const uint8_t values[3] = {200, 5, 106};
    TG2HuffmanTable table;
    ASSERT_EQ(tg2BuildHuffmanTable(&table, counts, values), 0);
    EXPECT_EQ(lookup(table, "00"), 200);
    EXPECT_EQ(lookup(table, "01"), 5);
    EXPECT_EQ(lookup(table, "100"), 106);
    EXPECT_EQ(lookup(table, "11"), -2);
}

// Counts that cannot form a prefix code, or need more than 256 codes or inner
// nodes, are refused instead of overflowing the tree.
TEST(TG2HuffmanTableTest, RefusesImpossibleCounts) {
    struct Case {
        const char* what;
        uint8_t counts[16];
    };
    // The first three cases run out of code space; two 1-bit codes, for example, leave no prefix
    // for a 3-bit one. The last two would fit as codes but exceed the capacity: 255 codes of 16
    // bits need 128 + 64 + ... + 1 = 255 inner nodes at depths 15 to 8 and 8 more above them, 263
    // in total.
    const Case cases[] = {
        {"three codes of one bit", {3}},
        {"five codes of two bits", {0, 5}},
        {"over-subscribed after a full level", {2, 0, 1}},
        {"257 codes", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 255}},
        {"255 codes of 16 bits need too many inner nodes",
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255}},
    };
    // Longer than the largest sum of counts, 257, so reading one value per code stays inside the
    // vector.
    std::vector<uint8_t> values(512, 7);
    for (const Case& c : cases) {
        TG2HuffmanTable table;
        EXPECT_EQ(tg2BuildHuffmanTable(&table, c.counts, values.data()), 8022) << c.what;
    }
}
