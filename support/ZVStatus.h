// Status codes: every fallible operation returns one; 0 is success.
//
// Each module owns a numeric range of codes, and every code has one message
// in the status-message table. Both the named constants (ZVStatusCodes.h) and
// the table come from the one list in ZVStatusCodes.def. zvStatusMessage fills
// a message's placeholders ("%d", "%u", "%f", "%s", "%F") from the calling
// thread's status record (ZVStatusData.h) when the record holds the code being
// formatted.
#pragma once

#include "support/ZVStatusCodes.h"

#include <cstdint>

namespace Zenvarlabs {

// The plain message of a code; "unknown status" when the table has no row.
// The text is constant and never freed.
const char* zvStatusText(int32_t code);

// The message with its placeholders filled from the thread's status record,
// followed by " [code]" and, when the record names one, " (source)". The text
// lives in a per-thread buffer of kZVStatusMessageBufferSize bytes and stays
// valid until the same thread formats again; longer results are cut at a
// character boundary.
const char* zvStatusMessage(int32_t code);

constexpr int kZVStatusMessageBufferSize = 4096;

} // namespace Zenvarlabs
