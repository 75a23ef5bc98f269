/*
 * Implements the Blowfish block cipher and runs it in 8-byte cipher feedback over buffers of any
 * length, changing them in place. Setting a key copies it and expands it into a schedule of
 * subkeys and substitution boxes, which later calls only read. Without a key, the buffer calls
 * leave their data unchanged. Key bytes, schedules and the feedback register are wiped when they
 * are replaced or released, so new code that copies such material should do the same.
 */
#include "tessara/lock/Encryption.h"

#include "support/ZVBigEndian.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"
#include "tessara/lock/BlowfishTables.h"
#include "tessara/lock/SecurityException.h"
#include "tessara/lock/ZVSecureWipe.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <sys/random.h>
#include <vector>

namespace Zenvarlabs {

namespace {

// The fixed initialisation vector of all lock data; stored files depend on
// it.
constexpr uint8_t kInitialVector[8] = {0x3b, 0x1f, 0x90, 0xd2, 0xe6, 0xc4, 0x8a, 0x51};

} // namespace

// Holds the expanded key. The destructor wipes it, which also covers temporaries such as the one
// used when a key is cleared.
struct Encryption::Schedule {
    uint32_t subkeys[18];
    uint32_t sboxes[4][256];

    ~Schedule() { zvSecureWipe(this, sizeof(*this)); }

    // Each byte of the input, highest first, indexes its own box: 0x01020304 picks entries 1, 2, 3
    // and 4 of boxes 0 to 3. The additions rely on unsigned wrap-around at 32 bits.
    uint32_t round(uint32_t x) const {
        return ((sboxes[0][x >> 24] + sboxes[1][(x >> 16) & 0xFF]) ^ sboxes[2][(x >> 8) & 0xFF]) +
               sboxes[3][x & 0xFF];
    }

    void encrypt(uint32_t* left, uint32_t* right) const {
        uint32_t l = *left;
        uint32_t r = *right;
        for (int i = 0; i < 16; ++i) {
            l ^= subkeys[i];
            r ^= round(l);
            std::swap(l, r);
        }
        // Undoes the swap made at the end of the sixteenth round, so the last two subkeys meet the
        // correct halves.
        std::swap(l, r);
        r ^= subkeys[16];
        l ^= subkeys[17];
        *left = l;
        *right = r;
    }

    // Starts from the published tables each time, so nothing of an earlier key remains in the
    // result. The length must not be zero, because it is used as a divisor.
    void expand(const uint8_t* key, uint32_t length) {
        std::memcpy(subkeys, BlowfishTables::kInitialSubkeys, sizeof(subkeys));
        std::memcpy(sboxes, BlowfishTables::kInitialSboxes, sizeof(sboxes));
        uint32_t position = 0;
        for (uint32_t& subkey : subkeys) {
            uint32_t word = 0;
            for (int b = 0; b < 4; ++b) {
                word = (word << 8) | key[position];
                // Short keys repeat cyclically. With a 5-byte key, the first word uses bytes 0, 1,
                // 2, 3 and the second uses 4, 0, 1, 2. A 72-byte key fills the 18 words exactly
                // once.
                position = (position + 1) % length;
            }
            subkey ^= word;
        }
        // The halves are carried from one encryption to the next, and each result replaces table
        // entries that the following encryption already uses. The order is therefore part of the
        // algorithm: 9 encryptions fill the subkeys and 512 more fill the boxes.
        uint32_t l = 0;
        uint32_t r = 0;
        for (int i = 0; i < 18; i += 2) {
            encrypt(&l, &r);
            subkeys[i] = l;
            subkeys[i + 1] = r;
        }
        for (auto& box : sboxes) {
            for (int i = 0; i < 256; i += 2) {
                encrypt(&l, &r);
                box[i] = l;
                box[i + 1] = r;
            }
        }
    }
};

Encryption::Encryption() {
    schedule_.reset(new (std::nothrow) Schedule{});
    if (!schedule_) {
        throw ZVUtilException(ZVI_STS_OutOfMemory);
    }
}

Encryption::~Encryption() {
    wipeKey();
}

void Encryption::wipeKey() {
    if (key_) {
        zvSecureWipe(key_.get(), keyLength_);
        key_.reset();
    }
    keyLength_ = 0;
}

int Encryption::checkKeyLength(std::size_t length) {
    if (length == 0) {
        return kKeyEmpty;
    }
    return length > kMaxKeyLength ? kKeyTooLong : kKeyValid;
}

void Encryption::setKey(const uint8_t* bytes, uint32_t length) {
    if (checkKeyLength(length) != kKeyValid || bytes == nullptr) {
        throw SecurityException(ZVI_STS_ImageLock_InvalidKey);
    }
    // Planes of one key are deciphered one after another: expanding the same
    // key again would cost far more than the deciphering itself.
    if (keyLength_ == length && std::memcmp(key_.get(), bytes, length) == 0) {
        return;
    }
    // The copy is allocated before the old key is wiped, so running out of memory leaves the
    // previous key and schedule usable.
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[length]);
    if (!copy) {
        throw ZVUtilException(ZVI_STS_OutOfMemory);
    }
    // The caller may hand in the current key.
    std::memmove(copy.get(), bytes, length);
    // Wiping must wait until the copy is complete. If a caller passes the current key's pointer
    // with a shorter length, the source bytes are destroyed here.
    wipeKey();
    key_ = std::move(copy);
    keyLength_ = length;
    schedule_->expand(key_.get(), keyLength_);
}

void Encryption::setKeyText(const std::string& text) {
    setKey(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
}

void Encryption::setRandomKey() {
    uint8_t bytes[kMaxKeyLength];
    zvFillOsRandom(bytes, sizeof(bytes));
    try {
        // The bytes are copied by the call, so the stack buffer is wiped on both the normal and
        // the throwing path.
        setKey(bytes, sizeof(bytes));
    } catch (...) {
        zvSecureWipe(bytes, sizeof(bytes));
        throw;
    }
    zvSecureWipe(bytes, sizeof(bytes));
}

int32_t Encryption::clearKey() {
    wipeKey();
    // A schedule without its key is still key material.
    *schedule_ = Schedule{};
    return 0;
}

void Encryption::encryptBlock(uint32_t* left, uint32_t* right) const {
    schedule_->encrypt(left, right);
}

void Encryption::encrypt(uint8_t* buffer, std::size_t length) const {
    runCfb(kInitialVector, buffer, length, true);
}

void Encryption::decrypt(uint8_t* buffer, std::size_t length) const {
    runCfb(kInitialVector, buffer, length, false);
}

void Encryption::encryptFrom(const uint8_t* iv, uint8_t* buffer, std::size_t length) const {
    runCfb(iv, buffer, length, true);
}

void Encryption::decryptFrom(const uint8_t* iv, uint8_t* buffer, std::size_t length) const {
    runCfb(iv, buffer, length, false);
}

void Encryption::runCfb(const uint8_t* iv, uint8_t* buffer, std::size_t length,
                        bool encrypting) const {
    if (!hasKey() || length == 0) {
        return;
    }
    // In place: each output byte depends only on earlier ones, so no scratch
    // copy is needed.
    uint8_t reg[8];
    std::memcpy(reg, iv, sizeof(reg));
    int position = 0;
    for (std::size_t i = 0; i < length; ++i) {
        // A fresh block of keystream is made every eight bytes by enciphering the register. For 10
        // bytes this happens at indexes 0 and 8, and the last six keystream bytes go unused.
        if (position == 0) {
            uint32_t l = zvReadBE32(reg);
            uint32_t r = zvReadBE32(reg + 4);
            schedule_->encrypt(&l, &r);
            zvWriteBE32(reg, l);
            zvWriteBE32(reg + 4, r);
        }
        // The input byte is saved because the next store overwrites it, and decryption still needs
        // it for the register.
        const uint8_t input = buffer[i];
        const uint8_t output = static_cast<uint8_t>(input ^ reg[position]);
        buffer[i] = output;
        // The register collects ciphertext in both directions, which is the output when encrypting
        // and the input when decrypting. This is why both use the forward cipher. The slot can be
        // reused because its keystream byte has just been consumed.
        reg[position] = encrypting ? output : input;
        position = (position + 1) & 7;
    }
    zvSecureWipe(reg, sizeof(reg));
}

void zvFillOsRandom(uint8_t* bytes, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        // The call may deliver fewer bytes than requested, so the loop continues after those
        // already filled. An interruption by a signal is retried, and any other error throws.
        const ssize_t got = getrandom(bytes + done, count - done, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw ZVUtilException(ZVI_STS_Failure);
        }
        done += static_cast<std::size_t>(got);
    }
}

} // namespace Zenvarlabs
