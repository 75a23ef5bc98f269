// Callbacks through which a read or a write reports how far it got and
// learns that it must stop. The application owns them; stages and writers
// keep bare pointers and never delete them.
#pragma once

#include "support/ZVStatus.h"

namespace Zenvarlabs {

class ZVIProgressDelegate {
public:
    virtual ~ZVIProgressDelegate();
    // fraction runs from 0.0 to 1.0; a non-zero result aborts the read or
    // write with that status.
    [[nodiscard]] virtual ZVStatus reportProgress(float fraction) = 0;
};

class ZVIInterruptDelegate {
public:
    virtual ~ZVIInterruptDelegate();
    // Polled before every progress report; a non-zero result aborts the read
    // or write with that status.
    [[nodiscard]] virtual ZVStatus checkInterrupt() = 0;
};

// Receiver of failures as they happen. Nothing in the library calls it yet;
// it exists so that applications can hand one around with the other two.
class ZVIErrorDelegate {
public:
    virtual ~ZVIErrorDelegate();
    virtual void reportError(ZVStatus code, const char* message) = 0;
};

} // namespace Zenvarlabs
