// The lock cipher: Blowfish in 64-bit cipher feedback mode from a fixed
// initialisation vector, so the same key and plaintext always give the same
// ciphertext. One object serves several keys in turn; it is not locked, so
// the thread that sets a key must be the one that uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Zenvarlabs {

class Encryption {
public:
    static constexpr uint32_t kMaxKeyLength = 72;
    // checkKeyLength / checkKeyText results.
    static constexpr int kKeyEmpty = 0;
    static constexpr int kKeyTooLong = 1;
    static constexpr int kKeyValid = 2;

    // Throws ZVUtilException(8) when the key schedule cannot be allocated.
    Encryption();
    virtual ~Encryption();
    Encryption(const Encryption&) = delete;
    Encryption& operator=(const Encryption&) = delete;

    // A length outside 1..72 throws SecurityException(4009); the previous key
    // stays then. Setting the key already in use keeps its schedule.
    void setKey(const uint8_t* bytes, uint32_t length);
    void setKeyText(const std::string& text);
    // 72 bytes from the operating system's random source.
    void setRandomKey();
    bool hasKey() const { return keyLength_ != 0; }
    // Encryption is off again afterwards; the schedule is wiped.
    [[nodiscard]] int32_t clearKey();
    const uint8_t* getKey() const { return key_.get(); }
    uint32_t getKeyLength() const { return keyLength_; }

    // In-place CFB-64 over length bytes; without a key the bytes stay as they
    // are. Every call starts from the fixed initialisation vector.
    void encrypt(uint8_t* buffer, std::size_t length) const;
    void decrypt(uint8_t* buffer, std::size_t length) const;

    // The same from another initialisation vector (8 bytes), as published
    // CFB-64 test vectors use.
    void encryptFrom(const uint8_t* iv, uint8_t* buffer, std::size_t length) const;
    void decryptFrom(const uint8_t* iv, uint8_t* buffer, std::size_t length) const;

    // One 64-bit Blowfish block (two halves, most significant byte first).
    void encryptBlock(uint32_t* left, uint32_t* right) const;

    static int checkKeyLength(std::size_t length);
    static int checkKeyText(const std::string& text) { return checkKeyLength(text.size()); }

private:
    struct Schedule;

    void runCfb(const uint8_t* iv, uint8_t* buffer, std::size_t length, bool encrypting) const;
    void wipeKey();

    std::unique_ptr<Schedule> schedule_;
    std::unique_ptr<uint8_t[]> key_;
    uint32_t keyLength_ = 0;
};

// Fills count bytes from the operating system's random source; throws
// ZVUtilException(1) when the source fails.
void zvFillOsRandom(uint8_t* bytes, std::size_t count);

} // namespace Zenvarlabs
