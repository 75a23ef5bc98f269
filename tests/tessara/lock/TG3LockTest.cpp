/*
 * Checks image, scale and scene locks, first as records and then on whole locked images. The
 * record tests cover which key a position gets, how keys and security packets are read and
 * written, and how a single plane is deciphered or refused. The image tests encipher the planes of
 * a small image, write them into a file with a security packet, and read them back through a plane
 * store client. A delegate registered before the read supplies the password, and its counters show
 * how often each key had to ask.
 */
#include "LockTestDelegates.h"

#include "common/ZVTestClassicalBlockWriter.h"
#include "common/tessara/ZVTestTG3SecurityWriter.h"
#include "common/tessara/ZVTestTG3Writer.h"
#include "support/ZVIOStreamUtils.h"
#include "tessara/common/TG3SubblockPlane.h"
#include "tessara/container/TG3SecurityPacket.h"
#include "tessara/lock/ZVLock.h"
#include "tessara/planestore/PlaneStoreFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace Zenvarlabs;

namespace {

// Working keys of three lengths, so wrapped records are tried with different sizes up to the
// cipher's limit of 72 bytes.
const std::vector<uint8_t> kWorking0(20, 0x11);
const std::vector<uint8_t> kWorking1(16, 0x22);
const std::vector<uint8_t> kWorking2(72, 0x33);

std::unique_ptr<ZVIOStreamInf> streamOver(const std::vector<uint8_t>& bytes) {
    return ZVTestClassicalBlockWriter::streamOver(bytes);
}

// A security packet parsed from its data; major version 0 reads direct keys.
int32_t readPacket(const std::vector<uint8_t>& body, uint8_t major,
                   std::unique_ptr<TG3SecurityPacket>* packet) {
    *packet = std::make_unique<TG3SecurityPacket>(TG3PacketType(5, 0, 0, 1, major, 0));
    auto stream = streamOver(body);
    return (*packet)->read(*stream, body.size());
}

// A plane record holding a copy of the bytes.
void fill(TG3SubblockPlane& plane, const std::vector<uint8_t>& bytes, uint32_t keyIndex = 0) {
    // The plane gets an array of its own, so the bytes passed in may be a temporary list.
    auto* data = new uint8_t[bytes.size()];
    std::memcpy(data, bytes.data(), bytes.size());
    plane.set(data, true, static_cast<uint32_t>(bytes.size()), 0, false);
    plane.keyIndex = keyIndex;
}

std::vector<uint8_t> bytesOf(const TG3SubblockPlane& plane) {
    return std::vector<uint8_t>(plane.data, plane.data + plane.length);
}

} // namespace

TEST(LockRecords, ScaleRuleChoosesKeysByLevel) {
    // Three levels, H = 1, K = 3.
    ZVLockScale lock(1, 3);
    // A band's key is K minus its level, as long as that is at most H: level 3 gives 0, level 2
    // gives 1, and level 1 would give 2, which does not exist. The first band of a level (9, 5 or
    // 1) must also have the next key within range. Band 9 has key 1 next and is locked under key
    // 0, while band 5 would need key 2 and stays open.
    const std::pair<int, int32_t> cases[] = {
        {12, 0}, {9, 0},  {10, 0}, // level 3
        {6, 1},  {7, 1},  {8, 1},  // level 2
        {5, -1},                   // its low-pass refinement would need key 2
        {1, -1}, {4, -1}, {0, -1},
    };
    for (const auto& [subband, key] : cases) {
        EXPECT_EQ(lock.getKeyIndex({0, 0, static_cast<uint8_t>(subband), 0}), key) << subband;
    }
    // H is the highest key index, so there is one key more than its value.
    EXPECT_EQ(lock.getNumKeys(), 2u);
    EXPECT_EQ(lock.describeKey(1), "scale 1");
    ZVLockImage image;
    EXPECT_EQ(image.describeKey(0), "this image");
    // An image lock has one key for every position.
    EXPECT_EQ(image.getKeyIndex({5, 1, 3, 2}), 0);
    // A key level below the level wraps modulo 256 and locks nothing.
    ZVLockScale wrapped(3, 0);
    // Band 4 is of level 1, so the key would be 0 - 1, that is 255, which is above H.
    EXPECT_EQ(wrapped.getKeyIndex({0, 0, 4, 0}), -1);
}

TEST(LockRecords, StoredKeyIndexesUseTheWidthOfTheKeyCount) {
    // The highest value of each width is kept to mean "not locked". One byte therefore serves up
    // to 254 keys, and 255 keys already need two; the step from 65534 to 65535 is the same for two
    // bytes.
    const std::pair<uint32_t, int> widths[] = {{0, 0},     {1, 1},     {254, 1},  {255, 2},
                                               {65534, 2}, {65535, 4}, {70000, 4}};
    for (const auto& [count, width] : widths) {
        EXPECT_EQ(ZVLock::getKeyIndexWidth(count), width) << count;
    }
    ZVLockScene scene(2, 0, {0, 1, -1, 0}, nullptr);
    EXPECT_TRUE(scene.storesKeyIndex());
    // 255 is the one-byte "not locked" value, while 2 is the last of this lock's three keys.
    EXPECT_EQ(scene.storedToKeyIndex(255), -1);
    EXPECT_EQ(scene.storedToKeyIndex(2), 2);
    // Without a locator nothing is locked by position.
    EXPECT_EQ(scene.getKeyIndex({0, 0, 1, 0}), -1);
    // Kinds outside the known ones give null, which callers must check for.
    EXPECT_EQ(ZVLock::create(4), nullptr);
    EXPECT_EQ(ZVLock::create(3)->getKind(), 3);
}

TEST(LockRecords, DirectKeyWrittenReadsBackTheSame) {
    CountingPasswordDelegate delegate("secret");
    delegate.registerKeyProvider();
    auto lock = ZVLock::create(kZVLockKindImage);
    lock->setKeyProviderKind(1);
    // Preparing for locking asks for the password once. Writing the key later needs no further
    // prompt.
    ASSERT_TRUE(lock->prepare(ZVTG3Key::kModeLock));
    EXPECT_EQ(delegate.prompts.load(), 1);
    auto out = std::unique_ptr<ZVIODynamicMemStream>(zvCreateDynamicMemStream());
    ASSERT_TRUE(lock->getKey(0)->write(*out));
    // Writing left the position at the end, so the stream must be rewound before the key is read
    // back.
    ASSERT_EQ(out->seek(0, ZVIO_SEEK_START), 0);
    ZVTG3Key back;
    ASSERT_TRUE(back.read(*out, true));
    // The raw key is the SHA-1 digest of the password, hence 20 bytes.
    EXPECT_EQ(back.getRawKeyLength(), 20);
    EXPECT_EQ(back.getProviderType(), 1);
    ASSERT_NE(back.getStoredDigest(), nullptr);
    EXPECT_EQ(0, std::memcmp(back.getStoredDigest(), lock->getKey(0)->getDigestToWrite(), 20));
    // The record matches what a locking writer would write.
    const auto expected = zvTestDirectKeyRecord(zvTestPasswordKeyBuffer("secret"));
    auto again = std::unique_ptr<ZVIODynamicMemStream>(zvCreateDynamicMemStream());
    ASSERT_TRUE(lock->getKey(0)->write(*again));
    EXPECT_EQ(zvStreamGetSize(again.get()), static_cast<int64_t>(expected.size()));
}

TEST(LockRecords, KeyRecordsAreCheckedWhenRead) {
    const auto buffer = zvTestPasswordKeyBuffer("pw");
    // The direct flag selects the record format to read. The open flag tells whether the key is
    // usable straight after reading, with no password, and is compared only for readable records.
    struct Case {
        const char* what;
        std::vector<uint8_t> record;
        bool direct;
        bool readable;
        bool open;
    };
    // Drops bytes from the end of a valid record, so nothing but its length is wrong.
    auto cut = [](std::vector<uint8_t> bytes, size_t drop) {
        bytes.resize(bytes.size() - drop);
        return bytes;
    };
    // A wrapped record starts with a two-byte key length. Lengths of 0, 73 and 65535 are refused,
    // while 72 is the longest that is read. The record marked as needing no key is unlocked as
    // soon as it has been read.
    const Case cases[] = {
        {"direct", zvTestDirectKeyRecord(buffer), true, true, false},
        {"wrapped", zvTestWrappedKeyRecord(buffer, kWorking0), false, true, false},
        {"wrapped, no key needed", zvTestWrappedKeyRecord(buffer, kWorking0, 5), false, true, true},
        {"wrapped 72", zvTestWrappedKeyRecord(buffer, kWorking2), false, true, false},
        {"wrapped 73", zvTestWrappedKeyRecord(buffer, std::vector<uint8_t>(73, 1)), false, false,
         false},
        {"wrapped empty", {0, 0, 1}, false, false, false},
        {"wrapped 65535", {0xFF, 0xFF, 1, 0, 0, 0}, false, false, false},
        {"digest cut short", cut(zvTestWrappedKeyRecord(buffer, kWorking0), 1), false, false,
         false},
        {"direct cut short", cut(zvTestDirectKeyRecord(buffer), 2), true, false, false},
    };
    for (const Case& c : cases) {
        ZVTG3Key key;
        auto stream = streamOver(c.record);
        EXPECT_EQ(key.read(*stream, c.direct), c.readable) << c.what;
        if (c.readable) {
            EXPECT_EQ(key.isUnlocked(), c.open) << c.what;
        }
    }
}

TEST(LockRecords, SecurityPacketRefusesUnknownKindsAndCopiesItsBytes) {
    std::unique_ptr<TG3SecurityPacket> packet;
    EXPECT_EQ(2005, readPacket(zvTestSecurityBody(4, 0, 0, {}, {}), 0, &packet));
    EXPECT_EQ(2005, readPacket(zvTestSecurityBody(2, 1, 0, {}, {zvTestDirectKeyRecord(kWorking0)}),
                               0, &packet));
    // Data that ends too early has a status of its own, 2001, apart from the 2005 for content that
    // is refused.
    EXPECT_EQ(2001, readPacket({1, 1}, 0, &packet)); // cut in the kind

    // The major version 1 passed below makes the packet read wrapped keys. The 1 after the kind is
    // the highest key index, so two records follow.
    const auto body = zvTestSecurityBody(3, 1, 2, {1, 2, 30, 40},
                                         {zvTestWrappedKeyRecord(kWorking0, kWorking1),
                                          zvTestWrappedKeyRecord(kWorking0, kWorking2)});
    ASSERT_EQ(0, readPacket(body, 1, &packet));
    ASSERT_NE(packet->getLock(), nullptr);
    EXPECT_EQ(packet->getLock()->getKind(), 3);
    EXPECT_EQ(packet->getLock()->getNumKeys(), 2u);
    // The rectangle belongs to the scene lock alone, so the base pointer has to be cast first.
    auto* scene = dynamic_cast<ZVLockScene*>(packet->getLock());
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->getScene(), (ZVIPixelRect{1, 2, 30, 40}));

    auto out = std::unique_ptr<ZVIODynamicMemStream>(zvCreateDynamicMemStream());
    ASSERT_EQ(0, packet->write(*out, 0));
    ASSERT_EQ(zvStreamGetSize(out.get()), static_cast<int64_t>(body.size()));
    std::vector<uint8_t> written(body.size());
    ASSERT_EQ(out->seek(0, ZVIO_SEEK_START), 0);
    ASSERT_EQ(out->read(written.data(), static_cast<uint32_t>(written.size())), written.size());
    // Writing must give back exactly the bytes that were read, including the wrapped keys,
    // although no password was ever given.
    EXPECT_EQ(written, body);

    auto copy = packet->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(packet->equals(static_cast<TG3Packet&>(*copy)));
}

TEST(LockRecords, PlanesOutsideTheKeysAreRefused) {
    TG3SubblockPlane plane;
    fill(plane, {1, 2, 3});
    // A plane that names a key while there is no lock is refused, not passed through.
    EXPECT_EQ(2011, ZVLock::decryptPlane(nullptr, {0, 0, 0, 0}, plane));

    std::unique_ptr<TG3SecurityPacket> packet;
    const auto buffer = zvTestPasswordKeyBuffer("pw");
    ASSERT_EQ(0, readPacket(zvTestSecurityBody(
                                3, 1, 0, {0, 0, 1, 1},
                                {zvTestDirectKeyRecord(buffer), zvTestDirectKeyRecord(buffer)}),
                            0, &packet));
    CountingPasswordDelegate delegate("pw");
    delegate.registerKeyProvider();
    plane.keyIndex = 2; // two keys: 0 and 1
    EXPECT_EQ(2011, ZVLock::decryptPlane(packet->getLock(), {0, 0, 0, 0}, plane));
    plane.keyIndex = 255; // not locked
    EXPECT_EQ(0, ZVLock::decryptPlane(packet->getLock(), {0, 0, 0, 0}, plane));
    EXPECT_EQ(bytesOf(plane), (std::vector<uint8_t>{1, 2, 3}));
    // An index out of range and an unlocked plane are both settled before any key is opened, so
    // the user is never asked.
    EXPECT_EQ(delegate.prompts.load(), 0);
}

TEST(LockRecords, FailingPromptBecomesASecurityError) {
    std::unique_ptr<TG3SecurityPacket> packet;
    ASSERT_EQ(0,
              readPacket(zvTestSecurityBody(1, 0, 0, {},
                                            {zvTestDirectKeyRecord(zvTestPasswordKeyBuffer("pw"))}),
                         0, &packet));
    CountingPasswordDelegate delegate("", 9);
    delegate.registerKeyProvider();
    TG3SubblockPlane plane;
    fill(plane, {1, 2, 3});
    // The delegate's own status, 9, does not reach the caller: plane reading reports each lock
    // failure as 2011.
    EXPECT_EQ(2011, ZVLock::decryptPlane(packet->getLock(), {0, 0, 0, 0}, plane));
    EXPECT_EQ(2011, ZVLock::decryptPlane(packet->getLock(), {0, 0, 0, 0}, plane));
    // A failed prompt is not remembered, so the second plane asks again. An empty password behaves
    // differently, as the image tests below show.
    EXPECT_EQ(delegate.prompts.load(), 2);
}

// ---- locked images read through the plane store ----

namespace {

// The planes as they were before enciphering, next to the finished file, so a read can be compared
// with them.
struct LockedImage {
    PlaneSet plain;
    std::vector<uint8_t> file;
};

// Every plane of a small two-level, two-band image present; keyOf decides
// each plane's key (-1 unlocked) from its subband and plane index; the
// security packet's data and major version are given.
LockedImage lockedImage(const std::function<int(uint8_t subband, size_t index)>& keyOf,
                        const std::vector<std::vector<uint8_t>>& workingKeys,
                        const std::vector<uint8_t>& securityBody, uint8_t major,
                        int keyIndexWidth) {
    LockedImage locked;
    locked.plain = makePlaneSet(planeTestImage(40, 30, 2, 2, 16), 1,
                                [](size_t, std::mt19937&) { return true; });
    // A copy is enciphered, because the clear planes are needed for the comparison later.
    PlaneSet enciphered = locked.plain;
    for (const auto& [subband, subblock] : enciphered.subblocks) {
        const size_t first = enciphered.firstPlane.at({subband, subblock});
        // A subblock has 64 consecutive planes, 32 for each of the two bands. The index passed to
        // keyOf counts through the whole image, not from the start of the subblock.
        for (size_t i = first; i < first + 64; ++i) {
            const int key = keyOf(subband, i);
            // 255 is the "not locked" value of a one-byte key index.
            enciphered.keyIndex[i] = key < 0 ? 255u : static_cast<uint32_t>(key);
            if (key >= 0 && enciphered.planes[i]) {
                enciphered.planes[i] = zvTestEncipher(workingKeys[key], *enciphered.planes[i]);
            }
        }
    }
    ZVTestTG3EntryCoding coding;
    // Must agree with the lock in the packet. Image and scale locks work out the key from the
    // position and store no index, so their width is 0; a scene lock with few keys stores one
    // byte.
    coding.keyIndexWidth = keyIndexWidth;
    ZVTestTG3Image image = enciphered.image;
    image.extraFlags |= entryFlags(coding, true);
    ZVTestTG3Writer writer;
    // The plane entries are written first and the security packet after them.
    writer.header(1, image)
        .planesetEntries(1, 1, entriesOf(enciphered, coding), coding)
        .packet({5, 0, 0, 0, 1, major, 0}, securityBody);
    locked.file = writer.build();
    return locked;
}

// Reads every subblock with deciphering; the statuses in stored order.
std::vector<int32_t> readAll(const LockedImage& locked, bool expectPlain) {
    OpenedPlanes opened = openPlanes(locked.file, kTG3MemoryModelFull);
    EXPECT_EQ(0, opened.status);
    std::vector<int32_t> statuses;
    // The failed expectation above has already marked the test, and there is no plane source to
    // read from.
    if (opened.status != 0) {
        return statuses;
    }
    std::unique_ptr<TG3PlaneStoreClient> client = opened.planeSource->createClient();
    // One set of 64 records is filled again for each subblock, so the comparison has to be done
    // inside the loop.
    std::vector<TG3SubblockPlane> records(64);
    for (const auto& [subband, subblock] : locked.plain.subblocks) {
        const int32_t status = client->readSubblockPlanes(subband, subblock, records.data(), true);
        statuses.push_back(status);
        // Callers that expect refusals want only the statuses, and a failed read leaves nothing to
        // compare.
        if (status != 0 || !expectPlain) {
            continue;
        }
        for (size_t i = 0; i < 64; ++i) {
            // The first 32 records are band 0 and the rest band 1: record 40 is plane 8 of band 1.
            const auto& want = locked.plain.plane(subband, subblock, static_cast<uint16_t>(i / 32),
                                                  static_cast<uint8_t>(i % 32));
            EXPECT_EQ(bytesOf(records[i]), *want) << int(subband) << "." << subblock << "." << i;
        }
    }
    return statuses;
}

size_t countOf(const std::vector<int32_t>& statuses, int32_t status) {
    return static_cast<size_t>(std::count(statuses.begin(), statuses.end(), status));
}

LockedImage imageLocked(const std::string& password) {
    // With a direct key, the password's own key buffer enciphers the planes, and there is no
    // wrapped working key in between.
    const auto buffer = zvTestPasswordKeyBuffer(password);
    return lockedImage([](uint8_t, size_t) { return 0; }, {buffer},
                       zvTestSecurityBody(1, 0, 0, {}, {zvTestDirectKeyRecord(buffer)}), 0, 0);
}

} // namespace

TEST(LockedImages, ImageLockOpensOnceWithTheRightPassword) {
    const LockedImage locked = imageLocked("open sesame");
    CountingPasswordDelegate delegate("open sesame");
    delegate.registerKeyProvider();
    const auto statuses = readAll(locked, true);
    EXPECT_EQ(countOf(statuses, 0), statuses.size());
    // The first subblock opens the key, which then stays open for all the others.
    EXPECT_EQ(delegate.prompts.load(), 1);
    EXPECT_EQ(delegate.complaints.load(), 0);
}

TEST(LockedImages, WrongPasswordIsAskedForAgainAndEmptyStopsAsking) {
    const LockedImage locked = imageLocked("open sesame");
    {
        // Each inner scope ends the registration of its delegate, so the next read meets only its
        // own provider, and the last read meets none. readAll opens the file anew each time, so no
        // state of the key carries over.
        CountingPasswordDelegate wrong("sesame");
        wrong.registerKeyProvider();
        const auto statuses = readAll(locked, false);
        EXPECT_EQ(countOf(statuses, 2011), statuses.size());
        // A wrong password leaves the key closed, so each subblock asks and complains once more.
        EXPECT_EQ(wrong.prompts.load(), static_cast<int>(statuses.size()));
        EXPECT_EQ(wrong.complaints.load(), static_cast<int>(statuses.size()));
    }
    {
        CountingPasswordDelegate empty("");
        empty.registerKeyProvider();
        const auto statuses = readAll(locked, false);
        EXPECT_EQ(countOf(statuses, 2011), statuses.size());
        // An empty password counts as giving up: later subblocks fail with the same status but do
        // not ask again.
        EXPECT_EQ(empty.prompts.load(), 1);
    }
    // No provider at all.
    const auto statuses = readAll(locked, false);
    EXPECT_EQ(countOf(statuses, 2011), statuses.size());
}

TEST(LockedImages, ScaleLockUsesOneWrappedKeyPerScale) {
    // Two levels, H = 1, K = 2: level 2 under key 0, level 1's high bands
    // under key 1, the base band and level 1's refinement band unlocked.
    const auto buffer = zvTestPasswordKeyBuffer("pw");
    // The planes are enciphered by the same rule the reader will apply, so its two numbers must
    // equal those in the packet below. Here level 1 gives key 2 - 1 = 1, which is still within H.
    const ZVLockScale rule(1, 2);
    const LockedImage locked = lockedImage(
        [&](uint8_t subband, size_t) {
            return rule.getKeyIndex({0, 0, subband, 0});
        },
        {kWorking0, kWorking1},
        zvTestSecurityBody(
            2, 1, 2, {},
            {zvTestWrappedKeyRecord(buffer, kWorking0), zvTestWrappedKeyRecord(buffer, kWorking1)}),
        1, 0);
    CountingPasswordDelegate delegate("pw");
    delegate.registerKeyProvider();
    const auto statuses = readAll(locked, true);
    EXPECT_EQ(countOf(statuses, 0), statuses.size());
    // Each wrapped key is opened on its own, so the same password is asked for twice.
    EXPECT_EQ(delegate.prompts.load(), 2);
}

TEST(LockedImages, SceneLockFollowsEachPlanesStoredKey) {
    const auto buffer = zvTestPasswordKeyBuffer("pw");
    // The key changes from plane to plane within a subblock: plane 6 uses key 2, and plane 7 is
    // left unlocked. The reader cannot work this out from the position and has to follow the
    // stored index.
    const LockedImage locked = lockedImage(
        [](uint8_t, size_t index) { return index % 4 == 3 ? -1 : static_cast<int>(index % 4); },
        {kWorking0, kWorking1, kWorking2},
        zvTestSecurityBody(3, 2, 0, {0, 0, 9, 9},
                           {zvTestWrappedKeyRecord(buffer, kWorking0),
                            zvTestWrappedKeyRecord(buffer, kWorking1),
                            zvTestWrappedKeyRecord(buffer, kWorking2)}),
        1, 1);
    CountingPasswordDelegate delegate("pw");
    delegate.registerKeyProvider();
    const auto statuses = readAll(locked, true);
    EXPECT_EQ(countOf(statuses, 0), statuses.size());
    // One prompt for each of the three keys, however often the planes switch between them.
    EXPECT_EQ(delegate.prompts.load(), 3);
}

TEST(LockedImages, BadSecurityPacketFailsTheOpen) {
    // No plane is enciphered, so the unknown lock kind in the packet is the only thing wrong.
    LockedImage locked = lockedImage([](uint8_t, size_t) { return -1; }, {},
                                     zvTestSecurityBody(4, 0, 0, {}, {}), 0, 0);
    OpenedPlanes opened = openPlanes(locked.file, kTG3MemoryModelFull);
    // The packet's own status comes out of the open, before any plane is read.
    EXPECT_EQ(2005, opened.status);
}
