// The reader of one TG2 image: a plain TG2 file, or a TG2 image embedded in a
// packet container and handed over as a sub-stream. Its initialisation reads
// the header and the classical metadata block and builds the file
// description; a locked image is unlocked on its first decode, and decodes go
// through a strip decoder made once. TG2 images are 8 bits per sample.
#pragma once

#include "tessara/lock/Encryption.h"
#include "tessara/readers/TessaraSingleImageReaderBase.h"
#include "tessara/tg2decoder/TG2BandHeaderCipher.h"
#include "tessara/tg2decoder/TG2DBInfo.h"

#include <cstdint>
#include <memory>

namespace Zenvarlabs {

class TG2Decoder;
class ZVFileSpec;

// Deciphers a locked image's band headers with the image's cipher once the
// lock has put the working key there; each piece is its own message.
class TG2LockCipher final : public TG2BandHeaderCipher {
public:
    explicit TG2LockCipher(const Encryption& cipher) : cipher_(cipher) {}
    void decipher(uint8_t* bytes, uint32_t count) override;

private:
    const Encryption& cipher_;
};

class TG2ImageReader : public TessaraSingleImageReaderBase {
public:
    // Strip height 64, nothing attached; null when out of memory.
    static TG2ImageReader* create();

    // The image on `stream`, owned by the reader when `ownsStream`. The
    // manager (may be null) is retained; the world file, when given, is read
    // at once and stays the caller's.
    [[nodiscard]] int32_t initialize(ZVIImageStageManager* manager, ZVIOStreamInf* stream,
                                     bool ownsStream, ZVIOStreamInf* worldFile, int32_t memoryUsage,
                                     int32_t streamUsage);
    // A reader of its own over a file, which it opens and owns.
    [[nodiscard]] int32_t initializeFromFile(const ZVFileSpec& file, bool useWorldFile,
                                             int32_t memoryUsage, int32_t streamUsage);
    // The same over a stream that the caller owns and keeps alive.
    [[nodiscard]] int32_t initializeFromStream(ZVIOStreamInf* stream, ZVIOStreamInf* worldFile,
                                               int32_t memoryUsage, int32_t streamUsage);

    bool isDithered() const { return dithered_; }
    const TG2DBInfo* getDescription() const { return description_.get(); }

    // The scene's full-resolution rectangle and level moved onto the
    // description's levels; 8117 when the scene does not lie in the image.
    [[nodiscard]] int32_t mapScene(const ZVIScene& scene, ZVIPixelRect* rect, int32_t* level) const;
    // The classical metadata block read again into the metadata, on the
    // stream as it is (a closed stream is not opened).
    [[nodiscard]] int32_t readMetadata();

    [[nodiscard]] ZVStatus getDimensionsAtMagnification(double magnification, int32_t* width,
                                                        int32_t* height) const override;
    const char* getInputName() const override;

    uint8_t getNumLevels() const override;
    bool isLocked() const override { return locked_; }
    void setNumThreads(int32_t) override {}
    [[nodiscard]] int32_t getNumThreads() const override { return 1; }

protected:
    TG2ImageReader();
    ~TG2ImageReader() override;

    [[nodiscard]] ZVStatus beginDecode(const ZVIPixel& props, const ZVIScene& scene) override;
    [[nodiscard]] ZVStatus decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) override;
    [[nodiscard]] ZVStatus endDecode() override;

private:
    ZVIMetadataDatabase* mutableMetadata() const { return ZVIOverrideMetadataData::getMetadata(); }

    [[nodiscard]] int32_t readHeaderBytes(uint8_t* header);
    [[nodiscard]] int32_t readFileSize(int64_t* size);
    [[nodiscard]] int32_t addInputTags(int64_t fileSize);
    [[nodiscard]] int32_t createDescription(int32_t memoryUsage, int32_t streamUsage);
    [[nodiscard]] int32_t initPixelProperties();
    [[nodiscard]] int32_t initGeoCoord();
    // The lock opened (when the image has one) and the decoder made, once.
    [[nodiscard]] int32_t prepareDecoder();

    ZVIOStreamInf* stream_ = nullptr;
    std::unique_ptr<ZVIOStreamInf> ownedStream_;
    Encryption cipher_;
    TG2LockCipher lockCipher_{cipher_};
    std::unique_ptr<TG2DBInfo> description_;
    std::unique_ptr<TG2Decoder> decoder_;
    bool dithered_ = true;
    bool locked_ = false;
};

} // namespace Zenvarlabs
