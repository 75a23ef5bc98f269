/*
 * Checks the TIFF directory reader, writer and value conversions in classic and BigTIFF form and
 * in both byte orders. Reader tests feed hand-built bytes through readBytes, while writer tests
 * capture the output of writeToStream and read it back. makeSampleDirectory supplies a nested tree
 * that the round trip, short write, copy and dump tests share, and expectSameDirectory compares
 * two such trees by recursion. A tree is built from the inside out: a sub-directory is filled,
 * attached to its pointer entry, and then that entry is moved into its parent.
 */
#include "metadata/ZVIIFD.h"

#include "common/ZVTestFaultStream.h"
#include "common/ZVTestStreamBytes.h"
#include "common/ZVTestTempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Zenvarlabs;

namespace {

// Builds TIFF bytes by hand, in either byte order, so the reader is checked
// against the file layout rather than against the writer.
class Bytes {
public:
    // The byte order is fixed for the life of the builder and applies to numbers; text and single
    // bytes are appended unchanged.
    explicit Bytes(bool bigEndian) : big_(bigEndian) {}
    Bytes& u8(uint8_t v) {
        data_.push_back(static_cast<char>(v));
        return *this;
    }
    Bytes& text(const std::string& s) {
        data_ += s;
        return *this;
    }
    Bytes& u16(uint16_t v) { return number(v, 2); }
    Bytes& u32(uint32_t v) { return number(v, 4); }
    Bytes& u64(uint64_t v) { return number(v, 8); }
    // This writes the 8-byte classic header. BigTIFF cases spell out their 16 bytes by hand, since
    // they use version 43, an offset size, a reserved field and a 64-bit offset.
    Bytes& header(uint32_t firstOffset) {
        text(big_ ? "MM" : "II");
        u16(42);
        return u32(firstOffset);
    }
    // The value field is written as one 32-bit number, so a SHORT passed here lands where a reader
    // looks for it only in little-endian data. There 10 becomes 0A 00 00 00 and reads as 10; in
    // big-endian data it becomes 00 00 00 0A, and the SHORT at the start of the field would be 0.
    Bytes& entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t field) {
        return u16(tag).u16(type).u32(count).u32(field);
    }
    std::size_t size() const { return data_.size(); }
    // The reference is valid while the builder lives. A chain on a temporary must therefore copy
    // the string within the same expression, as the case tables do.
    const std::string& str() const { return data_; }

private:
    Bytes& number(uint64_t v, int size) {
        for (int i = 0; i < size; ++i) {
            // Big-endian output takes the highest byte first. For 0x0102 in two bytes the shifts
            // are 8 then 0, giving 01 02; little-endian uses 0 then 8, giving 02 01.
            const int shift = big_ ? 8 * (size - 1 - i) : 8 * i;
            data_.push_back(static_cast<char>((v >> shift) & 0xFF));
        }
        return *this;
    }
    bool big_;
    std::string data_;
};

int32_t readBytes(ZVIIFD& directory, const std::string& bytes) {
    // The stream is local to this call, so whatever a test inspects afterwards has to be held by
    // the directory itself.
    auto stream = zvTestMemStreamOf(bytes);
    return directory.readFromStream(stream.get());
}

std::unique_ptr<ZVIIFDEntry> makeEntry(uint16_t tag, uint16_t type, uint64_t count,
                                       const void* values) {
    return std::make_unique<ZVIIFDEntry>(tag, type, count, values);
}

// Two directories hold the same entries (values, types, counts and
// sub-directories); pointer values are positions and are left out.
void expectSameDirectory(const ZVIIFD& a, const ZVIIFD& b, const std::string& where) {
    // The counts must match before the loop, which uses one index for both directories. A fatal
    // failure here returns from this call only, and the caller carries on.
    ASSERT_EQ(a.getEntryCount(), b.getEntryCount()) << where;
    for (std::size_t i = 0; i < a.getEntryCount(); ++i) {
        const ZVIIFDEntry* x = a.getEntry(i);
        const ZVIIFDEntry* y = b.getEntry(i);
        // The label grows with the nesting, so a mismatch reads like II/282 and shows which
        // directory and tag differ.
        const std::string at = where + "/" + std::to_string(x->getTag());
        EXPECT_EQ(x->getTag(), y->getTag()) << at;
        EXPECT_EQ(x->getType(), y->getType()) << at;
        EXPECT_EQ(x->getCount(), y->getCount()) << at;
        // Both sides must agree on having a sub-directory before the branch below, which tests x
        // alone and then follows both pointers.
        ASSERT_EQ(x->getSubDirectory() == nullptr, y->getSubDirectory() == nullptr) << at;
        if (x->getSubDirectory() != nullptr) {
            expectSameDirectory(*x->getSubDirectory(), *y->getSubDirectory(), at);
        } else {
            // Equal sizes are required first because memcmp reads x's size from both buffers.
            ASSERT_EQ(x->getValueSize(), y->getValueSize()) << at;
            EXPECT_EQ(0, std::memcmp(x->getValues(), y->getValues(), x->getValueSize())) << at;
        }
    }
}

// A small but complete image directory (so TIFF tools accept it) with Exif,
// Interoperability and GPS sub-directories and values of many types.
std::unique_ptr<ZVIIFD> makeSampleDirectory(uint16_t pointerType) {
    auto root = std::make_unique<ZVIIFD>();
    const uint16_t one = 1, eight = 8, rgbless = 1;
    // The image is one pixel of 8 bits, so its strip is a single byte. Offset 8 lies inside any
    // file written from this directory, which lets tools find the strip.
    const uint32_t stripOffset = 8, stripBytes = 1;
    EXPECT_EQ(0, root->setEntry(makeEntry(256, ZVI_TIFF_SHORT, 1, &one)));
    EXPECT_EQ(0, root->setEntry(makeEntry(257, ZVI_TIFF_SHORT, 1, &one)));
    EXPECT_EQ(0, root->setEntry(makeEntry(258, ZVI_TIFF_SHORT, 1, &eight)));
    EXPECT_EQ(0, root->setEntry(makeEntry(259, ZVI_TIFF_SHORT, 1, &one)));
    EXPECT_EQ(0, root->setEntry(makeEntry(262, ZVI_TIFF_SHORT, 1, &rgbless)));
    EXPECT_EQ(0, root->setEntry(makeEntry(273, ZVI_TIFF_LONG, 1, &stripOffset)));
    EXPECT_EQ(0, root->setEntry(makeEntry(278, ZVI_TIFF_SHORT, 1, &one)));
    EXPECT_EQ(0, root->setEntry(makeEntry(279, ZVI_TIFF_LONG, 1, &stripBytes)));
    // Tag 271 is added after 279. The reader returns entries sorted by tag and the comparison goes
    // by index, so the written directory has to end up in tag order as well.
    EXPECT_EQ(0, root->setEntry(makeEntry(271, ZVI_TIFF_ASCII, 6, "Maker")));
    EXPECT_EQ(0, root->setRational(282, 300));
    EXPECT_EQ(0, root->setRational(283, 72.5));
    // The values are sized around the value field. Two SHORTs fill the 4 bytes of the classic form
    // exactly, the three SHORTs below need 6 and fit only BigTIFF's 8, and the two doubles take 16
    // and fit neither.
    const uint16_t pageNumber[2] = {3, 7};
    EXPECT_EQ(0, root->setEntry(makeEntry(297, ZVI_TIFF_SHORT, 2, pageNumber)));
    const uint16_t whiteLevel[3] = {1, 2, 65535};
    EXPECT_EQ(0, root->setEntry(makeEntry(50717, ZVI_TIFF_SHORT, 3, whiteLevel)));
    const double scale[2] = {0.25, -1e10};
    EXPECT_EQ(0, root->setEntry(makeEntry(50718, ZVI_TIFF_DOUBLE, 2, scale)));
    // One SRATIONAL is a pair of 32-bit integers, so this array is the single value -3/4 and the
    // count is 1.
    const int32_t bias[2] = {-3, 4};
    auto exif = std::make_unique<ZVIIFD>();
    EXPECT_EQ(0, exif->setEntry(makeEntry(37380, ZVI_TIFF_SRATIONAL, 1, bias)));
    // The count of 4 leaves out the terminating zero of the literal, unlike the ASCII entries,
    // whose counts include it.
    EXPECT_EQ(0, exif->setEntry(makeEntry(36864, ZVI_TIFF_UNDEFINED, 4, "0230")));
    const uint32_t width = 640;
    EXPECT_EQ(0, exif->setEntry(makeEntry(40962, ZVI_TIFF_LONG, 1, &width)));
    auto interop = std::make_unique<ZVIIFD>();
    EXPECT_EQ(0, interop->setEntry(makeEntry(1, ZVI_TIFF_ASCII, 4, "R98")));
    // A 64-bit zero gives the entry enough bytes to read for either pointer type: 4 for LONG and 8
    // for IFD8. The real positions come from the writer.
    const uint64_t zero = 0;
    auto interopPointer = makeEntry(ZVI_TIFFTAG_INTEROP_IFD, pointerType, 1, &zero);
    interopPointer->setSubDirectory(std::move(interop));
    EXPECT_EQ(0, exif->setEntry(std::move(interopPointer)));
    auto exifPointer = makeEntry(ZVI_TIFFTAG_EXIF_IFD, pointerType, 1, &zero);
    exifPointer->setSubDirectory(std::move(exif));
    EXPECT_EQ(0, root->setEntry(std::move(exifPointer)));
    auto gps = std::make_unique<ZVIIFD>();
    EXPECT_EQ(0, gps->setEntry(makeEntry(1, ZVI_TIFF_ASCII, 2, "N")));
    // Six integers make three rationals: 52/1, 30/1 and 1234/100, which is 12.34.
    const uint32_t latitude[6] = {52, 1, 30, 1, 1234, 100};
    EXPECT_EQ(0, gps->setEntry(makeEntry(2, ZVI_TIFF_RATIONAL, 3, latitude)));
    auto gpsPointer = makeEntry(ZVI_TIFFTAG_GPS_IFD, pointerType, 1, &zero);
    gpsPointer->setSubDirectory(std::move(gps));
    EXPECT_EQ(0, root->setEntry(std::move(gpsPointer)));
    return root;
}

} // namespace

// The name serves both as the suffix of the generated test, where it must be unique and
// alphanumeric, and as the root of the comparison labels.
struct FormCase {
    const char* name;
    bool bigEndian;
    bool bigTiff;
};

class IFDRoundTripTest : public ::testing::TestWithParam<FormCase> {};

// Written structures read back with the same entries and sub-directories, each
// pointer holding where its sub-directory went, and TIFF tools accept them.
TEST_P(IFDRoundTripTest, WrittenStructureReadsBackAndToolsAcceptIt) {
    const FormCase form = GetParam();
    // Pointer entries must be wide enough for the form's offsets: 32 bits in classic files and 64
    // bits in BigTIFF.
    auto written = makeSampleDirectory(form.bigTiff ? ZVI_TIFF_IFD8 : ZVI_TIFF_LONG);
    ZVTestFaultStream out;
    ASSERT_EQ(0, written->writeToStream(&out, form.bigEndian, form.bigTiff, 1));
    const std::string bytes = out.contents();
    ASSERT_EQ(form.bigEndian ? "MM" : "II", bytes.substr(0, 2));

    ZVIIFD read;
    ASSERT_EQ(0, readBytes(read, bytes));
    // The source is compared after it has been written, so this also shows that writing leaves its
    // tags, types, counts and ordinary values intact.
    expectSameDirectory(*written, read, form.name);

    // Pointer values are the positions of their sub-directories, which hold
    // their entry count there.
    for (uint16_t tag : {ZVI_TIFFTAG_EXIF_IFD, ZVI_TIFFTAG_GPS_IFD}) {
        const ZVIIFDEntry* pointer = read.findEntry(tag);
        ASSERT_NE(nullptr, pointer);
        // A double holds integers exactly up to 2 to the power 53, so no file position of this
        // size is lost in the conversion.
        const auto position = static_cast<uint64_t>(pointer->getValueAsDouble(0));
        ZVIIFD again;
        auto stream = zvTestMemStreamOf(bytes);
        // Reading starts in the middle of the file with no header in front, so the byte order and
        // form have to be passed in.
        ASSERT_EQ(0, again.readDirectory(position, stream.get(), form.bigEndian, form.bigTiff));
        expectSameDirectory(*pointer->getSubDirectory(), again, "pointer");
    }
    // The writer leaves values in host order.
    EXPECT_EQ(300.0, written->findEntry(282)->getValueAsDouble(0));

    ZVTestTempFolder folder;
    const std::string path = folder.file("sample.tif");
    ZVTestTempFolder::writeFile(path, bytes);
    for (const char* tool : {"tiffdump", "tiffinfo"}) {
        const std::string probe = std::string("command -v ") + tool + " >/dev/null 2>&1";
        // A skip leaves the whole test at once. The library checks above have already run by then,
        // but a missing tiffdump also means that tiffinfo is not tried.
        if (std::system(probe.c_str()) != 0) {
            GTEST_SKIP() << tool << " is not installed";
        }
        const std::string run = std::string(tool) + " '" + path + "' >'" + path + ".txt' 2>&1";
        EXPECT_EQ(0, std::system(run.c_str())) << tool << ":\n"
                                               << ZVTestTempFolder::readFile(path + ".txt");
        const std::string report = ZVTestTempFolder::readFile(path + ".txt");
        // A tool may print a complaint and still exit with 0, so its output is searched as well.
        // The pattern "rror" matches both Error and error.
        EXPECT_EQ(std::string::npos, report.find("rror")) << tool << ":\n" << report;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, IFDRoundTripTest,
                         ::testing::Values(FormCase{"II", false, false},
                                           FormCase{"MM", true, false},
                                           FormCase{"IIBig", false, true},
                                           FormCase{"MMBig", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IFDReadTest, EntriesAreSortedAndTheLastOfATagWins) {
    Bytes b(false);
    // The tags arrive as 282, 256, 274, 256. The reader has to sort them and merge the two 256
    // entries, so three remain and the later value 20 replaces 10.
    b.header(8).u16(4);
    b.entry(282, ZVI_TIFF_SHORT, 1, 1).entry(256, ZVI_TIFF_SHORT, 1, 10);
    b.entry(274, ZVI_TIFF_SHORT, 1, 6).entry(256, ZVI_TIFF_SHORT, 1, 20).u32(0);
    ZVIIFD directory;
    ASSERT_EQ(0, readBytes(directory, b.str()));
    ASSERT_EQ(3u, directory.getEntryCount());
    EXPECT_EQ(256, directory.getEntry(0)->getTag());
    EXPECT_EQ(274, directory.getEntry(1)->getTag());
    EXPECT_EQ(282, directory.getEntry(2)->getTag());
    EXPECT_EQ(nullptr, directory.getEntry(3));
    EXPECT_EQ(20.0, directory.findEntry(256)->getValueAsDouble(0));
}

// Values are taken from the value field or from their offset, and numbers
// are converted per value: rationals half by half, text not at all.
TEST(IFDReadTest, BigEndianValuesConvertPerType) {
    Bytes b(true);
    b.header(8).u16(3);
    // The values follow the header, the entry count, three 12-byte entries and the next-directory
    // offset, at 50. The rational takes 50 to 57, so the three SHORTs start at 58.
    const uint32_t valuesAt = 8 + 2 + 3 * 12 + 4;
    b.entry(270, ZVI_TIFF_ASCII, 4, 0x41424300); // "ABC\0" in the field
    b.entry(282, ZVI_TIFF_RATIONAL, 1, valuesAt);
    b.entry(297, ZVI_TIFF_SHORT, 3, valuesAt + 8).u32(0);
    b.u32(3).u32(4).u16(0x0102).u16(0x0304).u16(0xFFFF);
    ZVIIFD directory;
    ASSERT_EQ(0, readBytes(directory, b.str()));
    EXPECT_EQ(0, std::memcmp(directory.findEntry(270)->getValues(), "ABC", 4));
    EXPECT_DOUBLE_EQ(0.75, directory.findEntry(282)->getValueAsDouble(0));
    const ZVIIFDEntry* shorts = directory.findEntry(297);
    // Each SHORT is swapped on its own: the bytes 01 02 must give 258, where the wrong order would
    // give 513.
    EXPECT_EQ(0x0102, shorts->getValueAsDouble(0));
    EXPECT_EQ(0x0304, shorts->getValueAsDouble(1));
    EXPECT_EQ(0xFFFF, shorts->getValueAsDouble(2));
    // Index 3 is one past the last value, and such a request is answered with NaN.
    EXPECT_TRUE(std::isnan(shorts->getValueAsDouble(3)));
}

// Three SHORT values (6 bytes) leave the classic value field but stay in the
// BigTIFF one; two fit both.
TEST(IFDWriteTest, ValueFieldHoldsWhatFits) {
    struct Case {
        uint64_t count;
        bool bigTiff;
        bool outOfLine;
    } cases[] = {{2, false, false}, {3, false, true}, {3, true, false}, {5, true, true}};
    const uint16_t values[5] = {1, 2, 3, 4, 5};
    for (const Case& c : cases) {
        ZVIIFD directory;
        ASSERT_EQ(0, directory.setEntry(makeEntry(297, ZVI_TIFF_SHORT, c.count, values)));
        ZVTestFaultStream out;
        ASSERT_EQ(0, directory.writeToStream(&out, false, c.bigTiff, 1));
        const ZVIIFDEntry* entry = directory.findEntry(297);
        // After a write, a file offset of 0 marks an entry whose values stayed in the value field.
        EXPECT_EQ(c.outOfLine, entry->getFileOffset() != 0) << c.count << " " << c.bigTiff;
        const std::string bytes = out.contents();
        const std::size_t headerSize = c.bigTiff ? 16 : 8;
        // A directory with one entry takes 8 + 20 + 8 bytes in BigTIFF and 2 + 12 + 4 in the
        // classic form. With three SHORTs the classic file is 8 + 18 + 6 = 32 bytes, while the
        // BigTIFF one is 16 + 36 = 52 with nothing outside the table.
        const std::size_t tableSize = c.bigTiff ? 8 + 20 + 8 : 2 + 12 + 4;
        EXPECT_EQ(headerSize + tableSize + (c.outOfLine ? 2 * c.count : 0), bytes.size());
        ZVIIFD back;
        ASSERT_EQ(0, readBytes(back, bytes));
        expectSameDirectory(directory, back, "fits");
    }
}

// Malformed headers, sizes that the file cannot hold or that overflow, and
// pointer tags that loop or nest without end all fail cleanly.
TEST(IFDReadTest, MalformedStructuresFail) {
    struct Case {
        const char* name;
        std::string bytes;
        int32_t status;
    };
    std::vector<Case> cases;
    // A wrong byte order mark has its own status, 1, so a caller can tell data that is not TIFF
    // from a damaged TIFF file.
    cases.push_back({"mark", Bytes(false).text("IM").u16(42).u32(8).str(), 1});
    // 44 is neither the classic version 42 nor the BigTIFF version 43.
    cases.push_back({"version", Bytes(false).text("II").u16(44).u32(8).str(), ZVI_STS_IFD_BadRead});
    cases.push_back({"short", std::string("I"), ZVI_STS_IFD_BadRead});
    // BigTIFF requires an offset size of 8 and a reserved field of 0. This case and the next each
    // break one of the two.
    cases.push_back({"bigOffsetSize",
                     Bytes(false).text("II").u16(43).u16(4).u16(0).u64(16).u64(0).str(),
                     ZVI_STS_IFD_BadRead});
    cases.push_back({"bigReserved",
                     Bytes(false).text("II").u16(43).u16(8).u16(1).u64(16).u64(0).str(),
                     ZVI_STS_IFD_BadRead});
    cases.push_back({"firstOffsetPastEnd", Bytes(false).header(4000).str(), ZVI_STS_IFD_BadRead});
    // An entry count the file cannot hold.
    cases.push_back(
        {"entryCount", Bytes(false).header(8).u16(65535).u32(0).str(), ZVI_STS_IFD_BadRead});
    // count x size overflows 32 bits' worth of file and 64 bits' worth of memory.
    cases.push_back(
        {"hugeCount",
         Bytes(false).header(8).u16(1).entry(50718, ZVI_TIFF_DOUBLE, 0xFFFFFFFF, 8).u32(0).str(),
         ZVI_STS_IFD_BadRead});
    {
        Bytes big(false);
        big.text("II").u16(43).u16(8).u16(0).u64(16).u64(1);
        // The count is chosen to wrap: 2 to the power 61 values of 8 bytes make 2 to the power 64,
        // which is 0 in 64-bit arithmetic. A size check made after the multiplication would see
        // nothing to read.
        big.u16(50718).u16(ZVI_TIFF_DOUBLE).u64(uint64_t{1} << 61).u64(16).u64(0);
        cases.push_back({"bigOverflow", big.str(), ZVI_STS_IFD_BadRead});
    }
    // The file is 8 + 2 + 12 + 4 = 26 bytes long, so 100 bytes from offset 8 run past its end
    // although the offset itself is valid.
    cases.push_back({"valuesPastEnd",
                     Bytes(false).header(8).u16(1).entry(270, ZVI_TIFF_ASCII, 100, 8).u32(0).str(),
                     ZVI_STS_IFD_BadRead});
    // A SHORT has too few bits for a file position, so the type is refused even though 8 would
    // fit.
    cases.push_back({"pointerOfTypeShort",
                     Bytes(false)
                         .header(8)
                         .u16(1)
                         .entry(ZVI_TIFFTAG_EXIF_IFD, ZVI_TIFF_SHORT, 1, 8)
                         .u32(0)
                         .str(),
                     ZVI_STS_IFD_BadRead});
    cases.push_back(
        {"pointerCountTwo",
         Bytes(false).header(8).u16(1).entry(ZVI_TIFFTAG_GPS_IFD, ZVI_TIFF_LONG, 2, 8).u32(0).str(),
         ZVI_STS_IFD_BadRead});
    // The Exif pointer leads back to the directory holding it.
    cases.push_back({"selfLoop",
                     Bytes(false)
                         .header(8)
                         .u16(1)
                         .entry(ZVI_TIFFTAG_EXIF_IFD, ZVI_TIFF_LONG, 1, 8)
                         .u32(0)
                         .str(),
                     ZVI_STS_IFD_BadRead});
    // Exif -> Interoperability -> back to Exif.
    {
        Bytes b(false);
        // A directory with one entry takes 18 bytes, which puts the three at 8, 26 and 44. The
        // last points back to 26, a loop that a comparison with the directory's own position would
        // miss.
        b.header(8).u16(1).entry(ZVI_TIFFTAG_EXIF_IFD, ZVI_TIFF_LONG, 1, 26).u32(0);
        b.u16(1).entry(ZVI_TIFFTAG_INTEROP_IFD, ZVI_TIFF_LONG, 1, 44).u32(0);
        b.u16(1).entry(ZVI_TIFFTAG_EXIF_IFD, ZVI_TIFF_LONG, 1, 26).u32(0);
        cases.push_back({"twoStepLoop", b.str(), ZVI_STS_IFD_BadRead});
    }
    // A chain of distinct directories nested deeper than any real file.
    {
        Bytes b(false);
        b.header(8);
        for (uint32_t i = 0; i < 40; ++i) {
            // The directories lie 18 bytes apart, at 8, 26, 44 and so on, with an empty one at
            // 728. No position repeats, so loop detection cannot end this chain and a limit on
            // depth has to.
            const uint32_t next = 8 + (i + 1) * 18;
            b.u16(1).entry(ZVI_TIFFTAG_EXIF_IFD, ZVI_TIFF_LONG, 1, next).u32(0);
        }
        b.u16(0).u32(0);
        cases.push_back({"deepChain", b.str(), ZVI_STS_IFD_BadRead});
    }
    for (const Case& c : cases) {
        ZVIIFD directory;
        EXPECT_EQ(c.status, readBytes(directory, c.bytes)) << c.name;
    }
}

TEST(IFDWriteTest, ShortWritesAndBadPointersFail) {
    auto directory = makeSampleDirectory(ZVI_TIFF_LONG);
    ZVTestFaultStream full;
    ASSERT_EQ(0, directory->writeToStream(&full, false, false, 1));
    const uint64_t size = full.contents().size();
    // The budgets cut the output before the first byte, inside the 8-byte header, shortly after
    // it, halfway through and one byte before the end. Even the loss of the final byte must be
    // reported.
    for (uint64_t budget : {uint64_t{0}, uint64_t{5}, uint64_t{20}, size / 2, size - 1}) {
        ZVTestFaultStream out;
        out.limitWrites(budget);
        EXPECT_EQ(ZVI_STS_IFD_BadWrite, directory->writeToStream(&out, false, false, 1)) << budget;
    }
    // A pointer entry that cannot hold a position.
    ZVIIFD bad;
    const uint16_t zero = 0;
    auto pointer = makeEntry(ZVI_TIFFTAG_EXIF_IFD, ZVI_TIFF_SHORT, 1, &zero);
    pointer->setSubDirectory(std::make_unique<ZVIIFD>());
    ASSERT_EQ(0, bad.setEntry(std::move(pointer)));
    // This stream has no write limit, so the failure comes from the 16-bit pointer entry.
    ZVTestFaultStream out;
    EXPECT_EQ(ZVI_STS_IFD_BadWrite, bad.writeToStream(&out, false, false, 1));
}

TEST(IFDTest, SetRationalApproximatesAndClamps) {
    // Whole numbers keep the denominator 1. For 0.5 the denominator is the largest 32-bit value
    // and the numerator is cut from 2147483647.5 to 2147483647; for 2.5 the numerator is the
    // largest and 4294967295 / 2.5 gives 1717986918. Negative values and NaN become 0/1, and
    // values above the 32-bit range stop at 4294967295/1.
    struct Case {
        double value;
        uint32_t numerator;
        uint32_t denominator;
    } cases[] = {
        {72, 72, 1},
        {0.5, 2147483647u, 4294967295u},
        {2.5, 4294967295u, 1717986918u},
        {-3, 0, 1},
        {0, 0, 1},
        {NAN, 0, 1},
        {4294967295.0, 4294967295u, 1},
        {5e9, 4294967295u, 1},
        {1e300, 4294967295u, 1},
    };
    for (const Case& c : cases) {
        ZVIIFD directory;
        ASSERT_EQ(0, directory.setRational(282, c.value));
        const ZVIIFDEntry* entry = directory.findEntry(282);
        ASSERT_EQ(ZVI_TIFF_RATIONAL, entry->getType());
        ASSERT_EQ(1u, entry->getCount());
        uint32_t pair[2];
        // The stored values are raw bytes, so they are copied out without assuming alignment for
        // 32-bit access.
        std::memcpy(pair, entry->getValues(), sizeof pair);
        EXPECT_EQ(c.numerator, pair[0]) << c.value;
        EXPECT_EQ(c.denominator, pair[1]) << c.value;
    }
}

TEST(IFDTest, ValueAsDoubleByType) {
    // With all bits set, an unsigned type reads as its maximum and a signed one as -1, so a wrong
    // width or a lost sign shows at once. Eight bytes cover the widest type.
    const uint8_t bytes[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const uint32_t rational[2] = {1, 4};
    const int32_t srational[2] = {-1, 4};
    const float f = 1.5f;
    const double d = -2.25;
    struct Case {
        uint16_t type;
        const void* values;
        double expected;
    } cases[] = {
        {ZVI_TIFF_BYTE, bytes, 255},
        {ZVI_TIFF_SBYTE, bytes, -1},
        {ZVI_TIFF_SHORT, bytes, 65535},
        {ZVI_TIFF_SSHORT, bytes, -1},
        {ZVI_TIFF_LONG, bytes, 4294967295.0},
        {ZVI_TIFF_SLONG, bytes, -1},
        {ZVI_TIFF_IFD, bytes, 4294967295.0},
        {ZVI_TIFF_RATIONAL, rational, 0.25},
        {ZVI_TIFF_SRATIONAL, srational, -0.25},
        {ZVI_TIFF_FLOAT, &f, 1.5},
        {ZVI_TIFF_DOUBLE, &d, -2.25},
        {ZVI_TIFF_SLONG8, bytes, -1},
        {ZVI_TIFF_LONG8, bytes, 18446744073709551615.0},
    };
    for (const Case& c : cases) {
        ZVIIFDEntry entry(1, c.type, 1, c.values);
        EXPECT_EQ(c.expected, entry.getValueAsDouble(0)) << c.type;
        // The entry holds one value, so index 1 is out of range. NaN compares unequal even to
        // itself, hence isnan.
        EXPECT_TRUE(std::isnan(entry.getValueAsDouble(1))) << c.type;
    }
    // Text and undefined bytes have no numeric reading, and neither does the unknown type 99,
    // although an entry can still be built with it.
    for (uint16_t type : {uint16_t{ZVI_TIFF_ASCII}, uint16_t{ZVI_TIFF_UNDEFINED}, uint16_t{99}}) {
        ZVIIFDEntry entry(1, type, 1, bytes);
        EXPECT_TRUE(std::isnan(entry.getValueAsDouble(0))) << type;
    }
}

TEST(IFDTest, CopiesAreDeepAndResizeKeepsLeadingValues) {
    auto source = makeSampleDirectory(ZVI_TIFF_LONG);
    ZVIIFD copy;
    ASSERT_EQ(0, copy.appendCopies(*source));
    expectSameDirectory(*source, copy, "copy");
    EXPECT_NE(source->findEntry(ZVI_TIFFTAG_EXIF_IFD)->getSubDirectory(),
              copy.findEntry(ZVI_TIFFTAG_EXIF_IFD)->getSubDirectory());
    // Dropping the source first means that a copy still sharing its sub-directories would now be
    // reading freed memory.
    source.reset();
    EXPECT_EQ(640.0, copy.findEntry(ZVI_TIFFTAG_EXIF_IFD)
                         ->getSubDirectory()
                         ->findEntry(40962)
                         ->getValueAsDouble(0));

    ZVIIFDEntry* shorts = copy.findEntry(50717);
    // The storage grows before the count is raised, so the count does not run ahead of the values.
    // The third value, 65535, survives and the last added one reads as 0.
    ASSERT_EQ(0, shorts->resize(5));
    shorts->setCount(5);
    EXPECT_EQ(65535.0, shorts->getValueAsDouble(2));
    EXPECT_EQ(0.0, shorts->getValueAsDouble(4));

    // A null entry counts as nothing to copy, so the result of a failed findEntry can be passed
    // straight in.
    EXPECT_EQ(0, copy.copyEntry(nullptr));
    copy.removeEntry(50717);
    // Removing a tag that is already gone has no effect.
    copy.removeEntry(50717);
    EXPECT_EQ(nullptr, copy.findEntry(50717));

    ZVIIFD target;
    // The last two arguments are a fallback fraction. Tag 282 exists in copy, so its 300 wins over
    // 72/1; 284 does not, so the target receives 7/2, which is 3.5.
    ASSERT_EQ(0, copy.copyOrSetRational(target, 282, 72, 1));
    ASSERT_EQ(0, copy.copyOrSetRational(target, 284, 7, 2));
    EXPECT_EQ(300.0, target.findEntry(282)->getValueAsDouble(0));
    EXPECT_EQ(3.5, target.findEntry(284)->getValueAsDouble(0));
}

std::string dumpToText(const ZVIIFD& directory) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* file = open_memstream(&buffer, &size);
    directory.dumpTiff(file);
    // The buffer and size set by open_memstream are reliable once the stream is flushed or closed,
    // so the close must come before the string is built. The buffer then belongs to the caller and
    // is released with free.
    std::fclose(file);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

TEST(IFDTest, DumpNamesTagsAndPrintsValues) {
    auto directory = makeSampleDirectory(ZVI_TIFF_LONG);
    // This tag is expected in the dump under its number, which covers the output for a tag printed
    // without a name.
    const uint16_t geoKeys[4] = {1, 1, 0, 0};
    ASSERT_EQ(0, directory->setEntry(makeEntry(34735, ZVI_TIFF_SHORT, 4, geoKeys)));
    const std::string text = dumpToText(*directory);
    // Nesting adds three spaces per level. Tag 1 must be named after the directory that holds it:
    // InteroperabilityIndex in one and LatitudeRef in the other. The Exif pointer prints 0 because
    // this directory was not written, and the undefined bytes "0230" appear in hexadecimal as
    // 30323330.
    for (const char* line : {
             "   ImageWidth (Short): count = 1 => { 1,  }\n",
             "   Make (ASCII): count = 6 => { Maker\\x00 }\n",
             "   XResolution (Rational): count = 1 => { 300/1,  }\n",
             "   DefaultScale (Double): count = 2 => { 0.250000, -10000000000.000000,  }\n",
             "   34735 (Short): count = 4 => { 1, 1, 0, 0,  }\n",
             "   EXIFIFDOffset (Long): count = 1 => { 0,  }\n",
             "      ExposureBiasValue (SRational): count = 1 => { -3/4,  }\n",
             "      ExifVersion (Undefined): count = 4 => { 30323330 }\n",
             "         InteroperabilityIndex (ASCII): count = 4 => { R98\\x00 }\n",
             "      LatitudeRef (ASCII): count = 2 => { N\\x00 }\n",
         }) {
        EXPECT_NE(std::string::npos, text.find(line)) << line << "\nin:\n" << text;
    }
}
