/*
 * Sets the ceiling for one strip's memory from the machine's physical memory and refuses larger
 * requests with a status that carries both sizes.
 */
#include "core/ZVIStripMemoryLimit.h"

#include "support/ZVStatusData.h"

#include <new>
#include <string>
#include <unistd.h>

namespace Zenvarlabs {

namespace {

// The cast comes before the shift, since the value does not fit a 32-bit int.
constexpr uint64_t kUnknownMachineLimit = uint64_t{4} << 30;

uint64_t physicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for a value it cannot tell. The test must precede the casts, which would
    // turn -1 into a huge size.
    if (pages <= 0 || pageSize <= 0) {
        return 0;
    }
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

} // namespace

uint64_t zvStripMemoryLimitFor(uint64_t physicalBytes) {
    return physicalBytes == 0 ? kUnknownMachineLimit : physicalBytes / 2;
}

uint64_t zvStripMemoryLimit() {
    // The machine's memory does not change while the process runs.
    static const uint64_t limit = zvStripMemoryLimitFor(physicalMemory());
    return limit;
}

ZVStatus zvCheckStripMemory(uint64_t bytes) {
    const uint64_t limit = zvStripMemoryLimit();
    if (bytes <= limit) {
        return ZVI_STS_Success;
    }
    // The record is completed before the text is built, because building it may itself run out of
    // memory. A request of exactly the limit has already passed.
    zvStatusDataReset(ZVI_STS_OutOfMemory);
    zvStatusDataEnd();
    try {
        const std::string cause = "a strip buffer of " + std::to_string(bytes) +
                                  " bytes, more than the " + std::to_string(limit) +
                                  " bytes one strip may take on this machine";
        zvStatusDataSetSource(ZVI_STS_OutOfMemory, cause.c_str());
    } catch (const std::bad_alloc&) {
        // The code alone still says what went wrong.
    }
    return ZVI_STS_OutOfMemory;
}

} // namespace Zenvarlabs
