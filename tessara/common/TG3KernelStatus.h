// Status codes of the TG3/TG4 container ("tessara kernel" range).
#pragma once

#include <cstdint>

namespace Zenvarlabs {

constexpr int32_t ZVI_STS_TessaraKernel_ReadError = 2001;
constexpr int32_t ZVI_STS_TessaraKernel_WriteError = 2002;
constexpr int32_t ZVI_STS_TessaraKernel_IOError = 2004;
constexpr int32_t ZVI_STS_TessaraKernel_FormatError = 2005;
constexpr int32_t ZVI_STS_TessaraKernel_BadVersion = 2006;
constexpr int32_t ZVI_STS_TessaraKernel_BadArgument = 2009;
constexpr int32_t ZVI_STS_TessaraKernel_BadContext = 2010;
constexpr int32_t ZVI_STS_TessaraKernel_SecurityError = 2011;
constexpr int32_t ZVI_STS_TessaraKernel_OutOfMemory = 2012;
constexpr int32_t ZVI_STS_TessaraKernel_UnhandledException = 2013;
constexpr int32_t ZVI_STS_TessaraKernel_NotReached = 2014;
constexpr int32_t ZVI_STS_TessaraKernel_IntegerOverflow = 2020;
constexpr int32_t ZVI_STS_TessaraKernel_QuantizationOverflow = 2024;
constexpr int32_t ZVI_STS_TessaraKernel_NeedsRewrite = 2025;
constexpr int32_t ZVI_STS_TessaraKernel_BadBandSelection = 2026;
constexpr int32_t ZVI_STS_TessaraKernel_BadNumberOfLevels = 2027;
constexpr int32_t ZVI_STS_TessaraKernel_CorruptFile = 2028;

// Records a kernel failure in the thread's status record and returns it. None
// of the kernel messages has placeholders. Zero passes through unrecorded.
int32_t zvTG3Fail(int32_t code);

// Records the exception being handled as a kernel failure and returns its
// code: a ZVUtilException keeps its own, running out of memory is 2012,
// anything else 2013 with the exception's what() text as the status'
// source. Call it only inside a catch block.
int32_t zvTG3FailFromException() noexcept;

} // namespace Zenvarlabs
