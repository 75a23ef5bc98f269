// Setting a file stream up for another file closes the file it has open; the
// bytes still buffered for that file must not be lost without a word.

#include "common/ZVTestFileSizeLimit.h"
#include "common/ZVTestTempFolder.h"
#include "support/ZVIOFileStream.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>

#include <string>

using namespace Zenvarlabs;

namespace {

TEST(FileStreamReinitializeTest, AFailingCloseOfTheOpenFileIsReported) {
    ZVTestTempFolder folder;
    const std::string first = folder.file("first.bin");
    const std::string second = folder.file("second.bin");
    const std::string bytes(2000, 'x');
    ZVIOFileStream stream;
    {
        const ZVTestFileSizeLimit full(1000);
        ASSERT_EQ(stream.initializeFromPath(first.c_str(), "wb"), 0);
        ASSERT_EQ(stream.open(), 0);
        // Buffered, so only the flush at close meets the full disk.
        ASSERT_EQ(stream.write(bytes.data(), 2000), 2000u);
        const int32_t status = stream.initializeFromPath(second.c_str(), "wb");
        EXPECT_EQ(std::string(zvStatusMessage(status)),
                  "Failure [1] (" + first + ": File too large)");
    }
    // The stream is closed and still set up for the file it failed on.
    EXPECT_FALSE(stream.isOpen());
    EXPECT_EQ(std::string(stream.getFileName()), first);

    // Once the old file is gone, setting the stream up again works as usual.
    ASSERT_EQ(stream.initializeFromPath(second.c_str(), "wb"), 0);
    ASSERT_EQ(stream.open(), 0);
    ASSERT_EQ(stream.write(bytes.data(), 2000), 2000u);
    EXPECT_EQ(stream.close(), 0);
    EXPECT_EQ(ZVTestTempFolder::readFile(second), bytes);
}

} // namespace
