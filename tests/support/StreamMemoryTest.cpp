// The memory, growable memory, window and stdio streams beyond the common
// contract: their own edge cases and the faults they must not have.
#include "common/ZVTestFaultStream.h"
#include "common/ZVTestStreamBytes.h"
#include "support/ZVIODynamicMemStream.h"
#include "support/ZVIOMemStream.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVIOSubStream.h"
#include "support/ZVSTDIOStream.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace Zenvarlabs;

namespace {

// --- Fixed memory stream ---

TEST(MemStreamTest, TransfersStopAtTheBlockEnd) {
    ZVIOMemStream stream;
    ASSERT_EQ(stream.initialize(10), 0);
    ASSERT_EQ(stream.open(), 0);
    ASSERT_EQ(stream.seek(5, ZVIO_SEEK_START), 0);
    // The block has 10 bytes and the position is 5, so 5 of the 15 bytes fit. The count reports
    // the short transfer.
    EXPECT_EQ(stream.write("0123456789abcde", 15), 5u);
    EXPECT_TRUE(stream.isEOF());
    // Past the block a seek succeeds but nothing moves.
    ASSERT_EQ(stream.seek(20, ZVIO_SEEK_START), 0);
    EXPECT_TRUE(stream.isEOF());
    EXPECT_EQ(zvTestReadBytes(stream, 4), "");
    EXPECT_EQ(stream.write("x", 1), 0u);
    // The refused read and write left the position at 20, so moving back 30 gives -10. This stream
    // accepts a negative position and simply transfers nothing there, without calling it the end.
    ASSERT_EQ(stream.seek(-30, ZVIO_SEEK_CURRENT), 0);
    EXPECT_EQ(stream.tell(), -10);
    EXPECT_EQ(zvTestReadBytes(stream, 4), "");
    EXPECT_FALSE(stream.isEOF());
    ASSERT_EQ(stream.seek(0, ZVIO_SEEK_START), 0);
    // The first five bytes were not written by the test, so the zeros show that initialize()
    // clears the block it allocates.
    EXPECT_EQ(zvTestReadBytes(stream, 10), std::string(5, '\0') + "01234");
}

// Position belongs to the open state: it is -1 before the first open and after close, and
// reopening starts again at 0 rather than at the earlier 3.
TEST(MemStreamTest, ClosedStreamHasNoPosition) {
    ZVIOMemStream stream;
    EXPECT_EQ(stream.tell(), -1);
    ASSERT_EQ(stream.initialize(4), 0);
    ASSERT_EQ(stream.open(), 0);
    ASSERT_EQ(stream.seek(3, ZVIO_SEEK_START), 0);
    ASSERT_EQ(stream.close(), 0);
    EXPECT_EQ(stream.tell(), -1);
    EXPECT_EQ(stream.seek(1, ZVIO_SEEK_START), ZVI_STS_IO_InvalidState);
    ASSERT_EQ(stream.open(), 0);
    EXPECT_EQ(stream.tell(), 0);
}

TEST(MemStreamTest, InitializeIsRefusedWhileOpenAndBorrowedBlocksStayTheCallers) {
    // The stream gets five of the six bytes. The terminator stays outside its reach, so
    // EXPECT_STREQ can read the block afterwards.
    char block[6] = "abcde";
    ZVIOMemStream stream;
    ASSERT_EQ(stream.initialize(block, 5), 0);
    ASSERT_EQ(stream.open(), 0);
    EXPECT_EQ(stream.initialize(8), ZVI_STS_IO_InvalidState);
    EXPECT_EQ(stream.initialize(block, 5), ZVI_STS_IO_InvalidState);
    EXPECT_EQ(stream.write("XY", 2), 2u);
    EXPECT_STREQ(block, "XYcde");
    // The duplicate is taken after the write and must be opened separately. Asking it for 9 bytes
    // yields 5, so it has the same size as the source as well as its current contents.
    std::unique_ptr<ZVIOStreamInf> copy(stream.duplicate());
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->open(), 0);
    EXPECT_EQ(zvTestReadBytes(*copy, 9), "XYcde");
}

TEST(MemStreamTest, EmptyStreamHasNoDuplicateAndStartsAtItsEnd) {
    ZVIOMemStream stream;
    EXPECT_EQ(stream.duplicate(), nullptr);
    // A size of zero is a valid initialization, yet the stream still cannot be duplicated, just as
    // before initialize(). The end is reported without opening it.
    ASSERT_EQ(stream.initialize(0), 0);
    EXPECT_TRUE(stream.isEOF());
    EXPECT_EQ(stream.duplicate(), nullptr);
}

TEST(MemStreamTest, SeekTargetsThatOverflowAreRefused) {
    auto stream = zvTestMemStreamOf("abc");
    ASSERT_EQ(stream->seek(std::numeric_limits<int64_t>::max(), ZVIO_SEEK_START), 0);
    // The largest 64-bit position is accepted in itself. One more, or the same offset added to the
    // end at 3, does not fit in int64_t and must be caught before the signed addition overflows.
    EXPECT_EQ(stream->seek(1, ZVIO_SEEK_CURRENT), ZVI_STS_IO_InvalidArgs);
    EXPECT_EQ(stream->seek(std::numeric_limits<int64_t>::max(), ZVIO_SEEK_END),
              ZVI_STS_IO_InvalidArgs);
}

// --- Growable memory stream ---

// Memory functions that record every size asked for.
std::vector<std::size_t> requestedSizes;
// While true, both allocating functions return null after recording the size. Tests can switch it
// on halfway, once a stream already holds a block.
bool failAllocations = false;

void* recordingAllocate(std::size_t size) {
    requestedSizes.push_back(size);
    return failAllocations ? nullptr : std::malloc(size);
}
void* recordingReallocate(void* memory, std::size_t size) {
    requestedSizes.push_back(size);
    // Returning null without calling realloc leaves the old block valid, which matches what a
    // failing std::realloc does.
    return failAllocations ? nullptr : std::realloc(memory, size);
}
void recordingFree(void* memory) {
    std::free(memory);
}

class DynamicMemStreamTest : public ::testing::Test {
protected:
    // The recorder and the failure switch are globals, so a test that left them set would
    // otherwise influence the next one.
    void SetUp() override {
        requestedSizes.clear();
        failAllocations = false;
    }
};

TEST_F(DynamicMemStreamTest, CapacityGrowsByTheFactorOrToTheWrite) {
    struct Case {
        std::vector<uint32_t> writes;
        std::vector<std::size_t> sizes; // first the initial block
        // When false, the stream gets no reallocate function and has to grow through the allocate
        // function, which records its sizes in the same list.
        bool withReallocate;
    };
    // Growth starts at 4096 with factor 1.6. A write of 5000 fits in 4096 * 1.6 = 6553 (rounded
    // down), while 20000 does not and gets exactly its own size. Two writes of 5000 need 10000, so
    // 6553 grows to 10484. A write of exactly 4096 fills the block without growing it.
    const Case cases[] = {
        {{5000}, {4096, 6553}, true},
        {{20000}, {4096, 20000}, true},
        {{5000, 5000}, {4096, 6553, 10484}, true},
        {{4096}, {4096}, true},
        {{5000, 1}, {4096, 6553}, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.sizes.back());
        // SetUp runs once for the whole test, so the list has to be emptied again for each case.
        requestedSizes.clear();
        ZVIODynamicMemStream stream;
        ASSERT_EQ(stream.initialize(4096, recordingAllocate, recordingFree,
                                    test.withReallocate ? recordingReallocate : nullptr, 1.6f),
                  0);
        ASSERT_EQ(stream.open(), 0);
        std::string expected;
        for (uint32_t size : test.writes) {
            // The fill letter depends on the bytes already written: 'a' for the first write, and
            // after 5000 bytes 5000 % 26 = 8, which gives 'i'. Old contents lost in a growth or a
            // write at the wrong place then show up in the comparison.
            std::string bytes(size, static_cast<char>('a' + expected.size() % 26));
            ASSERT_EQ(stream.write(bytes.data(), size), size);
            expected += bytes;
        }
        EXPECT_EQ(requestedSizes, test.sizes);
        ASSERT_EQ(stream.getSize(), expected.size());
        EXPECT_EQ(std::memcmp(stream.getData(), expected.data(), expected.size()), 0);
    }
}

TEST_F(DynamicMemStreamTest, GrowthFactorMustLieAboveOneUpToTwo) {
    struct Case {
        float factor;
        int32_t status;
    };
    // The accepted range excludes 1.0, which would not grow the block, and includes 2.0. NaN needs
    // its own case because every ordered comparison with it is false, so a test for "too small or
    // too large" alone would let it through.
    const Case cases[] = {{1.0f, ZVI_STS_IO_InvalidArgs},
                          {0.5f, ZVI_STS_IO_InvalidArgs},
                          {2.01f, ZVI_STS_IO_InvalidArgs},
                          {std::nanf(""), ZVI_STS_IO_InvalidArgs},
                          {1.01f, 0},
                          {2.0f, 0}};
    for (const Case& test : cases) {
        ZVIODynamicMemStream stream;
        EXPECT_EQ(stream.initialize(16, test.factor), test.status) << test.factor;
    }
    ZVIODynamicMemStream open;
    ASSERT_EQ(open.initialize(16, 2.0f), 0);
    ASSERT_EQ(open.open(), 0);
    EXPECT_EQ(open.initialize(16, 2.0f), ZVI_STS_IO_InvalidState);
}

TEST_F(DynamicMemStreamTest, FailedAllocationKeepsTheOldContents) {
    ZVIODynamicMemStream stream;
    ASSERT_EQ(stream.initialize(8, recordingAllocate, recordingFree, recordingReallocate, 2.0f), 0);
    ASSERT_EQ(stream.open(), 0);
    // This fills the 8-byte block completely, so the single byte written next cannot be stored
    // without a new allocation.
    ASSERT_EQ(stream.write("12345678", 8), 8u);
    failAllocations = true;
    EXPECT_EQ(stream.write("9", 1), 0u);
    EXPECT_EQ(stream.getLastError(), ZVI_STS_IO_OutOfMemory);
    // A duplicate needs a block of its own, so it fails for the same reason as the write.
    EXPECT_EQ(stream.duplicate(), nullptr);
    ASSERT_EQ(stream.getSize(), 8u);
    EXPECT_EQ(std::memcmp(stream.getData(), "12345678", 8), 0);
    // The next operation starts with a clean error.
    EXPECT_EQ(stream.tell(), 8);
    // For this stream the value of "no error" is 1. The stdio stream further down reports 0
    // instead.
    EXPECT_EQ(stream.getLastError(), 1);

    ZVIODynamicMemStream refused;
    // The switch is still on. The initial block is requested inside initialize(), so the shortage
    // appears there and not at the first write.
    EXPECT_EQ(refused.initialize(8, recordingAllocate, recordingFree, nullptr, 2.0f),
              ZVI_STS_IO_OutOfMemory);
}

TEST_F(DynamicMemStreamTest, GapBeforeAWriteIsZeroFilled) {
    std::unique_ptr<ZVIODynamicMemStream> stream(zvCreateDynamicMemStream());
    ASSERT_NE(stream, nullptr);
    // The factory returns a stream that is already open, so no open() is needed before seeking.
    ASSERT_EQ(stream->seek(10, ZVIO_SEEK_START), 0);
    EXPECT_EQ(zvTestReadBytes(*stream, 1), "");
    EXPECT_TRUE(stream->isEOF());
    EXPECT_EQ(stream->tell(), 0) << "a read past the data moves to its end";
    // The read above pulled the position back to 0, so the gap has to be set up again. Without
    // this seek the write would land at the start and leave nothing to fill.
    ASSERT_EQ(stream->seek(10, ZVIO_SEEK_START), 0);
    ASSERT_EQ(stream->write("ab", 2), 2u);
    EXPECT_EQ(zvStreamGetSize(stream.get()), 12);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream->getData()), stream->getSize()),
              std::string(10, '\0') + "ab");
}

TEST_F(DynamicMemStreamTest, SeekRefusesNegativeAndOverLongTargets) {
    std::unique_ptr<ZVIODynamicMemStream> stream(zvCreateDynamicMemStream());
    ASSERT_EQ(stream->write("abcdef", 6), 6u);
    struct Case {
        int64_t offset;
        ZVIOSeekOrigin origin;
        int32_t status;
    };
    // The data is 6 bytes long with the position at 6. An offset of -7 from the end gives -1, a
    // plain failure. Offsets of 2^31 and -2^32 do not fit in 32 bits; cut to 32 bits, the latter
    // would become 0 and seem to succeed. The last offset fits, but adding 6 to it does not.
    const Case cases[] = {
        {-7, ZVIO_SEEK_END, ZVI_STS_Failure},
        {-1, ZVIO_SEEK_START, ZVI_STS_Failure},
        {int64_t{1} << 31, ZVIO_SEEK_START, ZVI_STS_IO_InvalidArgs},
        {-(int64_t{1} << 32), ZVIO_SEEK_CURRENT, ZVI_STS_IO_InvalidArgs},
        {std::numeric_limits<int32_t>::max(), ZVIO_SEEK_END, ZVI_STS_IO_InvalidArgs},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(stream->seek(test.offset, test.origin), test.status) << test.offset;
        // A refused seek leaves the position alone, so each case starts from the same place.
        EXPECT_EQ(stream->tell(), 6);
    }
    // The highest 32-bit position can be reached, but one byte written there would end at 2^31.
    // The write is refused with an out-of-memory error.
    ASSERT_EQ(stream->seek(std::numeric_limits<int32_t>::max(), ZVIO_SEEK_START), 0);
    EXPECT_EQ(stream->write("x", 1), 0u);
    EXPECT_EQ(stream->getLastError(), ZVI_STS_IO_OutOfMemory);
}

TEST_F(DynamicMemStreamTest, ClosedStreamKeepsItsDataButHasNoPosition) {
    std::unique_ptr<ZVIODynamicMemStream> stream(zvCreateDynamicMemStream());
    ASSERT_EQ(stream->write("abc", 3), 3u);
    ASSERT_EQ(stream->close(), 0);
    EXPECT_EQ(stream->tell(), -1);
    EXPECT_EQ(stream->getSize(), 3u);
    EXPECT_EQ(std::memcmp(stream->getData(), "abc", 3), 0);
    EXPECT_EQ(stream->write("d", 1), 0u);
}

TEST_F(DynamicMemStreamTest, DuplicateOwnsAnIndependentCopy) {
    std::unique_ptr<ZVIODynamicMemStream> stream(zvCreateDynamicMemStream());
    ASSERT_EQ(stream->write("abc", 3), 3u);
    std::unique_ptr<ZVIOStreamInf> copy(stream->duplicate());
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->isOpen());
    ASSERT_EQ(stream->seek(0, ZVIO_SEEK_START), 0);
    // The source now holds "Xbc". If the two streams shared a block, the copy would read the X as
    // well.
    ASSERT_EQ(stream->write("X", 1), 1u);
    ASSERT_EQ(copy->open(), 0);
    EXPECT_EQ(zvTestReadBytes(*copy, 10), "abc");
    // The read above asked for more than there was and stopped at 3, so this write appends: 3 + 4
    // = 7 bytes in the copy, still 3 in the source.
    EXPECT_EQ(copy->write("defg", 4), 4u);
    EXPECT_EQ(zvStreamGetSize(copy.get()), 7);
    EXPECT_EQ(zvStreamGetSize(stream.get()), 3);
}

TEST_F(DynamicMemStreamTest, DetachedBlockBelongsToTheCaller) {
    std::unique_ptr<ZVIODynamicMemStream> stream(zvCreateDynamicMemStream());
    ASSERT_EQ(stream->write("abc", 3), 3u);
    void* block = nullptr;
    ASSERT_EQ(stream->detachBuffer(&block), 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::memcmp(block, "abc", 3), 0);
    // Freeing with std::free relies on the factory's stream using the malloc family. A stream
    // initialized with other memory functions needs the matching free function for a detached
    // block.
    std::free(block);
    // Detaching also closes the stream and leaves it empty, which is why it must be opened again
    // before the write at the end.
    EXPECT_FALSE(stream->isOpen());
    EXPECT_EQ(stream->getSize(), 0u);
    EXPECT_EQ(stream->getData(), nullptr);
    EXPECT_EQ(stream->detachBuffer(nullptr), ZVI_STS_IO_InvalidArgs);
    // The stream still works: it grows a new block.
    ASSERT_EQ(stream->open(), 0);
    EXPECT_EQ(stream->write("z", 1), 1u);
}

TEST_F(DynamicMemStreamTest, ReadUntilMovesPastEachPiece) {
    std::unique_ptr<ZVIODynamicMemStream> stream(zvCreateDynamicMemStream());
    ASSERT_EQ(stream->write("a;bb;c", 6), 6u);
    ASSERT_EQ(stream->seek(0, ZVIO_SEEK_START), 0);
    std::size_t length = 0;
    // The piece includes the delimiter, so "a;" has length 2 and the position moves to 2. The
    // returned memory belongs to the caller.
    uint8_t* piece = stream->readUntil(';', &length);
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(piece), length), "a;");
    std::free(piece);
    EXPECT_EQ(stream->tell(), 2);
    EXPECT_FALSE(stream->isEOF());
    ASSERT_EQ(stream->close(), 0);
    EXPECT_EQ(stream->readUntil(';', &length), nullptr);
}

// --- Window stream ---

// A memory stream that counts closes and deletions.
struct TrackedStream : public ZVIOMemStream {
    // Both results live outside the object because they are read after it has been deleted.
    int* closes;
    bool* deleted;
    TrackedStream(int* closeCount, bool* deletedFlag) : closes(closeCount), deleted(deletedFlag) {}
    ~TrackedStream() override { *deleted = true; }
    // A base class destructor does not dispatch to this override, so a counted close came from an
    // explicit call while the object was still whole.
    int32_t close() override {
        ++*closes;
        return ZVIOMemStream::close();
    }
};

std::unique_ptr<ZVIOMemStream> parentOf(std::size_t size) {
    auto parent = std::make_unique<ZVIOMemStream>();
    EXPECT_EQ(parent->initialize(size), 0);
    EXPECT_EQ(parent->open(), 0);
    for (std::size_t i = 0; i < size; ++i) {
        // The modulus 251 keeps values within a byte and ties them to the offset: offset 150 holds
        // 150, offset 251 holds 0 again. The filled parent is returned open, with its position at
        // the end.
        auto byte = static_cast<uint8_t>(i % 251);
        parent->write(&byte, 1);
    }
    return parent;
}

TEST(SubStreamTest, WindowBoundsReadsAndSeeks) {
    auto parent = parentOf(1000);
    ZVIOSubStream window;
    ASSERT_EQ(window.initialize(parent.get(), 100, 200, false), 0);
    ASSERT_EQ(window.open(), 0);
    ASSERT_EQ(window.seek(0, ZVIO_SEEK_END), 0);
    EXPECT_EQ(window.tell(), 100);
    ASSERT_EQ(window.seek(50, ZVIO_SEEK_START), 0);
    // The window covers parent offsets 100 to 199. From window position 50 there are 50 bytes left
    // of the 150 requested, and the first comes from parent offset 150.
    std::string bytes = zvTestReadBytes(window, 150);
    ASSERT_EQ(bytes.size(), 50u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 150 % 251);
    EXPECT_TRUE(window.isEOF());
    // The window has length 100, and position 100 is still valid as its end. Unlike the plain
    // memory stream, a window refuses targets beyond either edge.
    EXPECT_EQ(window.seek(101, ZVIO_SEEK_START), ZVI_STS_IO_InvalidArgs);
    EXPECT_EQ(window.seek(-1, ZVIO_SEEK_START), ZVI_STS_IO_InvalidArgs);
    EXPECT_EQ(window.seek(1, ZVIO_SEEK_END), ZVI_STS_IO_InvalidArgs);
    ASSERT_EQ(window.seek(-10, ZVIO_SEEK_END), 0);
    // Ten bytes remain from position 90, so the last two are dropped. The parent stops at 200, the
    // window's end, and its bytes beyond are not touched.
    EXPECT_EQ(window.write("0123456789ab", 12), 10u);
    EXPECT_EQ(parent->tell(), 200);
}

TEST(SubStreamTest, BrokenWindowsAreRefused) {
    auto parent = parentOf(10);
    struct Case {
        int64_t start;
        int64_t end;
        int32_t status;
    };
    // An end before the start and a negative start are refused. An empty window (5, 5) and one
    // over the whole parent are valid.
    const Case cases[] = {
        {5, 4, ZVI_STS_IO_InvalidState}, {-1, 4, ZVI_STS_IO_InvalidState}, {5, 5, 0}, {0, 10, 0}};
    for (const Case& test : cases) {
        ZVIOSubStream window;
        EXPECT_EQ(window.initialize(parent.get(), test.start, test.end, false), test.status)
            << test.start << ".." << test.end;
        EXPECT_EQ(window.open() == 0, test.status == 0);
    }
    ZVIOSubStream window;
    EXPECT_EQ(window.initialize(nullptr, 0, 1, false), ZVI_STS_IO_InvalidArgs);
    EXPECT_EQ(window.open(), ZVI_STS_IO_NotInitialized);
    EXPECT_EQ(window.duplicate(), nullptr);
}

TEST(SubStreamTest, ParentOutsideTheWindowMovesNothing) {
    auto parent = parentOf(1000);
    ZVIOSubStream window;
    ASSERT_EQ(window.initialize(parent.get(), 100, 200, false), 0);
    ASSERT_EQ(window.open(), 0);
    // 99 and 201 lie just outside the two edges. 200 is missing on purpose of the check: it is the
    // window's end and therefore a valid position.
    for (int64_t outside : {0, 99, 201, 900}) {
        SCOPED_TRACE(outside);
        // Another user of the parent moved it away.
        ASSERT_EQ(parent->seek(outside, ZVIO_SEEK_START), 0);
        EXPECT_EQ(zvTestReadBytes(window, 10), "");
        EXPECT_EQ(window.getLastError(), ZVI_STS_IO_InvalidState);
        EXPECT_FALSE(window.isEOF());
        EXPECT_EQ(window.write("abc", 3), 0u);
        EXPECT_EQ(window.getLastError(), ZVI_STS_IO_InvalidState);
        // The window shares the parent's position and does not quietly move it back. Seeking in
        // the window, as done after the loop, puts the parent inside again and restores transfers.
        EXPECT_EQ(parent->tell(), outside);
    }
    ASSERT_EQ(window.seek(0, ZVIO_SEEK_START), 0);
    EXPECT_EQ(zvTestReadBytes(window, 10).size(), 10u);
    EXPECT_EQ(window.getLastError(), 1);
}

TEST(SubStreamTest, OnlyAnOwnedParentIsClosedAndDeletedWithTheWindow) {
    for (bool owned : {false, true}) {
        SCOPED_TRACE(owned);
        int closes = 0;
        bool deleted = false;
        auto* parent = new TrackedStream(&closes, &deleted);
        ASSERT_EQ(parent->initialize(20), 0);
        {
            ZVIOSubStream window;
            ASSERT_EQ(window.initialize(parent, 0, 10, owned), 0);
            // The parent was initialized but not opened here; opening the window opens it. The
            // check after the block shows that a borrowed parent is left open.
            ASSERT_EQ(window.open(), 0);
            // Declared after the window, the copy is destroyed first, while the parent still
            // exists. The single close expected for an owned parent shows that destroying the copy
            // adds none.
            std::unique_ptr<ZVIOStreamInf> copy(window.duplicate());
            ASSERT_NE(copy, nullptr);
            // The duplicate never owns the parent.
        }
        EXPECT_EQ(deleted, owned);
        EXPECT_EQ(closes, owned ? 1 : 0);
        if (!owned) {
            EXPECT_TRUE(parent->isOpen());
            delete parent;
        }
    }
}

TEST(SubStreamTest, ReinitialisingOnItsOwnParentKeepsIt) {
    // The counters are declared before the window so that they outlive it; the parent's destructor
    // writes through these pointers.
    int closes = 0;
    bool deleted = false;
    ZVIOSubStream window;
    auto* parent = new TrackedStream(&closes, &deleted);
    ASSERT_EQ(parent->initialize(20), 0);
    ASSERT_EQ(window.initialize(parent, 0, 10, true), 0);
    // The new parent is the one already owned. Releasing the old parent without comparing the two
    // would delete the stream that was just passed in.
    ASSERT_EQ(window.initialize(parent, 5, 15, true), 0);
    EXPECT_FALSE(deleted);
    ASSERT_EQ(window.open(), 0);
    // Opening placed the parent at 5, the new window's start, so 10 of the 20 requested bytes are
    // available.
    EXPECT_EQ(zvTestReadBytes(window, 20).size(), 10u);
    EXPECT_EQ(window.release(), 0);
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(window.isOpen());
}

TEST(SubStreamTest, ParentFailureInsideTheWindowIsAnErrorNotTheEnd) {
    struct Case {
        uint64_t parentDelivers;
        bool atEnd;
        int32_t error;
    };
    // The window [40, 80) over a 50-byte parent: the parent either really
    // ends at 50 or fails at 45 with error 77.
    const Case cases[] = {{1000, true, 1}, {5, false, 77}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.parentDelivers);
        ZVTestFaultStream parent(std::string(50, 'p'));
        ZVIOSubStream window;
        ASSERT_EQ(window.initialize(&parent, 40, 80, false), 0);
        ASSERT_EQ(window.open(), 0);
        // The limit is set after open(), so it applies to the reads that follow. With 1000 the
        // parent runs out of data after 10 bytes and error 77 does not appear, although it is set
        // in both cases.
        parent.limitReads(test.parentDelivers);
        parent.setInjectedError(77);
        // From offset 40 the parent has 10 bytes left, so the cases deliver min(10, 1000) = 10 and
        // min(10, 5) = 5. The window counts as ended in the first case even though its own end is
        // 80.
        EXPECT_EQ(zvTestReadBytes(window, 30).size(), std::min<uint64_t>(10, test.parentDelivers));
        EXPECT_EQ(window.isEOF(), test.atEnd);
        EXPECT_EQ(window.getLastError(), test.error);
    }
}

// --- Stdio stream ---

TEST(StdioStreamTest, LeavesTheFileOpenAndLimitsSeeksTo32Bits) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
        ZVSTDIOStream stream;
        EXPECT_EQ(stream.open(), ZVI_STS_Failure);
        EXPECT_EQ(stream.initialize(nullptr), ZVI_STS_Failure);
        ASSERT_EQ(stream.initialize(file), 0);
        // Writing works straight after initialize(), without a call to open().
        EXPECT_EQ(stream.write("abc", 3), 3u);
        EXPECT_EQ(stream.close(), 0);
        EXPECT_EQ(stream.seek(int64_t{1} << 31, ZVIO_SEEK_START), ZVI_STS_Failure);
        // The file is 3 bytes long, so this target would be -1. Neither refused seek moves the
        // position or sets an error, as the checks below show.
        EXPECT_EQ(stream.seek(-4, ZVIO_SEEK_END), ZVI_STS_Failure);
        // A position is still available after close(), because closing the stream leaves the FILE
        // itself open.
        EXPECT_EQ(stream.tell(), 3);
        EXPECT_EQ(stream.getLastError(), 0);
        EXPECT_FALSE(stream.hasError());
    }
    // The file outlived the stream, with the flushed bytes in it.
    std::rewind(file);
    // Zero-filled with one byte more than is read, so the result is a terminated string.
    char bytes[4] = {};
    EXPECT_EQ(std::fread(bytes, 1, 3, file), 3u);
    EXPECT_STREQ(bytes, "abc");
    std::fclose(file);
}

TEST(StdioStreamTest, WriteFailureShowsInTheErrorIndicator) {
    // The file is opened for reading, which makes the write fail without needing a full disk. The
    // path requires a POSIX system.
    std::FILE* file = std::fopen("/dev/null", "rb");
    ASSERT_NE(file, nullptr);
    ZVSTDIOStream stream;
    ASSERT_EQ(stream.initialize(file), 0);
    EXPECT_EQ(stream.write("abc", 3), 0u);
    EXPECT_EQ(stream.getLastError(), ZVI_STS_Failure);
    EXPECT_TRUE(stream.hasError());
    EXPECT_FALSE(stream.isLastErrorTransient());
    stream.clearError();
    EXPECT_EQ(stream.getLastError(), 0);
    std::fclose(file);
}

} // namespace
