// Precinct sizes read from a main header's COD and COC markers, on headers
// built here marker by marker; malformed headers are refused without a read
// past the codestream.
#include "j2k/J2KMainHeader.h"
#include "common/ZVTestJp2BoxWriter.h"
#include "support/ZVIOMemStream.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Zenvarlabs {
namespace {

using namespace ZVTestJp2;

std::string marker(uint16_t code, const std::string& body) {
    return be16(code) + be16(static_cast<uint32_t>(body.size() + 2)) + body;
}

// COD: Scod, LRCP, 1 layer, no transform; SPcod: levels, 64 x 64 blocks,
// style 0, 5-3 wavelet, then the precinct bytes (when Scod bit 0 is set).
std::string cod(uint8_t scod, uint8_t levels, const std::string& precincts) {
    return marker(0xFF52, std::string(1, char(scod)) + std::string("\0\0\1\0", 4) + char(levels) +
                              std::string("\4\4\0\1", 4) + precincts);
}

std::string coc(uint8_t component, uint8_t levels, const std::string& precincts) {
    return marker(0xFF53, std::string(1, char(component)) + "\1" + char(levels) +
                              std::string("\4\4\0\1", 4) + precincts);
}

const std::string kSOC("\xFF\x4F", 2);
const std::string kSOT = marker(0xFF90, std::string(8, '\0'));

TEST(J2KMainHeaderTest, PrecinctsFromCodAndCoc) {
    struct Case {
        const char* what;
        std::string bytes;
        ZVStatus status;
        std::vector<uint32_t> widths;
        std::vector<uint32_t> heights;
    };
    const std::vector<Case> cases = {
        {"maximal precincts", kSOC + cod(0, 2, "") + kSOT, 0, {}, {}},
        // Low nibble width, high nibble height, lowest resolution first.
        {"explicit", kSOC + cod(1, 2, "\x43\x54\x66") + kSOT, 0, {8, 16, 64}, {16, 32, 64}},
        {"component 0's COC wins",
         kSOC + coc(0, 1, "\x22\x77") + cod(1, 2, "\x43\x54\x66") + kSOT,
         0,
         {4, 128},
         {4, 128}},
        {"another component's COC",
         kSOC + cod(1, 1, "\x43\x54") + coc(1, 1, "\x22\x77") + kSOT,
         0,
         {8, 16},
         {16, 32}},
        {"precinct bytes missing",
         kSOC + cod(1, 3, "\x43\x54") + kSOT,
         ZVI_STS_J2K_NotJpeg2000,
         {},
         {}},
        {"segment past the end",
         kSOC + cod(1, 2, "\x43\x54\x66").substr(0, 10),
         ZVI_STS_J2K_NotJpeg2000,
         {},
         {}},
        {"marker length below 2", kSOC + be16(0xFF52) + be16(1), ZVI_STS_J2K_NotJpeg2000, {}, {}},
        {"no SOC", cod(0, 2, "") + kSOT, ZVI_STS_J2K_NotJpeg2000, {}, {}},
        {"header without a tile", kSOC + cod(1, 0, "\x55"), 0, {32}, {32}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> exact(c.bytes.begin(), c.bytes.end());
        ZVIOMemStream stream;
        ASSERT_EQ(stream.initialize(exact.data(), exact.size()), 0);
        ASSERT_EQ(stream.open(), 0);
        std::vector<uint32_t> widths;
        std::vector<uint32_t> heights;
        EXPECT_EQ(zvReadMainHeaderPrecincts(&stream, 0, exact.size(), 3, &widths, &heights),
                  c.status)
            << c.what;
        if (c.status == 0) {
            EXPECT_EQ(widths, c.widths) << c.what;
            EXPECT_EQ(heights, c.heights) << c.what;
        }
    }
}

} // namespace
} // namespace Zenvarlabs
