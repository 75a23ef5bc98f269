/*
 * Prints progress fractions from 0 to 1 to the console in several styles and reports a requested
 * abort. Each meter remembers what it last showed, so frequent calls print only when there is
 * something new, except the bar, which redraws on each call. Meters that leave the cursor in the
 * middle of a line record this through setLineOpen, and endLine uses it to close the line before
 * other output. restart resets a meter's memory and is needed before it is used for another
 * operation.
 */
#include "zv_app_tessara_sdkApps/TessaraProgressDelegates.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace Zenvarlabs {

TessaraProgressDelegate::~TessaraProgressDelegate() = default;

void TessaraProgressDelegate::endLine() {
    if (lineOpen_) {
        std::fputc('\n', stdout);
        std::fflush(stdout);
        lineOpen_ = false;
    }
}

// --- dots ---

ZVStatus TessaraDotsProgressDelegate::reportProgress(float fraction) {
    // The product is cut to a whole number: at 0.5 the total is 30 dots, so with 12 already
    // printed 18 are added. A fraction that falls back prints nothing.
    int32_t dots = static_cast<int32_t>(fraction * 60.0f);
    if (dots <= dotsPrinted_) {
        return 0;
    }
    for (int32_t i = dotsPrinted_; i < dots; ++i) {
        std::fputc('.', stdout);
    }
    dotsPrinted_ = dots;
    std::fflush(stdout);
    setLineOpen(true);
    return 0;
}

void TessaraDotsProgressDelegate::restart() {
    std::printf("\n");
    dotsPrinted_ = 0;
    // The newline has just been printed; leaving the flag set would make endLine add an empty
    // line.
    setLineOpen(false);
}

// --- percentage ---

ZVStatus TessaraPercentProgressDelegate::reportProgress(float fraction) {
    if (lastTenths_ == 1000) {
        return 0;
    }
    // A fraction of 0.1234 gives 123 and prints as 12.3%. The start value of -1 matches no real
    // fraction, so 0.0% is printed too.
    int32_t tenths = static_cast<int32_t>(fraction * 1000.0f);
    if (tenths == lastTenths_) {
        return 0;
    }
    std::printf(tenths < 1000 ? "\r%5.1f%%" : "\r%5.1f%%\n", tenths * 0.1);
    std::fflush(stdout);
    lastTenths_ = tenths;
    setLineOpen(tenths < 1000);
    return 0;
}

void TessaraPercentProgressDelegate::restart() {
    lastTenths_ = -1;
}

// --- bar ---

ZVStatus TessaraFormalProgressDelegate::reportProgress(float fraction) {
    static const char kSpinner[] = "|/-\\|/-\\";
    // Keeps the index within the eight spinner characters and the counter from growing without
    // end.
    calls_ %= 8;
    float percent = fraction * 100.0f;
    double length = static_cast<double>(percent * 40.0f) / 100.0;
    // Limited to 0 to 40 so that the bar and its terminator fit in bar_; 50 percent gives 20
    // characters.
    int barLength = length > kBarWidth ? kBarWidth : static_cast<int>(length);
    if (barLength < 0) {
        barLength = 0;
    }
    std::memset(bar_, '=', static_cast<size_t>(barLength));
    bar_[barLength] = '\0';
    std::printf("\r%-16s  ||%-40s||  %c  %5.1f%%", "Processing:", bar_, kSpinner[calls_],
                static_cast<double>(percent));
    if (percent >= 100.0f) {
        std::printf("\n");
        std::fflush(stdout);
    }
    setLineOpen(percent < 100.0f);
    ++calls_;
    return 0;
}

void TessaraFormalProgressDelegate::restart() {
    calls_ = 0;
}

// --- timer ---

namespace {
int64_t calendarSeconds() {
    return static_cast<int64_t>(std::time(nullptr));
}
} // namespace

// startTime_ is read through clock_, so clock_ must stay declared before it in the class.
TessaraTimerProgressDelegate::TessaraTimerProgressDelegate(Clock clock)
    : clock_(clock != nullptr ? clock : &calendarSeconds), startTime_(clock_()) {}

ZVStatus TessaraTimerProgressDelegate::reportProgress(float fraction) {
    float percent = fraction * 100.0f;
    // The threshold rises by one per printed line, however far the fraction has jumped. Passing
    // this test means at least 1 percent is done, so the division below is never by zero.
    if (static_cast<double>(threshold_) + 1.0 > static_cast<double>(percent)) {
        return 0;
    }
    threshold_ += 1.0f;
    uint32_t elapsed = static_cast<uint32_t>(static_cast<int32_t>(clock_() - startTime_));
    // Assumes a steady pace: 30 seconds at 0.25 give 30 / 0.25 - 30 = 90 seconds left, printed as
    // "1 minute". The range check comes first because converting a double that does not fit is
    // undefined.
    double estimate = elapsed / static_cast<double>(fraction) - elapsed;
    uint32_t remaining = estimate > 0.0 && estimate < 4294967295.0
                             ? static_cast<uint32_t>(estimate)
                             : (estimate > 0.0 ? 4294967295u : 0u);
    uint32_t hours = 0;
    uint32_t minutes = 0;
    if (remaining >= 3600) {
        hours = remaining / 3600;
        remaining %= 3600;
    }
    if (remaining >= 60) {
        minutes = remaining / 60;
        remaining %= 60;
    }
    uint32_t value = remaining;
    const char* unit = "seconds";
    const char* singular = "second";
    // Only the largest unit is shown, rounded down: 7500 seconds print as "2 hours".
    if (hours != 0) {
        value = hours;
        unit = "hours";
        singular = "hour";
    } else if (minutes != 0) {
        value = minutes;
        unit = "minutes";
        singular = "minute";
    }
    std::printf("%5.1f%% complete (%d %s remaining)\n", static_cast<double>(fraction) * 100.0,
                static_cast<int>(value), value == 1 ? singular : unit);
    return 0;
}

void TessaraTimerProgressDelegate::restart() {
    startTime_ = clock_();
    threshold_ = 0.0f;
}

// --- interrupts ---

ZVStatus TessaraSignalInterruptDelegate::checkInterrupt() {
    // The check does not clear the flag, so later checks also return 1 until the flag's owner
    // resets it.
    return abortFlag_->load(std::memory_order_relaxed) != 0 ? 1 : 0;
}

} // namespace Zenvarlabs
