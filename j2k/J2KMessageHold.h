// Holds back the decoder's messages of a decode that may yet be dropped (an
// attempt that a wider decode replaces, a window decoded ahead of its read)
// and passes them on, in order, once the decode stands. Not locked: the
// codestream sends its messages one at a time.
#pragma once

#include "j2k/J2KMessageSink.h"

#include <string>
#include <utility>
#include <vector>

namespace Zenvarlabs {

class J2KMessageHold : public J2KMessageSink {
public:
    void warning(const char* text) override { keep(false, text); }
    void error(const char* text) override { keep(true, text); }
    // Passes the held messages to the sink (none when null) and forgets them.
    void replayTo(J2KMessageSink* sink);
    void clear() { messages_.clear(); }

private:
    void keep(bool isError, const char* text);

    std::vector<std::pair<bool, std::string>> messages_;
};

} // namespace Zenvarlabs
