/*
 * Checks the SHA-1 digest and the Blowfish cipher of the locks against known results and against
 * command-line tools. The first tests cover the digest and single cipher blocks, the next ones the
 * CFB64 mode over whole buffers with a given or a fixed starting vector. The rest cover the cipher
 * as an object: which key it holds, what changing, clearing or refusing a key does to it, and what
 * happens without one. Tests that need sha1sum or openssl are skipped where the tool is not
 * available.
 */
#include "tessara/lock/Encryption.h"
#include "tessara/lock/SecurityException.h"
#include "tessara/lock/ZVSha1.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace Zenvarlabs;

namespace {

// Reads two digits at a time, so a single digit left at the end is dropped: "ABC" gives the one
// byte AB.
std::vector<uint8_t> fromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Writes lowercase digits, as sha1sum and od do, so that the texts can be compared directly.
std::string toHex(const uint8_t* bytes, size_t count) {
    std::string text;
    char pair[3];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof(pair), "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

std::string sha1Hex(const std::string& input) {
    uint8_t digest[kZVSha1DigestSize];
    zvSha1(input.data(), input.size(), digest);
    return toHex(digest, sizeof(digest));
}

// One Blowfish block under a key, as hex.
std::string encryptBlock(const std::string& keyHex, const std::string& plainHex) {
    Encryption cipher;
    const auto key = fromHex(keyHex);
    cipher.setKey(key.data(), static_cast<uint32_t>(key.size()));
    const auto plain = fromHex(plainHex);
    // The cipher works on two 32-bit halves, filled with the highest byte first: bytes 01 23 45 67
    // become 0x01234567. The bytes are widened before the shift because a promoted int could
    // overflow its sign bit.
    uint32_t left =
        uint32_t{plain[0]} << 24 | uint32_t{plain[1]} << 16 | uint32_t{plain[2]} << 8 | plain[3];
    uint32_t right =
        uint32_t{plain[4]} << 24 | uint32_t{plain[5]} << 16 | uint32_t{plain[6]} << 8 | plain[7];
    cipher.encryptBlock(&left, &right);
    char text[17];
    // Uppercase with leading zeros, in the form of the tables below, which are compared as text.
    std::snprintf(text, sizeof(text), "%08X%08X", left, right);
    return text;
}

} // namespace

TEST(LockSha1, MatchesThePublishedExamples) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sha1Hex(c.input), c.digest) << c.input.substr(0, 16);
    }
}

TEST(LockSha1, MatchesSha1sumAroundTheBlockEdges) {
    // Asks the shell whether the tool exists, so that a machine without it skips the test instead
    // of failing.
    if (std::system("command -v sha1sum > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "sha1sum is not installed";
    }
    // SHA-1 appends one marker byte and eight length bytes. After 55 bytes these just fill a
    // 64-byte block, while 56 bytes need a second one; 119 and 120 are the same edge one block
    // later.
    for (size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u}) {
        std::string input;
        for (size_t i = 0; i < length; ++i) {
            input += static_cast<char>('A' + i % 26);
        }
        const std::string path = ::testing::TempDir() + "lock_sha1_input";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before sha1sum reads it.
        std::ofstream(path, std::ios::binary) << input;
        const std::string command = "sha1sum " + path;
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char line[128] = {};
        ASSERT_NE(std::fgets(line, sizeof(line), pipe), nullptr);
        pclose(pipe);
        // The output line starts with the 40 digest digits, followed by the file name, which is
        // cut off here.
        EXPECT_EQ(sha1Hex(input), std::string(line, 40)) << length;
        std::remove(path.c_str());
    }
}

TEST(LockBlowfish, MatchesTheReferenceBlockVectors) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
        {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
        {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
        {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
        {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
        {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encryptBlock(c.key, c.plain), c.cipher) << c.key;
    }
}

TEST(LockBlowfish, MatchesTheVariableKeyVectors) {
    const std::string fullKey = "F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677";
    // Cipher text of FEDCBA9876543210 under the first n bytes of the key.
    const std::pair<size_t, const char*> cases[] = {
        {1, "F9AD597C49DB005E"},  {2, "E91D21C1D961A6D6"}, {3, "E9C2B70A1BC65CF3"},
        {4, "BE1E639408640F05"},  {5, "B39E44481BDB1E6E"}, {6, "9457AA83B1928C0D"},
        {7, "8BB77032F960629D"},  {8, "E87A244E2CC85E82"}, {16, "93142887EE3BE15C"},
        {24, "05044B62FA52D080"},
    };
    for (const auto& [length, expected] : cases) {
        // Each key byte takes two digits, so length 1 uses just "F0" and length 24 the whole text.
        EXPECT_EQ(encryptBlock(fullKey.substr(0, 2 * length), "FEDCBA9876543210"), expected)
            << length;
    }
}

TEST(LockCipher, MatchesTheReferenceCfb64Vector) {
    Encryption cipher;
    const auto key = fromHex("0123456789ABCDEFF0E1D2C3B4A59687");
    cipher.setKey(key.data(), static_cast<uint32_t>(key.size()));
    const auto iv = fromHex("FEDCBA9876543210");
    std::string text = "7654321 Now is the time for ";
    std::vector<uint8_t> buffer(text.begin(), text.end());
    // The text's 28 characters and this zero make 29 bytes, three blocks and five bytes over. The
    // zero also ends the string that is built from the buffer after deciphering.
    buffer.push_back(0);
    cipher.encryptFrom(iv.data(), buffer.data(), buffer.size());
    EXPECT_EQ(toHex(buffer.data(), buffer.size()),
              "e73214a2822139caf26ecf6d2eb9e76e3da3de04d1517200519d57a6c3");
    cipher.decryptFrom(iv.data(), buffer.data(), buffer.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data())), text);
}

// The fixed-vector mode against an independent implementation.
TEST(LockCipher, MatchesOpensslCfb64FromTheFixedVector) {
    const char* enc = "openssl enc -provider legacy -provider default -bf-cfb";
    // Runs a real encipherment, because openssl may be installed while its legacy provider, which
    // holds Blowfish, is not.
    const std::string probe =
        std::string("echo x | ") + enc + " -K 00112233 -iv 0000000000000000" + " > /dev/null 2>&1";
    if (std::system(probe.c_str()) != 0) {
        GTEST_SKIP() << "openssl with the legacy provider is not installed";
    }
    const std::string keyHex = "00112233445566778899aabbccddeeff";
    // 77 bytes are nine blocks and five bytes, so the mode must also handle a partial block at the
    // end.
    std::vector<uint8_t> plain(77);
    for (size_t i = 0; i < plain.size(); ++i) {
        plain[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    const std::string path = ::testing::TempDir() + "lock_cfb_input";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(plain.data()),
               static_cast<std::streamsize>(plain.size()));
    // The -v option makes od print repeated lines in full instead of shortening them to a star,
    // which would lose digits.
    const std::string command = std::string(enc) + " -K " + keyHex + " -iv 3b1f90d2e6c48a51 -in " +
                                path + " | od -An -v -tx1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string expected;
    char chunk[256];
    while (std::fgets(chunk, sizeof(chunk), pipe) != nullptr) {
        // Keeps the hex digits and drops the spaces and line ends that od puts between them.
        for (const char* p = chunk; *p != '\0'; ++p) {
            if (std::isxdigit(static_cast<unsigned char>(*p))) {
                expected += *p;
            }
        }
    }
    pclose(pipe);
    std::remove(path.c_str());

    Encryption cipher;
    const auto key = fromHex(keyHex);
    cipher.setKey(key.data(), static_cast<uint32_t>(key.size()));
    // This call takes no vector. The match shows that it starts from the one given to openssl
    // above.
    cipher.encrypt(plain.data(), plain.size());
    EXPECT_EQ(toHex(plain.data(), plain.size()), expected);
}

TEST(LockCipher, RoundTripsEveryLengthAndRepeatsItself) {
    Encryption cipher;
    cipher.setKeyText("a key");
    // The lengths lie around one and two blocks and include zero, where encrypt and decrypt must
    // simply do nothing.
    for (size_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 100u}) {
        std::vector<uint8_t> plain(length);
        for (size_t i = 0; i < length; ++i) {
            plain[i] = static_cast<uint8_t>(i * 13 + 1);
        }
        auto first = plain;
        auto second = plain;
        cipher.encrypt(first.data(), first.size());
        cipher.encrypt(second.data(), second.size());
        EXPECT_EQ(first, second) << length; // no chaining between calls
        // Shorter inputs are left out because a few bytes can come out unchanged by chance: for a
        // single byte that is one key stream value in 256.
        if (length >= 8) {
            EXPECT_NE(first, plain) << length;
        }
        cipher.decrypt(first.data(), first.size());
        EXPECT_EQ(first, plain) << length;
    }
}

// One cipher serves several keys in turn (a scene lock), and setting the key in
// use again keeps its schedule: every switch must still give that key's bytes.
TEST(LockCipher, SwitchingKeysGivesEachKeysOwnBytes) {
    const std::vector<uint8_t> plain(24, 0x5a);
    // Sets the key on each call, even when the cipher already holds it, which is the repeated case
    // the test is after.
    auto encipheredWith = [&](Encryption& cipher, const std::string& key) {
        cipher.setKeyText(key);
        auto bytes = plain;
        cipher.encrypt(bytes.data(), bytes.size());
        return bytes;
    };
    // The expected bytes come from two separate ciphers that have seen one key each, so a schedule
    // left over in the shared cipher cannot hide in them.
    Encryption reference;
    const auto a = encipheredWith(reference, "key a");
    Encryption other;
    const auto b = encipheredWith(other, "key b");
    ASSERT_NE(a, b);

    Encryption shared;
    // The order contains a repeat of each key and changes in both directions. The letter at index
    // 4 tells which result to expect.
    for (const char* key : {"key a", "key a", "key b", "key a", "key b", "key b"}) {
        EXPECT_EQ(encipheredWith(shared, key), key[4] == 'a' ? a : b) << key;
    }
    // Clearing must put the cipher back to leaving bytes alone, and a key set afterwards must work
    // as before.
    ASSERT_EQ(shared.clearKey(), 0);
    auto bytes = plain;
    shared.encrypt(bytes.data(), bytes.size());
    EXPECT_EQ(bytes, plain);
    EXPECT_EQ(encipheredWith(shared, "key a"), a);
}

TEST(LockCipher, LeavesBytesAloneWithoutAKey) {
    Encryption cipher;
    std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const auto original = bytes;
    cipher.encrypt(bytes.data(), bytes.size());
    EXPECT_EQ(bytes, original);
    cipher.setKeyText("k");
    // A cleared cipher must behave like one that never had a key, for decrypt as well as encrypt.
    EXPECT_EQ(cipher.clearKey(), 0);
    EXPECT_FALSE(cipher.hasKey());
    cipher.decrypt(bytes.data(), bytes.size());
    EXPECT_EQ(bytes, original);
}

TEST(LockCipher, AcceptsKeysOfOneTo72Bytes) {
    Encryption cipher;
    // One array of 73 bytes serves all the lengths, so the refused length also lies inside real
    // memory.
    std::vector<uint8_t> key(73, 0x5A);
    EXPECT_NO_THROW(cipher.setKey(key.data(), 72));
    EXPECT_NO_THROW(cipher.setKey(key.data(), 1));
    for (uint32_t bad : {0u, 73u}) {
        try {
            cipher.setKey(key.data(), bad);
            // Reached only if the length was accepted, which would otherwise pass unnoticed.
            ADD_FAILURE() << bad;
        } catch (const SecurityException& error) {
            EXPECT_EQ(error.getCode(), 4009);
        }
    }
    // A refused key leaves the previous one in place.
    EXPECT_EQ(cipher.getKeyLength(), 1u);
    EXPECT_EQ(Encryption::checkKeyLength(0), Encryption::kKeyEmpty);
    EXPECT_EQ(Encryption::checkKeyLength(73), Encryption::kKeyTooLong);
    EXPECT_EQ(Encryption::checkKeyText(std::string(72, 'k')), Encryption::kKeyValid);
}

TEST(LockCipher, RandomKeysDiffer) {
    Encryption a;
    Encryption b;
    a.setRandomKey();
    b.setRandomKey();
    // A random key has the greatest length the cipher accepts.
    ASSERT_EQ(a.getKeyLength(), 72u);
    EXPECT_NE(std::vector<uint8_t>(a.getKey(), a.getKey() + 72),
              std::vector<uint8_t>(b.getKey(), b.getKey() + 72));
}
