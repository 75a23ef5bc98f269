// The message sink of one codec: warnings are dropped; an error's text is
// kept until the next one (the failing call's status, 50905, carries the
// texts of all the errors it met).
// Each codestream reader has its own, so readers decoding on different
// threads never write the same text.
#pragma once

#include "j2k/J2KCodec.h"

#include <string>

namespace Zenvarlabs {

class J2KErrorHandler : public J2KMessageSink {
public:
    void warning(const char*) override {}
    void error(const char* text) override;
    const std::string& lastError() const { return lastError_; }

private:
    std::string lastError_;
};

} // namespace Zenvarlabs
