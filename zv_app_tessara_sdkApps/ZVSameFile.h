// Whether two file specs reach the same file, for the checks that keep a
// program from writing over its input.
#pragma once

#include "support/ZVFileSpec.h"

namespace Zenvarlabs {

// True when both names reach the same file, also through other spellings
// (relative paths, "..", links); false when either is empty.
bool zvSameFile(const ZVFileSpec& a, const ZVFileSpec& b);

} // namespace Zenvarlabs
