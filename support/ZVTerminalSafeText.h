// Text that came from a file, made safe to print on a terminal or into a log.
// A file's text must not be able to move the cursor, change colours, retitle
// the window or overwrite lines already printed, so every byte that a
// terminal could take as a control is shown as a visible escape instead:
//
//     printf("%s\n", zvTerminalSafeText(comment).c_str());
//
// The rules, byte by byte:
// - printable ASCII (0x20 .. 0x7E) is copied;
// - a well-formed UTF-8 sequence is copied, except one that encodes a C1
//   control (U+0080 .. U+009F, which some terminals obey), whose bytes are
//   escaped;
// - every other byte (C0 controls such as ESC, BEL and CR, DEL, and bytes
//   that start no well-formed UTF-8 sequence, such as a lone 0x9B, the 8-bit
//   control sequence introducer) becomes the four characters "\xHH" with
//   lower-case hex digits.
// With line breaks kept, LF and TAB are copied too, and a CR is copied when
// an LF follows it (a CR LF line end), so multi-line text such as XMP keeps
// its lines; a lone CR, which would return to the start of the line, is
// still escaped.
//
// Backslashes are copied as they are: the escapes make the text harmless,
// not reversible.
#pragma once

#include <string>
#include <string_view>

namespace Zenvarlabs {

enum class ZVLineBreaks {
    kEscape, // LF, TAB and CR are escaped like any other control
    kKeep,   // LF, TAB and CR LF are copied
};

std::string zvTerminalSafeText(std::string_view text,
                               ZVLineBreaks lineBreaks = ZVLineBreaks::kEscape);
// The same, appended to out.
void zvAppendTerminalSafeText(std::string& out, std::string_view text,
                              ZVLineBreaks lineBreaks = ZVLineBreaks::kEscape);
// A null text counts as empty.
std::string zvTerminalSafeText(const char* text, ZVLineBreaks lineBreaks = ZVLineBreaks::kEscape);

} // namespace Zenvarlabs
