#include "j2k/J2KWindowDecoders.h"

#include "core/ZVIStripMemoryLimit.h"
#include "j2k/J2KDecompressor.h"
#include "j2k/J2KMessageHold.h"
#include "j2k/J2KWorkerTask.h"
#include "support/ZVMath.h"

#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <new>
#include <utility>

namespace Zenvarlabs {

namespace {

// Samples of the area over every component at the resolution.
uint64_t samplesOf(const J2KCodestreamInfo& info, uint32_t reduce, uint64_t x0, uint64_t y0,
                   uint64_t x1, uint64_t y1) {
    uint64_t samples = 0;
    for (const J2KComponentInfo& c : info.components) {
        const J2KGridRect r = zvJ2KOnComponent(c, reduce, x0, y0, x1, y1);
        samples = zvSaturatingAdd(samples, zvSaturatingMul(r.x1 - r.x0, r.y1 - r.y0));
    }
    return samples;
}

// Bytes a sample of a window kept ahead takes (J2KDecodedBlock).
uint64_t keptSampleBytes(const J2KCodestreamInfo& info) {
    uint32_t precision = 0;
    for (const J2KComponentInfo& c : info.components) {
        precision = std::max(precision, c.precision);
    }
    return precision <= 8 ? 1 : precision <= 16 ? 2 : 4;
}

} // namespace

// A slot's decoding: none, a task posted for it, or its windows being
// decoded (by a task or, for the window it waits for, by the reader).
enum class J2KWindowDecoders::SlotState : uint8_t { Idle, Posted, Running };

// A decompressor of the read, on a duplicate of the stream open for the read.
struct J2KWindowDecoders::Slot {
    std::unique_ptr<ZVIOStreamInf> stream;
    std::unique_ptr<J2KStreamOpenScope> open;
    J2KDecompressor d;
    uint32_t threads = 1;
    // What the areas decoded so far added to the decompressor (as the
    // codestream's kept decompressor counts it, J2KDecodePlan.h).
    uint64_t growth = 0;
    // The decoder's messages of the window being decoded.
    J2KMessageHold messages;
    // The slot's next window, and whether it is being decoded.
    std::size_t next = 0;
    SlotState state = SlotState::Idle;
};

// A window decoded ahead: its samples, the shape the decoder gave each
// component, and its messages.
struct J2KWindowDecoders::Window {
    enum class State : uint8_t { Pending, Ready, Failed };
    State state = State::Pending;
    std::unique_ptr<J2KDecodedBlock> block;
    std::vector<J2KDecodedComponent> shapes;
    J2KMessageHold messages;
};

struct J2KWindowDecoders::Tasks {
    tbb::task_group group;
    // Counts the tasks done (J2KWorkerTask.h).
    std::atomic<uint32_t> finished{0};
    ~Tasks() { group.wait(); }
};

uint64_t zvJ2KAreaSamples(const J2KCodestreamInfo& info, const J2KRestrictions& area) {
    return samplesOf(info, area.discardLevels, area.x0, area.y0, area.x1, area.y1);
}

uint64_t zvJ2KDecompressorBytes(const J2KCodestream& codestream, uint64_t windowSamples) {
    return zvSaturatingAdd(
        zvSaturatingAdd(codestream.length(), codestream.memoryEstimate().total()),
        zvSaturatingMul(windowSamples, kJ2KWindowWorkingBytes));
}

uint64_t zvJ2KDefaultWindowBudget(uint64_t imageBytes, uint64_t memoryLimit) {
    const uint64_t half = imageBytes / 2;
    return std::min(half - std::min(half, kJ2KWindowReaderBytes), memoryLimit);
}

J2KWindowDecoders::J2KWindowDecoders() {
    job_.owner = this;
}

J2KWindowDecoders::~J2KWindowDecoders() {
    stop();
}

J2KWindowDecoders::Plan J2KWindowDecoders::planFor(const J2KCodestream& codestream,
                                                   const std::vector<J2KPlannedWindow>& windows,
                                                   uint32_t threads) const {
    const J2KCodestreamInfo& info = codestream.info();
    const std::size_t count = windows.size();
    if (codestream.isCutShort() || threads < 2 || count < 2 || info.components.empty()) {
        return {};
    }
    const uint32_t reduce = windows.front().area.discardLevels;
    uint64_t samples = 0;
    for (const J2KPlannedWindow& w : windows) {
        samples = std::max(samples, zvJ2KAreaSamples(info, w.area));
    }
    // What each decompressor holds, and a window kept ahead.
    const uint64_t each = zvJ2KDecompressorBytes(codestream, samples);
    const uint64_t held = zvSaturatingMul(samples, keptSampleBytes(info));
    const uint64_t image = zvSaturatingMul(
        samplesOf(info, reduce, info.x0, info.y0, info.x1, info.y1), sizeof(int32_t));
    const uint64_t budget =
        budget_ != 0 ? budget_ : zvJ2KDefaultWindowBudget(image, zvStripMemoryLimit());
    const uint64_t rows = std::max<uint64_t>(windows.front().row1 - windows.front().row0, 1);
    const uint64_t scheduler = uint64_t(std::max(tbb::this_task_arena::max_concurrency(), 1));
    // The most decompressors that fit with runs of the least rows (or a run
    // each), then runs as long as the windows kept ahead allow, up to a run
    // each: while one decompressor's run is read, the others' are kept.
    for (uint64_t n = std::min({uint64_t(threads), scheduler, uint64_t(count)}); n > 1; --n) {
        const uint64_t longest =
            std::max<uint64_t>(std::min(zvJ2KCeilDiv(count, n), mostRunRows_ / rows), 1);
        const uint64_t shortest = std::min(zvJ2KCeilDiv(runRows_, rows), longest);
        const uint64_t decompressors = zvSaturatingMul(n, each);
        const uint64_t ahead = zvSaturatingMul(n - 1, held);
        if (zvSaturatingAdd(decompressors, zvSaturatingMul(ahead, shortest)) > budget) {
            continue;
        }
        const uint64_t fits = ahead == 0 ? longest : (budget - decompressors) / ahead;
        return {static_cast<uint32_t>(n), static_cast<std::size_t>(std::min(longest, fits))};
    }
    return {};
}

uint32_t J2KWindowDecoders::decompressorsFor(const J2KCodestream& codestream,
                                             const std::vector<J2KPlannedWindow>& windows,
                                             uint32_t threads) const {
    return planFor(codestream, windows, threads).decompressors;
}

bool J2KWindowDecoders::start(const J2KCodestream* codestream,
                              std::vector<J2KPlannedWindow> windows, uint32_t threads) {
    stop();
    const Plan plan = planFor(*codestream, windows, threads);
    const uint32_t count = plan.decompressors;
    decompressors_ = 0;
    if (count < 2) {
        return false;
    }
    try {
        tasks_ = std::make_unique<Tasks>();
        decoded_.resize(windows.size());
        for (auto& window : decoded_) {
            window = std::make_unique<Window>();
        }
        for (uint32_t k = 0; k < count; ++k) {
            auto slot = std::make_unique<Slot>();
            slot->stream = codestream->stream()->duplicate();
            if (!slot->stream) {
                throw std::bad_alloc();
            }
            slot->open = std::make_unique<J2KStreamOpenScope>(slot->stream.get());
            if (slot->open->open() != ZVI_STS_Success) {
                throw std::bad_alloc();
            }
            // The threads shared out, the first slots taking what is left.
            slot->threads = threads / count + (k < threads % count ? 1 : 0);
            slots_.push_back(std::move(slot));
        }
    } catch (const std::bad_alloc&) {
        slots_.clear();
        decoded_.clear();
        tasks_.reset();
        return false;
    }
    codestream_ = codestream;
    windows_ = std::move(windows);
    decompressors_ = count;
    runLength_ = plan.runLength;
    const std::lock_guard<std::mutex> lock(mutex_);
    taken_ = 0;
    stopping_ = false;
    for (uint32_t k = 0; k < count; ++k) {
        slots_[k]->next = std::size_t(k) * runLength_;
    }
    launchIdle();
    return true;
}

std::size_t J2KWindowDecoders::nextOf(std::size_t index) const {
    const std::size_t run = index / runLength_;
    if (index + 1 < (run + 1) * runLength_) {
        return index + 1;
    }
    // Runs are dealt in turn (slot k has runs k, k + n, ...): the slot's next
    // run comes after the others' runs.
    return (run + slots_.size()) * runLength_;
}

std::size_t J2KWindowDecoders::reach() const {
    // Each slot runs at most a run ahead of the reader's window.
    return taken_ + slots_.size() * runLength_;
}

void J2KWindowDecoders::launchIdle() {
    for (uint32_t k = 0; k < slots_.size(); ++k) {
        Slot& slot = *slots_[k];
        if (slot.state != SlotState::Idle || stopping_ || slot.next >= windows_.size() ||
            slot.next >= reach()) {
            continue;
        }
        slot.state = SlotState::Posted;
        try {
            tasks_->group.run(J2KWorkerTask<const Job>{&job_, &tasks_->finished, k});
        } catch (const std::bad_alloc&) {
            // The reader decodes its windows when it reaches them.
            slot.state = SlotState::Idle;
        }
    }
}

void J2KWindowDecoders::run(uint32_t k) {
    Slot& slot = *slots_[k];
    std::unique_lock<std::mutex> lock(mutex_);
    // A task posted for a slot the reader has served in the meantime.
    if (slot.state != SlotState::Posted) {
        return;
    }
    slot.state = SlotState::Running;
    while (!stopping_ && slot.next < windows_.size() && slot.next < reach()) {
        const std::size_t index = slot.next;
        lock.unlock();
        const bool decoded = decode(slot, index);
        lock.lock();
        finish(slot, index, decoded);
    }
    slot.state = SlotState::Idle;
    changed_.notify_all();
}

void J2KWindowDecoders::finish(Slot& slot, std::size_t index, bool decoded) {
    decoded_[index]->state = decoded ? Window::State::Ready : Window::State::Failed;
    // After a failure the slot decodes nothing more: the reader stops there.
    slot.next = decoded ? nextOf(index) : windows_.size();
    changed_.notify_all();
}

bool J2KWindowDecoders::decode(Slot& slot, std::size_t index) {
    const J2KCodestreamInfo& info = codestream_->info();
    const J2KRestrictions& r = windows_[index].area;
    const J2KDecodePlanner& planner = codestream_->planner();
    const J2KArea area{r.x0, r.y0, r.x1, r.y1, r.discardLevels};
    const uint32_t layers = r.maxLayers >= info.numLayers ? 0 : r.maxLayers;
    // Replaced once the records of its areas reach their allowance, as the
    // codestream's own decompressor is.
    const uint64_t growth = planner.keptDecodeGrowth(area);
    const bool grown = slot.growth > 0 && zvSaturatingAdd(slot.growth, growth) >
                                              planner.keptGrowthAllowance(codestream_->length());
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!slot.d.codec || grown || attempt > 0) {
            slot.d.image.reset();
            slot.d.codec.reset();
            slot.d.stream.reset();
            slot.growth = 0;
            if (zvStartJ2KDecompressor(&slot.messages, slot.stream.get(), codestream_->offset(),
                                       codestream_->length(), slot.threads, r.discardLevels, layers,
                                       false, &slot.d) != ZVI_STS_Success) {
                slot.messages.clear();
                return false;
            }
            // The main header's warnings were passed on when the codestream
            // was opened.
            slot.messages.clear();
            ++started_;
        }
        zvReleaseJ2KSamples(slot.d.image.get());
        // The decoder takes no further area once it has decoded the whole of
        // some images: a new decompressor does.
        if (opj_set_decode_area(slot.d.codec.get(), slot.d.image.get(), int32_t(r.x0),
                                int32_t(r.y0), int32_t(r.x1), int32_t(r.y1))) {
            break;
        }
        slot.messages.clear();
        if (attempt > 0) {
            return false;
        }
    }
    slot.growth = zvSaturatingAdd(slot.growth, growth);
    Window& window = *decoded_[index];
    const opj_image_t& image = *slot.d.image;
    bool decoded = opj_decode(slot.d.codec.get(), slot.d.stream.get(), slot.d.image.get()) != 0 &&
                   image.numcomps == info.components.size();
    if (decoded) {
        try {
            window.shapes.resize(image.numcomps);
            for (uint32_t i = 0; i < image.numcomps; ++i) {
                zvJ2KDescribe(image.comps[i], &window.shapes[i]);
            }
        } catch (const std::bad_alloc&) {
            decoded = false;
        }
    }
    if (decoded) {
        window.block = zvJ2KBlockOf(image, J2KGridRect{r.x0, r.y0, r.x1, r.y1});
        decoded = window.block != nullptr;
    }
    zvReleaseJ2KSamples(slot.d.image.get());
    if (!decoded) {
        // The reader decodes the window again, with its messages then; the
        // decompressor is not used again.
        slot.messages.clear();
        slot.d.image.reset();
        slot.d.codec.reset();
        slot.d.stream.reset();
        return false;
    }
    slot.messages.replayTo(&window.messages);
    return true;
}

bool J2KWindowDecoders::take(uint32_t row0, uint32_t* row1, std::vector<J2KDecodedComponent>* out,
                             std::unique_ptr<J2KDecodedBlock>* samples, J2KMessageSink* sink) {
    if (!isActive()) {
        return false;
    }
    std::unique_ptr<Window> window;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const std::size_t index = taken_;
        if (index < windows_.size() && windows_[index].row0 == row0) {
            launchIdle();
            while (decoded_[index]->state == Window::State::Pending) {
                // Waited for only while a worker decodes it; a slot whose task
                // has not begun (the workers may all be busy) decodes it here.
                Slot& owner = *slots_[(index / runLength_) % slots_.size()];
                if (owner.state == SlotState::Running) {
                    changed_.wait(lock);
                    continue;
                }
                if (owner.next != index) {
                    break;
                }
                owner.state = SlotState::Running;
                lock.unlock();
                const bool decoded = decode(owner, index);
                lock.lock();
                finish(owner, index, decoded);
                owner.state = SlotState::Idle;
            }
            if (decoded_[index]->state == Window::State::Ready) {
                window = std::move(decoded_[index]);
                *row1 = windows_[index].row1;
                ++taken_;
                launchIdle();
            }
        }
    }
    if (!window) {
        stop();
        return false;
    }
    try {
        out->resize(window->shapes.size());
        for (std::size_t i = 0; i < window->shapes.size(); ++i) {
            const J2KDecodedComponent& shape = window->shapes[i];
            J2KDecodedComponent& c = (*out)[i];
            c.x0 = shape.x0;
            c.y0 = shape.y0;
            c.width = shape.width;
            c.height = shape.height;
            c.precision = shape.precision;
            c.isSigned = shape.isSigned;
            c.releaseSamples();
            std::vector<int32_t>().swap(c.storage);
        }
    } catch (const std::bad_alloc&) {
        // Decoded again by the reader.
        out->clear();
        stop();
        return false;
    }
    *samples = std::move(window->block);
    window->messages.replayTo(sink);
    return true;
}

void J2KWindowDecoders::stop() {
    if (tasks_) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        tasks_->group.wait();
        // Pairs with the tasks' release: what they wrote is visible from here on.
        (void)tasks_->finished.load(std::memory_order_acquire);
    }
    tasks_.reset();
    slots_.clear();
    decoded_.clear();
    windows_.clear();
    codestream_ = nullptr;
}

} // namespace Zenvarlabs
