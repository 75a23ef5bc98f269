// A full disk on demand: while the object lives, files of this process (and
// of the programs it starts, which inherit both settings) cannot grow past a
// size limit, and a write across it fails with EFBIG ("File too large")
// instead of the signal that would end the process.
#pragma once

#include <csignal>
#include <cstdint>
#include <sys/resource.h>

namespace Zenvarlabs {

class ZVTestFileSizeLimit {
public:
    explicit ZVTestFileSizeLimit(uint64_t bytes);
    // Puts back the limit and the signal's disposition.
    ~ZVTestFileSizeLimit();
    ZVTestFileSizeLimit(const ZVTestFileSizeLimit&) = delete;
    ZVTestFileSizeLimit& operator=(const ZVTestFileSizeLimit&) = delete;

private:
    struct rlimit old_ {};
    struct sigaction oldAction_ {};
};

} // namespace Zenvarlabs
