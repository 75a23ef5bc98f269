// A plane-store client over coded subblocks held in memory, for the decode
// context tests: it counts reads, notices reads that overlap in time, can
// fail the read of one chosen subblock and can hold reads back.
#pragma once

#include "common/tessara/ZVTestSubblockEncoder.h"
#include "core/ZVIDelegates.h"
#include "support/ZVStatusData.h"
#include "tessara/common/TG3KernelStatus.h"
#include "tessara/common/TG3SubblockPlane.h"
#include "tessara/planestore/TG3PlaneStore.h"
#include "tessara/planestore/TG3PlaneStoreClient.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace Zenvarlabs {

class TG3PipelineTestClient final : public TG3PlaneStoreClient {
public:
    using Key = std::pair<int, uint32_t>;

    TG3PipelineTestClient(TG3PlaneStore& store, const TG3ImageInfo& info)
        : TG3PlaneStoreClient(store, info) {}

    // The coded planes of every image band of a subblock.
    std::map<Key, std::vector<ZVTestBandPlanes>> subblocks;
    // The read of this subblock fails with failStatus, with failParameter as
    // its message's parameter and failSource as its source when given; with
    // failOffThread set, only when read on another thread than that one.
    std::optional<Key> failAt;
    int32_t failStatus = 2001;
    const char* failParameter = nullptr;
    const char* failSource = nullptr;
    std::optional<std::thread::id> failOffThread;
    // Set when a read failed on another thread than failOffThread.
    std::atomic<bool> failedOffThread{false};

    std::atomic<int> reads{0};
    std::atomic<bool> overlapped{false};
    // While set, reads of subbands from holdSubband on, of subblocks from
    // holdIndex on, wait.
    std::atomic<bool> holding{false};
    int holdSubband = 0;
    uint32_t holdIndex = 0;
    // Reads waiting in the hold now.
    std::atomic<int> held{0};

    bool hasSubblock(int subband, uint32_t index) const override {
        return subblocks.count({subband, index}) != 0;
    }
    bool hasAnySubblock(int subband, uint32_t first, uint32_t last) const override {
        return countSubblocks(subband, first, last) != 0;
    }
    uint32_t countSubblocks(int subband, uint32_t first, uint32_t last) const override {
        uint32_t count = 0;
        for (uint32_t i = first; i <= last; ++i) {
            count += hasSubblock(subband, i) ? 1 : 0;
        }
        return count;
    }
    int32_t readSubblock(int subband, uint32_t index, TG3SubblockPlane* records) override {
        if (holding && subband >= holdSubband && index >= holdIndex) {
            ++held;
            while (holding && subband >= holdSubband && index >= holdIndex) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            --held;
        }
        if (inFlight_.fetch_add(1) != 0) {
            overlapped = true;
        }
        ++reads;
        const int32_t status = copyPlanes(subband, index, records);
        inFlight_.fetch_sub(1);
        return status;
    }

private:
    int32_t copyPlanes(int subband, uint32_t index, TG3SubblockPlane* records) {
        if (failAt && *failAt == Key{subband, index} &&
            (!failOffThread || *failOffThread != std::this_thread::get_id())) {
            failedOffThread = failOffThread.has_value();
            zvStatusDataReset(failStatus);
            if (failParameter != nullptr) {
                zvStatusDataAddString(failParameter);
            }
            zvStatusDataSetSource(failStatus, failSource);
            zvStatusDataEnd();
            return failStatus;
        }
        const std::vector<ZVTestBandPlanes>& bands = subblocks.at({subband, index});
        size_t k = 0;
        for (uint16_t band = 0; band < bands.size(); ++band) {
            if (!selection_.isSelected(band)) {
                continue;
            }
            for (int p = 0; p < kTG3PlanesPerBand; ++p) {
                TG3SubblockPlane& record = records[k * kTG3PlanesPerBand + p];
                record.clear();
                const ZVTestCodedPlane& plane = bands[band][p];
                if (!plane.present) {
                    continue;
                }
                if (plane.bytes.empty()) {
                    record.flags = static_cast<uint8_t>(TG3SubblockPlane::kPresent |
                                                        (plane.raw ? TG3SubblockPlane::kRaw : 0));
                    continue;
                }
                auto* bytes = new uint8_t[plane.bytes.size()];
                std::memcpy(bytes, plane.bytes.data(), plane.bytes.size());
                record.set(bytes, true, static_cast<uint32_t>(plane.bytes.size()), 0, plane.raw);
            }
            ++k;
        }
        return 0;
    }

    std::atomic<int> inFlight_{0};
};

// Answers failStatus from the given poll on (counted over all threads).
class TG3PipelineTestInterrupt final : public ZVIInterruptDelegate {
public:
    TG3PipelineTestInterrupt(int failingPoll, int32_t failStatus)
        : failingPoll_(failingPoll), failStatus_(failStatus) {}
    ZVStatus checkInterrupt() override { return ++polls >= failingPoll_ ? failStatus_ : 0; }
    std::atomic<int> polls{0};

private:
    int failingPoll_;
    int32_t failStatus_;
};

// Refuses, with failStatus and failParameter for its message, every poll on
// a thread other than the one that made it (a worker's).
class TG3PipelineTestWorkerInterrupt final : public ZVIInterruptDelegate {
public:
    TG3PipelineTestWorkerInterrupt(int32_t failStatus, const char* failParameter)
        : failStatus_(failStatus), failParameter_(failParameter) {}
    ZVStatus checkInterrupt() override {
        if (std::this_thread::get_id() == owner_) {
            return 0;
        }
        failedOffThread = true;
        zvStatusDataReset(failStatus_);
        zvStatusDataAddString(failParameter_);
        zvStatusDataEnd();
        return failStatus_;
    }
    std::atomic<bool> failedOffThread{false};

private:
    const std::thread::id owner_ = std::this_thread::get_id();
    int32_t failStatus_;
    const char* failParameter_;
};

} // namespace Zenvarlabs
