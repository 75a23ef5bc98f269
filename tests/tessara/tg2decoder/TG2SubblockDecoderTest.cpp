#include "tessara/tg2decoder/TG2SubblockDecoder.h"
#include "common/tessara/ZVTestTG2Writer.h"
#include "support/ZVStatusData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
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

namespace {

// Straight decoding of a whole subblock, one bit at a time down the code tree:
// the reference for the table-driven decoder. False when the data end first or
// the bits start no code.
bool decodeBitByBit(const TG2HuffmanTable& table, const std::vector<uint8_t>& bytes, int64_t area,
                    std::vector<int32_t>* out) {
    out->assign(static_cast<std::size_t>(area), 0);
    if (bytes.size() >= 4 && bytes[2] == 0xFF && bytes[3] != 0x00) {
        return true; // a subblock without coefficients
    }
    std::size_t next = 2;
    int used = 8;
    uint8_t current = 0;
    const auto bit = [&](uint32_t* b) {
        if (used == 8) {
            if (next >= bytes.size()) {
                return false;
            }
            current = bytes[next++];
            next += current == 0xFF ? 1 : 0;
            used = 0;
        }
        *b = (current >> (7 - used++)) & 1u;
        return true;
    };
    const auto bits = [&](int n, uint32_t* value) {
        *value = 0;
        for (int i = 0; i < n; ++i) {
            uint32_t b = 0;
            if (!bit(&b)) {
                return false;
            }
            *value = (*value << 1) | b;
        }
        return true;
    };
    int64_t count = 0;
    while (count < area) {
        int node = 0;
        int v = -1;
        while (v < 0) {
            uint32_t b = 0;
            if (!bit(&b)) {
                return false;
            }
            const int16_t child = b != 0 ? table.oneChild[node] : table.zeroChild[node];
            if (child == TG2HuffmanTable::kNoChild) {
                return false;
            }
            if (child >= TG2HuffmanTable::kLeafBase) {
                v = child - TG2HuffmanTable::kLeafBase;
            } else {
                node = child;
            }
        }
        uint32_t raw = 0;
        int64_t run = -1;
        int32_t value = 0;
        if (v <= 100) {
            run = v;
        } else if (v == 105 || v == 106) {
            if (!bits(v == 105 ? 8 : 16, &raw)) {
                return false;
            }
            run = raw;
        } else if (v >= 101 && v <= 104) {
            if (!bits(v <= 102 ? 8 : 16, &raw)) {
                return false;
            }
            value = v <= 102 ? static_cast<int32_t>(raw) : static_cast<int16_t>(raw);
            value = v % 2 == 0 ? -value : value;
        } else {
            value = v - 180;
        }
        if (run >= 0) {
            count = std::min(area, count + run);
        } else {
            (*out)[static_cast<std::size_t>(count++)] = value;
        }
    }
    return true;
}

// One code of every length 1 to 15 and two of length 16 (complete: the
// longest code is all ones, so coded data hold 0xFF bytes), or one of every
// length 1 to 16 (incomplete: sixteen ones start no code). The code values
// are the given symbols in order (17 of them).
TG2HuffmanTable codeOfEveryLength(bool complete, const std::vector<uint8_t>& symbols) {
    std::vector<uint8_t> counts(16, 1);
    counts[15] = complete ? 2 : 1;
    return makeTable(counts, symbols);
}

// A random stream of the table's symbols covering `area` coefficients, as
// the bit string the encoder writes, and the coefficients it stands for.
std::string randomSymbols(const std::vector<uint8_t>& symbols, int64_t area, std::mt19937& random,
                          std::vector<int32_t>* coefficients) {
    coefficients->assign(static_cast<std::size_t>(area), 0);
    const auto codeOf = [](std::size_t index) {
        // Canonical codes of lengths 1, 2, ..., 16, 16: index i < 15 is i
        // ones and a zero; the two 16-bit codes end in 0 and 1.
        std::string code(std::min<std::size_t>(index, 15), '1');
        code += index < 15 ? "0" : (index == 15 ? "0" : "1");
        return code;
    };
    const auto rawBits = [](int n, uint32_t value) {
        std::string text;
        for (int i = n - 1; i >= 0; --i) {
            text += ((value >> i) & 1u) != 0 ? '1' : '0';
        }
        return text;
    };
    std::string stream;
    int64_t count = 0;
    while (count < area) {
        const std::size_t index = random() % symbols.size();
        const int v = symbols[index];
        stream += codeOf(index);
        if (v <= 100 || v == 105 || v == 106) {
            const uint32_t run = v <= 100 ? static_cast<uint32_t>(v) : random() % 12;
            if (v > 100) {
                stream += rawBits(v == 105 ? 8 : 16, run);
            }
            count = std::min<int64_t>(area, count + run);
            continue;
        }
        int32_t value = v - 180;
        if (v >= 101 && v <= 104) {
            const uint32_t raw = random() & (v <= 102 ? 0xFFu : 0xFFFFu);
            stream += rawBits(v <= 102 ? 8 : 16, raw);
            value = v <= 102 ? static_cast<int32_t>(raw) : static_cast<int16_t>(raw);
            value = v % 2 == 0 ? -value : value;
        }
        (*coefficients)[static_cast<std::size_t>(count++)] = value;
    }
    return stream;
}

// The decoder's outcome on `bytes` (copied to a buffer of exactly their size,
// so a read past them is caught): false when it threw 8022.
bool decodeWhole(const TG2HuffmanTable& table, const std::vector<uint8_t>& bytes,
                 const ZVIPixelRect& subblock, std::vector<int32_t>* out) {
    const std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    out->assign(static_cast<std::size_t>(subblock.lastCol + 1) * (subblock.lastRow + 1), 0);
    TG2ResumeState next;
    try {
        tg2DecodeSubblock(table, exact.get(), static_cast<uint32_t>(bytes.size()), out->data(),
                          subblock, subblock, nullptr, &next);
    } catch (const ZVUtilException& e) {
        EXPECT_EQ(e.getCode(), 8022);
        return false;
    }
    return true;
}

} // namespace

// Codes of every length 1 to 16 with all kinds of symbols: the table-driven
// decoder gives what the encoder coded, at once and resumed row by row, and
// on data cut anywhere (inside codes and raw bits) it fails exactly when
// bit-by-bit decoding does, without reading past the data.
TEST(TG2SubblockDecoderTest, CodesOfEveryLengthMatchBitByBitDecoding) {
    std::mt19937 random(11);
    std::vector<uint8_t> symbols = {0,   1,   7,   100, 101, 102, 103, 104, 105,
                                    106, 107, 179, 180, 181, 200, 255, 120};
    const int32_t w = 13, h = 5;
    const ZVIPixelRect subblock{0, 0, w - 1, h - 1};
    for (int round = 0; round < 24; ++round) {
        std::shuffle(symbols.begin(), symbols.end(), random);
        const TG2HuffmanTable table = codeOfEveryLength(true, symbols);
        std::vector<int32_t> coded;
        const std::vector<uint8_t> bytes = codedBits(randomSymbols(symbols, w * h, random, &coded));

        std::vector<int32_t> out;
        ASSERT_TRUE(decodeWhole(table, bytes, subblock, &out)) << "round " << round;
        ASSERT_EQ(out, coded) << "round " << round;

        TG2ResumeState state;
        for (int32_t r = 0; r < h; ++r) {
            std::vector<int32_t> row(w, 0);
            TG2ResumeState next;
            const bool more = tg2DecodeSubblock(
                table, bytes.data(), static_cast<uint32_t>(bytes.size()), row.data(), subblock,
                ZVIPixelRect{0, r, w - 1, r}, r > 0 ? &state : nullptr, &next);
            ASSERT_EQ(more, r < h - 1);
            ASSERT_TRUE(std::equal(row.begin(), row.end(), coded.begin() + r * w))
                << "round " << round << " row " << r;
            state = next;
        }

        // The two bytes after the data are the last the decoder may read.
        const std::vector<uint8_t> data(bytes.begin(), bytes.end() - 2);
        for (std::size_t cut = 3; cut <= data.size(); ++cut) {
            const std::vector<uint8_t> part(data.begin(), data.begin() + static_cast<long>(cut));
            std::vector<int32_t> expected;
            const bool complete = decodeBitByBit(table, part, w * h, &expected);
            ASSERT_EQ(decodeWhole(table, part, subblock, &out), complete)
                << "round " << round << " cut " << cut;
            if (complete) {
                ASSERT_EQ(out, expected) << "round " << round << " cut " << cut;
            }
        }
    }
}

// Random bytes under an incomplete code: codes outside the table and data
// that end early fail as bit-by-bit decoding does; the rest decode the same.
TEST(TG2SubblockDecoderTest, RandomDataMatchBitByBitDecoding) {
    std::mt19937 random(5);
    std::vector<uint8_t> symbols = {0,   1,   7,   100, 101, 102, 103, 104, 105,
                                    106, 107, 179, 180, 181, 200, 255, 120};
    int failures = 0;
    for (int round = 0; round < 400; ++round) {
        std::shuffle(symbols.begin(), symbols.end(), random);
        const TG2HuffmanTable table = codeOfEveryLength(round % 2 == 0, symbols);
        std::vector<uint8_t> bytes = {0xFF, 0xA3};
        const std::size_t size = 1 + random() % 24;
        for (std::size_t i = 0; i < size; ++i) {
            // Bytes of ones are common so the long codes turn up.
            const auto byte = static_cast<uint8_t>(random() % 3 == 0 ? 0xFF : random());
            bytes.push_back(byte);
            if (byte == 0xFF) {
                bytes.push_back(0x00);
            }
        }
        const int32_t columns = 1 + static_cast<int32_t>(random() % 40);
        const ZVIPixelRect subblock{0, 0, columns - 1, 0};
        std::vector<int32_t> expected;
        std::vector<int32_t> out;
        const bool complete = decodeBitByBit(table, bytes, columns, &expected);
        ASSERT_EQ(decodeWhole(table, bytes, subblock, &out), complete) << "round " << round;
        if (complete) {
            ASSERT_EQ(out, expected) << "round " << round;
        }
        failures += complete ? 0 : 1;
    }
    // Both outcomes were exercised.
    EXPECT_GT(failures, 20);
    EXPECT_LT(failures, 380);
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
