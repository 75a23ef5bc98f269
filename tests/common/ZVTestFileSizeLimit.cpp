/*
 * Ignores SIGXFSZ before lowering the limit and restores the two in the opposite order. Only the
 * soft limit changes, since an unprivileged process could not raise a lowered hard limit again.
 */
#include "common/ZVTestFileSizeLimit.h"

#include <gtest/gtest.h>

namespace Zenvarlabs {

ZVTestFileSizeLimit::ZVTestFileSizeLimit(uint64_t bytes) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    EXPECT_EQ(::sigaction(SIGXFSZ, &ignore, &oldAction_), 0);
    EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &old_), 0);
    struct rlimit limit = old_;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
}

ZVTestFileSizeLimit::~ZVTestFileSizeLimit() {
    (void)::setrlimit(RLIMIT_FSIZE, &old_);
    (void)::sigaction(SIGXFSZ, &oldAction_, nullptr);
}

} // namespace Zenvarlabs
