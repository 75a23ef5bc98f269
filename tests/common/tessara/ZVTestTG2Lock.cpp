/*
 * Builds a password-locked TG2 file for tests. The lock is first made in a metadata object, whose
 * key and signature are copied into a classical metadata block that replaces the image's own
 * metadata. The image is then written in plain form, and its band headers are enciphered in place
 * with the cipher that took part in making the lock. The lock must therefore exist before the
 * cipher is used on the file, and the offsets recorded by the writer stay valid because no byte
 * moves.
 */
#include "common/tessara/ZVTestTG2Lock.h"

#include "common/ZVTestClassicalBlockWriter.h"
#include "core/ZVIMetadataAccessor.h"
#include "metadata/ZVIMetadataDatabase.h"
#include "tessara/lock/Encryption.h"
#include "tessara/lock/KeyProvider.h"
#include "tessara/lock/TG2ImageLock.h"

#include <gtest/gtest.h>

namespace Zenvarlabs {

std::vector<uint8_t> zvTestWriteLockedTG2(ZVTestTG2Image image, const std::string& password) {
    ZVIMetadataDatabase lock;
    Encryption cipher;
    EXPECT_EQ(zvTG2MakeLock(lock, cipher, 1, zvDeriveKeyText(password, 1)), 0);
    std::vector<uint8_t> key;
    EXPECT_EQ(zvTG2GetLockKey(lock, &key), 0);
    const uint8_t* signatureBytes = nullptr;
    uint32_t signatureCount = 0;
    EXPECT_EQ(ZVIMetadataAccessor(&lock).getUint8Array(kZVTG2TagSignature, &signatureBytes,
                                                       &signatureCount),
              0);
    const std::vector<uint8_t> signature(signatureBytes, signatureBytes + signatureCount);

    ZVTestClassicalBlockWriter block;
    block.numbers<uint8_t>("IMAGE::FILE_IS_LOCKED", ZVTestClassicalBlockWriter::kUint8, {1})
        .numbers<uint8_t>("IMAGE::KEY", ZVTestClassicalBlockWriter::kUint8, key,
                          {int32_t(key.size())})
        .numbers<uint8_t>("IMAGE::SIGNATURE", ZVTestClassicalBlockWriter::kUint8, signature,
                          {int32_t(signature.size())})
        .endOfMetadata();
    // The writer puts the block's marker in front.
    image.metadata = std::string(block.bytes().begin(), block.bytes().end());

    ZVTestTG2File file = zvTestWriteTG2(image);
    // Counts and values of every band header, each enciphered on its own.
    for (const auto& subband : file.bandOffsets) {
        for (const auto& blockBands : subband) {
            for (uint32_t offset : blockBands) {
                // The file starts with its magic, so no band header can sit at 0; that value marks
                // an absent band.
                if (offset == 0) {
                    continue;
                }
                // Steps over the band header's two marker bytes, which stay readable.
                uint8_t* counts = &file.bytes[offset + 2];
                // The sum must be taken while the counts are still plain, since it gives the
                // number of value bytes to encipher after them.
                uint32_t valueCount = 0;
                for (int i = 0; i < 16; ++i) {
                    valueCount += counts[i];
                }
                cipher.encrypt(counts, 16);
                // An all-zero band has no codes and so no value bytes.
                if (valueCount != 0) {
                    cipher.encrypt(counts + 16, valueCount);
                }
            }
        }
    }
    return file.bytes;
}

} // namespace Zenvarlabs
