#include "common/tessara/ZVTestSubblockEncoder.h"
#include "tessara/tg3decoder/TG3MQDecoder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace Zenvarlabs;

namespace {

// The test sequence of ITU-T T.88 Annex H.2: 256 decisions (the bits of these
// bytes, most significant first) coded in a single context from state 0.
const std::vector<uint8_t> kH2Input = {
    0x00, 0x02, 0x00, 0x51, 0x00, 0x00, 0x00, 0xC0, 0x03, 0x52, 0x87, 0x2A, 0xAA, 0xAA, 0xAA, 0xAA,
    0x82, 0xC0, 0x20, 0x00, 0xFC, 0xD7, 0x9E, 0xF6, 0xBF, 0x7F, 0xED, 0x90, 0x4F, 0x46, 0xA3, 0xBF};

// Its published code. The last two bytes are the marker that T.88's flush
// appends; a plane's code ends without one.
const std::vector<uint8_t> kH2Code = {0x84, 0xC7, 0x3B, 0xFC, 0xE1, 0xA1, 0x43, 0x04, 0x02, 0x20,
                                      0x00, 0x00, 0x41, 0x0D, 0xBB, 0x86, 0xF4, 0x31, 0x7F, 0xFF,
                                      0x88, 0xFF, 0x37, 0x47, 0x1A, 0xDB, 0x6A, 0xDF, 0xFF, 0xAC};

std::vector<uint8_t> decodeBits(const std::vector<uint8_t>& code, std::size_t byteCount) {
    TG3MQDecoder decoder;
    decoder.start(code.data(), static_cast<uint32_t>(code.size()));
    TG3MQContext context = TG3MQContext::make(0, 0);
    std::vector<uint8_t> bytes(byteCount, 0);
    for (uint8_t& byte : bytes) {
        for (int i = 7; i >= 0; --i) {
            byte |= static_cast<uint8_t>(decoder.decode(context) << i);
        }
    }
    return bytes;
}

} // namespace

TEST(MQCoderTest, EncoderReproducesTheH2Code) {
    ZVTestMQEncoder encoder;
    ZVTestMQEncoder::Context context;
    for (uint8_t byte : kH2Input) {
        for (int i = 7; i >= 0; --i) {
            encoder.encode((byte >> i) & 1, context);
        }
    }
    std::vector<uint8_t> code = encoder.flush();
    code.push_back(0xFF);
    code.push_back(0xAC);
    EXPECT_EQ(code, kH2Code);
}

// With the marker, and without it: past the last byte the decoder behaves as
// at a marker, so the bare code decodes the same.
TEST(MQCoderTest, DecoderRecoversTheH2Input) {
    EXPECT_EQ(decodeBits(kH2Code, kH2Input.size()), kH2Input);
    const std::vector<uint8_t> bare(kH2Code.begin(), kH2Code.end() - 2);
    EXPECT_EQ(decodeBits(bare, kH2Input.size()), kH2Input);
}

// Many contexts, skewed and even sources, carries and 0xFF bytes: whatever
// the encoder writes the decoder reads back, and it stays inside the code.
TEST(MQCoderTest, RandomDecisionsRoundTrip) {
    std::mt19937 random(7);
    for (int trial = 0; trial < 200; ++trial) {
        const int contextCount = 1 + static_cast<int>(random() % 19);
        const int length = static_cast<int>(random() % 3000);
        const uint32_t skew = random() % 100;
        std::vector<int> contexts(length);
        std::vector<int> symbols(length);
        for (int i = 0; i < length; ++i) {
            contexts[i] = static_cast<int>(random() % contextCount);
            symbols[i] = (random() % 100) < skew ? 1 : 0;
        }
        ZVTestMQEncoder encoder;
        std::vector<ZVTestMQEncoder::Context> encoding(contextCount);
        for (int i = 0; i < length; ++i) {
            encoder.encode(symbols[i], encoding[contexts[i]]);
        }
        const std::vector<uint8_t> code = encoder.flush();

        TG3MQDecoder decoder;
        decoder.start(code.data(), static_cast<uint32_t>(code.size()));
        std::vector<TG3MQContext> decoding(contextCount);
        for (int i = 0; i < length; ++i) {
            ASSERT_EQ(decoder.decode(decoding[contexts[i]]), symbols[i])
                << "trial " << trial << " decision " << i;
        }
        for (int c = 0; c < contextCount; ++c) {
            EXPECT_EQ(decoding[c].state(), encoding[c].state);
            EXPECT_EQ(decoding[c].mps(), encoding[c].mps);
        }
    }
}

// A plane with no bytes is decoded without reading memory, exactly as a code
// whose only byte is 0xFF: both run past their end at once.
TEST(MQCoderTest, EmptyCodeNeedsNoBytes) {
    const std::vector<uint8_t> ones(64, 0xFF);
    TG3MQDecoder fromNothing;
    fromNothing.start(nullptr, 0);
    TG3MQDecoder fromOnes;
    fromOnes.start(ones.data(), 1);
    TG3MQContext a = TG3MQContext::make(0, 0);
    TG3MQContext b = TG3MQContext::make(0, 0);
    for (int i = 0; i < 500; ++i) {
        ASSERT_EQ(fromNothing.decode(a), fromOnes.decode(b)) << i;
    }
}
