// Exceptions turned into statuses as what they are, and failures carried
// whole from one thread's status record to another's.
#include "support/ZVCapturedStatus.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"
#include "support/ZVStatusGuard.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

using namespace Zenvarlabs;

namespace {

// The record belongs to the thread and outlives a test, so it is emptied on both sides; a failure
// left behind could fill in the next test's messages.
class StatusCarryTest : public ::testing::Test {
protected:
    void SetUp() override { zvStatusDataClear(); }
    void TearDown() override { zvStatusDataClear(); }
};

// The conversion has to run inside the handler, because only there is an exception current. The
// catch-all leaves the sorting by type to the callee, and 0 comes back when nothing was thrown.
int32_t statusOf(const std::function<void()>& thrower, int32_t other, int32_t outOfMemory) {
    try {
        thrower();
    } catch (...) {
        return zvStatusFromCurrentException(other, outOfMemory);
    }
    return 0;
}

} // namespace

TEST_F(StatusCarryTest, ExceptionsBecomeWhatTheyAre) {
    struct Case {
        const char* name;
        std::function<void()> thrower;
        int32_t code;
        const char* message;
    };
    const Case cases[] = {
        {"allocation", [] { throw std::bad_alloc(); }, 2012, "tessara out of memory [2012]"},
        {"status exception", [] { throw ZVUtilException(50006); }, 50006,
         "error reading file [50006]"},
        {"standard exception", [] { throw std::length_error("vector too long"); }, 2013,
         "tessara unhandled exception [2013] (vector too long)"},
        {"anything else", [] { throw 42; }, 2013, "tessara unhandled exception [2013]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last two cases share code 2013, so without this the text "vector too long" could
        // still be on record when the thrown int is converted.
        zvStatusDataClear();
        const int32_t status = statusOf(c.thrower, 2013, 2012);
        EXPECT_EQ(status, c.code);
        EXPECT_STREQ(zvStatusMessage(status), c.message);
    }
}

// What a thrower recorded for its own code stays with it.
TEST_F(StatusCarryTest, StatusExceptionKeepsWhatItsThrowerRecorded) {
    // Neither 1 nor 8 may replace the 913 of the exception, and "detail" in the message shows that
    // the conversion left the record alone.
    const int32_t status = statusOf(
        [] {
            zvStatusDataReset(913);
            zvStatusDataAddString("detail");
            zvStatusDataEnd();
            throw ZVUtilException(913);
        },
        1, 8);
    EXPECT_STREQ(zvStatusMessage(status), "status test string=detail [913]");
}

TEST_F(StatusCarryTest, GuardDefaultsToFailureAndOutOfMemory) {
    // With no codes given, std::bad_alloc turns into 8 and the std::runtime_error below into 1.
    EXPECT_EQ(zvStatusGuard([]() -> int32_t { throw std::bad_alloc(); }), 8);
    const int32_t status = zvStatusGuard([]() -> int32_t { throw std::runtime_error("lost"); });
    EXPECT_STREQ(zvStatusMessage(status), "Failure [1] (lost)");
}

// A failure recorded on one thread reads the same on another once restored.
TEST_F(StatusCarryTest, CapturedFailureIsRestoredWholeOnAnotherThread) {
    ZVCapturedStatus captured;
    std::thread worker([&captured] {
        zvStatusDataReset(914);
        zvStatusDataAddUint(7);
        zvStatusDataAddUint(8);
        zvStatusDataAddDouble(0.5);
        zvStatusDataAddString("a");
        zvStatusDataSetSource(914, "tile 3");
        zvStatusDataEnd();
        // Capture reads the record of the thread it runs on, so it must happen in the worker; the
        // join makes the result visible to the caller.
        captured = ZVCapturedStatus::capture(914);
    });
    worker.join();
    zvStatusDataReset(50006); // the calling thread holds another failure
    zvStatusDataEnd();
    EXPECT_EQ(captured.restore(), 914);
    // One string was recorded for three string placeholders, so the last two stay as %s.
    EXPECT_STREQ(zvStatusMessage(914), "status test uint=7 uint=8 double=0.5 string=a string=%s "
                                       "string=%s foo [914] (tile 3)");
}

TEST_F(StatusCarryTest, CaptureOfACodeTheRecordDoesNotHoldKeepsTheCodeAlone) {
    zvStatusDataReset(913);
    zvStatusDataAddString("stale");
    zvStatusDataEnd();
    // The record holds 913, so its "stale" must not travel with 911; once restored, 911 shows its
    // %d unfilled.
    const ZVCapturedStatus captured = ZVCapturedStatus::capture(911);
    zvStatusDataClear();
    EXPECT_EQ(captured.restore(), 911);
    EXPECT_STREQ(zvStatusMessage(911), "status test int32=%d [911]");

    zvStatusDataClear();
    const ZVCapturedStatus success = ZVCapturedStatus::capture(0);
    // Success does not count as a failure, and restoring it starts no record.
    EXPECT_FALSE(success.failed());
    EXPECT_EQ(success.restore(), 0);
    EXPECT_NE(zvStatusDataCheck(), 0); // nothing was recorded
}
