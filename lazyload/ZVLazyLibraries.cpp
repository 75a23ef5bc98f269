// The programs' loader of the shared libraries they call only in some runs
// (GDAL, libgeotiff). The functions the program calls in them are
// trampolines made at build time (cmake/make_lazy_trampolines.sh): each jumps
// through zv_lazy_targets, whose entries first lead here (through
// zv_lazy_first_call, which keeps the argument registers). The first call into
// a library loads it, once for every thread, and points the entries of all
// its functions at the library's own; the calls after it jump straight there.

#include <dlfcn.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

extern "C" {
// Made by the generator: each symbol's name and library, each library's soname.
extern const char* const zv_lazy_symbol_names[];
extern const unsigned char zv_lazy_symbol_libraries[];
extern const unsigned zv_lazy_symbol_count;
extern const char* const zv_lazy_library_names[];
extern const unsigned zv_lazy_library_count;
extern void* zv_lazy_targets[];

void* zv_lazy_resolve(unsigned index);
}

namespace {

constexpr unsigned kMaxLibraries = 8; // the generator refuses more

// A library that cannot be loaded ends the run as a fatal error does: the
// files it stages are never put in place. Nothing else can be done, as the
// call that needs it has no way to fail.
[[noreturn]] void failLoading(const char* library, const char* what) {
    std::fprintf(stderr, "*** error: cannot load %s: %s\n", library,
                 what != nullptr ? what : "unknown failure");
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
}

void loadLibrary(unsigned library) {
    const char* name = zv_lazy_library_names[library];
    // Global, as linked at start: what the library loads later (GDAL's
    // plug-ins) finds its symbols the same way.
    void* handle = dlopen(name, RTLD_NOW | RTLD_GLOBAL);
    if (handle == nullptr) {
        failLoading(name, dlerror());
    }
    for (unsigned index = 0; index < zv_lazy_symbol_count; ++index) {
        if (zv_lazy_symbol_libraries[index] != library) {
            continue;
        }
        void* target = dlsym(handle, zv_lazy_symbol_names[index]);
        if (target == nullptr) {
            failLoading(name, dlerror());
        }
        // Other threads read the entry without a lock: one aligned store.
        __atomic_store_n(&zv_lazy_targets[index], target, __ATOMIC_RELEASE);
    }
}

} // namespace

void* zv_lazy_resolve(unsigned index) {
    static std::array<std::once_flag, kMaxLibraries> loaded;
    const unsigned library = zv_lazy_symbol_libraries[index];
    if (library >= zv_lazy_library_count || library >= kMaxLibraries) {
        std::abort();
    }
    const int savedErrno = errno;
    std::call_once(loaded[library], loadLibrary, library);
    errno = savedErrno;
    return __atomic_load_n(&zv_lazy_targets[index], __ATOMIC_ACQUIRE);
}
