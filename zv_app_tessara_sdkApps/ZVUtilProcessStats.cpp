/*
 * Samples the process's clocks and memory figures and prints them as text lines. Time and memory
 * are two records sharing one small state machine: empty, running, then done or error. The outer
 * class drives both and chooses what to print from each record's status, so a failed reading
 * yields an error line instead of figures. Time is the difference of two readings, which is why
 * start() must come before stop(), while memory is read once, at stop(). Each record gets its data
 * through a function pointer, so the arithmetic and printing work the same on supplied readings.
 */
#include "zv_app_tessara_sdkApps/ZVUtilProcessStats.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <sys/resource.h>

#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

namespace Zenvarlabs {

PSData::~PSData() = default;

// --- time ---

namespace {

// Fractions below a hundredth are cut off, not rounded: 12 s and 345678 us give 1200 + 34 = 1234.
// The sum is made in 64 bits and only its low 32 bits are kept, so a large clock value wraps;
// stop() uses differences alone, which survive that.
uint32_t hundredths(int64_t seconds, int64_t microseconds) {
    return static_cast<uint32_t>(static_cast<uint64_t>(seconds) * 100u +
                                 static_cast<uint64_t>(microseconds) / 10000u);
}

} // namespace

// The reading is filled only after both system calls have succeeded, so a failure leaves it
// untouched.
bool ZVUtilProcessStats::PSTimeData::readClocks(Reading* reading) {
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
        return false;
    }
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) {
        return false;
    }
    // The monotonic clock reports nanoseconds and getrusage microseconds; dividing by 1000 brings
    // both to the unit hundredths() takes.
    reading->wall = hundredths(now.tv_sec, now.tv_nsec / 1000);
    reading->system = hundredths(usage.ru_stime.tv_sec, usage.ru_stime.tv_usec);
    reading->user = hundredths(usage.ru_utime.tv_sec, usage.ru_utime.tv_usec);
    return true;
}

// A null reader is replaced here by the real clocks, so start() and stop() can call reader_
// without a check.
ZVUtilProcessStats::PSTimeData::PSTimeData(Reader reader)
    : reader_(reader != nullptr ? reader : &PSTimeData::readClocks) {}

// Keeps the three readings as the base that stop() subtracts. When the reader fails, the earlier
// base stays and only the status changes.
void ZVUtilProcessStats::PSTimeData::start() {
    Reading reading;
    if (!reader_(&reading)) {
        status_ = Error;
        return;
    }
    wallStart_ = reading.wall;
    systemStart_ = reading.system;
    userStart_ = reading.user;
    status_ = Running;
}

void ZVUtilProcessStats::PSTimeData::stop() {
    Reading reading;
    if (!reader_(&reading)) {
        status_ = Error;
        return;
    }
    wallEnd_ = reading.wall;
    systemEnd_ = reading.system;
    userEnd_ = reading.user;
    // Unsigned subtraction stays right when a count wrapped once between the readings: a start of
    // 4294967290 and an end of 10 give 16.
    elapsed_ = wallEnd_ - wallStart_;
    systemTime_ = systemEnd_ - systemStart_;
    userTime_ = userEnd_ - userStart_;
    // Processor time is summed over the threads of the process, so it can exceed wall time. The
    // difference is therefore kept as a magnitude with a separate sign: 100 elapsed with 150 user
    // and 20 system gives 70 and the negative flag, printed as -0.70.
    uint32_t busy = userTime_ + systemTime_;
    if (busy < elapsed_) {
        otherTime_ = elapsed_ - busy;
        otherNegative_ = false;
    } else {
        otherTime_ = busy - elapsed_;
        otherNegative_ = true;
    }
    status_ = Done;
}

// --- memory ---

namespace {

// The value of a "Name:   123 kB" line, in bytes.
bool findKilobytes(const char* text, const char* name, uint64_t* bytes) {
    size_t nameLength = std::strlen(name);
    for (const char* line = text; line != nullptr && *line != '\0';) {
        // Requiring the colon right after the name keeps a longer name with the same beginning
        // from matching.
        if (std::strncmp(line, name, nameLength) == 0 && line[nameLength] == ':') {
            const char* value = line + nameLength + 1;
            while (*value == ' ' || *value == '\t') {
                ++value;
            }
            char* end = nullptr;
            unsigned long long kilobytes = std::strtoull(value, &end, 10);
            // No digits after the name counts as a missing figure; later lines are not tried.
            if (end == value) {
                return false;
            }
            *bytes = static_cast<uint64_t>(kilobytes) * 1024u;
            return true;
        }
        line = std::strchr(line, '\n');
        if (line != nullptr) {
            ++line;
        }
    }
    return false;
}

} // namespace

// Collects into a local copy, so the caller's figures change only when the four required ones were
// found.
bool ZVUtilProcessStats::PSMemoryData::parseProcStatus(const char* text, Figures* figures) {
    Figures parsed;
    if (!findKilobytes(text, "VmRSS", &parsed.workingSet) ||
        !findKilobytes(text, "VmHWM", &parsed.peakWorkingSet) ||
        !findKilobytes(text, "VmSize", &parsed.virtualBytes) ||
        !findKilobytes(text, "VmPeak", &parsed.peakVirtualBytes)) {
        return false;
    }
    // Kernels without swap accounting leave the line out: no swap in use.
    findKilobytes(text, "VmSwap", &parsed.pageFileBytes);
    parsed.peakPageFileBytes = parsed.pageFileBytes;
    *figures = parsed;
    return true;
}

bool ZVUtilProcessStats::PSMemoryData::readProcStatus(Figures* figures) {
    FILE* file = std::fopen("/proc/self/status", "r");
    if (file == nullptr) {
        return false;
    }
    std::string text;
    char chunk[4096];
    size_t count = 0;
    // Reads until fread returns nothing, so the text may be longer than one chunk.
    while ((count = std::fread(chunk, 1, sizeof(chunk), file)) > 0) {
        text.append(chunk, count);
    }
    std::fclose(file);
    return parseProcStatus(text.c_str(), figures);
}

ZVUtilProcessStats::PSMemoryData::PSMemoryData(Reader reader)
    : reader_(reader != nullptr ? reader : &PSMemoryData::readProcStatus) {}

void ZVUtilProcessStats::PSMemoryData::start() {
    status_ = Running;
}

// The figures are absolute values at this moment, not growth since start().
void ZVUtilProcessStats::PSMemoryData::stop() {
    status_ = reader_(&figures_) ? Done : Error;
}

// --- report ---

namespace {
std::vector<std::string> copyArguments(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        // A null entry becomes an empty string, since std::string must not be built from a null
        // pointer.
        arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    }
    return arguments;
}

// Allocates without throwing and turns a null result into the library's own out-of-memory
// exception, then hands ownership to the unique_ptr.
template <typename T, typename... Args>
std::unique_ptr<T> makeRecord(Args... args) {
    T* record = new (std::nothrow) T(args...);
    if (record == nullptr) {
        throw ZVUtilException(ZVI_STS_OutOfMemory);
    }
    return std::unique_ptr<T>(record);
}
} // namespace

ZVUtilProcessStats::ZVUtilProcessStats(int argc, const char* const* argv, const char* name)
    : ZVUtilProcessStats(copyArguments(argc, argv), name) {}

ZVUtilProcessStats::ZVUtilProcessStats(std::vector<std::string> arguments, const char* name,
                                       PSTimeData::Reader timeReader,
                                       PSMemoryData::Reader memoryReader)
    : arguments_(std::move(arguments)),
      name_(name != nullptr && *name != '\0' ? name : "_unnamed_"),
      timeData_(makeRecord<PSTimeData>(timeReader)),
      memoryData_(makeRecord<PSMemoryData>(memoryReader)) {}

void ZVUtilProcessStats::start() {
    timeData_->start();
    memoryData_->start();
}

// The clocks are read first, so the time spent reading the memory figures stays out of the
// measured interval.
void ZVUtilProcessStats::stop() {
    timeData_->stop();
    memoryData_->stop();
}

// Splits off the largest unit first; a day is 8640000 hundredths, an hour 360000, a minute 6000.
// For example 9006150 leaves 366150 after one day and 6150 after one hour, giving "1 1:1:1.50".
std::string ZVUtilProcessStats::formatHundredths(uint32_t count) {
    uint32_t days = count / 8640000u;
    uint32_t hours = (count % 8640000u) / 360000u;
    uint32_t rest = count % 8640000u % 360000u;
    char text[64];
    std::snprintf(text, sizeof(text), "%d %d:%d:%d.%d", static_cast<int>(days),
                  static_cast<int>(hours), static_cast<int>(rest / 6000u),
                  static_cast<int>((rest % 6000u) / 100u), static_cast<int>(rest % 6000u % 100u));
    return text;
}

void ZVUtilProcessStats::printTime(FILE* file) const {
    const PSTimeData& time = *timeData_;
    switch (time.getStatus()) {
    case PSData::Empty:
        std::fprintf(file, ":ps: timer_status empty\n");
        break;
    case PSData::Running:
        std::fprintf(file, ":ps: timer_status running\n");
        break;
    case PSData::Done:
        std::fprintf(file, ":ps: elapsed_secs            %-6.2f\n", time.getElapsed() / 100.0);
        std::fprintf(file, ":ps: user_secs               %-6.2f\n", time.getUserTime() / 100.0);
        std::fprintf(file, ":ps: system_secs             %-6.2f\n", time.getSystemTime() / 100.0);
        if (time.isOtherNegative()) {
            std::fprintf(file, ":ps: other_secs              -%-6.2f\n",
                         time.getOtherTime() / 100.0);
        } else {
            std::fprintf(file, ":ps: other_secs              %-6.2f\n",
                         time.getOtherTime() / 100.0);
        }
        break;
    default:
        std::fprintf(file, ":ps: timer_status error\n");
        break;
    }
}

void ZVUtilProcessStats::printMemory(FILE* file) const {
    const PSMemoryData& memory = *memoryData_;
    // A double, so that dividing the integer byte counts keeps the fraction: 1572864 bytes print
    // as 1.50.
    constexpr double kMegabyte = 1048576.0;
    switch (memory.getStatus()) {
    case PSData::Empty:
        std::fprintf(file, ":ps: memory_status empty\n");
        break;
    case PSData::Running:
        std::fprintf(file, ":ps: memory_status running\n");
        break;
    case PSData::Done: {
        const PSMemoryData::Figures& figures = memory.getFigures();
        std::fprintf(file, ":ps: working_set_MB          %.2f\n", figures.workingSet / kMegabyte);
        std::fprintf(file, ":ps: working_set_peak_MB     %.2f\n",
                     figures.peakWorkingSet / kMegabyte);
        std::fprintf(file, ":ps: pagefile_bytes_MB       %.2f\n",
                     figures.pageFileBytes / kMegabyte);
        std::fprintf(file, ":ps: pagefile_bytes_peak_MB  %.2f\n",
                     figures.peakPageFileBytes / kMegabyte);
        std::fprintf(file, ":ps: virtual_bytes_MB        %.2f\n", figures.virtualBytes / kMegabyte);
        std::fprintf(file, ":ps: virtual_bytes_peak_MB   %.2f\n",
                     figures.peakVirtualBytes / kMegabyte);
        break;
    }
    default:
        std::fprintf(file, ":ps: memory_status error\n");
        break;
    }
}

void ZVUtilProcessStats::print(FILE* file) const {
    std::fprintf(file, "\n:ps: begin\n");
    // The first argument is taken as the binary and the rest as its arguments; an empty list
    // prints an empty name.
    std::fprintf(file, ":ps: binary                  %s\n",
                 arguments_.empty() ? "" : arguments_[0].c_str());
    std::fprintf(file, ":ps: args                   ");
    for (size_t i = 1; i < arguments_.size(); ++i) {
        std::fprintf(file, " %s", arguments_[i].c_str());
    }
    std::fprintf(file, "\n");
    printTime(file);
    printMemory(file);
    std::fprintf(file, ":ps: end\n");
}

} // namespace Zenvarlabs
