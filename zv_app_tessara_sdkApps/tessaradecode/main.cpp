// Entry point of tessaradecode.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>

#include "zv_app_tessara_sdkApps/tessaradecode/MyApp.h"

int main(int argc, char** argv) {
    // Decoders allocate and free buffers of several megabytes for every
    // window of a read (OpenJPEG's for each decoded area). Kept in the heap
    // up to the largest threshold the allocator takes, and not trimmed back
    // after each free, they are reused instead of being mapped, faulted in
    // and zeroed again by the kernel each time; peak memory stays the same.
    (void)mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    (void)mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    if (std::getenv("ZV_NO_SETLOCALE") != nullptr) {
        std::printf("[setlocale() not used]\n");
    } else {
        // Only messages follow the user's locale: option values and numbers
        // in files are always read in the C locale.
        std::setlocale(LC_ALL, "");
    }
    if (const char* loop = std::getenv("ZV_RUN_IN_LOOP")) {
        int count = std::atoi(loop);
        for (int i = 0; i < count; ++i) {
            Zenvarlabs::MyApp app;
            app.runMain(argc, argv);
        }
    }
    Zenvarlabs::MyApp app;
    return app.runMain(argc, argv);
}
