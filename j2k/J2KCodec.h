// The JPEG 2000 kit layer: one codestream decoded by OpenJPEG through the
// project's byte streams. The main header is read once (header values below);
// before the decoder allocates anything from it, the project reads it itself
// and refuses one whose size marker breaks the limits or whose tiles,
// precincts and code-blocks ask for far more memory than the codestream's
// data accounts for (J2KMemoryEstimate.h).
// One decompressor is kept between decodes while the discarded levels and
// layers stay the same: an untiled codestream is decoded area by area on it,
// and a tiled one tile by tile, so a read in windows does not parse the
// header and the packets again for each window. It keeps what the decoder
// parsed, not samples: those are the kept blocks' (below). An area of a
// tiled codestream is decoded from the whole tiles it touches wherever they
// fit the memory its data accounts for; only where they do not is it
// decoded in one call on a decompressor of its own, which decodes only the
// part of the tiles inside it.
//
// With more than one thread, the whole tiles of an area are decoded at once
// on several decompressors (one per thread, each reading a duplicate of the
// stream and decoding one tile at a time), so memory grows with the threads
// and the tile size, not with the area; an untiled codestream is decoded on
// the one decompressor with the decoder's own threads. No decompressor keeps
// a tile's samples once they are copied out: the decoder would free them
// only after making the next tile's.
//
// Which decode serves an area is the decode planner's choice
// (J2KDecodePlan.h): the area itself, the whole tiles it touches (in any
// order, or each after every tile before it), or the whole image at the
// resolution asked for; by what the codestream lets
// the decoder deliver correctly (high-throughput code-blocks only over whole
// tiles, packed packet headers only tile after tile from the first,
// interleaved tile-parts only in one pass) and what fits the memory the
// codestream's data accounts for. An area the codestream allows only whole
// and whose whole does not fit is refused (50958). The thread count changes
// neither the path taken nor the samples.
//
// An area the decoder fails on, where a wider one may succeed (the decoder's
// partial decoding of some codestreams fails), is decoded again from whole
// tiles in order, where they fit, or for an untiled codestream from
// full-width bands of rows of no more samples than the area, and cut from
// them; a tiled codestream served so is from then on decoded tile after
// tile from the first wherever those tiles fit.
//
// The decompressor kept for the areas of an untiled codestream gathers
// records of the code-blocks of every precinct each area reads; it is
// replaced once they add up to its allowance, so that many small reads hold
// no more than a few large ones.
//
// A small area of an untiled codestream (a reader's block or strip of a few
// rows, J2KRestrictions::fromBands) is cut from the planner's bands of rows
// across the image, each decoded as an area of its own on the kept
// decompressor; a larger one is decoded itself.
//
// The blocks decoded for an area (whole tiles, bands of rows, the whole
// image) are kept for the areas after it in one cache (J2KDecodedBlocks.h),
// bounded by the strip memory limit beside the decode in progress, the
// least recently used given up first: a tile the reads after the area
// still need (the next strip or block of its tile row, going down or up the
// image) is kept; one they have passed or left behind is dropped
// (ZVIReadCourse.h); bands likewise. So reads in many small areas, in any
// order, decode each tile or band once while they fit, not once per area.
// The whole image, decoded in one pass, serves every later area at its
// resolution. The decompressor that decodes tiles in order keeps its place
// between decodes, so a read of such a codestream from the first tile to
// the last decodes each tile once.
//
// The memory the codestream's data accounts for is the memory estimate's
// allowance (J2KMemoryEstimate.h); a decode counts against it the
// decompressor's structures, the samples the decoder holds and this
// project's storage of the area.
//
// The decoder is the project's own build of OpenJPEG (scripts/build-openjpeg.sh),
// whose high-throughput block decoder reports damaged data as an error where
// the library as Debian ships it ends the process: damaged packet data goes
// to the decoder as it stands, and its decode fails (50905).
//
// Messages go to the codec's own sink, never to a process-wide one; the
// errors of a failing call also go into its status (50905). The decoder's
// thread count is set explicitly (1 unless told, never above the machine's
// concurrency), so no environment variable changes what a decode does.
#pragma once

#include "j2k/J2KCodestreamInfo.h"
#include "j2k/J2KDecodePlan.h"
#include "j2k/J2KDecodedBlocks.h"
#include "j2k/J2KDecodedComponent.h"
#include "j2k/J2KMainHeader.h"
#include "j2k/J2KMemoryEstimate.h"
#include "j2k/J2KMessageSink.h"
#include "j2k/J2KTileParts.h"
#include "support/ZVIOStream.h"
#include "support/ZVStatus.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Zenvarlabs {

// What one decode delivers.
struct J2KRestrictions {
    uint32_t discardLevels = 0;
    uint32_t maxLayers = 0; // 0 = all
    // Area on the full-resolution reference grid; empty (x1 <= x0) = all.
    uint32_t x0 = 0;
    uint32_t y0 = 0;
    uint32_t x1 = 0;
    uint32_t y1 = 0;
    // Of an untiled codestream: the area is cut from bands of rows across
    // the image, kept for the reads after it (a small read, of fewer rows
    // than a band); else it is decoded itself.
    bool fromBands = false;
};

class J2KCodestream {
public:
    J2KCodestream();
    ~J2KCodestream();
    J2KCodestream(const J2KCodestream&) = delete;
    J2KCodestream& operator=(const J2KCodestream&) = delete;

    // The codestream is the bytes [offset, offset + length) of the stream (not
    // owned; it must outlive this object and is opened when closed). Reads the
    // main header, first itself and then through the decoder: 50951 when the
    // stream cannot be read, 50907 when the size marker is malformed or asks
    // for more than the limits, 50956 when the header would make the decoder
    // allocate far more than the codestream's data accounts for
    // (J2KMemoryEstimate.h), 50905 with the decoder's message when it refuses
    // the header (50904 when it gives none), 50952 when the header is
    // malformed otherwise.
    [[nodiscard]] ZVStatus open(ZVIOStreamInf* stream, uint64_t offset, uint64_t length);

    void setMessageSink(J2KMessageSink* sink) { sink_ = sink; }
    // Decoder threads; 0 and 1 both decode on the caller's thread. A count
    // above the machine's concurrency is taken as that (the decoder starts
    // a pool of as many threads as it is given); more than one are used up
    // to the task scheduler's limit.
    void setThreadCount(uint32_t count);
    uint32_t getThreadCount() const { return threads_; }
    // Whether the samples of an untiled area are handed over to the output
    // (so that they outlive the next decode) rather than read in place.
    void setHandOverAreas(bool handOver) { handOverAreas_ = handOver; }
    // Decodes read at most this many bytes of the codestream (never less than
    // its main header); 0 = all.
    void setByteLimit(uint64_t limit);

    const J2KCodestreamInfo& info() const { return info_; }
    // What other decompressors of the codestream read: the stream (not
    // owned; a duplicate of it each), where the codestream begins on it and
    // its length; whether a byte limit cuts it short; what the decoder
    // holds beyond the samples it decodes (J2KMemoryEstimate.h).
    ZVIOStreamInf* stream() const { return stream_; }
    uint64_t offset() const { return offset_; }
    uint64_t length() const { return length_; }
    bool isCutShort() const { return byteLimit_ != 0; }
    const J2KMemoryEstimate& memoryEstimate() const { return estimate_; }

    // Decodes every component of the restricted area. 50906 for an area
    // outside the image, 50909 for more discarded levels than the
    // codestream has, 50905 with the decoder's messages when it fails (50904
    // when it gives none).
    [[nodiscard]] ZVStatus decode(const J2KRestrictions& restrictions,
                                  std::vector<J2KDecodedComponent>* out);

    // Decompressors set up so far (the header read at opening counts).
    uint64_t getSessionsStarted() const { return sessionsStarted_; }
    // Tiles decoded so far (0 for an untiled codestream); tiles kept from an
    // earlier decode are not decoded again.
    uint64_t getTilesDecoded() const { return tilesDecoded_; }
    // Bytes of the samples of the blocks (tiles, bands of rows, the whole
    // image) kept for the next decodes, and the most they may take beside
    // a decode (the strip memory limit unless set).
    uint64_t getKeptBytes() const { return blocks_.getBytes(); }
    void setKeptLimit(uint64_t bytes) { blocks_.setLimit(bytes); }
    // Decodes that failed on an area and were served from whole tiles or
    // full-width bands instead.
    uint64_t getFallbacksTaken() const { return fallbacksTaken_; }
    // Bands of rows decoded for areas cut from them.
    uint64_t getBandsDecoded() const { return bandsDecoded_; }

    // Which decode serves an area, and how many rows a reader's window
    // takes (J2KDecodePlan.h).
    const J2KDecodePlanner& planner() const { return planner_; }
    // The samples per component of the bands of rows small reads of an
    // untiled codestream are cut from (kJ2KBandSamples unless set; between
    // reads).
    void setBandSamples(uint64_t samples);
    // The least growth the kept decompressor may gather before it is
    // replaced (kJ2KKeptGrowthFloor unless set; J2KDecodePlan.h).
    void setKeptGrowthFloor(uint64_t bytes) { planner_.setKeptGrowthFloor(bytes); }

    // The text of the last error message the decoder gave.
    const std::string& lastError() const { return lastError_; }

    // Called from the decoder's handlers (of several decompressors at once
    // while tiles are decoded in parallel).
    void onMessage(bool isError, const char* text);

private:
    // Passes the messages of the codestream's own decompressors on to
    // onMessage.
    class Relay : public J2KMessageSink {
    public:
        explicit Relay(J2KCodestream* owner) : owner_(owner) {}
        void warning(const char* text) override { owner_->onMessage(false, text); }
        void error(const char* text) override { owner_->onMessage(true, text); }

    private:
        J2KCodestream* owner_;
    };

    struct Session;
    struct TilePool;
    [[nodiscard]] ZVStatus openHeader();
    // The main header as read by the project: refused when it asks the
    // decoder for too much. *parsed is its reader's status, 0 or 50952 (a
    // header that breaks off, left for the decoder to judge).
    [[nodiscard]] ZVStatus checkMainHeader(ZVStatus* parsed);
    [[nodiscard]] ZVStatus decodeWithin(const J2KRestrictions& restrictions,
                                        std::vector<J2KDecodedComponent>* out);
    // A failure of the decoder (50904) as 50905 with the messages it gave
    // since the call began; any other status as it is.
    [[nodiscard]] ZVStatus withDecoderMessages(ZVStatus status);
    [[nodiscard]] ZVStatus startSession(uint32_t reduce, uint32_t layers);
    // The kept decompressor made ready to decode the area of an untiled
    // codestream (a new one where the reduction, layers or threads differ,
    // where it has outgrown its allowance or refuses the area).
    [[nodiscard]] ZVStatus prepareAreaSession(const J2KArea& area, uint32_t layers);
    // The area on the kept decompressor; its samples are read in place or
    // handed over to the output.
    [[nodiscard]] ZVStatus decodeArea(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                                      bool handOver, std::vector<J2KDecodedComponent>* out);
    // The tiles the area touches, each decoded whole and cut to the area;
    // in order: each after every tile before it, on the kept decompressor.
    [[nodiscard]] ZVStatus decodeTiles(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                                       uint32_t reduce, uint32_t layers, bool inOrder,
                                       std::vector<J2KDecodedComponent>* out);
    // Decodes the tiles on the decompressors of the pool, several at once;
    // those marked are kept.
    [[nodiscard]] ZVStatus decodeTilesInParallel(const std::vector<uint32_t>& tiles,
                                                 const std::vector<bool>& keep, uint32_t reduce,
                                                 uint32_t layers, uint32_t x0, uint32_t y0,
                                                 uint32_t x1, uint32_t y1,
                                                 std::vector<J2KDecodedComponent>* out);
    // The area a kept block covers on the reference grid.
    J2KGridRect blockArea(const J2KBlockGroup& group, uint64_t index) const;
    // The area of an untiled codestream cut from the planner's bands of rows
    // across the image, kept for the areas after it.
    [[nodiscard]] ZVStatus decodeFromBands(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                                           uint32_t reduce, uint32_t layers,
                                           std::vector<J2KDecodedComponent>* out);
    // The area of an untiled codestream from full-width bands of rows of no
    // more samples than the area (after the area itself failed).
    [[nodiscard]] ZVStatus decodeBands(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                                       uint32_t reduce, uint32_t layers,
                                       std::vector<J2KDecodedComponent>* out);
    // The area cut from the whole image at the reduction, decoded in one
    // pass over the codestream (kept on the session for the next area).
    [[nodiscard]] ZVStatus decodeFromWholeImage(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                                                uint32_t reduce, uint32_t layers,
                                                std::vector<J2KDecodedComponent>* out);
    // The restrictions' area cut to the image; false when nothing is left.
    bool clipArea(const J2KRestrictions& restrictions, uint32_t* x0, uint32_t* y0, uint32_t* x1,
                  uint32_t* y1) const;
    // The decode of an area that the decoder failed on, by the route that
    // replaces it: whole tiles in order or full-width bands.
    [[nodiscard]] ZVStatus decodeWider(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                                       uint32_t reduce, uint32_t layers, J2KDecodeRoute route,
                                       std::vector<J2KDecodedComponent>* out);
    // Storage for the area on every component at the reduction.
    [[nodiscard]] ZVStatus prepareStorage(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                                          uint32_t reduce,
                                          std::vector<J2KDecodedComponent>* out) const;
    // Decompressors that may decode tiles at once (1 = the kept one alone).
    uint32_t parallelDecompressors() const;
    // Whether tile (tx, ty) adds a sample to the area at the reduction.
    bool tileContributes(uint64_t tx, uint64_t ty, uint32_t x0, uint32_t y0, uint32_t x1,
                         uint32_t y1, uint32_t reduce) const;
    // Sets the area of the next decode on the kept decompressor (once until
    // it decodes); false when the decoder refuses it.
    bool acceptsArea(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);

    ZVIOStreamInf* stream_ = nullptr;
    uint64_t offset_ = 0;
    uint64_t length_ = 0;
    J2KMessageSink* sink_ = nullptr;
    // Before the decompressors, which send their messages through it.
    Relay relay_{this};
    uint32_t threads_ = 1;
    bool handOverAreas_ = false;
    uint64_t byteLimit_ = 0;
    uint64_t mainHeaderLength_ = 0;
    uint64_t sessionsStarted_ = 0;
    uint64_t tilesDecoded_ = 0;
    uint64_t fallbacksTaken_ = 0;
    uint64_t bandsDecoded_ = 0;
    // What the tile-parts hold for each tile: its bytes, whether they stand
    // apart, how it is coded.
    J2KTileParts tileParts_;
    J2KCodestreamInfo info_;
    // The main header as the project read it.
    J2KMainHeader header_;
    // The memory estimate of the main header: what one decompressor holds
    // beyond the samples it decodes (bounds how many decode at once), and the
    // memory the codestream's data accounts for (bounds the decodes of whole
    // tiles and of the whole image that serve an area).
    J2KMemoryEstimate estimate_;
    // Chooses each area's decode; reads info_ and estimate_.
    J2KDecodePlanner planner_;
    std::unique_ptr<Session> session_;
    std::unique_ptr<TilePool> pool_;
    // The blocks decoded before, kept for the next decodes.
    J2KDecodedBlocks blocks_;
    // Guards the messages, which decompressors on other threads send.
    std::mutex messageMutex_;
    std::string lastError_;
    // The decoder's error messages since the current open or decode began,
    // and whether its messages are being dropped.
    std::string callErrors_;
    bool quiet_ = false;
};

} // namespace Zenvarlabs
