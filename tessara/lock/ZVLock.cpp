/*
 * Decides which key a subblock plane falls under and enciphers or deciphers that plane in place.
 * For writing, prepare in locking mode gives the keys a shared cipher and key bytes, and
 * encryptPlane then picks a key from the plane's position. For reading, readBody rebuilds the
 * keys, prepare in unlocking mode hands them the cipher, and decryptPlane opens a key when a plane
 * needs it. prepare has to follow readBody, because readBody replaces the keys that prepare set
 * up. The image, scale and scene kinds differ in how a position maps to a key and in the fields
 * stored ahead of the key records.
 */
#include "tessara/lock/ZVLock.h"

#include "support/ZVBigEndian.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"
#include "support/ZVStatusGuard.h"
#include "tessara/common/TG3ImageInfo.h"
#include "tessara/common/TG3KernelStatus.h"
#include "tessara/common/TG3SubblockPlane.h"
#include "tessara/common/TG3SubblockRectLocator.h"

#include <new>

namespace Zenvarlabs {

namespace {

// The status of the exception that kept a key from a plane (call it inside a
// catch block): running out of memory is that; anything else, a failed or
// refused password prompt included, is a security error (with a standard
// exception's text as its source).
[[nodiscard]] int32_t planeKeyFailure() noexcept {
    // Rethrowing lets one helper sort the exception by type for both plane functions. With no
    // exception in flight, this throw would end the process.
    try {
        throw;
    } catch (const ZVUtilException& e) {
        return zvTG3Fail(e.getCode() == ZVI_STS_OutOfMemory ? ZVI_STS_TessaraKernel_OutOfMemory
                                                            : ZVI_STS_TessaraKernel_SecurityError);
    } catch (...) {
        return zvStatusFromCurrentException(ZVI_STS_TessaraKernel_SecurityError,
                                            ZVI_STS_TessaraKernel_OutOfMemory);
    }
}

// "Not set": an empty rectangle.
constexpr ZVIPixelRect kNoScene{0, 1, -1, 0};

bool readBytes(ZVIOStreamInf& stream, uint8_t* bytes, uint32_t count) {
    return stream.read(bytes, count) == count;
}

bool writeBytes(ZVIOStreamInf& stream, const uint8_t* bytes, uint32_t count) {
    return stream.write(bytes, count) == count;
}

void putInt32(uint8_t* at, int32_t value) {
    zvWriteBE32(at, static_cast<uint32_t>(value));
}

[[nodiscard]] int32_t getInt32(const uint8_t* at) {
    return static_cast<int32_t>(zvReadBE32(at));
}

// The stored key index meaning "not locked" for a key-index width.
uint32_t unlockedMarker(int width) {
    switch (width) {
    case 1:
        return 0xFFu;
    case 2:
        return 0xFFFFu;
    default:
        return 0xFFFFFFFFu;
    }
}

} // namespace

ZVLock::~ZVLock() = default;

std::unique_ptr<ZVLock> ZVLock::create(int32_t kind) {
    switch (kind) {
    case kZVLockKindImage:
        return std::unique_ptr<ZVLock>(new (std::nothrow) ZVLockImage());
    case kZVLockKindScale:
        // The zeros only fill the fields until readKindFields replaces them; until then the lock
        // counts one key.
        return std::unique_ptr<ZVLock>(new (std::nothrow) ZVLockScale(0, 0));
    case kZVLockKindScene:
        return std::unique_ptr<ZVLock>(new (std::nothrow) ZVLockScene(0, 0, kNoScene, nullptr));
    default:
        return nullptr;
    }
}

std::string ZVLock::describeKey(uint32_t index) const {
    return "the portion locked with key " + std::to_string(index);
}

// All or nothing: a partly filled list is cleared, since getKey takes any non-empty list for a
// complete one.
bool ZVLock::makeKeys() {
    keys_.clear();
    const uint32_t count = getNumKeys();
    try {
        keys_.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            keys_.push_back(std::make_unique<ZVTG3Key>());
        }
    } catch (const std::bad_alloc&) {
        keys_.clear();
        return false;
    }
    return true;
}

ZVTG3Key* ZVLock::getKey(uint32_t index) {
    // The shown kinds have at least one key, so an empty list means the keys were not made yet.
    // The callers here keep this call inside a try block because it can throw.
    if (keys_.empty() && !makeKeys()) {
        throw ZVUtilException(ZVI_STS_OutOfMemory);
    }
    return index < keys_.size() ? keys_[index].get() : nullptr;
}

bool ZVLock::prepare(int32_t mode) {
    if (!cipher_) {
        try {
            cipher_ = std::make_unique<Encryption>();
        } catch (...) {
            (void)zvTG3FailFromException(); // false says only that it failed
            return false;
        }
    }
    if (mode != ZVTG3Key::kModeLock && mode != ZVTG3Key::kModeUnlock) {
        return false;
    }
    try {
        for (uint32_t i = 0; i < getNumKeys(); ++i) {
            ZVTG3Key* key = getKey(i);
            // init has to come before unlock. In locking mode it fills in random key bytes, which
            // unlock then replaces with the provider's key; in the other order the random bytes
            // would overwrite that key. Without a provider kind the random key stays in use.
            if (key == nullptr || !key->init(mode, cipher_.get())) {
                return false;
            }
            if (mode == ZVTG3Key::kModeLock && keyProviderKind_ != kKeyProviderTypeNone) {
                key->setProviderType(keyProviderKind_);
                if (!key->unlock(describeKey(i))) {
                    return false;
                }
            }
        }
    } catch (...) {
        // A provider that fails to give a key refuses the lock; the record
        // says why.
        (void)zvTG3FailFromException();
        return false;
    }
    return true;
}

bool ZVLock::readBody(ZVIOStreamInf& stream, bool directKeys) {
    // The kind fields come first because they set the key count: a stored highest key index of 2
    // makes three keys, so three key records are read after it.
    if (!readKindFields(stream, directKeys) || !makeKeys()) {
        return false;
    }
    for (auto& key : keys_) {
        if (!key->read(stream, directKeys)) {
            return false;
        }
    }
    return true;
}

bool ZVLock::writeBody(ZVIOStreamInf& stream) const {
    if (!writeKindFields(stream)) {
        return false;
    }
    for (const auto& key : keys_) {
        if (!key->write(stream)) {
            return false;
        }
    }
    // Keys that were never made give false here, although the kind fields are already in the
    // stream by then.
    return keys_.size() == getNumKeys();
}

int ZVLock::getKeyIndexWidth(uint32_t count) {
    if (count == 0) {
        return 0;
    }
    // The highest value of each width is kept free as the unlocked marker. 254 keys use indexes 0
    // to 253 in one byte, while 255 keys already move to two bytes.
    if (count <= 254) {
        return 1;
    }
    return count <= 65534 ? 2 : 4;
}

int64_t ZVLock::storedToKeyIndex(uint32_t stored) const {
    const int width = getKeyIndexWidth(getNumKeys());
    // The marker depends on the width: 0xFF means unlocked for 3 keys, but is the ordinary index
    // 255 once 256 keys make the values two bytes wide. The 64-bit result keeps large four-byte
    // values from turning negative.
    if (width == 0 || stored == unlockedMarker(width)) {
        return -1;
    }
    return stored;
}

int32_t ZVLock::decryptPlane(ZVLock* lock, const TG3PlaneDesc& desc, TG3SubblockPlane& plane) {
    if (lock == nullptr) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_SecurityError);
    }
    // A scene lock relies on the index stored with the plane, so it can decipher without a
    // locator. The other kinds work the index out again from the subband.
    const int64_t index =
        lock->storesKeyIndex() ? lock->storedToKeyIndex(plane.keyIndex) : lock->getKeyIndex(desc);
    // An unlocked plane is a success and its data stays as it was read.
    if (index < 0) {
        return 0;
    }
    // A plane naming a key the lock does not have cannot be deciphered.
    if (index >= lock->getNumKeys()) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_SecurityError);
    }
    // Runs in the decoder's serial stage: nothing may be thrown from here.
    try {
        ZVTG3Key* key = lock->getKey(static_cast<uint32_t>(index));
        if (key == nullptr) {
            return zvTG3Fail(ZVI_STS_TessaraKernel_SecurityError);
        }
        // The key is asked for only when a plane needs it, so an image whose locked planes are not
        // read causes no prompt. A key that is already open goes straight to decrypt.
        if (!key->isUnlocked() && !key->unlock(lock->describeKey(static_cast<uint32_t>(index)))) {
            return zvTG3Fail(ZVI_STS_TessaraKernel_SecurityError);
        }
        key->decrypt(plane.data, plane.length);
    } catch (...) {
        return planeKeyFailure();
    }
    return 0;
}

int32_t ZVLock::encryptPlane(const TG3PlaneDesc& desc, TG3SubblockPlane& plane) {
    const int32_t index = getKeyIndex(desc);
    // The index is recorded before the early return, so that an unlocked plane carries the marker
    // too. With 3 keys it gets 0xFF, which storedToKeyIndex turns back into -1.
    if (storesKeyIndex()) {
        plane.keyIndex = index < 0 ? unlockedMarker(getKeyIndexWidth(getNumKeys()))
                                   : static_cast<uint32_t>(index);
    }
    if (index < 0) {
        return 0;
    }
    // unlock is not called here: the keys must already hold their bytes and cipher from prepare. A
    // key without a cipher throws in encrypt, and the catch below turns that into a status.
    try {
        ZVTG3Key* key = getKey(static_cast<uint32_t>(index));
        if (key == nullptr) {
            return zvTG3Fail(ZVI_STS_TessaraKernel_SecurityError);
        }
        key->encrypt(plane.data, plane.length);
    } catch (...) {
        return planeKeyFailure();
    }
    return 0;
}

// ---- image lock ----

std::string ZVLockImage::describeKey(uint32_t) const {
    return "this image";
}

// ---- scale lock ----

int32_t ZVLockScale::scaleKeyIndex(int subband) const {
    // Subband 0 is level 0, subbands 1 to 4 are level 1, 5 to 8 level 2, and so on. With keyLevel_
    // 3, subbands 6 to 8 get key 3 - 2 = 1, while subband 5 leaves remainder 1 and is raised to
    // key 2. Subbands 9 to 12 lie on the key level, so all four get key 0.
    const int level = (subband + 3) / 4;
    int index = keyLevel_ - level;
    if (subband % 4 == 1 && level != keyLevel_) {
        ++index;
    }
    // A negative index wraps to the top of the byte: -1 becomes 255, which counts as unlocked
    // unless highestKeyIndex_ is 255 itself. At the other end, subband 0 with keyLevel_ 3 gives 3,
    // which is unlocked when the highest index is 2.
    index &= 0xFF;
    return index > highestKeyIndex_ ? -1 : index;
}

int32_t ZVLockScale::getKeyIndex(const TG3PlaneDesc& desc) const {
    return scaleKeyIndex(desc.subband);
}

std::string ZVLockScale::describeKey(uint32_t index) const {
    return "scale " + std::to_string(index);
}

bool ZVLockScale::writeKindFields(ZVIOStreamInf& stream) const {
    const uint8_t fields[2] = {highestKeyIndex_, keyLevel_};
    return writeBytes(stream, fields, 2);
}

bool ZVLockScale::readKindFields(ZVIOStreamInf& stream, bool /*directKeys*/) {
    uint8_t fields[2];
    if (!readBytes(stream, fields, 2)) {
        return false;
    }
    highestKeyIndex_ = fields[0];
    keyLevel_ = fields[1];
    return true;
}

// ---- scene lock ----

ZVLockScene::ZVLockScene(uint8_t highestKeyIndex, uint8_t keyLevel, const ZVIPixelRect& scene,
                         const TG3ImageInfo* info)
    : ZVLockScale(highestKeyIndex, keyLevel), scene_(scene) {
    if (info != nullptr) {
        setImageInfo(*info);
    }
}

ZVLockScene::~ZVLockScene() = default;

bool ZVLockScene::setImageInfo(const TG3ImageInfo& info) {
    std::unique_ptr<TG3SubblockRectLocator> locator;
    try {
        locator = std::make_unique<TG3SubblockRectLocator>(info);
    } catch (...) {
        (void)zvTG3FailFromException(); // false says only that it failed
        return false;
    }
    const int lastLevel = int{info.numLevels} - int{info.levelOffset};
    // The range test protects the cast to one byte, which would turn a level of 256 into 0.
    if (lastLevel < 0 || lastLevel > 255 ||
        locator->setScene(scene_, 0, static_cast<uint8_t>(lastLevel)) != 0) {
        return false;
    }
    // The new locator is installed only after it has accepted the scene, so a failure leaves the
    // previous one in place.
    locator_ = std::move(locator);
    return true;
}

int32_t ZVLockScene::getKeyIndex(const TG3PlaneDesc& desc) const {
    const int32_t index = scaleKeyIndex(desc.subband);
    if (index < 0 || !locator_) {
        return -1;
    }
    const int level = (desc.subband + 3) / 4;
    // On the key level the subband is tested under its own number, elsewhere under its remainder
    // by 4. With a key level of 3, subband 10 is tested as 10 and subband 6, on level 2, as 2.
    const int tested = level == getKeyLevel() ? desc.subband : desc.subband % 4;
    return locator_->intersects(tested, desc.subblock) ? index : -1;
}

bool ZVLockScene::writeKindFields(ZVIOStreamInf& stream) const {
    // Two key bytes and four big-endian 32-bit numbers make 18 bytes. readKindFields takes the
    // same numbers from offset 0 of its own 16-byte buffer, since the base class has already
    // consumed the first two.
    uint8_t fields[18] = {getHighestKeyIndex(), getKeyLevel()};
    putInt32(fields + 2, scene_.firstCol);
    putInt32(fields + 6, scene_.firstRow);
    putInt32(fields + 10, scene_.lastCol);
    putInt32(fields + 14, scene_.lastRow);
    return writeBytes(stream, fields, sizeof(fields));
}

bool ZVLockScene::readKindFields(ZVIOStreamInf& stream, bool directKeys) {
    if (!ZVLockScale::readKindFields(stream, directKeys)) {
        return false;
    }
    uint8_t fields[16];
    if (!readBytes(stream, fields, sizeof(fields))) {
        return false;
    }
    scene_ = {getInt32(fields), getInt32(fields + 4), getInt32(fields + 8), getInt32(fields + 12)};
    return true;
}

} // namespace Zenvarlabs
