/*
 * Copies a failure out of the calling thread's status record and replays it into the record of
 * whichever thread calls restore(), so the copy owns its strings and depends on neither thread.
 */
#include "support/ZVCapturedStatus.h"

#include "support/ZVStatusData.h"

#include <memory>
#include <new>

namespace Zenvarlabs {

ZVCapturedStatus ZVCapturedStatus::capture(int32_t code) noexcept {
    ZVCapturedStatus captured;
    captured.code_ = code;
    int32_t recorded = 0;
    // A record holding another code describes a different failure, so its source and parameters
    // are not taken.
    if (code == 0 || zvStatusDataGetCode(&recorded) != 0 || recorded != code) {
        return captured;
    }
    try {
        const char* source = nullptr;
        if (zvStatusDataGetSource(&source) == 0 && source != nullptr) {
            captured.source_ = source;
        }
        char* text = nullptr;
        while (zvStatusDataNextString(&text) == 0) {
            // Owning the string before the copy frees it even when emplace_back throws.
            const std::unique_ptr<char[]> owned(text);
            captured.parameters_.emplace_back(owned.get());
        }
    } catch (const std::bad_alloc&) {
        // The code travels; the message shows placeholders for what is missing.
    }
    return captured;
}

int32_t ZVCapturedStatus::restore() const noexcept {
    if (code_ == 0) {
        return 0;
    }
    zvStatusDataReset(code_);
    for (const std::string& parameter : parameters_) {
        zvStatusDataAddString(parameter.c_str());
    }
    zvStatusDataSetSource(code_, source_.c_str());
    zvStatusDataEnd();
    return code_;
}

} // namespace Zenvarlabs
