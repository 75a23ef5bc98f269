// A reader of a synthetic image, for tests of the strip loop. Sample
// (band, col, row) of the source holds the low bytes of patternValue; a scene
// at magnification m delivers source pixel (floor(col / m), floor(row / m)).
// Failures can be injected at beginDecode, at a chosen strip (a status or a
// throw) and at endDecode, and the calls it receives are counted. Every instance is counted
// too, so tests can check that a chain was released. On request it also
// delivers strips pixel-interleaved (scenes at 1.0 in its own properties).
#pragma once

#include "core/ZVIGeoImageReader.h"
#include "core/ZVIScene.h"
#include "core/ZVISceneBuffer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Zenvarlabs {

// What an injected non-standard throw throws: the strip call number.
struct ZVTestThrownValue {
    int32_t call;
};

class ZVTestMemoryReader : public ZVIGeoImageReader {
public:
    // Failures to inject; 0 means none.
    struct Faults {
        ZVStatus atBeginDecode = 0;
        // decodeStrip call number failAtStrip (from 0, counted over the
        // reader's life) fails with atStrip.
        int32_t failAtStrip = -1;
        ZVStatus atStrip = 0;
        // Runs just before that strip fails, as something another process
        // does meanwhile.
        std::function<void()> beforeStripFailure{};
        // decodeStrip call number throwAtStrip (counted like failAtStrip)
        // throws: a std::runtime_error with throwsStandard, else a value of
        // no standard exception type.
        int32_t throwAtStrip = -1;
        bool throwsStandard = false;
        ZVStatus atEndDecode = 0;
    };

    // What the reader saw.
    struct Calls {
        int beginDecode = 0;
        // Strips decoded, in either form; decodeStripInterleaved counts those
        // delivered pixel-interleaved.
        int decodeStrip = 0;
        int decodeStripInterleaved = 0;
        int endDecode = 0;
        // beginDecode while an earlier decode was never ended.
        int overlappingDecodes = 0;
        // Band count of the properties the last beginDecode was given.
        uint16_t lastDecodeBands = 0;
        // Strip scenes in the order they were decoded.
        std::vector<ZVIScene> strips;
    };

    // A new reader (count 1) of width x height with the given properties,
    // magnification range 1.0 .. 1.0 and generated coordinates.
    static ZVTestMemoryReader* create(const ZVIPixel& props, uint32_t width, uint32_t height,
                                      bool decodesBandSubsets = true);
    // An RGB uint8 reader, the common case.
    static ZVTestMemoryReader* createRGB8(uint32_t width, uint32_t height,
                                          bool decodesBandSubsets = true);

    static uint32_t patternValue(uint16_t band, uint32_t col, uint32_t row) {
        return band * 100003u + row * 1009u + col * 7u;
    }
    // The pattern as a uint8 band stores it.
    static uint8_t patternByte(uint16_t band, uint32_t col, uint32_t row) {
        return static_cast<uint8_t>(patternValue(band, col, row));
    }
    // Readers alive in this process.
    static int liveCount() { return live_.load(); }

    void setFaults(const Faults& faults) { faults_ = faults; }
    const Calls& getCalls() const { return calls_; }
    // A decode began and was not ended yet.
    bool isDecoding() const { return decoding_; }
    void setInputName(const std::string& name) { inputName_ = name; }
    const char* getInputName() const override { return inputName_.c_str(); }
    // Opens the range of magnifications (feature 1 lets any value in it pass);
    // throws when the reader refuses the range.
    void setMagnificationRange(double minimum, double maximum, bool anyMagnification);
    bool supportsFeature(int32_t feature) const override {
        return feature == ZVI_FEATURE_ANY_MAGNIFICATION && anyMagnification_;
    }
    // Offer pixel-interleaved strips (off by default).
    void setDeliversInterleaved(bool delivers) { deliversInterleaved_ = delivers; }
    bool canReadInterleaved(const ZVIPixel& props, const ZVIScene& scene) const override;

protected:
    ZVTestMemoryReader(bool decodesBandSubsets);
    ~ZVTestMemoryReader() override;

    ZVStatus beginDecode(const ZVIPixel& props, const ZVIScene& scene) override;
    ZVStatus decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) override;
    ZVStatus decodeStripInterleaved(ZVIInterleavedStrip& strip,
                                    const ZVIScene& stripScene) override;
    ZVStatus endDecode() override;

private:
    ZVStatus initialize(const ZVIPixel& props, uint32_t width, uint32_t height);
    // Counts the strip and applies the faults; 0 when the strip is to be
    // decoded.
    ZVStatus countStrip(const ZVIScene& stripScene);
    // The pattern value of (band, col, row) of a strip scene's pixels.
    uint64_t valueAt(const ZVIScene& stripScene, uint16_t band, uint32_t col, uint32_t row) const;

    static std::atomic<int> live_;

    std::string inputName_ = "memory:test";
    Faults faults_;
    Calls calls_;
    bool decoding_ = false;
    bool anyMagnification_ = false;
    bool deliversInterleaved_ = false;
};

} // namespace Zenvarlabs
