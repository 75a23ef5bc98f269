#include "tessara/tg3decoder/DecodeBase.h"

#include "core/ZVIDelegates.h"
#include "support/ZVStatusData.h"
#include "tessara/common/TG3ImageInfo.h"
#include "tessara/common/TG3KernelStatus.h"
#include "tessara/planestore/TG3PlaneStoreClient.h"
#include "tessara/tg3decoder/TG3CodedSubblock.h"
#include "tessara/tg3decoder/TG3DecodeAheadTask.h"
#include "tessara/tg3decoder/TG3SubblockDecoder.h"

#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_pipeline.h>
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

// The first failure of a pipeline run; later ones are dropped. Failures on
// worker threads are recorded in those threads' status records, so the code
// is re-recorded on the calling thread when its record holds another one.
class SharedStatus {
public:
    void set(int32_t status) {
        if (status == 0) {
            return;
        }
        int32_t expected = 0;
        status_.compare_exchange_strong(expected, status, std::memory_order_relaxed);
    }
    int32_t get() const { return status_.load(std::memory_order_relaxed); }

private:
    std::atomic<int32_t> status_{0};
};

int32_t onCallingThread(int32_t status) {
    if (status == 0) {
        return 0;
    }
    int32_t recorded = 0;
    if (zvStatusDataGetCode(&recorded) != 0 || recorded != status) {
        zvReportStatus(status);
    }
    return status;
}

int32_t pollInterrupt(ZVIInterruptDelegate* interrupt) {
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
    std::atomic<int32_t> status{0};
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
    rowWidth = 0;
    firstIndex = 0;
    lastIndex = 0;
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
        const int32_t status = run.status.load();
        for (const FillJob& job : run.jobs) {
            SubbandRowCache& entry = cache_[static_cast<std::size_t>(job.subband)];
            entry.aheadPending = false;
            if (status != 0) {
                entry.aheadFailedRow = job.slot->subblockRow;
                entry.aheadStatus = status;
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
    for (int member = first; member <= last; ++member) {
        const SubbandRowCache& entry = cache_[static_cast<std::size_t>(member)];
        if (entry.rangeKnown && (entry.aheadPending || !entry.current.holdsData() ||
                                 entry.current.subblockRow != subblockRow)) {
            return; // not every subband of the level is at this row yet
        }
    }
    auto run = std::make_unique<BackgroundRun>();
    for (int member = first; member <= last; ++member) {
        SubbandRowCache& entry = cache_[static_cast<std::size_t>(member)];
        const int32_t next = subblockRow + 1;
        if (!entry.rangeKnown || next >= info_.getSubband(member).subblockRows ||
            (entry.ahead.holdsData() && entry.ahead.subblockRow == next)) {
            continue;
        }
        if (prepareSlot(entry.ahead, member, next, entry.firstSubblockColumn,
                        entry.lastSubblockColumn) != 0) {
            continue; // no memory to decode ahead: the row is filled when asked for
        }
        run->jobs.push_back(
            FillJob{&entry.ahead, member, entry.ahead.firstIndex, entry.ahead.lastIndex});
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
        status = fill(run->jobs);
    } catch (...) {
        status = ZVI_STS_TessaraKernel_OutOfMemory;
    }
    run->status.store(status);
    order.step();
}

void DecodeBase::releaseSubblockCache() {
    settle();
    for (int s = 0; s < subbandCount_; ++s) {
        cache_[static_cast<std::size_t>(s)].current.release();
        cache_[static_cast<std::size_t>(s)].ahead.release();
    }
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
    const auto first =
        static_cast<uint32_t>(info_.getSubblockIndex(subband, subblockRow, firstSubblockColumn));
    const auto last =
        static_cast<uint32_t>(info_.getSubblockIndex(subband, subblockRow, lastSubblockColumn));

    SubbandRowCache& entry = cache_[static_cast<std::size_t>(subband)];
    if (!entry.rangeKnown) {
        entry.rangeKnown = true;
        entry.firstSubblockColumn = firstSubblockColumn;
        entry.lastSubblockColumn = lastSubblockColumn;
    }
    const auto holds = [&](const SubblockRowSlot& slot) {
        return slot.holdsData() && slot.firstIndex <= first && last <= slot.lastIndex;
    };
    if (!holds(entry.current)) {
        if (entry.aheadPending) {
            awaitBackground(subband);
        }
        if (entry.aheadFailedRow == subblockRow) {
            entry.aheadFailedRow = -1;
            return onCallingThread(entry.aheadStatus);
        }
        if (holds(entry.ahead)) {
            std::swap(entry.current, entry.ahead);
        } else {
            int32_t status = prepareSlot(entry.current, subband, subblockRow, firstSubblockColumn,
                                         lastSubblockColumn);
            std::vector<FillJob> jobs;
            if (status == 0) {
                jobs.push_back(FillJob{&entry.current, subband, first, last});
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
    if (rowInSlot < 0 || rowInSlot >= size || columnInSlot < 0 ||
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

int32_t DecodeBase::prepareSlot(SubblockRowSlot& slot, int subband, int32_t subblockRow,
                                int32_t firstSubblockColumn, int32_t lastSubblockColumn) {
    const TG3Subband& geometry = info_.getSubband(subband);
    const int64_t size = subblockSize_;
    const int64_t width =
        std::min<int64_t>((int64_t{lastSubblockColumn} + 1) * size, geometry.width) -
        int64_t{firstSubblockColumn} * size;
    constexpr auto kMax = std::numeric_limits<std::size_t>::max();
    if (width <= 0 || static_cast<uint64_t>(width) > UINT32_MAX ||
        static_cast<std::size_t>(width) > kMax / static_cast<std::size_t>(size) ||
        static_cast<std::size_t>(width) * static_cast<std::size_t>(size) >
            kMax / sizeof(int32_t) / std::max<std::size_t>(bandCount_, 1)) {
        slot.release();
        return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
    }
    const std::size_t bandValues = static_cast<std::size_t>(width) * static_cast<std::size_t>(size);
    const std::size_t values = bandValues * bandCount_;
    if (slot.planes == nullptr) {
        slot.planes.reset(new (std::nothrow) int32_t*[std::max<std::size_t>(bandCount_, 1)]);
    }
    if (slot.block == nullptr || slot.blockSize != values) {
        slot.block.reset();
        slot.blockSize = 0;
        slot.block.reset(new (std::nothrow) int32_t[std::max<std::size_t>(values, 1)]);
        slot.blockSize = values;
    }
    if (slot.planes == nullptr || slot.block == nullptr) {
        slot.release();
        return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
    }
    for (uint16_t band = 0; band < bandCount_; ++band) {
        slot.planes[band] = slot.block.get() + band * bandValues;
    }
    slot.rowWidth = static_cast<uint32_t>(width);
    slot.subblockRow = subblockRow;
    slot.firstColumn = static_cast<int32_t>(firstSubblockColumn * size);
    slot.firstIndex =
        static_cast<uint32_t>(info_.getSubblockIndex(subband, subblockRow, firstSubblockColumn));
    slot.lastIndex =
        static_cast<uint32_t>(info_.getSubblockIndex(subband, subblockRow, lastSubblockColumn));
    return 0;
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
            (entry.current.holdsData() && entry.current.subblockRow >= subblockRow) ||
            (entry.ahead.holdsData() && entry.ahead.subblockRow == subblockRow)) {
            continue;
        }
        const int32_t status = prepareSlot(entry.ahead, sibling, subblockRow,
                                           entry.firstSubblockColumn, entry.lastSubblockColumn);
        if (status != 0) {
            return status;
        }
        jobs->push_back(
            FillJob{&entry.ahead, sibling, entry.ahead.firstIndex, entry.ahead.lastIndex});
    }
    return 0;
}

int32_t DecodeBase::fill(std::vector<FillJob>& jobs) {
    // Jobs whose subblocks all lack data cost a memset and no read.
    std::vector<FillJob> reading;
    reading.reserve(jobs.size());
    std::size_t subblocks = 0;
    for (const FillJob& job : jobs) {
        bool any = false;
        {
            const auto lock = lockClient(background_ ? &background_->client : nullptr);
            any = client_.hasAnySubblock(job.subband, job.firstIndex, job.lastIndex);
        }
        if (!any) {
            std::memset(job.slot->block.get(), 0, job.slot->blockSize * sizeof(int32_t));
        } else {
            reading.push_back(job);
            subblocks += job.lastIndex - job.firstIndex + 1;
        }
    }
    if (reading.empty()) {
        return 0;
    }
    if (subblocks > 1 && threadCount_ > 1) {
        return fillInPipeline(reading);
    }
    return fillSerially(reading);
}

void DecodeBase::zeroSubblock(const FillJob& job, const TG3CodedSubblock& item) const {
    const SubblockRowSlot& slot = *job.slot;
    const std::size_t offset =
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
    const auto offset =
        static_cast<int32_t>((item.getSubblockIndex() - job.firstIndex) * subblockSize_);
    int32_t status = 0;
    if (decoders_ != nullptr) {
        status = item.decode(slot.planes.get(), slot.rowWidth, offset, true, decoders_->local());
    } else {
        status = item.decode(slot.planes.get(), slot.rowWidth, offset, true);
    }
    if (status != 0) {
        return status;
    }
    if (transformer_ != nullptr) {
        transformer_->transform(slot.planes.get(), slot.rowWidth, offset, item.getWidth(),
                                item.getHeight());
    }
    return pollInterrupt(interrupt_);
}

int32_t DecodeBase::fillSerially(std::vector<FillJob>& jobs) {
    TG3CodedSubblock item;
    for (const FillJob& job : jobs) {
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
    return 0;
}

int32_t DecodeBase::fillInPipeline(std::vector<FillJob>& jobs) {
    SharedStatus shared;
    StageOrder order;
    std::size_t jobIndex = 0;
    uint32_t next = jobs.front().firstIndex;

    // Serial, in order: the plane-store client is used by one thread at a
    // time. Absent subblocks are zeroed here and never travel.
    auto reader = [&](tbb::flow_control& control) -> PipelineItem* {
        order.step();
        const struct Leave {
            StageOrder& order;
            ~Leave() { order.step(); }
        } leave{order};
        try {
            // After a failure the rest of the row is not worth reading.
            while (jobIndex < jobs.size() && shared.get() == 0) {
                const FillJob& job = jobs[jobIndex];
                if (next > job.lastIndex) {
                    if (++jobIndex < jobs.size()) {
                        next = jobs[jobIndex].firstIndex;
                    }
                    continue;
                }
                const uint32_t index = next++;
                std::unique_ptr<PipelineItem> item(new (std::nothrow) PipelineItem);
                if (item == nullptr) {
                    shared.set(zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory));
                    break;
                }
                item->job = &job;
                int32_t status = item->subblock.prepare(info_, job.subband, index, bandCount_);
                auto lock = lockClient(background_ ? &background_->client : nullptr);
                if (status == 0 && !client_.hasSubblock(job.subband, index)) {
                    lock = {};
                    zeroSubblock(job, item->subblock);
                    continue;
                }
                if (status == 0) {
                    status = client_.readSubblockPlanes(job.subband, index,
                                                        item->subblock.getPlanes(), true);
                }
                lock = {};
                if (status != 0) {
                    shared.set(status);
                    break;
                }
                return item.release();
            }
        } catch (const std::bad_alloc&) {
            shared.set(zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory));
        } catch (...) {
            shared.set(zvTG3Fail(ZVI_STS_TessaraKernel_NotReached));
        }
        control.stop();
        return nullptr;
    };

    // Parallel: every item decodes into its own columns of its slot.
    auto decoder = [&](PipelineItem* raw) {
        order.step();
        const struct Leave {
            StageOrder& order;
            ~Leave() { order.step(); }
        } leave{order};
        std::unique_ptr<PipelineItem> item(raw);
        try {
            shared.set(decodeSubblock(*item->job, item->subblock));
        } catch (const std::bad_alloc&) {
            shared.set(zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory));
        } catch (...) {
            shared.set(zvTG3Fail(ZVI_STS_TessaraKernel_NotReached));
        }
    };

    order.step();
    try {
        tbb::parallel_pipeline(
            static_cast<std::size_t>(threadCount_),
            tbb::make_filter<void, PipelineItem*>(tbb::filter_mode::serial_in_order, reader) &
                tbb::make_filter<PipelineItem*, void>(tbb::filter_mode::parallel, decoder));
    } catch (const std::bad_alloc&) {
        shared.set(ZVI_STS_TessaraKernel_OutOfMemory);
    } catch (...) {
        shared.set(ZVI_STS_TessaraKernel_NotReached);
    }
    order.observe();
    return onCallingThread(shared.get());
}

} // namespace Zenvarlabs
