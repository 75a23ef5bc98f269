// Reads one codestream of a JPEG 2000 file (JP2 or a bare J2K codestream) as
// an image stage: every power-of-two scale the codestream's wavelet levels
// give, any region, a chosen number of quality layers, 8- and 16-bit samples,
// signed or not.
//
//     ZVIRef<JPCReader> reader(JPCReader::create());
//     if (reader->initialize(spec, true) == ZVI_STS_Success) ...
//
// Strips are served from a window of decoded rows: for a tiled codestream
// the window ends on a tile-row boundary, so each tile row is decoded once
// per read; for an untiled one it holds kJPCWindowRows rows at the scene's
// scale. Only the window's columns of the scene are decoded.
#pragma once

#include "core/ZVIGeoImageReader.h"
#include "j2k/J2KBoxParser.h"
#include "j2k/J2KCodec.h"
#include "support/ZVFileSpec.h"
#include "support/ZVIOStream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zenvarlabs {

constexpr uint32_t kJPCWindowRows = 256;

class JPCReader : public ZVIGeoImageReader {
public:
    // Null when it cannot be allocated.
    static JPCReader* create();

    // 50950 when the file does not exist, 50951 when it cannot be read,
    // 50952 when it is no JPEG 2000 file or its boxes are malformed, 50902
    // for more than 65535 components, 50903 for components deeper than 16
    // bits, 50926 for components of unequal depth, sign, position or size.
    ZVStatus initialize(const ZVFileSpec& spec, bool useWorldFile);

    const char* getInputName() const override;

    // Quality layers decoded: 1 .. the codestream's layer count (50915
    // otherwise). All by default.
    [[nodiscard]] ZVStatus setNumLayers(uint32_t layers);
    uint32_t getNumLayers() const { return numLayers_; }
    // Decoder threads for each window.
    void setThreadCount(uint32_t count) { codestream_.setThreadCount(count); }
    void setMessageSink(J2KMessageSink* sink) { codestream_.setMessageSink(sink); }

    const J2KCodestreamInfo& getCodestreamInfo() const { return codestream_.info(); }
    // Writes the JP2 profile of the codestream and the layers decoded
    // (J2KProfileWriter.h): 50901 when the file cannot be written.
    [[nodiscard]] ZVStatus writeProfile(const ZVFileSpec& file) const;
    // The box structure; null for a bare codestream.
    const J2KFileStructure* getFileStructure() const { return isFamily_ ? &structure_ : nullptr; }
    // Windows decoded since set-up (how often the decoder ran).
    uint64_t getWindowsDecoded() const { return windowsDecoded_; }

    // Sizes as the codestream's reduced resolutions have them: with the image
    // area [x0, x1) and d = 2^level, ceil(x1 / d) - ceil(x0 / d).
    ZVStatus getDimensionsAtMagnification(double magnification, int32_t* width,
                                          int32_t* height) const override;

protected:
    JPCReader();
    ~JPCReader() override;

    ZVStatus beginDecode(const ZVIPixel& props, const ZVIScene& scene) override;
    ZVStatus decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) override;
    ZVStatus endDecode() override;

private:
    ZVStatus setUpImage();
    ZVStatus levelOf(double magnification, uint32_t* level) const;
    // Decodes rows [row0, row0 + rows) (at least) of the begun scene's
    // columns into the window.
    ZVStatus fillWindow(uint32_t row0, uint32_t rows);

    std::string path_;
    std::unique_ptr<ZVIOStreamInf> stream_;
    bool isFamily_ = false;
    J2KFileStructure structure_;
    J2KCodestream codestream_;
    uint32_t numLayers_ = 0;
    uint64_t windowsDecoded_ = 0;

    // The read in progress: its level, its columns at that level, and the
    // decoded window of rows (on the image's pixel grid at that level).
    uint32_t level_ = 0;
    uint32_t sceneCol0_ = 0;
    uint32_t sceneCols_ = 0;
    uint32_t windowRow0_ = 0;
    uint32_t windowRows_ = 0;
    std::vector<J2KDecodedComponent> window_;
};

} // namespace Zenvarlabs
