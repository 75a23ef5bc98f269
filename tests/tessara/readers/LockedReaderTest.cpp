// Readers of locked images: the lock state from the image header reaches
// the readers and the tile records, a read without the right password fails
// with a status, and a password given to the reader is registered for the
// locks to ask.
#include "TessaraReadersFixture.h"
#include "common/tessara/ZVTestTG3Compose.h"
#include "common/tessara/ZVTestTG3ImageEncoder.h"
#include "common/tessara/ZVTestTG3SecurityWriter.h"
#include "common/tessara/ZVTestTG3Writer.h"
#include "core/ZVIRef.h"
#include "tessara/lock/KeyProviderRegistryImp.h"
#include "tessara/lock/TessaraPasswordDelegate.h"
#include "tessara/readers/TG4SingleImageReader.h"
#include "tessara/readers/TessaraImageReader.h"
#include "tessara/readers/TessaraImageStageManager.h"

#include <gtest/gtest.h>

#include <string>

using namespace Zenvarlabs;

namespace {

constexpr uint64_t kLockedFlag = 0x8;
constexpr uint8_t kSecurityType = 5;

// The encoder's default grey image, its header rewritten with the locked
// flag, plus a security packet whose key opens with the password.
std::vector<uint8_t> lockedGreyFile(const std::string& password) {
    ZVTestImageEncoding e;
    e.tg4 = true;
    const ZVTestEncodedImage encoded = zvTestEncodeTG3Image(e, zvTestRandomImage(e, 4));
    ZVTestTG3ImagePackets packets;
    EXPECT_TRUE(zvTestSplitEncodedImage(encoded.file, &packets));
    ZVTestTG3Image image;
    image.width = e.width;
    image.height = e.height;
    image.levels = e.levels;
    image.bands = 1;
    image.subblockSize = e.subblockSize;
    image.colorSpace = 1;
    image.colorTransform = 1;
    // The rebuilt header must be the encoder's before the flag goes in.
    EXPECT_EQ(zvTestTG3HeaderBody(image), packets.header);
    image.extraFlags |= kLockedFlag;
    packets.header = zvTestTG3HeaderBody(image);

    const std::vector<uint8_t> key = zvTestPasswordKeyBuffer(password);
    ZVTestTG3Writer writer;
    zvTestAddImagePackets(writer, 1, packets)
        .packet({kSecurityType, 0, 0, 0, 1, 0, 0},
                zvTestSecurityBody(1, 0, 0, {}, {zvTestDirectKeyRecord(key)}));
    return writer.build();
}

TEST(LockedReaderTest, LockStateReachesReaderAndTileRecord) {
    ZVTestMemoryFile file(lockedGreyFile("pw"));
    ZVIRef<TessaraImageReader> reader(TessaraImageReader::create());
    ASSERT_EQ(reader->initializeFromStream(file.stream.get(), nullptr, 1, 3), 0);
    EXPECT_TRUE(reader->isLocked());
    EXPECT_TRUE(reader->getStageManager()->getTileRecord(0)->locked);
    ASSERT_NE(reader->getSingleTG4Reader(), nullptr);
    EXPECT_TRUE(reader->getSingleTG4Reader()->isLocked());
}

// The planes of the test file are not enciphered, so only the statuses
// tell whether the password reached the image's lock.
TEST(LockedReaderTest, OnlyTheRightPasswordOpensTheRead) {
    ZVTestMemoryFile file(lockedGreyFile("right"));
    for (const char* password : {"wrong", "right"}) {
        SCOPED_TRACE(password);
        ZVIRef<TessaraImageReader> reader(TessaraImageReader::create());
        ASSERT_EQ(reader->initializeFromStream(file.stream.get(), nullptr, 1, 3), 0);
        ASSERT_EQ(reader->setPassword(password), 0);
        const ZVTestReadResult read = zvTestReadLevel(*reader, reader->getPixelProps(), 0);
        EXPECT_EQ(read.status, std::string(password) == "right" ? 0 : 2011);
    }
}

TEST(LockedReaderTest, PasswordDelegatesAreRegisteredForTheLocks) {
    ZVIRef<TessaraImageReader> reader(TessaraImageReader::create());
    TessaraSimplePasswordDelegate delegate("secret");
    ASSERT_EQ(reader->setPasswordDelegate(&delegate), 0);
    EXPECT_EQ(reader->getPasswordDelegate(), &delegate);
    const KeyProviderHandle& provider = delegate.getKeyProvider();
    ASSERT_TRUE(provider);
    EXPECT_EQ(KeyProviderRegistryImp::getKeyProvider(provider->getType()).get(), provider.get());

    // A password of the reader's own replaces the caller's delegate.
    ASSERT_EQ(reader->setPassword("other"), 0);
    ASSERT_NE(reader->getPasswordDelegate(), nullptr);
    EXPECT_NE(reader->getPasswordDelegate(), &delegate);
    EXPECT_EQ(KeyProviderRegistryImp::getKeyProvider(provider->getType()).get(),
              reader->getPasswordDelegate()->getKeyProvider().get());
    EXPECT_EQ(reader->setPassword(nullptr), 3);
}

} // namespace
