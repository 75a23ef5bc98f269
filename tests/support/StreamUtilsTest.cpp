// The stream utilities: copies that must not mistake a failing source for
// its end, compare, size, save, duplicate-and-open, formatting and factories.
#include "common/ZVTestFaultStream.h"
#include "common/ZVTestStreamBytes.h"
#include "common/ZVTestTempFolder.h"
#include "support/ZVFileSpec.h"
#include "support/ZVIOMemStream.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Zenvarlabs;

namespace {

// The sizes sit on both sides of 65536 bytes, and 200000 spans several blocks of that size, so a
// copy that loses or repeats bytes where one block ends and the next begins shows up here. Zero
// bytes is a successful copy, not an error.
TEST(StreamCopyTest, CopiesTheRestOfTheSource) {
    for (std::size_t size : {0u, 1u, 65535u, 65536u, 65537u, 200000u}) {
        SCOPED_TRACE(size);
        const std::string content = zvTestPattern(size);
        ZVTestFaultStream source(content);
        ZVTestFaultStream destination;
        EXPECT_EQ(zvStreamCopy(&destination, &source), 0);
        EXPECT_EQ(destination.contents(), content);
    }
    // From the source's position on.
    auto source = zvTestMemStreamOf("abcdef");
    ASSERT_EQ(source->seek(2, ZVIO_SEEK_START), 0);
    ZVTestFaultStream destination;
    EXPECT_EQ(zvStreamCopy(&destination, source.get()), 0);
    EXPECT_EQ(destination.contents(), "cdef");
}

// The status alone tells a cut-off copy from a complete one. The destination still receives what
// the source delivered, so a limit of 70000 leaves 70000 bytes written and status 145013.
TEST(StreamCopyTest, SourceStoppingBeforeItsEndFails) {
    struct Case {
        uint64_t delivered;
        int32_t sourceError;
        int32_t status;
    };
    const Case cases[] = {
        {0, 42, 42},
        {70000, 145013, 145013},
        // A stream that stops without saying why still failed.
        {100, 0, ZVI_STS_Failure},
        {65536, 0, ZVI_STS_Failure},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.delivered);
        ZVTestFaultStream source(zvTestPattern(200000));
        // With a limit of 65536 the source stops exactly on a 64 KiB boundary of its 200000 bytes,
        // with no partial block to give the failure away.
        source.limitReads(test.delivered);
        source.setInjectedError(test.sourceError);
        ZVTestFaultStream destination;
        EXPECT_EQ(zvStreamCopy(&destination, &source), test.status);
        EXPECT_EQ(destination.contents().size(), test.delivered);
    }
}

// The source reads without trouble here, so the failure can come only from the destination taking
// 10 of the 1000 bytes.
TEST(StreamCopyTest, ShortWriteFails) {
    ZVTestFaultStream source(zvTestPattern(1000));
    ZVTestFaultStream destination;
    destination.limitWrites(10);
    EXPECT_EQ(zvStreamCopy(&destination, &source), ZVI_STS_Failure);
}

TEST(StreamCopyBytesTest, CopiesExactlyTheCountOrFails) {
    const std::string content = zvTestPattern(150000);
    // The rows without a read limit still carry source error 1, which must not show in the status:
    // a copy that has its count returns 0, and a source that runs out first returns
    // ZVI_STS_IO_InvalidState.
    struct Case {
        uint64_t count;
        uint64_t readLimit;  // bytes the source delivers before failing
        int32_t sourceError; // what it then reports
        int32_t status;
        std::size_t copied;
    };
    // The largest uint64_t value stands for no limit, since the content is 150000 bytes long.
    const uint64_t all = ~uint64_t{0};
    const Case cases[] = {
        {0, all, 1, 0, 0},
        {1, all, 1, 0, 1},
        {65536, all, 1, 0, 65536},
        {150000, all, 1, 0, 150000},
        // More than the source holds: the source ended before the count.
        {150001, all, 1, ZVI_STS_IO_InvalidState, 150000},
        {1 << 20, all, 1, ZVI_STS_IO_InvalidState, 150000},
        // A read that fails inside the data reports the source's error.
        {150000, 70000, 99, 99, 65536},
        {150000, 70000, 0, ZVI_STS_Failure, 65536},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.count);
        ZVTestFaultStream source(content);
        source.limitReads(test.readLimit);
        source.setInjectedError(test.sourceError);
        ZVTestFaultStream destination;
        EXPECT_EQ(zvStreamCopyBytes(&destination, &source, test.count), test.status);
        // With a limit of 70000 the expected copy is 65536 bytes: the first block arrives whole,
        // and the 4464 bytes read from the second before the failure are not written. zvStreamCopy
        // differs here, as it passes on all 70000.
        EXPECT_EQ(destination.contents(), content.substr(0, test.copied));
    }
}

// A write that fails for a while is tried again, but a destination that stays broken must not keep
// the copy in an endless loop. The rows fix both sides: 64 stalls in a row are survived, a million
// are not.
TEST(StreamCopyBytesTest, TransientWriteFailuresAreRepeatedWithinABound) {
    struct Case {
        int stalls;
        uint64_t writeLimit;
        int32_t status;
    };
    const Case cases[] = {
        {3, ~uint64_t{0}, 0},
        {64, ~uint64_t{0}, 0},
        // A destination that never recovers is given up on.
        {1000000, ~uint64_t{0}, 7},
        // A lasting short write returns the destination's error at once.
        {0, 100, 7},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.stalls);
        const std::string content = zvTestPattern(1000);
        ZVTestFaultStream source(content);
        ZVTestFaultStream destination;
        destination.stallWrites(test.stalls);
        destination.limitWrites(test.writeLimit);
        // Error 7 is set in the successful rows too, so a status of 0 there also shows that an
        // error left over from a repeated write is not reported.
        destination.setInjectedError(7);
        EXPECT_EQ(zvStreamCopyBytes(&destination, &source, content.size()), test.status);
        // Contents are compared only after success, because a copy that gave up may have written
        // part of the data.
        if (test.status == 0) {
            EXPECT_EQ(destination.contents(), content);
        }
        // This is the check on the bound itself: even the row with a million stalls has to end
        // within 100 write calls.
        EXPECT_LE(destination.writeCalls(), 100);
    }
}

// The result is 0 for equal contents and 1 for different ones, with no order between the two
// streams implied.
TEST(StreamCompareTest, ComparesWholeContentsAndKeepsPositions) {
    struct Case {
        std::string a;
        std::string b;
        int32_t result;
    };
    const std::string big = zvTestPattern(70000);
    std::string bigChanged = big;
    // Flipping the lowest bit of byte 68000 keeps the length the same and puts the difference
    // beyond the first 65536 bytes, where a comparison of the first block alone would miss it.
    bigChanged[68000] ^= 1;
    const Case cases[] = {
        {"", "", 0},        {"abc", "abc", 0},    {big, big, 0},       {"abc", "abd", 1},
        {"abc", "abcd", 1}, {big, bigChanged, 1}, {big, big + "x", 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.a.size());
        ZVTestFaultStream a(test.a);
        ZVTestFaultStream b(test.b);
        // Stream a starts half way, at 1 for "abc", while b starts at 0. A comparison from the
        // current positions would set "bc" against "abc" and wrongly find a difference.
        ASSERT_EQ(a.seek(test.a.size() / 2, ZVIO_SEEK_START), 0);
        EXPECT_EQ(zvStreamCompare(&a, &b), test.result);
        EXPECT_EQ(a.tell(), static_cast<int64_t>(test.a.size() / 2));
        EXPECT_EQ(b.tell(), 0);
    }
}

// A result of 1 also covers streams that could not be compared, so callers cannot read it as proof
// that the contents differ.
TEST(StreamCompareTest, FailingReadsAreNotEqual) {
    // Both stop after the same bytes, but neither reached its end.
    ZVTestFaultStream a(zvTestPattern(1000));
    ZVTestFaultStream b(zvTestPattern(1000));
    // The 500 bytes delivered on both sides are identical. Taking the failed read for the end of
    // the stream would therefore give 0.
    a.limitReads(500);
    b.limitReads(500);
    EXPECT_EQ(zvStreamCompare(&a, &b), 1);
    // A closed stream has no position to come back to.
    auto closed = zvTestMemStreamOf("x");
    ASSERT_EQ(closed->close(), 0);
    auto open = zvTestMemStreamOf("x");
    EXPECT_EQ(zvStreamCompare(closed.get(), open.get()), 1);
}

TEST(StreamSizeTest, SizeLeavesThePositionAlone) {
    auto stream = zvTestMemStreamOf(zvTestPattern(1234));
    // A position away from both the start and the end reveals a size query that seeks and does not
    // return.
    ASSERT_EQ(stream->seek(77, ZVIO_SEEK_START), 0);
    EXPECT_EQ(zvStreamGetSize(stream.get()), 1234);
    EXPECT_EQ(stream->tell(), 77);
    ASSERT_EQ(stream->close(), 0);
    // Failure is -1, which keeps it apart from the size 0 of an empty stream.
    EXPECT_EQ(zvStreamGetSize(stream.get()), -1);
    EXPECT_EQ(zvStreamGetSize(nullptr), -1);
}

TEST(StreamDuplicateOpenTest, OpenStreamGivesAnOpenDuplicateAtTheSamePosition) {
    auto stream = zvTestMemStreamOf("abcdefgh");
    ASSERT_EQ(stream->seek(3, ZVIO_SEEK_START), 0);
    // The caller owns the duplicate, which is why it goes straight into a unique_ptr.
    std::unique_ptr<ZVIOStreamInf> copy(zvStreamDuplicateOpen(stream.get()));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isOpen());
    EXPECT_EQ(copy->tell(), 3);
    // Ten bytes are asked for, but only five remain after position 3 of the eight.
    EXPECT_EQ(zvTestReadBytes(*copy, 10), "defgh");

    ASSERT_EQ(stream->close(), 0);
    std::unique_ptr<ZVIOStreamInf> closedCopy(zvStreamDuplicateOpen(stream.get()));
    // Closing the source does not make duplication fail: the result is a stream that is closed as
    // well, so a non-null result does not mean an open one.
    ASSERT_NE(closedCopy, nullptr);
    EXPECT_FALSE(closedCopy->isOpen());

    ZVTestFaultStream noDuplicate("abc");
    // Null is the answer when this stream yields no duplicate, so callers have to check for it.
    EXPECT_EQ(zvStreamDuplicateOpen(&noDuplicate), nullptr);
}

TEST(StreamCloseAndDeleteTest, EmptiesTheSlot) {
    ZVIOStreamInf* slot = nullptr;
    // An empty slot and a null slot pointer both count as nothing to do and return 0, so cleanup
    // code needs no check of its own.
    EXPECT_EQ(zvStreamCloseAndDelete(&slot), 0);
    EXPECT_EQ(zvStreamCloseAndDelete(nullptr), 0);
    // Ownership passes from the smart pointer to the raw slot, and from there to
    // zvStreamCloseAndDelete. Clearing the slot afterwards leaves no dangling pointer to delete
    // twice.
    slot = zvTestMemStreamOf("abc").release();
    EXPECT_EQ(zvStreamCloseAndDelete(&slot), 0);
    EXPECT_EQ(slot, nullptr);
}

TEST(StreamSaveToFileTest, WritesTheWholeStreamAndKeepsThePosition) {
    ZVTestTempFolder folder;
    const std::string content = zvTestPattern(100000);
    auto stream = zvTestMemStreamOf(content);
    // Saving starts at the beginning whatever the position is. Starting from 500 would leave the
    // file 500 bytes short.
    ASSERT_EQ(stream->seek(500, ZVIO_SEEK_START), 0);
    const std::string path = folder.file("saved.bin");
    // The file exists beforehand, so the comparison below also shows that saving replaces the old
    // contents instead of appending to them.
    ZVTestTempFolder::writeFile(path, "old contents that are longer than nothing");
    EXPECT_EQ(zvStreamSaveToFile(stream.get(), ZVFileSpec(path.c_str(), ZVFileSpec::kUTF8)), 0);
    EXPECT_EQ(ZVTestTempFolder::readFile(path), content);
    EXPECT_EQ(stream->tell(), 500);

    // The parent folder does not exist, so the file cannot be opened. The source position has to
    // survive this path too.
    const ZVFileSpec unwritable(folder.file("no/such/folder/x.bin").c_str(), ZVFileSpec::kUTF8);
    EXPECT_EQ(zvStreamSaveToFile(stream.get(), unwritable), ZVI_STS_Failure);
    EXPECT_EQ(stream->tell(), 500);

    // A source that fails part way does not leave a "successful" file.
    ZVTestFaultStream failing(content);
    failing.limitReads(1000);
    // With error 0 the source gives no reason for stopping at byte 1000, and the save must still
    // fail.
    failing.setInjectedError(0);
    EXPECT_EQ(zvStreamSaveToFile(&failing, ZVFileSpec(path.c_str(), ZVFileSpec::kUTF8)),
              ZVI_STS_Failure);
}

TEST(StreamFactoriesTest, OpenFileStreamLeavesNothingBehindOnFailure) {
    ZVTestTempFolder folder;
    const std::string path = folder.file("a.bin");
    // This has to run before the "wb" open below creates the file, as it relies on the path not
    // existing yet.
    EXPECT_EQ(zvOpenFileStreamByPath(path.c_str(), "rb"), nullptr);
    EXPECT_EQ(zvOpenFileStreamByPath(nullptr, "rb"), nullptr);
    EXPECT_EQ(zvOpenFileStream(ZVFileSpec(), "rb"), nullptr);
    std::unique_ptr<ZVIOStreamInf> written(zvOpenFileStreamByPath(path.c_str(), "wb"));
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(zvStreamPrintf(written.get(), "%s-%d", "x", 42), 4);
    // Destroying the writer first ensures that its output has reached the file before the file is
    // opened for reading.
    written.reset();
    std::unique_ptr<ZVIOStreamInf> read(
        zvOpenFileStream(ZVFileSpec(path.c_str(), ZVFileSpec::kUTF8), "rb"));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(zvTestReadBytes(*read, 10), "x-42");
}

TEST(StreamFactoriesTest, MemStreamFromBytesOwnsACopyAndStartsAtZero) {
    std::string bytes = "hello";
    ZVIOStreamInf* stream = nullptr;
    ASSERT_EQ(zvCreateMemStreamFromBytes(&stream, bytes.data(), bytes.size()), 0);
    std::unique_ptr<ZVIOStreamInf> owned(stream);
    // Changing the caller's buffer after the call would show up in the stream if it merely pointed
    // at that buffer.
    bytes[0] = 'J';
    EXPECT_EQ(stream->tell(), 0);
    EXPECT_EQ(zvTestReadBytes(*stream, 10), "hello");

    EXPECT_EQ(zvCreateMemStreamFromBytes(nullptr, "a", 1), ZVI_STS_IO_InvalidArgs);
    // The slot gets a non-null value that is not a stream, so the check below proves that a failed
    // call resets it. The value is not dereferenced, and owned still holds the real stream.
    stream = reinterpret_cast<ZVIOStreamInf*>(&bytes);
    EXPECT_EQ(zvCreateMemStreamFromBytes(&stream, nullptr, 3), ZVI_STS_IO_InvalidArgs);
    EXPECT_EQ(stream, nullptr);
}

TEST(StreamPrintfTest, FormatsAnyLengthUpToTheLimit) {
    // A text of 1023 characters fills 1024 bytes with its terminating zero, so the widths lie just
    // below that size, on it and well above it.
    struct Case {
        std::size_t width;
        int result;
    };
    const Case cases[] = {
        {0, 0}, {1, 1}, {1022, 1022}, {1023, 1023}, {2000, 2000}, {100000, 100000},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.width);
        std::string text(test.width, ' ');
        for (std::size_t i = 0; i < text.size(); ++i) {
            text[i] = static_cast<char>('a' + i % 26);
        }
        ZVTestFaultStream stream;
        EXPECT_EQ(zvStreamPrintf(&stream, "%s", text.c_str()), test.result);
        EXPECT_TRUE(stream.contents() == text);
        // The text goes out in a single write however long it is, and empty text causes no write
        // call.
        EXPECT_EQ(stream.writeCalls(), test.result > 0 ? 1 : 0);
    }
    ZVTestFaultStream stream;
    // 32 MiB of text no longer fits the largest buffer.
    EXPECT_EQ(zvStreamPrintf(&stream, "%*d", 33554432, 1), -1);
    // Text that is too long is refused before anything is written, so no partial output is left
    // behind.
    EXPECT_EQ(stream.writeCalls(), 0);
    stream.limitWrites(3);
    // Three of five characters are accepted, and the result is -1 rather than the partial count.
    EXPECT_EQ(zvStreamPrintf(&stream, "%d", 12345), -1);
}

TEST(StreamWriteBigEndianTest, MostSignificantByteFirst) {
    ZVTestFaultStream stream;
    // The eight bytes all differ, so any wrong order changes the result.
    EXPECT_TRUE(zvStreamWriteBigEndian64(&stream, 0x0102030405060708ULL));
    EXPECT_EQ(stream.contents(), std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
    // Seven is one less than the value needs, so the short write must come back as false.
    stream.limitWrites(7);
    EXPECT_FALSE(zvStreamWriteBigEndian64(&stream, 1));
}

} // namespace
