// Permissions in tests of files made to replace others: what a new file gets,
// so that a test can give a target the same permissions or other ones.
#pragma once

#include <sys/types.h>

namespace Zenvarlabs {

// The permissions of a file made now with 0666: what the umask leaves.
mode_t zvTestNewFileMode();
// Permissions other than those, with which the owner still reads and writes.
mode_t zvTestOtherFileMode();

} // namespace Zenvarlabs
