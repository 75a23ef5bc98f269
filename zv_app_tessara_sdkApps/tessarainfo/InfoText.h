// Text that comes from an image file (XMP packets, NITF fields, metadata
// strings) is printed only after its control bytes are made visible, so that
// a file cannot move the cursor, clear the screen or send other escape
// sequences to the terminal or the log.
#pragma once

#include <cstddef>
#include <string>

namespace Zenvarlabs {

// The text with every C0 control byte except newline and tab, DEL, and the
// UTF-8 forms of the C1 controls (U+0080 to U+009F) replaced by "\xNN" (the
// byte's, or the code point's, hexadecimal value).
std::string zvNeutraliseControlBytes(const char* text, std::size_t length);
std::string zvNeutraliseControlBytes(const std::string& text);

} // namespace Zenvarlabs
