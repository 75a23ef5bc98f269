#pragma once

// ZV_TEST_ASAN is defined when the tests run under AddressSanitizer, whichever
// compiler built them (gcc says so through a macro, clang through a feature).
#if defined(__SANITIZE_ADDRESS__)
#define ZV_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZV_TEST_ASAN 1
#endif
#endif
