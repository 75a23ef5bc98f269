// A failure taken whole from one thread's status record to another's.
//
// The status record is per thread, so a failure on a worker thread would
// reach the thread that waits for the work as a bare code. A task captures
// its record where it failed; the waiting thread restores it in its own:
//
//     // worker
//     failure = ZVCapturedStatus::capture(status);
//     // calling thread, after the work is joined
//     return failure.restore();
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zenvarlabs {

class ZVCapturedStatus {
public:
    // Success: nothing to restore.
    ZVCapturedStatus() = default;

    // The calling thread's record when it holds `code` (its parameters and
    // source), else the code alone. Never throws: when memory runs out the
    // copy keeps the code and what it could take.
    static ZVCapturedStatus capture(int32_t code) noexcept;

    [[nodiscard]] int32_t getCode() const { return code_; }
    bool failed() const { return code_ != 0; }

    // Makes the calling thread's record hold the captured failure and
    // returns its code; 0 changes nothing.
    [[nodiscard]] int32_t restore() const noexcept;

private:
    int32_t code_ = 0;
    std::string source_;
    std::vector<std::string> parameters_;
};

} // namespace Zenvarlabs
