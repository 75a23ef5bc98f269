// The context of one TG3/TG4 decode: it answers the inverse transform's
// requests for subband rows from a cache that holds one subblock row of
// decoded coefficients per subband. A miss reads the coded planes of the
// needed subblocks from the plane store, entropy-decodes them and undoes the
// colour transform on the coefficients.
//
// With more than one thread a miss runs as a pipeline: a serial stage reads
// the subblocks in order (the plane-store client is used by one thread at a
// time) and a parallel stage decodes them on worker threads, at most the
// thread count of subblocks alive at once. When a subband misses, the other
// subbands of its level that will need the same subblock row next are filled
// in the same run, so that a level's four subbands keep the workers busy
// together instead of one after the other. Once a subband holds a subblock
// row, its next one is decoded in the background while the transform works
// through the current one (together with the level's other subbands that
// have reached the same row); a failure there is reported when that
// subband's next row is asked for.
//
// A small scene is decoded whole at its first request: the calling thread
// reads every subblock while workers decode them into one block, whose pages
// idle workers fault in first.
#pragma once

#include "tessara/tg3decoder/TG3ColorTransform.h"
#include "tessara/tg3decoder/TG3SubbandRowSource.h"

#include "core/ZVIScene.h"
#include "support/ZVCapturedStatus.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Zenvarlabs {

class TG3ImageInfo;
class TG3PlaneStoreClient;
class ZVIInterruptDelegate;
class TG3CodedSubblock;
class TG3SubblockDecoderPool;

// The decoded coefficients of a span of subblock columns over one or more
// subblock rows of a subband, for every selected band.
struct SubblockRowSlot {
    bool holdsData() const { return planes != nullptr; }
    // Whether the slot holds the subblocks of one subblock row in a span of
    // subblock columns.
    bool holds(int32_t row, int32_t firstSubblockColumn, int32_t lastSubblockColumn) const {
        return holdsData() && subblockRow <= row && row <= lastSubblockRow &&
               firstColumnIndex <= firstSubblockColumn && lastSubblockColumn <= lastColumnIndex;
    }
    // Frees the coefficients.
    void release();

    int32_t subblockRow = 0; // first subblock row held
    int32_t lastSubblockRow = 0;
    int32_t firstColumnIndex = 0; // subblock columns held
    int32_t lastColumnIndex = 0;
    int32_t firstColumn = 0; // subband column of cache column 0
    uint32_t rowWidth = 0;   // coefficients per cached row
    std::unique_ptr<int32_t[]> block;
    std::size_t blockSize = 0;          // int32 values in use
    std::size_t blockCapacity = 0;      // int32 values allocated
    std::size_t bandValues = 0;         // values per band: rowWidth x S x subblock rows
    std::unique_ptr<int32_t*[]> planes; // band j at block + j x bandValues
    // The planes lie in the context's scene block, not in the slot's own.
    bool inSceneBlock = false;
};

// The cache of one subband: the subblock row the transform reads now, and
// the next one when a sibling's miss decoded it ahead.
struct SubbandRowCache {
    SubblockRowSlot current;
    SubblockRowSlot ahead;
    // The subblock columns every request of this decode asks for (each
    // subband is read by one level of the transform, always over the same
    // columns); known after the first request.
    bool rangeKnown = false;
    int32_t firstSubblockColumn = 0;
    int32_t lastSubblockColumn = 0;
    // The subblock rows the scene needs (set with the scene): no fill reaches
    // beyond them on its own. Without a scene every row may be asked for.
    int32_t firstNeededRow = 0;
    int32_t lastNeededRow = INT32_MAX;
    // A background fill is writing the ahead slot.
    bool aheadPending = false;
    // The subblock row whose background fill failed, and its failure (whole,
    // from the thread it happened on); reported when that row is asked for.
    int32_t aheadFailedRow = -1;
    ZVCapturedStatus aheadFailure;
};

class DecodeBase final : public TG3SubbandRowSource {
public:
    // Null with 2012 recorded when memory runs out. The info, client and
    // delegate are not owned and must outlive the context. A thread count
    // of 1 or less decodes on the calling thread only.
    static std::unique_ptr<DecodeBase> create(const TG3ImageInfo& info, TG3PlaneStoreClient& client,
                                              ZVIInterruptDelegate* interrupt, int32_t threadCount,
                                              int32_t* status);
    ~DecodeBase() override;
    DecodeBase(const DecodeBase&) = delete;
    DecodeBase& operator=(const DecodeBase&) = delete;

    // One pointer per selected band to the coefficient at (row, first column)
    // of the subband; the next (last - first) coefficients of the row follow
    // it. The pointers stay valid until the next miss of the same subband.
    // A subband at or beyond the subband count succeeds and leaves the
    // pointers alone. 2009 for columns or rows outside the subband, 2012 when
    // memory runs out, else the plane-store, decoding or interrupt status.
    [[nodiscard]] int32_t getSubbandRow(const int32_t** bandRows, uint32_t subband, uint32_t row,
                                        uint32_t firstColumn, uint32_t lastColumn) override;

    // Tells the context which subband rows and columns the decode of a
    // rectangle (at a level of levelWidth x levelHeight, synthesisLevels
    // levels of synthesis, decodeLevel as given to the inverse transform)
    // will ask for, so that fills on its own initiative (decode ahead,
    // siblings) stay inside them; requests outside are still served. With
    // more than one thread, a scene whose coefficients take at most
    // sceneFillBytes is decoded at its first request, every subblock in one
    // parallel run. 2009 for a rectangle outside the level.
    static constexpr uint64_t kDefaultSceneFillBytes = uint64_t{32} << 20;
    [[nodiscard]] int32_t setScene(const ZVIPixelRect& rect, uint8_t synthesisLevels,
                                   int32_t levelWidth, int32_t levelHeight, int8_t decodeLevel,
                                   uint64_t sceneFillBytes = kDefaultSceneFillBytes);

    // Subblocks read and entropy-decoded since the context was made.
    uint64_t getDecodedSubblockCount() const {
        return decodedSubblocks_.load(std::memory_order_relaxed);
    }

    // Frees every cached coefficient block (after settle).
    void releaseSubblockCache();
    // Waits until no background fill uses the plane-store client any more
    // (what they decoded stays for later requests); callers that close the
    // client's stream between calls settle first.
    void settle();
    // Whether a background fill may still use the plane-store client (on the
    // thread that asks for rows).
    bool hasBackgroundFills() const;

    uint16_t getBandCount() const { return bandCount_; }
    int getSubbandCount() const { return subbandCount_; }
    [[nodiscard]] int32_t getThreadCount() const { return threadCount_; }
    // Whether the context undoes a colour transform.
    bool transformsColour() const { return transformer_ != nullptr; }

    // One subblock row span of one subband to fill.
    struct FillJob {
        SubblockRowSlot* slot;
        int subband;
        uint32_t firstIndex;
        uint32_t lastIndex;
        std::size_t rowOffset; // where the span's first row starts in each band plane
    };

private:
    DecodeBase(const TG3ImageInfo& info, TG3PlaneStoreClient& client,
               ZVIInterruptDelegate* interrupt, int32_t threadCount);

    // The int32 values a slot of the subband over these subblock rows and
    // columns holds, every band. 2012 when the size leaves size_t.
    [[nodiscard]] int32_t slotValues(int subband, int32_t firstSubblockRow, int32_t lastSubblockRow,
                                     int32_t firstSubblockColumn, int32_t lastSubblockColumn,
                                     std::size_t* values) const;
    // Sizes the slot for the subblock rows and columns (reusing its block when
    // it is large enough) and records them. With scene memory (of the slot's
    // size) the planes lie there instead. 2012 when memory runs out or
    // the size leaves size_t.
    [[nodiscard]] int32_t prepareSlot(SubblockRowSlot& slot, int subband, int32_t firstSubblockRow,
                                      int32_t lastSubblockRow, int32_t firstSubblockColumn,
                                      int32_t lastSubblockColumn, int32_t* sceneMemory = nullptr);
    // Releases every slot in the scene block, then the block.
    void releaseSceneBlock();
    // The job that fills one subblock row of a prepared slot.
    FillJob rowJob(SubblockRowSlot& slot, int subband, int32_t subblockRow) const;
    // Decodes every subblock the scene needs in one parallel run, each
    // subband into one slot. A failure in a subblock row is kept for the
    // request of that row, as a failure of decoding ahead is: the rows before
    // it stay, later subbands are filled when asked for. 2012 when memory
    // runs out.
    [[nodiscard]] int32_t fillScene();
    // Adds, into their ahead slots, the fills of the level's other subbands
    // that will ask for the same subblock row next. 2012 when memory runs out.
    [[nodiscard]] int32_t addSiblingJobs(int subband, int32_t subblockRow,
                                         std::vector<FillJob>* jobs);
    // On failure, *failedJob (when given) is the lowest index of a job that
    // failed: every job before it is filled; SIZE_MAX when unknown.
    [[nodiscard]] int32_t fill(std::vector<FillJob>& jobs, std::size_t* failedJob = nullptr);
    [[nodiscard]] int32_t fillSerially(std::vector<FillJob>& jobs, std::size_t* failedJob);
    [[nodiscard]] int32_t fillInPipeline(std::vector<FillJob>& jobs, std::size_t* failedJob);
    // The calling thread reads every subblock in turn and workers decode
    // them; past twice the thread count of subblocks waiting, the calling
    // thread decodes the one it read. For one fill that no other overlaps
    // (the whole scene at once): the reading never waits for a worker. Idle
    // workers fault in the given memory (what the jobs decode into) first.
    [[nodiscard]] int32_t fillFromCallingThread(std::vector<FillJob>& jobs, std::size_t* failedJob,
                                                void* memory, std::size_t memoryBytes);
    // Zeroes the area of one subblock in every band plane of the slot.
    void zeroSubblock(const FillJob& job, const TG3CodedSubblock& item) const;
    // Decodes a read subblock into its slot and undoes the colour transform.
    [[nodiscard]] int32_t decodeSubblock(const FillJob& job, TG3CodedSubblock& item) const;
    // Starts filling, in the background, the next subblock row of every
    // subband of the level that holds this one and has its ahead slot free.
    void decodeAhead(int subband, int32_t subblockRow);
    // Waits for the background fill of the subband (every fill for -1) and
    // records its failure.
    void awaitBackground(int subband);

    struct Background;
    struct BackgroundRun;
    struct FillTasks;
    // The body of a background fill (on a worker thread).
    void runBackground(BackgroundRun* run);
    template <typename, typename>
    friend struct TG3DecodeAheadTask;

    const TG3ImageInfo& info_;
    TG3PlaneStoreClient& client_;
    ZVIInterruptDelegate* interrupt_;
    int32_t threadCount_;
    uint16_t subblockSize_;
    int subbandCount_;
    uint16_t bandCount_;
    std::unique_ptr<TG3ColorTransformSupport::Transformer> transformer_;
    std::unique_ptr<SubbandRowCache[]> cache_;
    std::unique_ptr<TG3SubblockDecoderPool> decoders_;
    // Decoding ahead on worker threads (only with more than one thread).
    std::unique_ptr<Background> background_;
    mutable std::atomic<uint64_t> decodedSubblocks_{0};
    // The scene is small enough to be decoded at once, at its first request.
    bool fillSceneFirst_ = false;
    // The memory of a scene decoded at once, shared by its slots: one block
    // is mapped, faulted in ahead and returned in one piece.
    std::unique_ptr<int32_t[]> sceneBlock_;
};

} // namespace Zenvarlabs
