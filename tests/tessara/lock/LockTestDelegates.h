// Password delegates that count how often the locks ask and complain.
#pragma once

#include "tessara/lock/TessaraPasswordDelegate.h"

#include <atomic>
#include <cstring>
#include <string>

namespace Zenvarlabs {

// Prompts are counted before the failure check, so failed ones count too. Tests create a new
// delegate when they need counters at zero.
class CountingPasswordDelegate final : public TessaraPasswordDelegate {
public:
    explicit CountingPasswordDelegate(std::string password, int32_t failWith = 0)
        : password_(std::move(password)), failWith_(failWith) {}

    int32_t getPassword() override {
        ++prompts;
        if (failWith_ != 0) {
            return failWith_;
        }
        // Copies the terminator as well. The password and its terminator must fit the base class's
        // buffer.
        std::memcpy(getPasswordBuffer(), password_.c_str(), password_.size() + 1);
        return 0;
    }
    int32_t reportIncorrectPassword() override {
        ++complaints;
        return 1;
    }

    // Atomic, because several threads may prompt one delegate.
    std::atomic<int> prompts{0};
    std::atomic<int> complaints{0};

private:
    std::string password_;
    int32_t failWith_;
};

} // namespace Zenvarlabs
