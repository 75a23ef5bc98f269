// A test stream over memory whose reads and writes can be made to fail: after
// a byte budget they come back short without reaching the end, reporting a
// chosen getLastError, and writes can stall with a transient failure.
#pragma once

#include "support/ZVIODynamicMemStream.h"
#include "support/ZVIOStream.h"

#include <cstdint>
#include <limits>
#include <string>

namespace Zenvarlabs {

class ZVTestFaultStream : public ZVIOStreamInf {
public:
    // Opened, positioned at the start of `content`.
    explicit ZVTestFaultStream(const std::string& content = std::string());

    // Reads deliver at most this many more bytes in total, then come back
    // short while isEOF stays false.
    void limitReads(uint64_t bytes) { readBudget_ = bytes; }
    // Writes accept at most this many more bytes in total.
    void limitWrites(uint64_t bytes) { writeBudget_ = bytes; }
    // The next `count` writes move nothing and report a transient failure.
    void stallWrites(int count) { stalledWrites_ = count; }
    // What getLastError says after an injected fault (default 1; 0 mimics a
    // stream that cannot tell why it stopped).
    void setInjectedError(int32_t code) { injectedError_ = code; }

    // Everything written or given so far.
    std::string contents() const;
    int writeCalls() const { return writeCalls_; }
    // Bytes the reads have delivered in total.
    uint64_t bytesRead() const { return bytesRead_; }

    bool isEOF() override { return !faulted_ && memory_.isEOF(); }
    bool isOpen() override { return memory_.isOpen(); }
    [[nodiscard]] int32_t open() override { return memory_.open(); }
    int32_t close() override { return memory_.close(); }
    uint32_t read(void* buffer, uint32_t count) override;
    uint32_t write(const void* buffer, uint32_t count) override;
    [[nodiscard]] int32_t seek(int64_t offset, ZVIOSeekOrigin origin) override;
    int64_t tell() override { return memory_.tell(); }
    std::unique_ptr<ZVIOStreamInf> duplicate() override { return nullptr; }
    int32_t getLastError() override { return faulted_ ? injectedError_ : 1; }
    const char* getID() override { return "zv_testfaultstream:"; }
    bool isLastErrorTransient() override { return faulted_ && transient_; }

private:
    static constexpr uint64_t kUnlimited = std::numeric_limits<uint64_t>::max();

    ZVIODynamicMemStream memory_;
    uint64_t readBudget_ = kUnlimited;
    uint64_t writeBudget_ = kUnlimited;
    int stalledWrites_ = 0;
    int32_t injectedError_ = 1;
    bool faulted_ = false;
    bool transient_ = false;
    int writeCalls_ = 0;
    uint64_t bytesRead_ = 0;
};

} // namespace Zenvarlabs
