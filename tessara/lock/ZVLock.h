// The lock record of a TG3/TG4 image: which subblocks are enciphered and
// under which key. Three kinds: the whole image under one key, the
// resolution levels under one key per scale, or a scene rectangle under one
// key per scale. The plane store asks the lock to decipher every plane of a
// locked image it reads.
#pragma once

#include "core/ZVIScene.h"
#include "support/ZVIOStream.h"
#include "tessara/common/TG3PlaneDesc.h"
#include "tessara/lock/Encryption.h"
#include "tessara/lock/ZVTG3Key.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zenvarlabs {

class TG3ImageInfo;
class TG3SubblockRectLocator;
struct TG3SubblockPlane;

constexpr int32_t kZVLockKindImage = 1;
constexpr int32_t kZVLockKindScale = 2;
constexpr int32_t kZVLockKindScene = 3;

class ZVLock {
public:
    virtual ~ZVLock();
    ZVLock(const ZVLock&) = delete;
    ZVLock& operator=(const ZVLock&) = delete;

    // 1 image, 2 scale, 3 scene (an empty scene, no locator); null for any
    // other kind or without memory.
    static std::unique_ptr<ZVLock> create(int32_t kind);

    // The key of a subblock, or -1 when it is not locked.
    [[nodiscard]] virtual int32_t getKeyIndex(const TG3PlaneDesc& desc) const = 0;
    [[nodiscard]] virtual int32_t getKind() const = 0;
    virtual uint32_t getNumKeys() const = 0;
    // The text shown when the key's password is asked for.
    virtual std::string describeKey(uint32_t index) const;
    virtual bool storesKeyIndex() const { return false; }
    virtual bool writeKindFields(ZVIOStreamInf& stream) const = 0;
    virtual bool readKindFields(ZVIOStreamInf& stream, bool directKeys) = 0;

    // Makes the cipher and initialises every key for mode 1 (locking) or 2
    // (unlocking). In mode 1 with a chosen provider kind each key asks for
    // its key now; a refusal gives false.
    bool prepare(int32_t mode);
    // The kind fields, then one key record per key.
    bool readBody(ZVIOStreamInf& stream, bool directKeys);
    bool writeBody(ZVIOStreamInf& stream) const;
    // Null for an index at or beyond the key count; the keys are made on
    // first use (ZVUtilException(8) without memory).
    ZVTG3Key* getKey(uint32_t index);

    // Key index from a stored per-plane value, or -1 when the value marks the
    // plane as unlocked.
    int64_t storedToKeyIndex(uint32_t stored) const;
    static int getKeyIndexWidth(uint32_t count);

    // Deciphers a plane record in place: 2011 without a lock, for a plane
    // naming no key of the lock, for a key that stays closed (wrong or
    // missing password) and for any failure of the provider or the cipher.
    // Never throws.
    [[nodiscard]] static int32_t decryptPlane(ZVLock* lock, const TG3PlaneDesc& desc,
                                              TG3SubblockPlane& plane);
    // The writing direction: records the key index when the lock stores them
    // and enciphers the data. 2011 on a cipher failure.
    [[nodiscard]] int32_t encryptPlane(const TG3PlaneDesc& desc, TG3SubblockPlane& plane);

    [[nodiscard]] int32_t getKeyProviderKind() const { return keyProviderKind_; }
    void setKeyProviderKind(int32_t kind) { keyProviderKind_ = kind; }
    Encryption* getCipher() const { return cipher_.get(); }

protected:
    ZVLock() = default;

private:
    bool makeKeys();

    std::vector<std::unique_ptr<ZVTG3Key>> keys_;
    int32_t keyProviderKind_ = kKeyProviderTypeNone;
    std::unique_ptr<Encryption> cipher_;
};

class ZVLockImage final : public ZVLock {
public:
    [[nodiscard]] int32_t getKeyIndex(const TG3PlaneDesc&) const override { return 0; }
    [[nodiscard]] int32_t getKind() const override { return kZVLockKindImage; }
    uint32_t getNumKeys() const override { return 1; }
    std::string describeKey(uint32_t index) const override;
    bool writeKindFields(ZVIOStreamInf&) const override { return true; }
    bool readKindFields(ZVIOStreamInf&, bool) override { return true; }
};

class ZVLockScale : public ZVLock {
public:
    ZVLockScale(uint8_t highestKeyIndex, uint8_t keyLevel)
        : highestKeyIndex_(highestKeyIndex), keyLevel_(keyLevel) {}

    [[nodiscard]] int32_t getKeyIndex(const TG3PlaneDesc& desc) const override;
    [[nodiscard]] int32_t getKind() const override { return kZVLockKindScale; }
    uint32_t getNumKeys() const override { return uint32_t{highestKeyIndex_} + 1; }
    std::string describeKey(uint32_t index) const override;
    bool writeKindFields(ZVIOStreamInf& stream) const override;
    bool readKindFields(ZVIOStreamInf& stream, bool directKeys) override;

    uint8_t getHighestKeyIndex() const { return highestKeyIndex_; }
    uint8_t getKeyLevel() const { return keyLevel_; }

protected:
    // The scale rule: key K - level (plus 1 for a low-pass refinement band
    // off the key level), modulo 256; -1 above the highest key index.
    [[nodiscard]] int32_t scaleKeyIndex(int subband) const;

private:
    uint8_t highestKeyIndex_;
    uint8_t keyLevel_;
};

class ZVLockScene final : public ZVLockScale {
public:
    // Without image info the lock has no locator and locks nothing by
    // position (a lock read from a file stores key indexes instead).
    ZVLockScene(uint8_t highestKeyIndex, uint8_t keyLevel, const ZVIPixelRect& scene,
                const TG3ImageInfo* info);
    ~ZVLockScene() override;

    [[nodiscard]] int32_t getKeyIndex(const TG3PlaneDesc& desc) const override;
    [[nodiscard]] int32_t getKind() const override { return kZVLockKindScene; }
    bool storesKeyIndex() const override { return true; }
    bool writeKindFields(ZVIOStreamInf& stream) const override;
    bool readKindFields(ZVIOStreamInf& stream, bool directKeys) override;

    // Replaces the locator; false when it cannot be made or the scene is
    // refused.
    bool setImageInfo(const TG3ImageInfo& info);
    const ZVIPixelRect& getScene() const { return scene_; }

private:
    ZVIPixelRect scene_;
    std::unique_ptr<TG3SubblockRectLocator> locator_;
};

} // namespace Zenvarlabs
