#include "tessara/tg2decoder/TG2SubblockDecoder.h"
#include "common/tessara/ZVTestTG2Writer.h"
#include "support/ZVStatusData.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace Zenvarlabs;

namespace {

// Packs a string of '0'/'1' MSB first after the 0xFF 0xA3 marker, stuffing
// 0x00 after 0xFF and padding with ones; two trailing bytes follow.
std::vector<uint8_t> codedBits(const std::string& bits) {
    std::vector<uint8_t> out = {0xFF, 0xA3};
    std::string padded = bits;
    while (padded.size() % 8 != 0) {
        padded += '1';
    }
    for (std::size_t i = 0; i < padded.size(); i += 8) {
        const auto byte = static_cast<uint8_t>(std::stoi(padded.substr(i, 8), nullptr, 2));
        out.push_back(byte);
        if (byte == 0xFF) {
            out.push_back(0x00);
        }
    }
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

TG2HuffmanTable makeTable(std::vector<uint8_t> counts, std::vector<uint8_t> values) {
    counts.resize(16, 0);
    TG2HuffmanTable table;
    EXPECT_EQ(tg2BuildHuffmanTable(&table, counts.data(), values.data()), 0);
    return table;
}

ZVIPixelRect rowOf(int32_t columns) {
    return ZVIPixelRect{0, 0, columns - 1, 0};
}

int32_t thrownCode(const TG2HuffmanTable& table, const std::vector<uint8_t>& bytes,
                   const ZVIPixelRect& subblock) {
    std::vector<int32_t> out(static_cast<std::size_t>(subblock.lastCol + 1) *
                             (subblock.lastRow + 1));
    TG2ResumeState next;
    try {
        tg2DecodeSubblock(table, bytes.data(), static_cast<uint32_t>(bytes.size()), out.data(),
                          subblock, subblock, nullptr, &next);
    } catch (const ZVUtilException& e) {
        return e.getCode();
    }
    return 0;
}

} // namespace

// Symbols 200, 5 and 106 with 16 raw bits 0x0003: 20, five zeros, three zeros.
TEST(TG2SubblockDecoderTest, RunAndValueSymbols) {
    const TG2HuffmanTable table = makeTable({0, 3}, {200, 5, 106});
    const auto bytes = codedBits("00"
                                 "01"
                                 "10"
                                 "0000000000000011");
    std::vector<int32_t> out(9, -1);
    TG2ResumeState next;
    EXPECT_FALSE(tg2DecodeSubblock(table, bytes.data(), static_cast<uint32_t>(bytes.size()),
                                   out.data(), rowOf(9), rowOf(9), nullptr, &next));
    EXPECT_EQ(out, (std::vector<int32_t>{20, -1, -1, -1, -1, -1, -1, -1, -1}))
        << "runs leave the (caller-zeroed) output untouched";
}

TEST(TG2SubblockDecoderTest, RawBitsFollowTheirSymbol) {
    struct Case {
        uint8_t symbol;
        std::string raw;
        int32_t value;
    };
    const Case cases[] = {
        {101, "11001000", 200},
        {102, "11001000", -200},
        {103, "1001110001000000", -25536}, // 40000 read as a signed 16-bit number
        {103, "0111111111111111", 32767},
        {104, "0000000100101100", -300},
        {104, "1111111111111111", 1},
        {107, "", -73},
        {255, "", 75},
    };
    for (const Case& c : cases) {
        const TG2HuffmanTable table = makeTable({1}, {c.symbol});
        const auto bytes = codedBits("0" + c.raw);
        int32_t out = 0;
        TG2ResumeState next;
        tg2DecodeSubblock(table, bytes.data(), static_cast<uint32_t>(bytes.size()), &out, rowOf(1),
                          rowOf(1), nullptr, &next);
        EXPECT_EQ(out, c.value) << int{c.symbol};
    }
}

// A 0xFF data byte is followed by a stuffed 0x00 that carries no bits.
TEST(TG2SubblockDecoderTest, SkipsStuffedZeroAfterFF) {
    const TG2HuffmanTable table = makeTable({0, 0, 0, 0, 0, 0, 0, 1}, {103});
    const std::vector<uint8_t> bytes = {0xFF, 0xA3, 0x00, 0xFF, 0x00, 0x7F, 0xFF, 0xD9};
    int32_t out = 0;
    TG2ResumeState next;
    tg2DecodeSubblock(table, bytes.data(), static_cast<uint32_t>(bytes.size()), &out, rowOf(1),
                      rowOf(1), nullptr, &next);
    EXPECT_EQ(out, -129); // 0xFF7F
}

TEST(TG2SubblockDecoderTest, EmptySubblockLeavesOutputAlone) {
    const TG2HuffmanTable table = makeTable({1}, {180});
    const std::vector<uint8_t> bytes = {0xFF, 0xA3, 0xFF, 0xD9, 0xFF, 0xD9};
    std::vector<int32_t> out(4, 5);
    TG2ResumeState next;
    EXPECT_FALSE(tg2DecodeSubblock(table, bytes.data(), static_cast<uint32_t>(bytes.size()),
                                   out.data(), ZVIPixelRect{0, 0, 1, 1}, ZVIPixelRect{0, 0, 0, 0},
                                   nullptr, &next));
    EXPECT_EQ(out, (std::vector<int32_t>{5, 5, 5, 5}));
}

TEST(TG2SubblockDecoderTest, MalformedDataThrows) {
    const TG2HuffmanTable zeroOnly = makeTable({1}, {181}); // "0" = coefficient 1
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t columns;
        int32_t code;
    };
    const Case cases[] = {
        {"no marker", {0xFF, 0xA4, 0x00, 0x00, 0x00}, 1, 8021},
        {"too short for a marker", {0xFF}, 1, 8021},
        {"code outside the table", {0xFF, 0xA3, 0x80, 0x00, 0x00}, 1, 8022},
        // 8 bits of data and the 2 extra bytes hold 24 coefficients of 100.
        {"data end before the coefficients do", {0xFF, 0xA3, 0x00, 0x00, 0x00}, 100, 8022},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(thrownCode(zeroOnly, c.bytes, rowOf(c.columns)), c.code) << c.what;
    }
}

// A run longer than the subblock stops at its last coefficient.
TEST(TG2SubblockDecoderTest, RunPastSubblockEndIsBounded) {
    const TG2HuffmanTable table = makeTable({0, 2}, {255, 106});
    // 75, then a run of 65535 in a 3 x 3 subblock.
    const auto bytes = codedBits("00"
                                 "01"
                                 "1111111111111111");
    std::vector<int32_t> out(9, 0);
    TG2ResumeState next;
    const ZVIPixelRect subblock{0, 0, 2, 2};
    EXPECT_FALSE(tg2DecodeSubblock(table, bytes.data(), static_cast<uint32_t>(bytes.size()),
                                   out.data(), subblock, subblock, nullptr, &next));
    EXPECT_EQ(out[0], 75);
    // Resuming after the bounded run still finds the subblock's end.
    const ZVIPixelRect firstRow{0, 0, 2, 0};
    std::vector<int32_t> row(3, 0);
    ASSERT_TRUE(tg2DecodeSubblock(table, bytes.data(), static_cast<uint32_t>(bytes.size()),
                                  row.data(), subblock, firstRow, nullptr, &next));
    EXPECT_EQ(next.coefficientCount, 9);
    std::vector<int32_t> rest(6, 1);
    EXPECT_FALSE(tg2DecodeSubblock(table, bytes.data(), static_cast<uint32_t>(bytes.size()),
                                   rest.data(), subblock, ZVIPixelRect{0, 1, 2, 2}, &next, &next));
    EXPECT_EQ(rest, std::vector<int32_t>(6, 1));
}

// Wanted rectangles anywhere in a subblock, decoded at once and in strips
// that resume, against the coefficients the writer coded.
TEST(TG2SubblockDecoderTest, WantedRectanglesAndResume) {
    std::mt19937 random(7);
    const int32_t w = 9, h = 7;
    std::vector<int32_t> coefficients(w * h);
    for (int32_t& q : coefficients) {
        const int kind = static_cast<int>(random() % 10);
        q = kind < 6   ? 0
            : kind < 8 ? static_cast<int32_t>(random() % 151) - 73
                       : static_cast<int32_t>(random() % 2001) - 1000;
    }
    std::vector<uint64_t> frequencies(256, 1);
    const std::vector<int> lengths = zvTestTG2CodeLengths(frequencies);
    uint8_t counts[16];
    std::vector<uint8_t> values;
    zvTestTG2CanonicalTable(lengths, counts, &values);
    TG2HuffmanTable table;
    ASSERT_EQ(tg2BuildHuffmanTable(&table, counts, values.data()), 0);
    std::vector<uint8_t> bytes = zvTestTG2EncodeSubblock(coefficients, lengths);
    bytes.push_back(0xFF);
    bytes.push_back(0xD9);
    const auto length = static_cast<uint32_t>(bytes.size());
    const ZVIPixelRect subblock{10, 20, 10 + w - 1, 20 + h - 1};

    for (int32_t c0 = 0; c0 < w; c0 += 2) {
        for (int32_t c1 = c0; c1 < w; c1 += 3) {
            for (int32_t stripRows : {1, 2, 3, h}) {
                TG2ResumeState state;
                bool haveState = false;
                for (int32_t r0 = 0; r0 < h; r0 += stripRows) {
                    const int32_t r1 = std::min(r0 + stripRows, h) - 1;
                    const ZVIPixelRect wanted{10 + c0, 20 + r0, 10 + c1, 20 + r1};
                    std::vector<int32_t> out((c1 - c0 + 1) * (r1 - r0 + 1), 0);
                    TG2ResumeState next;
                    const bool more =
                        tg2DecodeSubblock(table, bytes.data(), length, out.data(), subblock, wanted,
                                          haveState ? &state : nullptr, &next);
                    std::size_t i = 0;
                    for (int32_t r = r0; r <= r1; ++r) {
                        for (int32_t c = c0; c <= c1; ++c, ++i) {
                            ASSERT_EQ(out[i], coefficients[r * w + c])
                                << "columns " << c0 << ".." << c1 << " strip " << stripRows
                                << " at " << c << "," << r;
                        }
                    }
                    EXPECT_EQ(more, !(c1 == w - 1 && r1 == h - 1));
                    // The same strip decoded from the subblock's start.
                    std::vector<int32_t> fresh(out.size(), 0);
                    TG2ResumeState unused;
                    tg2DecodeSubblock(table, bytes.data(), length, fresh.data(), subblock, wanted,
                                      nullptr, &unused);
                    ASSERT_EQ(fresh, out) << "columns " << c0 << ".." << c1 << " rows " << r0;
                    state = next;
                    haveState = more;
                }
            }
        }
    }
}

TEST(TG2ResumeListTest, FindReplaceRemove) {
    TG2ResumeList list;
    const TG2ResumeKey a{0, 1, 2, 3}, b{0, 1, 2, 4};
    EXPECT_EQ(list.find(a), nullptr);
    list.insertFront(a, TG2ResumeState{5, 0, 1, 10});
    list.insertFront(b, TG2ResumeState{6, 0, 2, 20});
    ASSERT_NE(list.find(a), nullptr);
    EXPECT_EQ(list.find(a)->coefficientCount, 10);
    EXPECT_EQ(list.find(b)->coefficientCount, 20);
    list.remove(a);
    EXPECT_EQ(list.find(a), nullptr);
    EXPECT_EQ(list.size(), 1u);
}
