// Entry point of tessaradecode.
#include <malloc.h>

#include "zv_app_tessara_sdkApps/ZVAppMain.h"
#include "zv_app_tessara_sdkApps/tessaradecode/MyApp.h"

int main(int argc, char** argv) {
    // Decoders allocate and free buffers of several megabytes for every
    // window of a read (OpenJPEG's for each decoded area). Kept in the heap
    // up to the largest threshold the allocator takes, and not trimmed back
    // after each free, they are reused instead of being mapped, faulted in
    // and zeroed again by the kernel each time; peak memory stays the same.
    (void)mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    (void)mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    // One heap for every thread: decoder threads allocate code-block buffers
    // that the reading thread frees later, and a heap per thread kept each
    // one's freed blocks apart (about 35 MB more peak memory for a large
    // JPEG 2000 image at eight threads, for no gain in speed).
    (void)mallopt(M_ARENA_MAX, 1);
    return Zenvarlabs::zvRunApplication<Zenvarlabs::MyApp>(argc, argv);
}
