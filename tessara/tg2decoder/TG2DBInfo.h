// The description of a TG2 image: geometry, support and level offset, the
// subband table, and the level arithmetic the reader answers scenes with.
#pragma once

#include "core/ZVIScene.h"
#include "support/ZVUtilMutex.h"
#include "tessara/tg2decoder/TG2SubbandImage.h"
#include "tessara/tg2decoder/TG2SubbandInfo.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Zenvarlabs {

class TG2BandHeaderCipher;
class ZVIOStreamInf;

class TG2DBInfo : public TG2SubbandImage {
public:
    TG2DBInfo(TG2BandHeaderCipher* cipher, bool dithered);
    virtual ~TG2DBInfo() = default;
    TG2DBInfo(const TG2DBInfo&) = delete;
    TG2DBInfo& operator=(const TG2DBInfo&) = delete;

    [[nodiscard]] virtual int32_t beginAccess();
    [[nodiscard]] virtual int32_t endAccess();
    [[nodiscard]] virtual int32_t lock() { return mutex_.lock(); }
    [[nodiscard]] virtual int32_t unlock() { return mutex_.unlock(); }
    // Null on failure.
    virtual std::unique_ptr<TG2DBInfo> duplicate() = 0;
    [[nodiscard]] virtual int32_t openSource() { return 0; }
    [[nodiscard]] virtual int32_t closeSource() { return 0; }

    [[nodiscard]] int32_t getWidth() const { return width_; }
    [[nodiscard]] int32_t getHeight() const { return height_; }
    uint32_t getLevels() const { return levels_; }
    uint32_t getBands() const override { return bands_; }
    const ZVIPixelRect& getSupport() const { return support_; }
    [[nodiscard]] int32_t getLevelOffset() const { return levelOffset_; }
    TG2BandHeaderCipher* getCipher() const override { return cipher_; }
    bool isDithered() const { return dithered_; }
    void setDithered(bool dithered) { dithered_ = dithered; }
    uint32_t getSubbandCount() const { return static_cast<uint32_t>(subbands_.size()); }
    // Null for an absent subband or an index beyond the table.
    TG2SubbandInfo* getSubband(uint32_t index) const;

    // The support rectangle at a level (negative = magnified), cut to the
    // image at the level the offset makes it.
    ZVIPixelRect getLevelRect(int32_t level) const;
    // Columns and rows of the level rectangle; 50115 (both set to 0) when a
    // size does not fit in int32.
    [[nodiscard]] int32_t getLevelDimensions(int32_t level, int32_t* columns, int32_t* rows) const;
    // The scene moved onto the level rectangle; 8117 (the moved rectangle still
    // set) when it does not lie wholly inside.
    [[nodiscard]] int32_t mapSceneToLevel(const ZVIPixelRect& scene, int32_t level,
                                          ZVIPixelRect* out, int32_t* outLevel) const;

    // Reads the band headers of every block of the first `count` subbands
    // (in file order), so that a table that cannot fit in the file (code
    // values or subblock offsets running past the band's end) is refused
    // before a decode sizes anything from the image's dimensions. Each
    // subband is read once per description; the source must be open. 0; the
    // statuses of getBlockBands (8101, 8103, 8106, 8119).
    [[nodiscard]] int32_t checkBandHeaders(uint32_t count);

protected:
    void setGeometry(int32_t width, int32_t height, uint32_t levels, uint32_t bands,
                     const ZVIPixelRect& support, int32_t levelOffset);
    void setSubband(uint32_t index, std::unique_ptr<TG2SubbandInfo> subband);
    bool shared_ = false;

private:
    int32_t width_ = 0;
    int32_t height_ = 0;
    uint32_t levels_ = 0;
    uint32_t bands_ = 0;
    ZVIPixelRect support_;
    int32_t levelOffset_ = 0;
    TG2BandHeaderCipher* cipher_;
    bool dithered_;
    std::vector<std::unique_ptr<TG2SubbandInfo>> subbands_;
    uint32_t checkedSubbands_ = 0; // subbands whose band headers were read
    ZVUtilMutex mutex_;
};

class TG2FileDBInfo : public TG2DBInfo {
public:
    // The stream is not owned (unless made by duplicate) and stays with the
    // caller; the cipher too.
    TG2FileDBInfo(ZVIOStreamInf* stream, TG2BandHeaderCipher* cipher, bool dithered, bool keepOpen,
                  bool cacheBlockBands);
    ~TG2FileDBInfo() override;

    // Reads the header and every subband's block table. 0; 8101, 8103, 8104,
    // 8105, 8106, 8119. A failed description is unusable.
    [[nodiscard]] int32_t initialize();

    std::unique_ptr<TG2DBInfo> duplicate() override;
    [[nodiscard]] int32_t openSource() override;
    [[nodiscard]] int32_t closeSource() override;

    ZVIOStreamInf* getStream() const { return stream_; }
    uint32_t getMetadataOffset() const { return metadataOffset_; }

private:
    [[nodiscard]] int32_t readSubbands(const std::vector<uint32_t>& offsets, int64_t streamSize);

    ZVIOStreamInf* stream_;
    std::unique_ptr<ZVIOStreamInf> ownedStream_;
    bool keepOpen_;
    bool cacheBlockBands_;
    uint32_t metadataOffset_ = 0;
};

} // namespace Zenvarlabs
