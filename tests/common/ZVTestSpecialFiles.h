// Special files for tests of what programs and writers do with them: a FIFO
// that never makes its opener wait, and a bound socket.
#pragma once

#include <string>

namespace Zenvarlabs {

// A FIFO holding the given bytes. The test keeps it open for reading and
// writing, so a program that opens it does not wait for a partner; what
// nobody read stays in it, which shows whether a program read it.
class ZVTestFilledFifo {
public:
    ZVTestFilledFifo(const std::string& path, const std::string& bytes);
    ~ZVTestFilledFifo();
    ZVTestFilledFifo(const ZVTestFilledFifo&) = delete;
    ZVTestFilledFifo& operator=(const ZVTestFilledFifo&) = delete;

    // The bytes still in the FIFO (taking them out).
    std::string unread();

private:
    int descriptor_ = -1;
};

// The file type bits (S_IFIFO, S_IFSOCK, S_IFLNK, ...) of the path itself,
// links not followed; 0 when it is missing.
unsigned zvTestFileType(const std::string& path);

// A Unix socket bound at the path (the socket itself closed again, the file
// stays); false when it cannot be made.
bool zvTestMakeSocket(const std::string& path);

} // namespace Zenvarlabs
