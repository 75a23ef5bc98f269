/*
 * Checks the lock kept in an image's metadata: making it, reading its records, unlocking it and
 * removing it. Making a lock stores a type, a key and a signature, and leaves the working key in
 * the cipher that was passed in. Unlocking gets the password from the registered delegate,
 * recovers the working key into the caller's cipher and accepts it if the signature verifies. The
 * delegate's counters show when the user would be asked or told of a mistake.
 */
#include "LockTestDelegates.h"

#include "core/ZVIMetadataAccessor.h"
#include "metadata/ZVIMetadataDatabase.h"
#include "tessara/lock/Encryption.h"
#include "tessara/lock/KeyProvider.h"
#include "tessara/lock/TG2ImageLock.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Zenvarlabs;

namespace {

// Metadata of an image locked with a password.
std::unique_ptr<ZVIMetadataDatabase> lockedWith(const std::string& password) {
    auto metadata = std::make_unique<ZVIMetadataDatabase>();
    // This cipher ends up holding the working key and is dropped on return, so callers must unlock
    // with the password.
    Encryption cipher;
    EXPECT_EQ(0, zvTG2MakeLock(*metadata, cipher, 1, zvDeriveKeyText(password, 1)));
    return metadata;
}

} // namespace

TEST(LockTG2, MakesTheThreeRecords) {
    ZVIMetadataDatabase metadata;
    EXPECT_FALSE(zvTG2IsLocked(metadata));
    Encryption cipher;
    ASSERT_EQ(0, zvTG2MakeLock(metadata, cipher, 1, zvDeriveKeyText("pw", 1)));
    EXPECT_TRUE(zvTG2IsLocked(metadata));
    uint8_t type = 0;
    ASSERT_EQ(0, zvTG2GetLockType(metadata, &type));
    EXPECT_EQ(type, 1);
    std::vector<uint8_t> key;
    ASSERT_EQ(0, zvTG2GetLockKey(metadata, &key));
    EXPECT_EQ(key.size(), 72u);
    // The maker's cipher holds the working key, which verifies.
    EXPECT_TRUE(zvTG2VerifySignature(metadata, cipher));
    // A cipher without a key cannot reproduce the signature.
    Encryption other;
    EXPECT_FALSE(zvTG2VerifySignature(metadata, other));

    EXPECT_EQ(0, zvTG2RemoveLock(metadata));
    EXPECT_FALSE(zvTG2IsLocked(metadata));
    // Nothing is left to remove, which gives the same metadata status as unlocking an image
    // without records.
    EXPECT_EQ(50503, zvTG2RemoveLock(metadata));
    // An empty key text has a status of its own, while 73 bytes exceed the cipher's limit of 72.
    EXPECT_EQ(4004, zvTG2MakeLock(metadata, cipher, 1, ""));
    EXPECT_EQ(4009, zvTG2MakeLock(metadata, cipher, 1, std::string(73, 'k')));
}

TEST(LockTG2, UnlocksWithTheRightPasswordOnly) {
    const auto metadata = lockedWith("right");
    struct Case {
        const char* password;
        int32_t failWith;
        int32_t expected;
        int complaints;
    };
    // Only a password that was given and did not fit leads to a complaint. An empty one gives 4005
    // and a failed prompt its own status, both without one.
    const Case cases[] = {
        {"right", 0, 0, 0}, {"wrong", 0, 4006, 1},
        {"", 0, 4005, 0},   {"x", 9, 9, 0}, // getPassword fails: its status stays
        {"x", 8, 8, 0},                     // out of memory stays what it is
    };
    for (const Case& c : cases) {
        // A new delegate per row starts the counters at zero, and the new cipher forces a prompt:
        // one already unlocked would not ask.
        CountingPasswordDelegate delegate(c.password, c.failWith);
        delegate.registerKeyProvider();
        Encryption cipher;
        EXPECT_EQ(c.expected, zvTG2Unlock(*metadata, cipher)) << c.password << c.failWith;
        EXPECT_EQ(c.complaints, delegate.complaints.load()) << c.password;
        EXPECT_EQ(1, delegate.prompts.load()) << c.password;
    }
}

TEST(LockTG2, SecondUnlockDoesNotAskAgain) {
    const auto metadata = lockedWith("right");
    CountingPasswordDelegate delegate("right");
    delegate.registerKeyProvider();
    Encryption cipher;
    ASSERT_EQ(0, zvTG2Unlock(*metadata, cipher));
    // The cipher still holds the working key from the first call, so it verifies without the
    // password.
    ASSERT_EQ(0, zvTG2Unlock(*metadata, cipher));
    EXPECT_EQ(1, delegate.prompts.load());
}

TEST(LockTG2, RefusesWithoutProviderOrUsableRecords) {
    const auto metadata = lockedWith("right");
    Encryption cipher;
    // Must run before a delegate is registered, since 4011 means that no provider was found.
    EXPECT_EQ(4011, zvTG2Unlock(*metadata, cipher));

    CountingPasswordDelegate delegate("right");
    delegate.registerKeyProvider();
    // A damaged key record is no wrong key: the cipher refuses it (4009),
    // without a crash and without blaming the password.
    ZVIMetadataWriteAccessor accessor(metadata.get());
    const std::vector<uint8_t> tooLong(73, 1);
    ASSERT_EQ(0, accessor.setUint8Array(kZVTG2TagLockKey, tooLong.data(), 73));
    EXPECT_EQ(4009, zvTG2Unlock(*metadata, cipher));
    EXPECT_EQ(0, delegate.complaints.load());
    // Missing records give the metadata status.
    ASSERT_EQ(0, metadata->removeRecordByTag(kZVTG2TagLockKey));
    EXPECT_EQ(50503, zvTG2Unlock(*metadata, cipher));
    ZVIMetadataDatabase unlocked;
    EXPECT_EQ(50503, zvTG2Unlock(unlocked, cipher));
}

TEST(LockTG2, ShortSignatureNeverMatches) {
    Encryption cipher;
    cipher.setKeyText("k");
    // One byte less than the 32 of a signature. The second check has the right length but no
    // bytes.
    std::vector<uint8_t> bytes(31, 0);
    EXPECT_FALSE(zvTG2VerifySignatureBuffer(bytes.data(), 31, cipher));
    EXPECT_FALSE(zvTG2VerifySignatureBuffer(nullptr, 32, cipher));
}
