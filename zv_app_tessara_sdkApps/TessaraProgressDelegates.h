// Console progress meters and interrupt delegates for the command-line tools.
//
// The meters print to standard output: dots, a plain percentage, a bar with a
// spinner, and a percentage with an estimate of the remaining time. None of
// them ever aborts the operation it watches. The signal interrupt delegate
// reports the tool base's abort flag, set when Ctrl-C is pressed.
//
// The delegates are plain objects owned by whoever creates them; stages and
// writers keep bare pointers. They are called on the thread that drives the
// strip loop and are not thread-safe.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/ZVIDelegates.h"

namespace Zenvarlabs {

class TessaraProgressDelegate : public ZVIProgressDelegate {
public:
    ~TessaraProgressDelegate() override;
    // Makes the meter ready for a new operation.
    virtual void restart() = 0;
    // Ends the line the meter's last output left open (a percentage waiting
    // to be overwritten), so that what is printed next, an error above all,
    // starts a line of its own. Nothing when the line is closed.
    void endLine();

protected:
    // Whether the meter's last output left its line open.
    void setLineOpen(bool open) { lineOpen_ = open; }

private:
    bool lineOpen_ = false;
};

// Sixty dots over a whole run.
class TessaraDotsProgressDelegate : public TessaraProgressDelegate {
public:
    [[nodiscard]] ZVStatus reportProgress(float fraction) override;
    void restart() override;

private:
    int32_t dotsPrinted_ = 0;
};

// "\r%5.1f%%" whenever the value in tenths of a percent changes; silent after
// 100 % until restarted.
class TessaraPercentProgressDelegate : public TessaraProgressDelegate {
public:
    [[nodiscard]] ZVStatus reportProgress(float fraction) override;
    void restart() override;

private:
    int32_t lastTenths_ = -1;
};

// "Processing:" with a 40-character bar, a spinner and the percentage.
class TessaraFormalProgressDelegate : public TessaraProgressDelegate {
public:
    static constexpr int kBarWidth = 40;

    [[nodiscard]] ZVStatus reportProgress(float fraction) override;
    void restart() override;

private:
    int32_t calls_ = 0;
    char bar_[kBarWidth + 1] = {};
};

// One line per percent passed with the estimated time that remains.
class TessaraTimerProgressDelegate : public TessaraProgressDelegate {
public:
    // Seconds of a calendar clock; the default reads time().
    using Clock = int64_t (*)();

    explicit TessaraTimerProgressDelegate(Clock clock = nullptr);
    [[nodiscard]] ZVStatus reportProgress(float fraction) override;
    void restart() override;

private:
    Clock clock_;
    float threshold_ = 0.0f;
    int64_t startTime_ = 0;
};

class TessaraNullInterruptDelegate : public ZVIInterruptDelegate {
public:
    [[nodiscard]] ZVStatus checkInterrupt() override { return 0; }
};

// Returns 1 once the flag byte is non-zero. The flag is not owned.
class TessaraSignalInterruptDelegate : public ZVIInterruptDelegate {
public:
    explicit TessaraSignalInterruptDelegate(const std::atomic<uint8_t>* abortFlag)
        : abortFlag_(abortFlag) {}
    [[nodiscard]] ZVStatus checkInterrupt() override;

private:
    const std::atomic<uint8_t>* abortFlag_;
};

} // namespace Zenvarlabs
