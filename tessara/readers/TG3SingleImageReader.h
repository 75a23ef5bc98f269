// The reader of one TG3 image of a packet container (a whole file or one tile
// of a tiled file). Its initialisation turns the image's header and metadata
// packets into the reader's properties; its decodes go through a decoder
// tool made on the first read.
#pragma once

#include "core/ZVIRef.h"
#include "tessara/readers/TessaraSingleImageReaderBase.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Zenvarlabs {

class TG3FileSimpleContainer;
class TG3FileSimpleDecoderTool;
class TG3FileSimpleImageSource;
class TG3FileSimplePlaneSource;
class TG3ImageInfo;

class TG3SingleImageReader : public TessaraSingleImageReaderBase {
public:
    // Strip height 64, thread count -1, nothing attached; null when out of
    // memory.
    static TG3SingleImageReader* create();

    // The image `imageId` of an open container that the caller (normally the
    // stage manager) keeps alive for the reader's life.
    [[nodiscard]] int32_t initialize(ZVIImageStageManager* manager,
                                     TG3FileSimpleContainer* container, int32_t imageId,
                                     ZVIOStreamInf* worldFile, int32_t memoryUsage,
                                     int32_t streamUsage);
    // A reader of its own over a file; it owns the file stream and container.
    [[nodiscard]] int32_t initializeFromFile(const ZVFileSpec& file, int32_t imageId,
                                             bool useWorldFile, int32_t memoryUsage,
                                             int32_t streamUsage);
    // The same over a stream the caller owns and keeps alive.
    [[nodiscard]] int32_t initializeFromStream(ZVIOStreamInf* stream, int32_t imageId,
                                               ZVIOStreamInf* worldFile, int32_t memoryUsage,
                                               int32_t streamUsage);

    TG3FileSimpleContainer* getContainer() const { return container_; }
    TG3FileSimpleImageSource* getImageSource() const { return imageSource_.get(); }
    const TG3ImageInfo* getImageInfo() const;
    // Null before the first decode.
    TG3FileSimplePlaneSource* getPlaneSource() const { return planeSource_.get(); }
    [[nodiscard]] int32_t getImageId() const { return imageId_; }

    [[nodiscard]] int32_t getBlockSize() const;
    bool isOptimizable() const;
    bool hasTG2Data() const;
    bool isTiled() const;
    bool hasColorTransform() const;
    // The metadata packet read again into the metadata.
    [[nodiscard]] int32_t readMetadata();

    [[nodiscard]] ZVStatus getDimensionsAtMagnification(double magnification, int32_t* width,
                                                        int32_t* height) const override;
    // "xmp", "exif", "iccprofile" and "photoshop" as new streams the caller
    // owns (null and 0 when the image has none); 0 and null for other names.
    [[nodiscard]] ZVStatus getMetadataStream(const char* name,
                                             ZVIOStreamInf** stream) const override;
    void setProgressDelegate(ZVIProgressDelegate* delegate) override;
    void setInterruptDelegate(ZVIInterruptDelegate* delegate) override;
    const char* getInputName() const override;

    uint8_t getNumLevels() const override;
    bool isLocked() const override;
    void setNumThreads(int32_t count) override { threadCount_ = count; }
    [[nodiscard]] int32_t getNumThreads() const override;

protected:
    explicit TG3SingleImageReader(bool decodesBandSubsets = false);
    ~TG3SingleImageReader() override;

    [[nodiscard]] virtual int32_t openImageSource();
    // The plane source and the decoder tool, each made once.
    [[nodiscard]] virtual int32_t createDecoder();

    [[nodiscard]] ZVStatus beginDecode(const ZVIPixel& props, const ZVIScene& scene) override;
    [[nodiscard]] ZVStatus decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) override;
    [[nodiscard]] ZVStatus endDecode() override;

    TG3FileSimpleDecoderTool* getTool() const { return tool_.get(); }
    // The range used when the metadata gives no window and level: the
    // record's sample range on every band.
    virtual void defaultDynamicRange(const TG3ImageInfo& info, ZVIPixel* minimum,
                                     ZVIPixel* maximum) const;

private:
    using Blob = std::optional<std::vector<uint8_t>>;

    ZVIMetadataDatabase* mutableMetadata() const { return ZVIOverrideMetadataData::getMetadata(); }

    [[nodiscard]] int32_t initializeOwned(std::unique_ptr<ZVIOStreamInf> stream,
                                          ZVIOStreamInf* borrowed, int32_t imageId,
                                          ZVIOStreamInf* worldFile, int32_t memoryUsage,
                                          int32_t streamUsage);
    [[nodiscard]] int32_t initPixelProperties();
    [[nodiscard]] int32_t initGeoCoord(ZVIOStreamInf* worldFile);
    // Moves a byte record out of the metadata into a blob.
    [[nodiscard]] int32_t takeBlob(int32_t tag, Blob* blob);
    // A new open memory stream holding a copy of the bytes.
    [[nodiscard]] static ZVStatus copyBlobToStream(const std::vector<uint8_t>& bytes,
                                                   ZVIOStreamInf** stream);
    [[nodiscard]] ZVStatus copyPacketToStream(int32_t kind, ZVIOStreamInf** stream) const;

    std::unique_ptr<ZVIOStreamInf> ownedStream_;
    std::unique_ptr<TG3FileSimpleContainer> ownedContainer_;
    TG3FileSimpleContainer* container_ = nullptr;
    int32_t imageId_ = 0;
    std::unique_ptr<TG3FileSimpleImageSource> imageSource_;
    std::unique_ptr<TG3FileSimplePlaneSource> planeSource_;
    ZVIRef<TG3FileSimpleDecoderTool> tool_;
    int32_t threadCount_ = -1;
    Blob iccProfile_;
    Blob photoshop_;
};

// Opens the container's stream for a scope unless it is open already, and
// closes it again only then.
class TG3ContainerStreamScope {
public:
    explicit TG3ContainerStreamScope(TG3FileSimpleContainer& container);
    ~TG3ContainerStreamScope();
    TG3ContainerStreamScope(const TG3ContainerStreamScope&) = delete;
    TG3ContainerStreamScope& operator=(const TG3ContainerStreamScope&) = delete;

    [[nodiscard]] int32_t getStatus() const { return status_; }

private:
    TG3FileSimpleContainer& container_;
    bool opened_ = false;
    int32_t status_ = 0;
};

} // namespace Zenvarlabs
