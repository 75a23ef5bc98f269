/*
 * Takes a stream that keeps no data through closed, open, moved, duplicated and closed again,
 * checking that transfers report full counts and change just the position.
 */
#include "tessara/container/ZVIONullStream.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Zenvarlabs;

namespace {

TEST(ZVIONullStream, StoresNothingAndOnlyMoves) {
    ZVIONullStream stream;
    uint8_t buffer[4] = {7, 7, 7, 7};
    EXPECT_FALSE(stream.isOpen());
    EXPECT_EQ(stream.read(buffer, 4), 0u) << "closed";
    EXPECT_EQ(stream.write(buffer, 4), 0u);
    EXPECT_EQ(stream.seek(0, ZVIO_SEEK_START), 1);

    ASSERT_EQ(stream.open(), 0);
    EXPECT_EQ(stream.write(buffer, 4), 4u);
    EXPECT_EQ(stream.read(buffer, 3), 3u);
    EXPECT_EQ(buffer[0], 7) << "the buffer is left untouched";
    // Reads and writes share one position: 4 written plus 3 read.
    EXPECT_EQ(stream.tell(), 7);
    EXPECT_EQ(stream.seek(-5, ZVIO_SEEK_CURRENT), 0);
    EXPECT_EQ(stream.tell(), 2);
    EXPECT_EQ(stream.seek(100, ZVIO_SEEK_START), 0);
    EXPECT_EQ(stream.tell(), 100);
    EXPECT_EQ(stream.seek(0, ZVIO_SEEK_END), 1) << "there is no end";
    EXPECT_FALSE(stream.isEOF());
    EXPECT_EQ(stream.getLastError(), 0);
    EXPECT_STREQ(stream.getID(), "null://null");

    // The original is open at 100 here, so the duplicate takes over neither the open state nor the
    // position.
    std::unique_ptr<ZVIOStreamInf> duplicate(stream.duplicate());
    ASSERT_NE(duplicate, nullptr);
    EXPECT_FALSE(duplicate->isOpen());
    EXPECT_EQ(duplicate->tell(), 0);
    ASSERT_EQ(stream.close(), 0);
    EXPECT_FALSE(stream.isOpen());
}

} // namespace
