// The windows of rows of one large read of an untiled codestream, decoded
// several at once on decompressors of their own.
//
// A reader decodes such a read window after window of rows (JPCReader.h).
// One decompressor shares a window's code-block decoding, inverse wavelet,
// colour transform and level shift among the decoder's threads (the last
// three through the project's OpenJPEG patches) with a wait between each;
// the packet headers of the whole tile, read again for an area that leaves a
// precinct out, are read on one. Here the windows are dealt out in runs of
// consecutive windows to several decompressors in turn, each on a duplicate
// of the stream with its share of the threads. Each decodes the windows of
// its runs in order, so that the code-blocks a window shares with the next
// are decoded once (the decoder keeps them between the areas of one
// decompressor) and only those along a run's edges twice (measured: with
// runs of 1024 rows, 40 % more code-block decoding than on one
// decompressor). The decompressors decode ahead of the reader by at most
// their runs; a window decoded ahead is kept as narrow as its samples allow
// (J2KDecodedBlock), and so handed to the reader. The reader waits only for
// a window a worker is decoding: one whose decompressor's task has not begun
// (the workers all busy) it decodes itself.
//
// This class alone decides how many decompressors a read takes and how long
// their runs are, from the memory they hold: each holds the codestream's
// data (the decoder reads an untiled codestream's data whole), its
// structures (J2KMemoryEstimate.h) and a window's working set inside the
// decoder (kJ2KWindowWorkingBytes a sample); the windows decoded ahead are
// the other decompressors' runs. Together they stay within the budget: half
// of what the image's samples take at the read's resolution at 4 bytes a
// sample (what a decode of the whole image holds for its samples alone),
// less kJ2KWindowReaderBytes, and no more than the strip memory limit (half
// the machine's memory), unless set. As many decompressors as fit with
// runs of kJ2KRunRows rows (no more than one a thread of the read and of
// the task scheduler), then runs as long as the budget allows, up to one run
// each. Where fewer than two fit, the reader decodes as before, on one
// decompressor with the decoder's threads.
//
// A window whose decode fails is not passed on: the decoders stop, and the
// reader decodes that window and those after it itself, so a damaged
// codestream ends as it does on one decompressor (the same fallbacks,
// messages and status). A window's messages are passed on when it is read.
// Every window's samples are those of a decode of the window itself.
#pragma once

#include "j2k/J2KCodec.h"
#include "j2k/J2KMessageSink.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Zenvarlabs {

// The rows a run of windows on one decompressor covers at least, at the
// read's resolution (or a run each, for a read of fewer rows): a run's edges
// cost the code-blocks along them twice.
constexpr uint64_t kJ2KRunRows = 1024;
// A window's working set inside the decoder, in bytes a sample of the window:
// the decoded code-blocks the window touches with their overhang at each
// level, the sparse arrays of the inverse wavelet over them, the tile window
// and the output image. Measured for OpenJPEG 2.5 with the project's patches
// for a window whose components are transformed at once on threads, as one
// of the many windows of a whole decode is; a taller one, or any on one
// thread, takes them in turn, about 20
// (14-window-wavelet-components-in-turn.patch). The budget
// keeps the larger figure, under which the 20:1 bench file is read on one
// decompressor, faster than on two (bench/README.md).
constexpr uint64_t kJ2KWindowWorkingBytes = 26;
// What the default budget leaves of its half of the samples' bytes to the
// reader's own window and the program around the decoders.
constexpr uint64_t kJ2KWindowReaderBytes = uint64_t(48) << 20;

// The default budget of the decompressors of a read whose image's samples
// take `imageBytes` at 4 bytes a sample, on a machine whose strip memory
// limit is `memoryLimit` (core/ZVIStripMemoryLimit.h): what the image's
// size alone would allow is no measure of what the machine holds.
uint64_t zvJ2KDefaultWindowBudget(uint64_t imageBytes, uint64_t memoryLimit);

// Samples of `area` over every component at its resolution.
uint64_t zvJ2KAreaSamples(const J2KCodestreamInfo& info, const J2KRestrictions& area);

// What one decompressor of an untiled codestream holds while it decodes
// windows of at most `windowSamples` samples: the codestream's data, its
// structures and a window's working set.
uint64_t zvJ2KDecompressorBytes(const J2KCodestream& codestream, uint64_t windowSamples);

// One window of a read: the reader's rows [row0, row1), and the area and
// resolution decoded for them.
struct J2KPlannedWindow {
    uint32_t row0 = 0;
    uint32_t row1 = 0;
    J2KRestrictions area;
};

class J2KWindowDecoders {
public:
    J2KWindowDecoders();
    ~J2KWindowDecoders();
    J2KWindowDecoders(const J2KWindowDecoders&) = delete;
    J2KWindowDecoders& operator=(const J2KWindowDecoders&) = delete;

    // The memory the decompressors of a read may hold together (0: the
    // default above), and the least and most rows of a run (kJ2KRunRows
    // and no bound unless set); set between reads.
    void setBudget(uint64_t bytes) { budget_ = bytes; }
    void setRunRows(uint64_t least, uint64_t most) {
        runRows_ = std::max<uint64_t>(least, 1);
        mostRunRows_ = std::max(most, runRows_);
    }

    // How many decompressors would decode the windows (of one resolution
    // and layer count, following on down the image) at once with `threads`
    // threads: within the budget, at most one a run and one a thread of the
    // task scheduler; 1 for a codestream cut short by a byte limit.
    uint32_t decompressorsFor(const J2KCodestream& codestream,
                              const std::vector<J2KPlannedWindow>& windows, uint32_t threads) const;

    // Starts decoding the windows on that many decompressors; false, with
    // nothing started, when that is fewer than two or memory is short. The
    // codestream must outlive the read.
    [[nodiscard]] bool start(const J2KCodestream* codestream, std::vector<J2KPlannedWindow> windows,
                             uint32_t threads);
    bool isActive() const { return !windows_.empty(); }

    // Waits for the next window, which must begin at the reader's row row0:
    // true with the row below it in *row1, the shape of each component in
    // `out` (as the codestream's decode gives it, without samples), the
    // samples kept narrow in `samples` and its messages passed to `sink`;
    // false when it begins elsewhere or its decode failed, the decoders
    // then stopped.
    bool take(uint32_t row0, uint32_t* row1, std::vector<J2KDecodedComponent>* out,
              std::unique_ptr<J2KDecodedBlock>* samples, J2KMessageSink* sink);

    // Waits for the decodes in flight, then frees the decompressors and the
    // windows not read.
    void stop();

    // Decompressors set up so far, and how many decoded the last read.
    uint64_t getDecompressorsStarted() const { return started_.load(); }
    uint32_t getDecompressors() const { return decompressors_; }

private:
    // How a read is shared out: its decompressors and the windows of a run.
    struct Plan {
        uint32_t decompressors = 1;
        std::size_t runLength = 1;
    };
    Plan planFor(const J2KCodestream& codestream, const std::vector<J2KPlannedWindow>& windows,
                 uint32_t threads) const;

    enum class SlotState : uint8_t;
    struct Slot;
    struct Window;
    // A slot's task: decodes its next windows while they are within its
    // reach ahead of the reader.
    struct Job {
        J2KWindowDecoders* owner = nullptr;
        void operator()(uint32_t slot) const { owner->run(slot); }
    };

    void run(uint32_t slot);
    // Decodes window `index` on the slot's decompressor; false when it fails.
    bool decode(Slot& slot, std::size_t index);
    // The window a slot decodes after `index`.
    std::size_t nextOf(std::size_t index) const;
    // Records the slot's decode of window `index` (the lock held).
    void finish(Slot& slot, std::size_t index, bool decoded);
    // The first window no slot may decode yet (the lock held).
    std::size_t reach() const;
    // Posts a task for every idle slot whose next window is within reach
    // (the lock held).
    void launchIdle();

    uint64_t budget_ = 0;
    uint64_t runRows_ = kJ2KRunRows;
    uint64_t mostRunRows_ = UINT64_MAX;
    const J2KCodestream* codestream_ = nullptr;
    std::vector<J2KPlannedWindow> windows_;
    std::vector<std::unique_ptr<Window>> decoded_;
    std::vector<std::unique_ptr<Slot>> slots_;
    uint32_t decompressors_ = 0;
    std::size_t runLength_ = 1;
    std::atomic<uint64_t> started_{0};
    Job job_;

    // Guards the windows' states, the slots' places and the reader's.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t taken_ = 0;
    bool stopping_ = false;

    // Declared last: the tasks end before the members they use go.
    struct Tasks;
    std::unique_ptr<Tasks> tasks_;
};

} // namespace Zenvarlabs
