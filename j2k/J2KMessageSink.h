// The interface through which a codec passes on the decoder's messages; apart
// from the codec so that holders of messages need not include it.
#pragma once

namespace Zenvarlabs {

// Receives the decoder's messages of one codec.
class J2KMessageSink {
public:
    virtual ~J2KMessageSink() = default;
    virtual void warning(const char* text) = 0;
    virtual void error(const char* text) = 0;
};

} // namespace Zenvarlabs
