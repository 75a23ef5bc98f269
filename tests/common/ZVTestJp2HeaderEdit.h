// Edits the header box ("jp2h") of a JP2 file that a tool wrote, for the
// colour cases the tools cannot make (an ICC profile in the colour box, a
// premultiplied opacity channel): one sub-box replaced or added, the header
// box's length fixed. Written from the box layout (a 32-bit length and a
// four-character type before the contents), not with the library's parser.
#pragma once

#include <string>

namespace Zenvarlabs {

// A box with a 32-bit length.
std::string zvTestJp2Box(const std::string& type, const std::string& contents);

// The file's bytes with the first sub-box of that type in the header box
// replaced by one with these contents (appended when there is none); empty
// when the file has no header box of 32-bit lengths.
std::string zvTestSetJp2HeaderBox(const std::string& file, const std::string& type,
                                  const std::string& contents);

} // namespace Zenvarlabs
