// One contract run over every stream kind: reading, writing, seeking from
// each origin, bad origins, tell, end, duplicate, close and reopen, and the
// delimiter reader.
#include "common/ZVTestStreamBytes.h"
#include "common/ZVTestTempFolder.h"
#include "support/ZVFileSpec.h"
#include "support/ZVIODynamicMemStream.h"
#include "support/ZVIOFileStream.h"
#include "support/ZVIOMemStream.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVIOSubStream.h"
#include "support/ZVSTDIOStream.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace Zenvarlabs;

namespace {

using StreamPtr = std::unique_ptr<ZVIOStreamInf>;

// Each kind makes an opened stream positioned at the start of `content`, and
// says how it departs from the common contract where its Part lets it.
struct FileKind {
    // Stream kinds answer an unknown seek origin with different codes, so each kind states the one
    // it is held to.
    static constexpr int32_t kBadOriginStatus = ZVI_STS_IO_InvalidArgs;
    // When false, the test skips its checks on a closed stream and goes straight on to opening it
    // again.
    static constexpr bool kCloseEndsUse = true;
    // When true, a duplicate must report itself closed until it is opened; when false, its state
    // is not checked.
    static constexpr bool kDuplicateStartsClosed = true;
    ZVTestTempFolder folder;
    // Numbers the files, data0.bin, data1.bin and so on, so that a test calling make several times
    // gets a fresh file each time.
    int files = 0;

    StreamPtr make(const std::string& content) {
        std::string path = folder.file("data" + std::to_string(files++) + ".bin");
        ZVTestTempFolder::writeFile(path, content);
        auto stream = std::make_unique<ZVIOFileStream>();
        // "rb+" allows both reading and writing without emptying the file that was just filled.
        EXPECT_EQ(stream->initializeFromPath(path.c_str(), "rb+"), 0);
        EXPECT_EQ(stream->open(), 0);
        return stream;
    }
};

// A window in the middle of a larger memory stream, owning it. Its duplicate
// shares the open parent, so it is open from the start.
struct SubKind {
    static constexpr int32_t kBadOriginStatus = ZVI_STS_Failure;
    static constexpr bool kCloseEndsUse = true;
    static constexpr bool kDuplicateStartsClosed = false;

    StreamPtr make(const std::string& content) {
        // "leading" is 7 bytes long, so 1000 bytes of content occupy positions 7 to 1006 and the
        // window ends before 1007. The text on either side would show up in a read that strayed
        // outside the window.
        const std::string bytes = "leading" + content + "trail";
        ZVIOStreamInf* parent = nullptr;
        EXPECT_EQ(zvCreateMemStreamFromBytes(&parent, bytes.data(), bytes.size()), 0);
        // The parent is handed over closed, so the open of the window has to be enough to make its
        // data readable.
        EXPECT_EQ(parent->close(), 0);
        auto window = std::make_unique<ZVIOSubStream>();
        // The last argument gives the parent to the window, which is why the raw pointer is not
        // deleted here.
        EXPECT_EQ(window->initialize(parent, 7, 7 + static_cast<int64_t>(content.size()), true), 0);
        EXPECT_EQ(window->open(), 0);
        return window;
    }
};

struct MemKind {
    static constexpr int32_t kBadOriginStatus = ZVI_STS_BadParameter;
    static constexpr bool kCloseEndsUse = true;
    static constexpr bool kDuplicateStartsClosed = true;

    StreamPtr make(const std::string& content) {
        ZVIOStreamInf* stream = nullptr;
        EXPECT_EQ(zvCreateMemStreamFromBytes(&stream, content.data(), content.size()), 0);
        // No open call is needed: the stream comes from its creator already open and at position
        // 0.
        return StreamPtr(stream);
    }
};

struct DynamicKind {
    static constexpr int32_t kBadOriginStatus = ZVI_STS_Failure;
    static constexpr bool kCloseEndsUse = true;
    static constexpr bool kDuplicateStartsClosed = true;

    StreamPtr make(const std::string& content) {
        StreamPtr stream(zvCreateDynamicMemStream());
        EXPECT_EQ(stream->write(content.data(), static_cast<uint32_t>(content.size())),
                  content.size());
        // Filling the stream by writing leaves the position at the end, while the tests expect to
        // begin at 0.
        EXPECT_EQ(stream->seek(0, ZVIO_SEEK_START), 0);
        return stream;
    }
};

// The C file belongs to the kind, not to the stream; close only flushes it.
struct StdioKind {
    static constexpr int32_t kBadOriginStatus = ZVI_STS_Failure;
    static constexpr bool kCloseEndsUse = false;
    static constexpr bool kDuplicateStartsClosed = false;
    std::vector<std::FILE*> files;

    ~StdioKind() {
        // The kind is a member of the fixture and the streams are locals of the test bodies, so
        // the streams are gone before their files are closed.
        for (std::FILE* file : files) {
            std::fclose(file);
        }
    }

    StreamPtr make(const std::string& content) {
        std::FILE* file = std::tmpfile();
        EXPECT_NE(file, nullptr);
        files.push_back(file);
        std::fwrite(content.data(), 1, content.size(), file);
        // Besides going back to the start, this is the repositioning that C requires between
        // writing to a file and reading from it.
        std::rewind(file);
        auto stream = std::make_unique<ZVSTDIOStream>();
        EXPECT_EQ(stream->initialize(file), 0);
        EXPECT_EQ(stream->open(), 0);
        return stream;
    }
};

template <typename Kind>
class StreamContractTest : public ::testing::Test {
protected:
    Kind kind;
    // The positions in the tests below, such as 990 for ten bytes before the end, count on this
    // length of 1000.
    const std::string content = zvTestPattern(1000);
};

using StreamKinds = ::testing::Types<FileKind, SubKind, MemKind, DynamicKind, StdioKind>;
class StreamKindNames {
public:
    template <typename T>
    static std::string GetName(int) {
        if (std::is_same_v<T, FileKind>) {
            return "File";
        }
        if (std::is_same_v<T, SubKind>) {
            return "Sub";
        }
        if (std::is_same_v<T, MemKind>) {
            return "Mem";
        }
        if (std::is_same_v<T, DynamicKind>) {
            return "Dynamic";
        }
        // A kind added to the list without a branch above would also be reported under this name.
        return "Stdio";
    }
};
TYPED_TEST_SUITE(StreamContractTest, StreamKinds, StreamKindNames);

TYPED_TEST(StreamContractTest, ReadsEverythingThenReportsTheEnd) {
    // The fixture is a template, so its members are found only through this->.
    StreamPtr stream = this->kind.make(this->content);
    ASSERT_TRUE(stream->isOpen());
    EXPECT_EQ(stream->tell(), 0);
    std::string all;
    // These chunks add up to 700 bytes, so the read of 500 that follows can get only the remaining
    // 300.
    for (uint32_t chunk : {1u, 299u, 400u}) {
        all += zvTestReadBytes(*stream, chunk);
        EXPECT_FALSE(stream->isEOF());
    }
    // Asking past the end returns the rest and raises the end flag.
    all += zvTestReadBytes(*stream, 500);
    EXPECT_TRUE(stream->isEOF());
    EXPECT_EQ(all, this->content);
    EXPECT_EQ(stream->tell(), 1000);
    EXPECT_EQ(zvTestReadBytes(*stream, 10), "");
    EXPECT_TRUE(stream->isEOF());
}

TYPED_TEST(StreamContractTest, SeeksFromEachOrigin) {
    StreamPtr stream = this->kind.make(this->content);
    struct Step {
        int64_t offset;
        ZVIOSeekOrigin origin;
        int64_t position;
    };
    // Each step starts from the position the one before left, so their order matters: 10, then 5
    // further to 15, then 3 back to 12.
    const Step steps[] = {
        {10, ZVIO_SEEK_START, 10},   {5, ZVIO_SEEK_CURRENT, 15},  {-3, ZVIO_SEEK_CURRENT, 12},
        {-10, ZVIO_SEEK_END, 990},   {0, ZVIO_SEEK_END, 1000},    {0, ZVIO_SEEK_START, 0},
        {999, ZVIO_SEEK_START, 999}, {0, ZVIO_SEEK_CURRENT, 999},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.position);
        ASSERT_EQ(stream->seek(step.offset, step.origin), 0);
        EXPECT_EQ(stream->tell(), step.position);
        if (step.position < 1000) {
            EXPECT_EQ(zvTestReadBytes(*stream, 1), this->content.substr(step.position, 1));
            // Undoes the one-byte read, so that the next step relative to the current position
            // counts from the position listed here.
            ASSERT_EQ(stream->seek(-1, ZVIO_SEEK_CURRENT), 0);
        }
    }
}

TYPED_TEST(StreamContractTest, RefusesUnknownOriginsAndKeepsThePosition) {
    StreamPtr stream = this->kind.make(this->content);
    ASSERT_EQ(stream->seek(40, ZVIO_SEEK_START), 0);
    // 0 and 1 are SEEK_SET and SEEK_CUR in the C library, so a C origin passed by mistake is
    // refused instead of being taken for a stream origin.
    for (int origin : {0, 1, 5, -1, 100}) {
        SCOPED_TRACE(origin);
        EXPECT_EQ(stream->seek(0, static_cast<ZVIOSeekOrigin>(origin)),
                  TypeParam::kBadOriginStatus);
        EXPECT_EQ(stream->tell(), 40);
    }
}

TYPED_TEST(StreamContractTest, WritesLandAtThePositionAndReadBack) {
    StreamPtr stream = this->kind.make(this->content);
    ASSERT_EQ(stream->seek(100, ZVIO_SEEK_START), 0);
    EXPECT_EQ(stream->write("HELLO", 5), 5u);
    EXPECT_EQ(stream->tell(), 105);
    // A write straight after a read lands where the read stopped.
    EXPECT_EQ(zvTestReadBytes(*stream, 5), this->content.substr(105, 5));
    // The first write covered 100 to 104 and the read 105 to 109, so this one must cover 110 to
    // 114, with no seek in between by the caller.
    EXPECT_EQ(stream->write("WORLD", 5), 5u);
    ASSERT_EQ(stream->seek(100, ZVIO_SEEK_START), 0);
    EXPECT_EQ(zvTestReadBytes(*stream, 20),
              "HELLO" + this->content.substr(105, 5) + "WORLD" + this->content.substr(115, 5));
}

TYPED_TEST(StreamContractTest, DuplicateSeesTheSameDataFromItsOwnStart) {
    StreamPtr stream = this->kind.make(this->content);
    ASSERT_EQ(stream->seek(500, ZVIO_SEEK_START), 0);
    StreamPtr copy(stream->duplicate());
    ASSERT_NE(copy, nullptr);
    if (TypeParam::kDuplicateStartsClosed) {
        EXPECT_FALSE(copy->isOpen());
    }
    // For a kind whose duplicate is open from the start, opening it once more must succeed as
    // well.
    ASSERT_EQ(copy->open(), 0);
    // The position of a fresh copy is not part of the contract, so it is set before reading.
    ASSERT_EQ(copy->seek(0, ZVIO_SEEK_START), 0);
    EXPECT_EQ(zvTestReadBytes(*copy, 1000), this->content);
    EXPECT_STREQ(copy->getID(), stream->getID());
}

TYPED_TEST(StreamContractTest, CloseKeepsTheSourceForAnotherOpen) {
    StreamPtr stream = this->kind.make(this->content);
    EXPECT_EQ(zvTestReadBytes(*stream, 10), this->content.substr(0, 10));
    EXPECT_EQ(stream->close(), 0);
    if (TypeParam::kCloseEndsUse) {
        EXPECT_FALSE(stream->isOpen());
        // Once closed, a stream answers -1 for its position, nothing for a read, an error for a
        // seek and 0 for a write.
        EXPECT_EQ(stream->tell(), -1);
        EXPECT_EQ(zvTestReadBytes(*stream, 10), "");
        EXPECT_NE(stream->seek(0, ZVIO_SEEK_START), 0);
        EXPECT_EQ(stream->write("x", 1), 0u);
    }
    ASSERT_EQ(stream->open(), 0);
    ASSERT_EQ(stream->seek(0, ZVIO_SEEK_START), 0);
    EXPECT_EQ(zvTestReadBytes(*stream, 1000), this->content);
}

TYPED_TEST(StreamContractTest, ReadUntilSplitsAtTheDelimiterAndKeepsTheLastPiece) {
    const std::string longLine = zvTestPattern(70000);
    struct Case {
        std::string content;
        std::vector<std::string> pieces;
    };
    std::string longWithoutNewlines = longLine;
    for (char& c : longWithoutNewlines) {
        // The one newline in the long case must be the one appended later; any in the pattern
        // would split the piece early.
        c = c == '\n' ? 'n' : c;
    }
    // The delimiter stays with its piece, and content ending in one gives no empty piece after it:
    // "ab\n" yields a single piece.
    const Case cases[] = {
        {"ab\ncd", {"ab\n", "cd"}},
        {"ab\n", {"ab\n"}},
        {"\n\nx", {"\n", "\n", "x"}},
        {"", {}},
        {longWithoutNewlines + "\nz", {longWithoutNewlines + "\n", "z"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.content.substr(0, 8));
        StreamPtr stream = this->kind.make(test.content);
        for (const std::string& expected : test.pieces) {
            std::size_t length = 0;
            uint8_t* piece = stream->readUntil('\n', &length);
            ASSERT_NE(piece, nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(piece), length), expected);
            // The piece is allocated with the C allocator and belongs to the caller; its size is
            // known from length, not from a terminator.
            std::free(piece);
        }
        // A value other than 0 shows that the call sets the length itself when nothing is left.
        std::size_t length = 99;
        EXPECT_EQ(stream->readUntil('\n', &length), nullptr);
        EXPECT_EQ(length, 0u);
        EXPECT_TRUE(stream->isEOF());
    }
}

} // namespace
