// The image stage that decodes a TG3/TG4 image: its decode begin builds the
// decode context and the pipelined decoder for the requested scene and bands,
// each decode strip pulls the next strip out of the decoder, and the decode
// end tears both down. The single-image readers forward their reads to it.
#pragma once

#include "core/ZVIGeoImageReader.h"
#include "core/ZVIScene.h"

#include <cstdint>
#include <memory>

namespace Zenvarlabs {

class DecodeBase;
class PipelinedWaveletDecoder;
class TG3FileSimplePlaneSource;
class TG3ImageInfo;
class TG3PlaneSource;
class TG3PlaneStoreClient;

// The worker threads a decode uses when none is asked for: the task
// scheduler's default concurrency, asked once per process.
[[nodiscard]] int32_t zvTG3DefaultThreadCount();

// The most worker threads a decode takes, whatever count it is given: the
// default count, but never fewer than kTG3ThreadCountCap. The count bounds
// the subblocks in flight, each holding its planes and coefficients.
constexpr int32_t kTG3ThreadCountCap = 256;
[[nodiscard]] int32_t zvTG3MaxThreadCount();

class TG3DecoderTool : public ZVIGeoImageReader {
public:
    // 50015 outside the magnification range, else the image's size at the
    // magnification's level.
    [[nodiscard]] ZVStatus getDimensionsAtMagnification(double magnification, int32_t* width,
                                                        int32_t* height) const override;
    // The container's identifier; null without a plane source.
    const char* getInputName() const override;

    [[nodiscard]] int32_t getDimensionsAtLevel(int32_t level, int32_t* width,
                                               int32_t* height) const;
    // Null before init.
    const TG3ImageInfo* getImageInfo() const;
    [[nodiscard]] int32_t getThreadCount() const { return threadCount_; }
    // Subblocks the last decode read and entropy-decoded (0 before any).
    uint64_t getDecodedSubblockCount() const;
    // The most coefficient memory a scene may take to be decoded in one
    // parallel run at its first strip (with more than one thread); larger
    // scenes, and all with 0, are decoded subblock row by subblock row.
    void setSceneFillBytes(uint64_t bytes) { sceneFillBytes_ = bytes; }

protected:
    TG3DecoderTool();
    ~TG3DecoderTool() override;

    // Takes the client; a thread count of 0 or less becomes the default.
    // 50019 or 50001 for colour-space or data-type codes the library lacks,
    // 2009 for coding parameters this decoder does not know.
    [[nodiscard]] int32_t init(TG3PlaneSource& planeSource,
                               std::unique_ptr<TG3PlaneStoreClient> client, int32_t threadCount);

    [[nodiscard]] ZVStatus beginDecode(const ZVIPixel& props, const ZVIScene& scene) override;
    [[nodiscard]] ZVStatus decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) override;
    [[nodiscard]] ZVStatus endDecode() override;

    TG3PlaneStoreClient* getClient() const { return client_.get(); }
    // Waits until the decode context no longer reads planes in the
    // background, so that the streams can be closed.
    void settleContext();
    // Whether the decode context reads planes in the background now.
    bool hasBackgroundFills() const;
    TG3PlaneSource* getPlaneSource() const { return planeSource_; }

private:
    [[nodiscard]] int32_t initImageProperties();
    [[nodiscard]] int32_t initDynamicRange(const ZVIPixel& props);
    // Ends and frees the decoder; the context's cache is released too.
    void dropDecoder();

    TG3PlaneSource* planeSource_ = nullptr;
    std::unique_ptr<TG3PlaneStoreClient> client_;
    uint8_t levelCount_ = 0;
    std::unique_ptr<PipelinedWaveletDecoder> decoder_;
    std::unique_ptr<DecodeBase> context_;
    ZVIPixelRect decodeRect_{0, 1, -1, 0};
    ZVIPixelRect sceneRect_{0, 1, -1, 0};
    int8_t decodeLevel_ = 0;
    int8_t compositeLevel_ = 0;
    ZVIPixelRect compositeSceneRect_{0, 1, -1, 0};
    ZVIPixelRect relativeDecodeRect_{0, 1, -1, 0};
    int32_t stripCounter_ = 0;
    int32_t threadCount_ = 1;
    uint64_t sceneFillBytes_;
};

// The tool over a TG3/TG4 file: opens the container's and the client's
// streams around every decode begin and strip. The client's stream stays
// open past a strip while the decode context reads through it in the
// background, and closes at the end of the decode.
class TG3FileSimpleDecoderTool final : public TG3DecoderTool {
public:
    static TG3FileSimpleDecoderTool* create();

    // Creates the plane source's client and initialises the tool.
    [[nodiscard]] int32_t initialize(TG3FileSimplePlaneSource& planeSource, int32_t threadCount);

protected:
    [[nodiscard]] ZVStatus beginDecode(const ZVIPixel& props, const ZVIScene& scene) override;
    [[nodiscard]] ZVStatus decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) override;
    [[nodiscard]] ZVStatus endDecode() override;

private:
    TG3FileSimpleDecoderTool() = default;
    ~TG3FileSimpleDecoderTool() override = default;

    template <typename Operation>
    [[nodiscard]] ZVStatus withStreams(Operation operation);

    TG3FileSimplePlaneSource* filePlaneSource_ = nullptr;
    // The client's stream was left open for background fills.
    bool clientStreamInUse_ = false;
};

} // namespace Zenvarlabs
