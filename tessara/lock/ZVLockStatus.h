// Status codes of the locking code.
#pragma once

#include <cstdint>

namespace Zenvarlabs {

constexpr int32_t ZVI_STS_ImageLock_LockWithoutKey = 4004;
constexpr int32_t ZVI_STS_ImageLock_NoKey = 4005;
constexpr int32_t ZVI_STS_ImageLock_WrongKey = 4006;
constexpr int32_t ZVI_STS_ImageLock_InvalidPassword = 4008;
constexpr int32_t ZVI_STS_ImageLock_InvalidKey = 4009;
constexpr int32_t ZVI_STS_ImageLock_NoKeyProvider = 4011;
constexpr int32_t ZVI_STS_ImageLock_ProviderWrongKey = 4012;
// A password prompt that could not be shown or answered.
constexpr int32_t ZVI_STS_ImageLock_PromptFailed = 4100;
// An empty handle or buffer used where a key provider or key is needed.
constexpr int32_t ZVI_STS_ImageLock_NullPointer = 3001;

} // namespace Zenvarlabs
