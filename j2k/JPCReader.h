// Reads one codestream of a JPEG 2000 file (JP2 or a bare J2K codestream) as
// an image stage: every power-of-two scale the codestream's wavelet levels
// give, any region, a chosen number of quality layers, 8- and 16-bit samples,
// signed or not, at the codestream's precision or a chosen one.
//
// A JP2 file's header boxes give the bands their colours: the colour box
// names the colour space (an ICC profile in it becomes the image's
// "iccprofile" metadata), a palette is applied through the component mapping
// so that a palette image reads as the palette's colours, and the channel
// definitions put the colour channels in order and an opacity channel last as
// alpha (premultiplied or not). Without those boxes one component is grey,
// three are RGB, any other count multispectral.
//
//     ZVIRef<JPCReader> reader(JPCReader::create());
//     if (reader->initialize(spec, true) == ZVI_STS_Success) ...
//
// Strips are served from a window of decoded rows of about
// kJPCWindowSamples samples per band (the whole scene when it is no larger;
// for a large read of an untiled codestream, at least a kJPCMostWindows-th
// of its rows, up to kJPCMostWindowGrowth times that budget and
// kJPCWindowHeapBytes a component inside the decoder);
// the codec's decode planner sets its rows (J2KDecodePlan.h): for a tiled
// codestream whole tile rows (at least one), so each tile row is decoded
// once per read, where decoding them fits the memory the codestream's data
// accounts for (for tiles that decode only in order, where a tile fits it
// and the rows the strip memory limit); for an untiled one, and one whose
// tile rows do not fit, as many rows as the budget gives at the scene's
// scale and width (the whole tiles such windows cut kept by the codec for
// the next window where they fit, J2KCodec.h).
// Only the scene's columns, and no row below it, are decoded; except that a
// read of an untiled codestream in fewer rows than the codec's bands (a
// block, a strip of a few rows) is cut from bands of rows across the image,
// which the codec keeps for the reads after it, so that small reads of one
// tile decode each band once (J2KCodec.h). Tiles decoded for a read are kept
// by the codec likewise. With more than
// one decoder thread the window's tiles are decoded at once (J2KCodec.h); an
// untiled codestream, decoded on one decompressor, has its next window
// decoded on a worker thread while the strips of the current one are read,
// so one more window is held; the one read is then kept as narrow as its
// samples allow (a byte a sample for 8-bit data, a quarter of what the
// decoder delivers), as is each window of a read decoded several at once.
#pragma once

#include "core/ZVIGeoImageReader.h"
#include "core/ZVIRef.h"
#include "core/ZVIReferenceCountedObject.h"
#include "j2k/J2KBoxParser.h"
#include "j2k/J2KCodec.h"
#include "j2k/J2KErrorHandler.h"
#include "j2k/J2KHeaderBoxes.h"
#include "j2k/J2KWindowDecoders.h"
#include "support/ZVFileSpec.h"
#include "support/ZVIOStream.h"
#include "support/ZVMemory.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zenvarlabs {

class Jpeg2000ReaderManager;
class Jpeg2000ReaderSource;

// Samples per band of a decoded window, and the fewest rows of one.
constexpr uint64_t kJPCWindowSamples = uint64_t(1) << 21;
constexpr uint32_t kJPCMinWindowRows = 16;
// The most windows a large read of an untiled codestream takes: the decoder
// reads the packet headers of the whole image for each window that leaves
// a precinct out (for the others, once on a decompressor), so with more the
// cost of a whole decode would grow faster than the image.
constexpr uint64_t kJPCMostWindows = 32;
// ... unless windows of more than this many times kJPCWindowSamples would be
// needed (a larger image takes more windows) ...
constexpr uint64_t kJPCMostWindowGrowth = 4;
// ... or a component's window inside the decoder (4 bytes a sample) would
// take more than this: the decoder allocates it for every window, and one of
// kZVHeapLargestKeptBlock or more would be mapped, faulted in and unmapped
// again each time (a megabyte is left for the allocator's own).
constexpr uint64_t kJPCWindowHeapBytes = kZVHeapLargestKeptBlock - (uint64_t(1) << 20);

class JPCReader : public ZVIGeoImageReader {
public:
    // Null when it cannot be allocated.
    static JPCReader* create();

    // 50950 when the file does not exist, 50951 when it cannot be read,
    // 50952 when it is no JPEG 2000 file or its boxes are malformed, 50902
    // for more than 65535 components, 50903 for components deeper than 16
    // bits, 50926 for components of unequal depth, sign, subsampling,
    // position or size (components all subsampled alike are read at their
    // own size), 50957 when a JP2 file's image header box and the size
    // marker of its first codestream disagree on the size or component count.
    [[nodiscard]] ZVStatus initialize(const ZVFileSpec& spec, bool useWorldFile);
    // The same, with the persistent flag (without it the reader can be read
    // once: a second decode begin gives 50953) and a rate in bits per pixel
    // that limits the codestream bytes decoded to rate / 8 times the largest
    // component's pixel count (-1 or 0: no limit). 50910 when the header
    // boxes are malformed (a palette without a component mapping, a mapping
    // to a component or palette column that does not exist).
    [[nodiscard]] ZVStatus initialize(const ZVFileSpec& spec, bool useWorldFile, bool persistent,
                                      float rate);

    const char* getInputName() const override;

    // --- Set-up by a reader manager ---
    // Codestream `index` of the JP2-family file or bare codestream on the
    // stream (taken; opened when closed). The metadata, when given, becomes
    // the reader's and gives its georeferencing; no world file is read here.
    // A non-persistent reader decodes once (a second read fails with 50953);
    // a rate above 0 (bits per image pixel) keeps only that many bytes of the
    // codestream. The owner is retained for the reader's life. 50954 for an
    // index the file does not have; the statuses of initialize.
    [[nodiscard]] ZVStatus initializeFromStream(std::unique_ptr<ZVIOStreamInf> stream,
                                                const char* name, uint32_t index, bool persistent,
                                                double rate, const ZVIMetadataDatabase* metadata,
                                                ZVIReferenceCountedObject* owner);
    uint32_t getCodestreamIndex() const { return codestreamIndex_; }

    // Quality layers decoded: 1 .. the codestream's layer count (50915
    // otherwise). All by default.
    [[nodiscard]] ZVStatus setNumLayers(uint32_t layers);
    uint32_t getNumLayers() const { return numLayers_; }
    // Output precision in bits: minPrecision (1) .. maxPrecision (8 for data
    // up to 8 bits deep, else 16); 50912 otherwise (0 included). Samples are
    // scaled from the bit depth to that many bits: v >> (depth - bits)
    // rounded to nearest and clipped to the range of bits when narrowing,
    // v << (bits - depth) when widening. The pixel properties stay as they
    // are. This is the stage's precision setter, so a filter chain that
    // forwards one reaches it.
    [[nodiscard]] ZVStatus setPrecision(uint8_t bits) override;
    uint32_t getPrecision() const { return precision_; }
    uint32_t getMinPrecision() const { return 1; }
    uint32_t getMaxPrecision() const { return bitDepth_ <= 8 ? 8 : 16; }
    uint32_t getBitDepth() const { return bitDepth_; }
    bool isPersistent() const { return persistent_; }
    // The colour boxes of a JP2 file (empty for a bare codestream).
    const J2KHeaderBoxes& getHeaderBoxes() const { return header_; }
    // Decoder threads for each window (set between reads).
    void setThreadCount(uint32_t count) { codestream_.setThreadCount(count); }
    // The decoder's messages go to the reader's own sink unless another is
    // set (null restores the own one; set between reads).
    void setMessageSink(J2KMessageSink* sink) {
        messageSink_ = sink != nullptr ? sink : &sink_;
        codestream_.setMessageSink(messageSink_);
    }
    // The reader's own sink: the text of the last decoder error it received.
    const J2KErrorHandler& getErrorSink() const { return sink_; }

    const J2KCodestreamInfo& getCodestreamInfo() const { return codestream_.info(); }
    // Writes the JP2 profile of the codestream and the layers decoded
    // (J2KProfileWriter.h): 50901 when the file cannot be written.
    [[nodiscard]] ZVStatus writeProfile(const ZVFileSpec& file) const;
    // The box structure; null for a bare codestream.
    const J2KFileStructure* getFileStructure() const { return isFamily_ ? &structure_ : nullptr; }
    // Windows decoded since set-up (how often the decoder ran), and the
    // decompressors set up for them (the header read at set-up counts).
    uint64_t getWindowsDecoded() const { return windowsDecoded_; }
    uint64_t getDecompressorsStarted() const {
        return codestream_.getSessionsStarted() + windowDecoders_.getDecompressorsStarted();
    }
    // Decompressors that decoded the windows of the last large read at once
    // (0 when none did; J2KWindowDecoders.h).
    uint32_t getWindowDecompressors() const { return windowDecoders_.getDecompressors(); }
    // Those decoders, to set their memory budget and runs (between reads).
    J2KWindowDecoders& getWindowDecoders() { return windowDecoders_; }
    // Tiles the decoder decoded since set-up, and bands of rows of an
    // untiled codestream.
    uint64_t getTilesDecoded() const { return codestream_.getTilesDecoded(); }
    uint64_t getBandsDecoded() const { return codestream_.getBandsDecoded(); }
    // The window's budget in samples per band (kJPCWindowSamples unless set).
    void setWindowSamples(uint64_t samples) { windowSamples_ = std::max<uint64_t>(samples, 1); }
    // The most the decoded blocks kept between reads may take, beside a
    // decode (the strip memory limit unless set; J2KCodec.h).
    void setKeptLimit(uint64_t bytes) { codestream_.setKeptLimit(bytes); }
    // The samples per band of the bands of rows small reads of an untiled
    // codestream are cut from (J2KDecodePlan.h; set between reads).
    void setBandSamples(uint64_t samples) { codestream_.setBandSamples(samples); }

    // --- Coding parameters of the codestream's main header ---
    // Wavelet levels (the fewest over the components).
    uint32_t getNumLevels() const;
    // Quality layers the codestream has; setNumLayers takes getMinLayers ..
    // getMaxLayers (1 .. that count).
    uint32_t getCodestreamLayers() const;
    uint32_t getMinLayers() const { return 1; }
    uint32_t getMaxLayers() const { return getCodestreamLayers(); }
    // The size marker's tile size (one tile covers an untiled image).
    void getTileSize(uint32_t* width, uint32_t* height) const;
    void getCodeblockSize(uint32_t* width, uint32_t* height) const;
    // Explicit precinct sizes, one entry per resolution, highest resolution
    // first; empty when the codestream uses the maximal precincts. Returns
    // the count.
    uint32_t getPrecinctSizes(std::vector<uint32_t>* widths, std::vector<uint32_t>* heights) const;
    uint32_t getNumPrecinctLevels() const;
    // Entry `index` of that list: 1 when the index is outside it.
    [[nodiscard]] ZVStatus getPrecinctSize(uint32_t* width, uint32_t* height, uint32_t index) const;
    // 1 LRCP, 2 RLCP, 3 RPCL, 4 PCRL, 5 CPRL.
    [[nodiscard]] int32_t getProgressionOrder() const;
    bool usesWavelet97() const;
    bool usesColorTransform() const;
    // False for a component the codestream does not have.
    bool isComponentSigned(uint32_t component) const;
    // The manager and source that made this reader; null for a reader set
    // up on a file by itself.
    Jpeg2000ReaderManager* getManager() const;
    Jpeg2000ReaderSource* getSource() const;
    const J2KCodestream& getCodestream() const { return codestream_; }
    // The stream the codestream is read from (closed between reads).
    ZVIOStreamInf* getCompressedSource() const { return stream_.get(); }

    // Sizes as the codestream's reduced resolutions have them: with the image
    // area [x0, x1) on component 0's grid (the reference grid divided by the
    // components' subsampling, rounded up) and d = 2^level,
    // ceil(x1 / d) - ceil(x0 / d).
    [[nodiscard]] ZVStatus getDimensionsAtMagnification(double magnification, int32_t* width,
                                                        int32_t* height) const override;

protected:
    JPCReader();
    ~JPCReader() override;

    [[nodiscard]] ZVStatus beginDecode(const ZVIPixel& props, const ZVIScene& scene) override;
    [[nodiscard]] ZVStatus decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) override;
    [[nodiscard]] ZVStatus endDecode() override;

private:
    // One band of output: a codestream component, through a palette column
    // or not.
    struct Channel {
        uint16_t component = 0;
        int32_t paletteColumn = -1;
    };

    // Finds codestream `index` on the stream, reads the JP2 header boxes and
    // the main header, and sets up the image (both forms of set-up).
    [[nodiscard]] ZVStatus openCodestream(uint32_t index, bool useWorldFile, bool persistent,
                                          double rate);
    // The colour box's ICC profile, when there is one, as the image's metadata.
    [[nodiscard]] ZVStatus addIccProfileRecord();
    [[nodiscard]] ZVStatus setUpImage();
    [[nodiscard]] ZVStatus setUpChannels(ZVIColorSpace* space, uint32_t* depth, bool* isSigned);
    [[nodiscard]] ZVStatus levelOf(double magnification, uint32_t* level) const;
    // Decodes the window from row0 on (at least that row) of the begun
    // scene's columns.
    [[nodiscard]] ZVStatus fillWindow(uint32_t row0);
    // The row below the window from row0: as the budget and the codestream
    // give it, whatever the strips (a strip taller than the window is read
    // from the windows it spans).
    uint32_t windowEnd(uint32_t row0) const;
    J2KRestrictions windowRestrictions(uint32_t row0, uint32_t end) const;
    // Whether decoded components are the window of rows [row0, end).
    bool isWindow(const std::vector<J2KDecodedComponent>& components, uint32_t row0,
                  uint32_t end) const;
    // Starts decoding the read's windows from row0 on several decompressors
    // at once; false when they do not fit (J2KWindowDecoders.h).
    bool startWindowDecoders(uint32_t row0);
    // Starts decoding the window from row0 on a worker thread, when reading
    // ahead and the scene goes on.
    void startReadAhead(uint32_t row0);
    // Waits for the window decoded ahead; true when it is the window from
    // row0 and was decoded (it then becomes the window), else it is dropped.
    bool takeReadAhead(uint32_t row0);
    // Copies rows [row, row + rows) of the window's columns [col, col +
    // cols) into the buffer from its row bufferRow on.
    [[nodiscard]] ZVStatus copyWindowRows(ZVISceneBuffer& buffer, uint32_t col, uint32_t row,
                                          uint32_t cols, uint32_t rows, uint32_t bufferRow);

    // Set-up by a manager: the owner outlives every other member.
    ZVIRef<ZVIReferenceCountedObject> owner_;
    uint32_t codestreamIndex_ = 0;
    std::string path_;
    std::unique_ptr<ZVIOStreamInf> stream_;
    // Declared before the codestream, which sends its messages here.
    J2KErrorHandler sink_;
    J2KMessageSink* messageSink_ = &sink_;
    bool isFamily_ = false;
    J2KFileStructure structure_;
    J2KCodestream codestream_;
    J2KHeaderBoxes header_;
    std::vector<Channel> channels_;
    uint32_t numLayers_ = 0;
    uint32_t bitDepth_ = 0;
    uint32_t precision_ = 0;
    bool isSigned_ = false;
    bool persistent_ = true;
    uint64_t decodeCount_ = 0;
    uint64_t windowsDecoded_ = 0;
    uint64_t windowSamples_ = kJPCWindowSamples;

    // The read in progress: its level, its columns at that level, and the
    // decoded window of rows (on the image's pixel grid at that level).
    uint32_t level_ = 0;
    uint32_t sceneCol0_ = 0;
    uint32_t sceneCols_ = 0;
    uint32_t sceneRow0_ = 0;
    uint32_t sceneRow1_ = 0; // the row below the scene's last
    // The read is cut from the codec's bands of rows (J2KCodec.h).
    bool bandReads_ = false;
    uint32_t windowRow0_ = 0;
    uint32_t windowRows_ = 0;
    std::vector<J2KDecodedComponent> window_;
    // The window's samples kept narrow while the next window is decoded
    // ahead (its components then hold none), read a line at a time through
    // lineScratch_; null when they are the components' own.
    std::unique_ptr<J2KDecodedBlock> narrowWindow_;
    std::vector<int32_t> lineScratch_;
    // The windows decoded at once, and the window decoded ahead; declared
    // last, so that their workers have ended before any member they use is
    // destroyed.
    J2KWindowDecoders windowDecoders_;
    struct ReadAhead;
    std::unique_ptr<ReadAhead> ahead_;
};

} // namespace Zenvarlabs
