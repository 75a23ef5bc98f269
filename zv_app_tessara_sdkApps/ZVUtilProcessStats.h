// Measures a tool's own run: wall-clock, user and system time and the memory
// figures of the process, printed after a successful run as ":ps:" lines.
//
// Times are counts of hundredths of a second in unsigned 32-bit arithmetic.
// On Linux the clocks are clock_gettime (monotonic) and getrusage; the memory
// figures come from /proc/self/status: working set VmRSS, its peak VmHWM,
// virtual bytes VmSize, its peak VmPeak, and page-file bytes VmSwap (the
// kernel keeps no peak of it, so both page-file lines show VmSwap).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace Zenvarlabs {

class PSData {
public:
    enum Status : int32_t { Empty = 0, Running = 1, Done = 2, Error = 3 };

    virtual ~PSData();
    virtual void start() = 0;
    virtual void stop() = 0;

    Status getStatus() const { return status_; }

protected:
    Status status_ = Empty;
};

class ZVUtilProcessStats {
public:
    class PSTimeData : public PSData {
    public:
        // Readings of the three clocks in hundredths of a second; false when
        // a clock cannot be read. Tests replace them.
        struct Reading {
            uint32_t wall = 0;
            uint32_t system = 0;
            uint32_t user = 0;
        };
        using Reader = bool (*)(Reading* reading);

        explicit PSTimeData(Reader reader = nullptr);
        void start() override;
        void stop() override;

        uint32_t getElapsed() const { return elapsed_; }
        uint32_t getSystemTime() const { return systemTime_; }
        uint32_t getUserTime() const { return userTime_; }
        uint32_t getOtherTime() const { return otherTime_; }
        bool isOtherNegative() const { return otherNegative_; }

        static bool readClocks(Reading* reading);

    private:
        Reader reader_;
        uint32_t wallStart_ = 0, wallEnd_ = 0, elapsed_ = 0;
        uint32_t systemStart_ = 0, systemEnd_ = 0, systemTime_ = 0;
        uint32_t userStart_ = 0, userEnd_ = 0, userTime_ = 0;
        uint32_t otherTime_ = 0;
        bool otherNegative_ = false;
    };

    class PSMemoryData : public PSData {
    public:
        struct Figures {
            uint64_t workingSet = 0;
            uint64_t peakWorkingSet = 0;
            uint64_t pageFileBytes = 0;
            uint64_t peakPageFileBytes = 0;
            uint64_t virtualBytes = 0;
            uint64_t peakVirtualBytes = 0;
        };
        using Reader = bool (*)(Figures* figures);

        explicit PSMemoryData(Reader reader = nullptr);
        void start() override;
        void stop() override;

        const Figures& getFigures() const { return figures_; }

        // Parses the text of /proc/self/status; false when a figure is missing.
        static bool parseProcStatus(const char* text, Figures* figures);
        static bool readProcStatus(Figures* figures);

    private:
        Reader reader_;
        Figures figures_;
    };

    // The arguments are copied; an empty or null name becomes "_unnamed_".
    ZVUtilProcessStats(int argc, const char* const* argv, const char* name);
    ZVUtilProcessStats(std::vector<std::string> arguments, const char* name,
                       PSTimeData::Reader timeReader = nullptr,
                       PSMemoryData::Reader memoryReader = nullptr);

    void start();
    void stop();
    void print(FILE* file) const;
    void printTime(FILE* file) const;
    void printMemory(FILE* file) const;

    const std::string& getName() const { return name_; }
    const PSTimeData& getTimeData() const { return *timeData_; }
    const PSMemoryData& getMemoryData() const { return *memoryData_; }

    // "%d %d:%d:%d.%d": days, hours, minutes, seconds and hundredths.
    static std::string formatHundredths(uint32_t count);

private:
    std::vector<std::string> arguments_;
    std::string name_;
    std::unique_ptr<PSTimeData> timeData_;
    std::unique_ptr<PSMemoryData> memoryData_;
};

} // namespace Zenvarlabs
