// Faulting the pages of a large working buffer in ahead of the threads that
// write them.
#pragma once

#include <cstddef>

namespace Zenvarlabs {

// Maps the whole pages inside [address, address + bytes) for writing in one
// system call where the system offers it, so that threads writing them later
// take no page fault per page; elsewhere, and when the system declines, it
// does nothing. The contents do not change, and other threads may read and
// write the range meanwhile.
void zvPrefaultForWriting(void* address, std::size_t bytes);

} // namespace Zenvarlabs
