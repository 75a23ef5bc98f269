#include "j2k/J2KMessageHold.h"

#include <new>

namespace Zenvarlabs {

void J2KMessageHold::keep(bool isError, const char* text) {
    // Called from the decoder's C code: nothing may be thrown back into it.
    try {
        messages_.emplace_back(isError, text != nullptr ? text : "");
    } catch (const std::bad_alloc&) {
    }
}

void J2KMessageHold::replayTo(J2KMessageSink* sink) {
    if (sink != nullptr) {
        for (const auto& [isError, text] : messages_) {
            if (isError) {
                sink->error(text.c_str());
            } else {
                sink->warning(text.c_str());
            }
        }
    }
    messages_.clear();
}

} // namespace Zenvarlabs
