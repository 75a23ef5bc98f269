/*
 * Wraps the standard library's thread sleep and its steady clock, whose reading is cut to whole
 * milliseconds and unaffected by wall-clock changes.
 */
#include "support/ZVSystem.h"

#include <chrono>
#include <thread>

namespace Zenvarlabs {

void zvSleep(uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

uint64_t zvGetTickCount() {
    const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count());
}

} // namespace Zenvarlabs
