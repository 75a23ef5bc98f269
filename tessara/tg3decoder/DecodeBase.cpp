#include "tessara/tg3decoder/DecodeBase.h"

#include "core/ZVIDelegates.h"
#include "support/ZVMemory.h"
#include "support/ZVStatusData.h"
#include "tessara/common/TG3ImageInfo.h"
#include "tessara/common/TG3KernelStatus.h"
#include "tessara/planestore/TG3PlaneStoreClient.h"
#include "tessara/tg3decoder/TG3CodedSubblock.h"
#include "tessara/tg3decoder/TG3Pipe.h"
#include "tessara/tg3decoder/TG3SubblockDecoder.h"
#include "tessara/tg3decoder/TG3WorkerTasks.h"

#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

namespace Zenvarlabs {

// One entropy decoder (with its scratch state) per worker thread, so that the
// state array is allocated once per thread rather than once per subblock.
class TG3SubblockDecoderPool {
public:
    TG3SubblockDecoder& local() { return decoders_.local(); }

private:
    tbb::enumerable_thread_specific<TG3SubblockDecoder> decoders_;
};

namespace {

// The first failure of a pipeline run; later ones are dropped. A failure on
// a worker thread is recorded in that thread's status record: it is taken
// whole from there where it happens, for the calling thread to restore.
class SharedStatus {
public:
    // A failure of the job with the given index, on the thread it happened on.
    void set(int32_t status, std::size_t job) {
        if (status == 0) {
            return;
        }
        int32_t expected = 0;
        if (status_.compare_exchange_strong(expected, status, std::memory_order_relaxed)) {
            // Only the first failure writes it; it is read once the run is over.
            first_ = ZVCapturedStatus::capture(status);
        }
        std::size_t lowest = failedJob_.load(std::memory_order_relaxed);
        while (job < lowest &&
               !failedJob_.compare_exchange_weak(lowest, job, std::memory_order_relaxed)) {
        }
    }
    // A failure of the run itself: what the jobs hold is not known.
    void setAbandoned(int32_t status) {
        set(status, 0);
        abandoned_.store(true, std::memory_order_relaxed);
    }
    [[nodiscard]] int32_t get() const { return status_.load(std::memory_order_relaxed); }
    // The first failure, whole (after the run).
    const ZVCapturedStatus& first() const { return first_; }
    // The lowest index of a failed job (SIZE_MAX: none, or not known).
    std::size_t failedJob() const {
        return abandoned_.load(std::memory_order_relaxed)
                   ? SIZE_MAX
                   : failedJob_.load(std::memory_order_relaxed);
    }

private:
    std::atomic<int32_t> status_{0};
    ZVCapturedStatus first_;
    std::atomic<std::size_t> failedJob_{SIZE_MAX};
    std::atomic<bool> abandoned_{false};
};

[[nodiscard]] int32_t pollInterrupt(ZVIInterruptDelegate* interrupt) {
    return interrupt != nullptr ? interrupt->checkInterrupt() : 0;
}

// The task scheduler orders a pipeline run: what the calling thread prepared
// comes before every stage call, reader calls come one after the other, an
// item's reader call before its decoder call, and every call before the run
// returns. It does so inside a library that race detectors cannot look into;
// stepping this counter at the edges of every call states the same order in
// code they can see (a few atomic adds per subblock). The counter has static
// storage, so that no thread writes it other than through these operations.
constinit std::atomic<uint32_t> gStageOrderCounter{0};

class StageOrder {
public:
    void step() { gStageOrderCounter.fetch_add(1, std::memory_order_acq_rel); }
    // An acquire load only: it shows race detectors the order of the stages.
    void observe() const { (void)gStageOrderCounter.load(std::memory_order_acquire); }
};

// A work item of the pipeline: the subblock and the slot it decodes into.
struct PipelineItem {
    const DecodeBase::FillJob* job = nullptr;
    TG3CodedSubblock subblock;
};

} // namespace

// The background fills in flight, and the lock that keeps the plane-store
// client to one thread at a time while fills overlap. Each fill has a task
// group of its own, so that a request waits for the fill of its own subband
// only: the fills of other levels, posted later, keep the workers busy while
// the transform goes on.
struct DecodeBase::BackgroundRun {
    tbb::task_group group;
    std::vector<FillJob> jobs;
    // Written by the fill's worker, read after the group is waited for.
    ZVCapturedStatus failure;
};

struct DecodeBase::Background {
    std::mutex client;
    std::vector<std::unique_ptr<BackgroundRun>> runs;
};

namespace {

// Holds the client lock when fills can overlap.
std::unique_lock<std::mutex> lockClient(std::mutex* client) {
    return client != nullptr ? std::unique_lock<std::mutex>(*client)
                             : std::unique_lock<std::mutex>();
}

} // namespace

void SubblockRowSlot::release() {
    planes.reset();
    block.reset();
    blockSize = 0;
    blockCapacity = 0;
    bandValues = 0;
    rowWidth = 0;
    subblockRow = 0;
    lastSubblockRow = 0;
    firstColumnIndex = 0;
    lastColumnIndex = 0;
    inSceneBlock = false;
}

DecodeBase::DecodeBase(const TG3ImageInfo& info, TG3PlaneStoreClient& client,
                       ZVIInterruptDelegate* interrupt, int32_t threadCount)
    : info_(info), client_(client), interrupt_(interrupt), threadCount_(threadCount),
      subblockSize_(info.subblockSize), subbandCount_(info.getSubbandCount()),
      bandCount_(client.getBandSelection().getSelectedCount()) {}

DecodeBase::~DecodeBase() {
    settle();
}

std::unique_ptr<DecodeBase> DecodeBase::create(const TG3ImageInfo& info,
                                               TG3PlaneStoreClient& client,
                                               ZVIInterruptDelegate* interrupt, int32_t threadCount,
                                               int32_t* status) {
    *status = 0;
    std::unique_ptr<DecodeBase> base(new (std::nothrow)
                                         DecodeBase(info, client, interrupt, threadCount));
    if (base != nullptr) {
        base->transformer_.reset(
            TG3ColorTransformSupport::createTransformer(info, true, &client.getBandSelection()));
        base->cache_.reset(new (std::nothrow)
                               SubbandRowCache[static_cast<std::size_t>(base->subbandCount_)]);
        if (threadCount > 1) {
            base->decoders_.reset(new (std::nothrow) TG3SubblockDecoderPool());
            base->background_.reset(new (std::nothrow) Background());
        }
    }
    if (base == nullptr || base->cache_ == nullptr ||
        (threadCount > 1 && (base->decoders_ == nullptr || base->background_ == nullptr))) {
        *status = zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
        return nullptr;
    }
    return base;
}

void DecodeBase::settle() {
    if (background_ != nullptr) {
        awaitBackground(-1);
    }
}

bool DecodeBase::hasBackgroundFills() const {
    return background_ != nullptr && !background_->runs.empty();
}

void DecodeBase::awaitBackground(int subband) {
    std::vector<std::unique_ptr<BackgroundRun>>& runs = background_->runs;
    for (auto it = runs.begin(); it != runs.end();) {
        BackgroundRun& run = **it;
        const bool wanted =
            subband < 0 || std::any_of(run.jobs.begin(), run.jobs.end(),
                                       [&](const FillJob& job) { return job.subband == subband; });
        if (!wanted) {
            ++it;
            continue;
        }
        run.group.wait();
        StageOrder().observe();
        for (const FillJob& job : run.jobs) {
            SubbandRowCache& entry = cache_[static_cast<std::size_t>(job.subband)];
            entry.aheadPending = false;
            if (run.failure.failed()) {
                entry.aheadFailedRow = job.slot->subblockRow;
                entry.aheadFailure = run.failure;
                job.slot->release();
            }
        }
        it = runs.erase(it);
    }
}

void DecodeBase::decodeAhead(int subband, int32_t subblockRow) {
    if (background_ == nullptr) {
        return;
    }
    const int level = subband == 0 ? 1 : (subband + 3) / 4;
    const int first = level == 1 ? 0 : 4 * level - 3;
    const int last = std::min(4 * level, subbandCount_ - 1);
    // Every subband of the level that has reached this row and has its ahead
    // slot free starts on the next one now; the others start theirs when they
    // reach it, so that the workers never wait for the slowest subband.
    auto run = std::make_unique<BackgroundRun>();
    for (int member = first; member <= last; ++member) {
        SubbandRowCache& entry = cache_[static_cast<std::size_t>(member)];
        const int32_t next = subblockRow + 1;
        if (!entry.rangeKnown || entry.aheadPending || !entry.current.holdsData() ||
            entry.current.subblockRow != subblockRow ||
            next >= info_.getSubband(member).subblockRows || next > entry.lastNeededRow ||
            (entry.ahead.holdsData() && entry.ahead.subblockRow == next)) {
            continue;
        }
        if (prepareSlot(entry.ahead, member, next, next, entry.firstSubblockColumn,
                        entry.lastSubblockColumn) != 0) {
            continue; // no memory to decode ahead: the row is filled when asked for
        }
        run->jobs.push_back(rowJob(entry.ahead, member, next));
    }
    if (run->jobs.empty()) {
        return;
    }
    for (const FillJob& job : run->jobs) {
        cache_[static_cast<std::size_t>(job.subband)].aheadPending = true;
    }
    BackgroundRun* raw = run.get();
    background_->runs.push_back(std::move(run));
    StageOrder().step();
    raw->group.run(TG3DecodeAheadTask<DecodeBase, BackgroundRun>{this, raw});
}

void DecodeBase::runBackground(BackgroundRun* run) {
    StageOrder order;
    order.step();
    int32_t status = 0;
    try {
        // While its pipeline waits, this worker takes up only the fill's own
        // work: another level's fill taken up here would hold this one (and
        // the request waiting for it) until that one is done.
        tbb::this_task_arena::isolate([&] { status = fill(run->jobs); });
    } catch (...) {
        status = zvTG3FailFromException();
    }
    // The failure is in this worker's record: take it along.
    run->failure = ZVCapturedStatus::capture(status);
    order.step();
}

int32_t DecodeBase::setScene(const ZVIPixelRect& rect, uint8_t synthesisLevels, int32_t levelWidth,
                             int32_t levelHeight, int8_t decodeLevel, uint64_t sceneFillBytes) {
    if (rect.firstRow < 0 || rect.firstCol < 0 || rect.lastRow < rect.firstRow ||
        rect.lastCol < rect.firstCol || rect.lastRow >= levelHeight || rect.lastCol >= levelWidth) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadArgument);
    }
    settle();
    std::vector<PipeColumnSupport> rows;
    std::vector<PipeColumnSupport> columns;
    if (int32_t status =
            zvPipeColumnSupport(rect.firstRow, rect.lastRow, levelHeight, synthesisLevels, &rows);
        status != 0) {
        return status;
    }
    if (int32_t status =
            zvPipeColumnSupport(rect.firstCol, rect.lastCol, levelWidth, synthesisLevels, &columns);
        status != 0) {
        return status;
    }
    // No subband is needed until a level of the transform reads it.
    for (int s = 0; s < subbandCount_; ++s) {
        SubbandRowCache& entry = cache_[static_cast<std::size_t>(s)];
        entry.firstNeededRow = INT32_MAX;
        entry.lastNeededRow = -1;
        entry.rangeKnown = false;
    }
    const int32_t size = subblockSize_;
    struct Span {
        int32_t first;
        int32_t last;
    };
    // The rows and the columns a subband is read over.
    const auto need = [&](int subband, Span rowSpan, Span columnSpan) {
        if (subband < 0 || subband >= subbandCount_) {
            return;
        }
        SubbandRowCache& entry = cache_[static_cast<std::size_t>(subband)];
        const TG3Subband& geometry = info_.getSubband(subband);
        const int32_t first = std::max(rowSpan.first, 0);
        const int32_t last = std::min(rowSpan.last, geometry.height - 1);
        const int32_t firstColumn = std::max(columnSpan.first, 0);
        const int32_t lastColumn = std::min(columnSpan.last, geometry.width - 1);
        if (first > last || firstColumn > lastColumn) {
            return;
        }
        entry.firstNeededRow = std::min(entry.firstNeededRow, first / size);
        entry.lastNeededRow = std::max(entry.lastNeededRow, last / size);
        // Every request for a subband covers the same columns.
        entry.rangeKnown = true;
        entry.firstSubblockColumn = firstColumn / size;
        entry.lastSubblockColumn = lastColumn / size;
    };
    // Rows are synthesised as columns are: level k reads the low-pass rows of
    // its support from its refinement band, its horizontally high band and
    // (the coarsest level) the base band, and the high-pass rows from its
    // vertically high bands.
    const int32_t levels = synthesisLevels;
    const int32_t imageLevels = levels + decodeLevel;
    for (int32_t j = 0; j < levels; ++j) {
        const int32_t level = levels - j;
        if (level > imageLevels) {
            continue; // above the image: no subband is read
        }
        const PipeColumnSupport& r = rows[static_cast<std::size_t>(j)];
        const PipeColumnSupport& c = columns[static_cast<std::size_t>(j)];
        const Span lowRows{r.lowFirst, r.lowFirst + r.lowCount - 1};
        const Span highRows{r.highFirst, r.highFirst + r.highCount - 1};
        const Span lowColumns{c.lowFirst, c.lowFirst + c.lowCount - 1};
        const Span highColumns{c.highFirst, c.highFirst + c.highCount - 1};
        if (level == 1) {
            need(0, lowRows, lowColumns);
        }
        need(4 * level - 3, lowRows, lowColumns);
        need(4 * level - 2, lowRows, highColumns);
        need(4 * level - 1, highRows, lowColumns);
        need(4 * level, highRows, highColumns);
    }
    const Span sceneRows{rect.firstRow, rect.lastRow};
    const Span sceneColumns{rect.firstCol, rect.lastCol};
    if (levels == 0) {
        need(0, sceneRows, sceneColumns);
    }
    if (decodeLevel > 0) {
        need(4 * levels + 1, sceneRows, sceneColumns);
    }

    // A small scene is decoded at once, every subblock of it in parallel,
    // rather than subblock row by subblock row.
    uint64_t values = 0;
    for (int s = 0; s < subbandCount_; ++s) {
        const SubbandRowCache& entry = cache_[static_cast<std::size_t>(s)];
        if (entry.lastNeededRow < entry.firstNeededRow) {
            continue;
        }
        const uint64_t height = uint64_t(entry.lastNeededRow - entry.firstNeededRow + 1) * size;
        const uint64_t width =
            uint64_t(entry.lastSubblockColumn - entry.firstSubblockColumn + 1) * size;
        values += height * width * bandCount_;
    }
    fillSceneFirst_ = threadCount_ > 1 && values * sizeof(int32_t) <= sceneFillBytes;
    return 0;
}

int32_t DecodeBase::fillScene() {
    releaseSceneBlock();
    // Every needed subband's slot in one block, when it can be had; else each
    // slot gets a block of its own.
    std::vector<std::size_t> offsets(static_cast<std::size_t>(subbandCount_), 0);
    std::size_t total = 0;
    for (int s = 0; s < subbandCount_; ++s) {
        const SubbandRowCache& entry = cache_[static_cast<std::size_t>(s)];
        if (entry.lastNeededRow < entry.firstNeededRow || !entry.rangeKnown) {
            continue;
        }
        std::size_t values = 0;
        if (slotValues(s, entry.firstNeededRow, entry.lastNeededRow, entry.firstSubblockColumn,
                       entry.lastSubblockColumn, &values) != 0 ||
            values > SIZE_MAX - total) {
            total = 0;
            break;
        }
        offsets[static_cast<std::size_t>(s)] = total;
        total += values;
    }
    if (total != 0) {
        sceneBlock_.reset(total > SIZE_MAX / sizeof(int32_t) ? nullptr
                                                             : new (std::nothrow) int32_t[total]);
    }

    std::vector<FillJob> jobs;
    for (int s = 0; s < subbandCount_; ++s) {
        SubbandRowCache& entry = cache_[static_cast<std::size_t>(s)];
        if (entry.lastNeededRow < entry.firstNeededRow || !entry.rangeKnown) {
            continue;
        }
        int32_t* memory =
            sceneBlock_ ? sceneBlock_.get() + offsets[static_cast<std::size_t>(s)] : nullptr;
        const int32_t status =
            prepareSlot(entry.current, s, entry.firstNeededRow, entry.lastNeededRow,
                        entry.firstSubblockColumn, entry.lastSubblockColumn, memory);
        if (status != 0) {
            for (int t = 0; t <= s; ++t) {
                cache_[static_cast<std::size_t>(t)].current.release();
            }
            return status;
        }
        for (int32_t row = entry.firstNeededRow; row <= entry.lastNeededRow; ++row) {
            jobs.push_back(rowJob(entry.current, s, row));
        }
    }
    if (jobs.empty()) {
        return 0;
    }
    std::size_t failed = SIZE_MAX;
    std::size_t subblocks = 0;
    for (const FillJob& job : jobs) {
        subblocks += job.lastIndex - job.firstIndex + 1;
    }
    const int32_t status = subblocks > 1
                               ? fillFromCallingThread(jobs, &failed, sceneBlock_.get(),
                                                       sceneBlock_ ? total * sizeof(int32_t) : 0)
                               : fill(jobs, &failed);
    if (status == 0) {
        return 0;
    }
    if (failed >= jobs.size()) {
        // Partly filled slots must not answer later requests.
        for (const FillJob& job : jobs) {
            job.slot->release();
        }
        return status;
    }
    // The jobs go subband by subband, row by row: the subbands before the
    // failed job's are whole, its own holds the rows above the failed one.
    const FillJob& bad = jobs[failed];
    const SubblockRowSlot& badSlot = *bad.slot;
    const auto failedRow = static_cast<int32_t>(
        badSlot.subblockRow +
        bad.rowOffset / (std::size_t{subblockSize_} * std::max<uint32_t>(badSlot.rowWidth, 1)));
    for (int s = bad.subband; s < subbandCount_; ++s) {
        SubbandRowCache& entry = cache_[static_cast<std::size_t>(s)];
        if (s == bad.subband && failedRow > entry.current.subblockRow) {
            entry.current.lastSubblockRow = failedRow - 1;
        } else {
            entry.current.release();
        }
        if (s == bad.subband) {
            entry.aheadFailedRow = failedRow;
            entry.aheadFailure = ZVCapturedStatus::capture(status);
        }
    }
    return 0;
}

void DecodeBase::releaseSubblockCache() {
    settle();
    for (int s = 0; s < subbandCount_; ++s) {
        cache_[static_cast<std::size_t>(s)].current.release();
        cache_[static_cast<std::size_t>(s)].ahead.release();
    }
    sceneBlock_.reset();
}

int32_t DecodeBase::getSubbandRow(const int32_t** bandRows, uint32_t subbandIndex, uint32_t row,
                                  uint32_t firstColumn, uint32_t lastColumn) {
    if (subbandIndex >= static_cast<uint32_t>(subbandCount_)) {
        return 0;
    }
    const auto subband = static_cast<int>(subbandIndex);
    const TG3Subband& geometry = info_.getSubband(subband);
    if (lastColumn >= static_cast<uint32_t>(geometry.width) ||
        row >= static_cast<uint32_t>(geometry.height) || firstColumn > lastColumn) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadArgument);
    }
    const uint32_t size = subblockSize_;
    const auto subblockRow = static_cast<int32_t>(row / size);
    const auto firstSubblockColumn = static_cast<int32_t>(firstColumn / size);
    const auto lastSubblockColumn = static_cast<int32_t>(lastColumn / size);
    if (fillSceneFirst_) {
        fillSceneFirst_ = false;
        if (int32_t status = fillScene(); status != 0) {
            return status;
        }
    }

    SubbandRowCache& entry = cache_[static_cast<std::size_t>(subband)];
    if (!entry.rangeKnown) {
        entry.rangeKnown = true;
        entry.firstSubblockColumn = firstSubblockColumn;
        entry.lastSubblockColumn = lastSubblockColumn;
    }
    const auto holds = [&](const SubblockRowSlot& slot) {
        return slot.holds(subblockRow, firstSubblockColumn, lastSubblockColumn);
    };
    if (!holds(entry.current)) {
        if (entry.aheadPending) {
            awaitBackground(subband);
        }
        if (entry.aheadFailedRow == subblockRow) {
            entry.aheadFailedRow = -1;
            return entry.aheadFailure.restore();
        }
        if (holds(entry.ahead)) {
            std::swap(entry.current, entry.ahead);
        } else {
            int32_t status = prepareSlot(entry.current, subband, subblockRow, subblockRow,
                                         firstSubblockColumn, lastSubblockColumn);
            std::vector<FillJob> jobs;
            if (status == 0) {
                jobs.push_back(rowJob(entry.current, subband, subblockRow));
                status = addSiblingJobs(subband, subblockRow, &jobs);
            }
            if (status == 0) {
                status = fill(jobs);
            }
            if (status != 0) {
                // A partly filled slot must not answer later requests.
                entry.current.release();
                for (FillJob& job : jobs) {
                    job.slot->release();
                }
                return status;
            }
        }
        decodeAhead(subband, subblockRow);
    }

    // The offset counts from the first subblock the slot holds, which may lie
    // left of the requested one.
    const SubblockRowSlot& slot = entry.current;
    const int64_t rowInSlot = int64_t{row} - int64_t{slot.subblockRow} * size;
    const int64_t columnInSlot = int64_t{firstColumn} - slot.firstColumn;
    const int64_t slotRows = (int64_t{slot.lastSubblockRow} - slot.subblockRow + 1) * size;
    if (rowInSlot < 0 || rowInSlot >= slotRows || columnInSlot < 0 ||
        columnInSlot + (lastColumn - firstColumn) >= slot.rowWidth) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadArgument);
    }
    const std::size_t offset = static_cast<std::size_t>(rowInSlot) * slot.rowWidth +
                               static_cast<std::size_t>(columnInSlot);
    for (uint16_t band = 0; band < bandCount_; ++band) {
        bandRows[band] = slot.planes[band] + offset;
    }
    return 0;
}

int32_t DecodeBase::slotValues(int subband, int32_t firstSubblockRow, int32_t lastSubblockRow,
                               int32_t firstSubblockColumn, int32_t lastSubblockColumn,
                               std::size_t* values) const {
    const TG3Subband& geometry = info_.getSubband(subband);
    const int64_t size = subblockSize_;
    const int64_t width =
        std::min<int64_t>((int64_t{lastSubblockColumn} + 1) * size, geometry.width) -
        int64_t{firstSubblockColumn} * size;
    const int64_t height = (int64_t{lastSubblockRow} - firstSubblockRow + 1) * size;
    constexpr auto kMax = std::numeric_limits<std::size_t>::max();
    if (width <= 0 || height <= 0 || static_cast<uint64_t>(width) > UINT32_MAX ||
        static_cast<uint64_t>(height) > UINT32_MAX ||
        static_cast<std::size_t>(width) > kMax / static_cast<std::size_t>(height) ||
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) >
            kMax / sizeof(int32_t) / std::max<std::size_t>(bandCount_, 1)) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
    }
    *values = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * bandCount_;
    return 0;
}

int32_t DecodeBase::prepareSlot(SubblockRowSlot& slot, int subband, int32_t firstSubblockRow,
                                int32_t lastSubblockRow, int32_t firstSubblockColumn,
                                int32_t lastSubblockColumn, int32_t* sceneMemory) {
    std::size_t values = 0;
    if (slotValues(subband, firstSubblockRow, lastSubblockRow, firstSubblockColumn,
                   lastSubblockColumn, &values) != 0) {
        slot.release();
        return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
    }
    const int64_t size = subblockSize_;
    const int64_t height = (int64_t{lastSubblockRow} - firstSubblockRow + 1) * size;
    const std::size_t bandValues = values / std::max<std::size_t>(bandCount_, 1);
    const auto width = static_cast<uint32_t>(bandValues / static_cast<std::size_t>(height));
    if (slot.planes == nullptr) {
        slot.planes.reset(new (std::nothrow) int32_t*[std::max<std::size_t>(bandCount_, 1)]);
    }
    int32_t* memory = sceneMemory;
    if (memory != nullptr) {
        // The slot's own block would only hold memory twice.
        slot.block.reset();
        slot.blockCapacity = 0;
    } else {
        // A block large enough is kept: fresh blocks cost page faults and the
        // kernel's zeroing of every page.
        if (slot.block == nullptr || slot.blockCapacity < values) {
            slot.block.reset();
            slot.blockCapacity = 0;
            slot.block.reset(new (std::nothrow) int32_t[std::max<std::size_t>(values, 1)]);
            slot.blockCapacity = slot.block != nullptr ? values : 0;
        }
        memory = slot.block.get();
    }
    if (slot.planes == nullptr || memory == nullptr) {
        slot.release();
        return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
    }
    slot.inSceneBlock = sceneMemory != nullptr;
    slot.blockSize = values;
    slot.bandValues = bandValues;
    for (uint16_t band = 0; band < bandCount_; ++band) {
        slot.planes[band] = memory + band * bandValues;
    }
    slot.rowWidth = width;
    slot.subblockRow = firstSubblockRow;
    slot.lastSubblockRow = lastSubblockRow;
    slot.firstColumnIndex = firstSubblockColumn;
    slot.lastColumnIndex = lastSubblockColumn;
    slot.firstColumn = static_cast<int32_t>(firstSubblockColumn * size);
    return 0;
}

void DecodeBase::releaseSceneBlock() {
    for (int s = 0; s < subbandCount_; ++s) {
        SubbandRowCache& entry = cache_[static_cast<std::size_t>(s)];
        for (SubblockRowSlot* slot : {&entry.current, &entry.ahead}) {
            if (slot->inSceneBlock) {
                slot->release();
            }
        }
    }
    sceneBlock_.reset();
}

DecodeBase::FillJob DecodeBase::rowJob(SubblockRowSlot& slot, int subband,
                                       int32_t subblockRow) const {
    const auto first =
        static_cast<uint32_t>(info_.getSubblockIndex(subband, subblockRow, slot.firstColumnIndex));
    const auto last =
        static_cast<uint32_t>(info_.getSubblockIndex(subband, subblockRow, slot.lastColumnIndex));
    const std::size_t rowOffset =
        static_cast<std::size_t>(subblockRow - slot.subblockRow) * subblockSize_ * slot.rowWidth;
    return FillJob{&slot, subband, first, last, rowOffset};
}

int32_t DecodeBase::addSiblingJobs(int subband, int32_t subblockRow, std::vector<FillJob>* jobs) {
    if (threadCount_ <= 1) {
        return 0;
    }
    // Level k owns 4k-3 .. 4k; the base band belongs with the coarsest level.
    const int level = subband == 0 ? 1 : (subband + 3) / 4;
    const int first = level == 1 ? 0 : 4 * level - 3;
    const int last = std::min(4 * level, subbandCount_ - 1);
    for (int sibling = first; sibling <= last; ++sibling) {
        if (sibling == subband) {
            continue;
        }
        SubbandRowCache& entry = cache_[static_cast<std::size_t>(sibling)];
        const TG3Subband& geometry = info_.getSubband(sibling);
        if (!entry.rangeKnown || entry.aheadPending || subblockRow >= geometry.subblockRows ||
            subblockRow < entry.firstNeededRow || subblockRow > entry.lastNeededRow ||
            (entry.current.holdsData() && entry.current.subblockRow >= subblockRow) ||
            (entry.ahead.holdsData() && entry.ahead.subblockRow == subblockRow)) {
            continue;
        }
        const int32_t status = prepareSlot(entry.ahead, sibling, subblockRow, subblockRow,
                                           entry.firstSubblockColumn, entry.lastSubblockColumn);
        if (status != 0) {
            return status;
        }
        jobs->push_back(rowJob(entry.ahead, sibling, subblockRow));
    }
    return 0;
}

int32_t DecodeBase::fill(std::vector<FillJob>& jobs, std::size_t* failedJob) {
    if (failedJob != nullptr) {
        *failedJob = SIZE_MAX;
    }
    // With workers, the pipeline's reader finds absent subblocks itself: the
    // positions it needs are then scanned while earlier subblocks decode,
    // instead of all before the first one starts.
    if (threadCount_ > 1) {
        std::size_t subblocks = 0;
        for (const FillJob& job : jobs) {
            subblocks += job.lastIndex - job.firstIndex + 1;
        }
        if (subblocks > 1) {
            std::size_t failed = SIZE_MAX;
            const int32_t status = fillInPipeline(jobs, &failed);
            if (status != 0 && failedJob != nullptr) {
                *failedJob = failed;
            }
            return status;
        }
    }
    // Jobs whose subblocks all lack data cost a memset and no read.
    std::vector<FillJob> reading;
    std::vector<std::size_t> origin; // the index in jobs of each reading job
    reading.reserve(jobs.size());
    origin.reserve(jobs.size());
    for (std::size_t index = 0; index < jobs.size(); ++index) {
        const FillJob& job = jobs[index];
        bool any = false;
        {
            const auto lock = lockClient(background_ ? &background_->client : nullptr);
            any = client_.hasAnySubblock(job.subband, job.firstIndex, job.lastIndex);
        }
        if (!any) {
            const SubblockRowSlot& slot = *job.slot;
            const std::size_t count = std::min<std::size_t>(
                std::size_t{subblockSize_} * slot.rowWidth, slot.bandValues - job.rowOffset);
            for (uint16_t band = 0; band < bandCount_; ++band) {
                std::memset(slot.planes[band] + job.rowOffset, 0, count * sizeof(int32_t));
            }
        } else {
            reading.push_back(job);
            origin.push_back(index);
        }
    }
    if (reading.empty()) {
        return 0;
    }
    std::size_t failed = SIZE_MAX;
    const int32_t status = fillSerially(reading, &failed);
    if (status != 0 && failedJob != nullptr && failed < origin.size()) {
        *failedJob = origin[failed];
    }
    return status;
}

void DecodeBase::zeroSubblock(const FillJob& job, const TG3CodedSubblock& item) const {
    const SubblockRowSlot& slot = *job.slot;
    const std::size_t offset =
        job.rowOffset +
        static_cast<std::size_t>(item.getSubblockIndex() - job.firstIndex) * subblockSize_;
    for (uint16_t band = 0; band < bandCount_; ++band) {
        int32_t* row = slot.planes[band] + offset;
        for (uint16_t r = 0; r < item.getHeight(); ++r, row += slot.rowWidth) {
            std::memset(row, 0, std::size_t{item.getWidth()} * sizeof(int32_t));
        }
    }
}

int32_t DecodeBase::decodeSubblock(const FillJob& job, TG3CodedSubblock& item) const {
    const SubblockRowSlot& slot = *job.slot;
    const auto offset = static_cast<int32_t>(
        job.rowOffset +
        static_cast<std::size_t>(item.getSubblockIndex() - job.firstIndex) * subblockSize_);
    int32_t status = 0;
    if (decoders_ != nullptr) {
        status = item.decode(slot.planes.get(), slot.rowWidth, offset, true, decoders_->local());
    } else {
        status = item.decode(slot.planes.get(), slot.rowWidth, offset, true);
    }
    if (status != 0) {
        return status;
    }
    decodedSubblocks_.fetch_add(1, std::memory_order_relaxed);
    if (transformer_ != nullptr) {
        transformer_->transform(slot.planes.get(), slot.rowWidth, offset, item.getWidth(),
                                item.getHeight());
    }
    return pollInterrupt(interrupt_);
}

int32_t DecodeBase::fillSerially(std::vector<FillJob>& jobs, std::size_t* failedJob) {
    TG3CodedSubblock item;
    for (std::size_t jobIndex = 0; jobIndex < jobs.size(); ++jobIndex) {
        const FillJob& job = jobs[jobIndex];
        *failedJob = jobIndex;
        for (uint32_t index = job.firstIndex; index <= job.lastIndex; ++index) {
            int32_t status = item.prepare(info_, job.subband, index, bandCount_);
            if (status != 0) {
                return status;
            }
            auto lock = lockClient(background_ ? &background_->client : nullptr);
            if (!client_.hasSubblock(job.subband, index)) {
                lock = {};
                zeroSubblock(job, item);
                continue;
            }
            status = client_.readSubblockPlanes(job.subband, index, item.getPlanes(), true);
            lock = {};
            if (status == 0) {
                status = decodeSubblock(job, item);
            }
            if (status != 0) {
                return status;
            }
        }
    }
    *failedJob = SIZE_MAX;
    return 0;
}

// What the decode tasks of one fill share. The calling thread builds it before
// it hands out a subblock, so a worker reads its members only after the stage
// order has been stepped past their writes.
struct DecodeBase::FillTasks {
    DecodeBase& base;
    std::vector<FillJob>& jobs;
    SharedStatus& shared;
    // Subblocks handed to workers and not yet decoded (a fill from the
    // calling thread; null in the pipeline, whose tokens bound them).
    std::atomic<int32_t>* handedOut;
    // Memory the subblocks are decoded into, faulted in ahead piece by piece.
    uint8_t* memory;
    std::size_t memoryBytes;
    static constexpr std::size_t kPrefaultPiece = std::size_t{256} << 10;

    // Reads subblock `index` of job `jobIndex` (on the one thread that reads
    // for the fill). Null when the subblock is absent (zeroed in its slot
    // instead) or when the read failed: then *failed is set and the failure
    // recorded.
    std::unique_ptr<PipelineItem> read(std::size_t jobIndex, uint32_t index, bool* failed) const {
        *failed = false;
        const FillJob& job = jobs[jobIndex];
        int32_t status = 0;
        try {
            std::unique_ptr<PipelineItem> item(new (std::nothrow) PipelineItem);
            if (item == nullptr) {
                status = zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
            } else {
                item->job = &job;
                status = item->subblock.prepare(base.info_, job.subband, index, base.bandCount_);
                auto lock = lockClient(base.background_ ? &base.background_->client : nullptr);
                if (status == 0 && !base.client_.hasSubblock(job.subband, index)) {
                    lock = {};
                    base.zeroSubblock(job, item->subblock);
                    return nullptr;
                }
                if (status == 0) {
                    status = base.client_.readSubblockPlanes(job.subband, index,
                                                             item->subblock.getPlanes(), true);
                }
                if (status == 0) {
                    return item;
                }
            }
        } catch (...) {
            status = zvTG3FailFromException();
        }
        shared.set(status, jobIndex);
        *failed = true;
        return nullptr;
    }
    // Decodes a read subblock into its own columns of its slot, then frees it.
    void decode(PipelineItem* raw) const {
        StageOrder order;
        order.step();
        const struct Leave {
            StageOrder& order;
            ~Leave() { order.step(); }
        } leave{order};
        std::unique_ptr<PipelineItem> item(raw);
        const auto index = static_cast<std::size_t>(item->job - jobs.data());
        try {
            shared.set(base.decodeSubblock(*item->job, item->subblock), index);
        } catch (...) {
            shared.set(zvTG3FailFromException(), index);
        }
    }
    // The same on a worker.
    void decodeHandedOut(PipelineItem* raw) const {
        decode(raw);
        handedOut->fetch_sub(1, std::memory_order_relaxed);
    }
    std::size_t prefaultPieces() const {
        return (memoryBytes + kPrefaultPiece - 1) / kPrefaultPiece;
    }
    void prefault(std::size_t piece) const {
        StageOrder order;
        order.step();
        const std::size_t at = piece * kPrefaultPiece;
        zvPrefaultForWriting(memory + at, std::min(kPrefaultPiece, memoryBytes - at));
        order.step();
    }
};

int32_t DecodeBase::fillInPipeline(std::vector<FillJob>& jobs, std::size_t* failedJob) {
    SharedStatus shared;
    StageOrder order;
    std::size_t jobIndex = 0;
    uint32_t next = jobs.front().firstIndex;

    // Serial, in order: the plane-store client is used by one thread at a
    // time. Absent subblocks are zeroed here and never travel.
    const FillTasks tasks{*this, jobs, shared, nullptr, nullptr, 0};
    auto reader = [&](tbb::flow_control& control) -> PipelineItem* {
        order.step();
        const struct Leave {
            StageOrder& order;
            ~Leave() { order.step(); }
        } leave{order};
        // After a failure the rest of the row is not worth reading.
        while (jobIndex < jobs.size() && shared.get() == 0) {
            if (next > jobs[jobIndex].lastIndex) {
                if (++jobIndex < jobs.size()) {
                    next = jobs[jobIndex].firstIndex;
                }
                continue;
            }
            bool failed = false;
            std::unique_ptr<PipelineItem> item = tasks.read(jobIndex, next++, &failed);
            if (failed) {
                break;
            }
            if (item != nullptr) {
                return item.release();
            }
        }
        control.stop();
        return nullptr;
    };

    // Parallel: every item decodes into its own columns of its slot.
    auto decoder = [&tasks](PipelineItem* raw) { tasks.decode(raw); };

    order.step();
    try {
        tbb::parallel_pipeline(
            static_cast<std::size_t>(threadCount_),
            tbb::make_filter<void, PipelineItem*>(tbb::filter_mode::serial_in_order, reader) &
                tbb::make_filter<PipelineItem*, void>(tbb::filter_mode::parallel, decoder));
    } catch (...) {
        shared.setAbandoned(zvTG3FailFromException());
    }
    order.observe();
    *failedJob = shared.failedJob();
    return shared.first().restore();
}

int32_t DecodeBase::fillFromCallingThread(std::vector<FillJob>& jobs, std::size_t* failedJob,
                                          void* memory, std::size_t memoryBytes) {
    SharedStatus shared;
    StageOrder order;
    tbb::task_group decoding;
    // Past the limit the calling thread decodes the subblock it read itself:
    // it never waits, and the read subblocks alive at once stay bounded.
    std::atomic<int32_t> handedOut{0};
    const int32_t limit = 2 * threadCount_;
    const FillTasks tasks{*this,
                          jobs,
                          shared,
                          &handedOut,
                          static_cast<uint8_t*>(memory),
                          memory != nullptr ? memoryBytes : 0};
    order.step();

    // Workers idle while the calling thread looks for the first subblock
    // fault the memory's pages in meanwhile, a piece each: page faults taken
    // one page at a time by the decoding threads can cost more than decoding
    // a small scene's subblocks.
    try {
        for (std::size_t piece = 0; piece < tasks.prefaultPieces(); ++piece) {
            decoding.run(TG3PrefaultTask<const FillTasks>{&tasks, piece});
        }
    } catch (...) {
        // Faulting ahead is only a saving.
    }

    // The calling thread reads the subblocks in order, one after the other
    // (the plane-store client is used by one thread at a time), and goes on
    // reading while workers decode: a scan through the file never waits for a
    // worker to pick it up. Absent subblocks are zeroed here and never travel.
    for (std::size_t jobIndex = 0; jobIndex < jobs.size() && shared.get() == 0; ++jobIndex) {
        const FillJob& job = jobs[jobIndex];
        // After a failure the rest of the row is not worth reading.
        for (uint32_t index = job.firstIndex; index <= job.lastIndex && shared.get() == 0;
             ++index) {
            bool failed = false;
            std::unique_ptr<PipelineItem> item = tasks.read(jobIndex, index, &failed);
            if (failed) {
                break;
            }
            if (item == nullptr) {
                continue;
            }
            PipelineItem* raw = item.release();
            if (handedOut.load(std::memory_order_relaxed) < limit) {
                handedOut.fetch_add(1, std::memory_order_relaxed);
                order.step();
                try {
                    decoding.run(TG3DecodeItemTask<const FillTasks, PipelineItem>{&tasks, raw});
                    continue;
                } catch (...) {
                    handedOut.fetch_sub(1, std::memory_order_relaxed);
                }
            }
            tasks.decode(raw);
        }
    }
    try {
        decoding.wait();
    } catch (...) {
        shared.setAbandoned(zvTG3FailFromException());
    }
    order.observe();
    *failedJob = shared.failedJob();
    return shared.first().restore();
}

} // namespace Zenvarlabs
