// One OpenJPEG codec asked for read after read, through the library's own
// API, on the project's build of it (the copy the programs load and GDAL's
// JPEG 2000 driver binds): OpenJPEG keeps a one-tile codestream's data on
// the codec and decodes the tile again from it, and the project's patches
// keep only the packets a reduced decode read. A read that needs more than
// the one before (a lower reduction, more layers, a larger area, other
// components, the tile through opj_get_decoded_tile) gives the samples of a
// new codec asked for the same read, or fails saying why; never other
// samples.
#include "common/ZVTestJ2KPattern.h"
#include "common/ZVTestJ2KRewrite.h"
#include "common/ZVTestOpjCodec.h"
#include "common/ZVTestShell.h"
#include "common/ZVTestTempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace Zenvarlabs {
namespace {

// A codestream, or a JP2 file, for the codec.
struct File {
    std::string name;
    std::string bytes;
    OPJ_CODEC_FORMAT format = OPJ_CODEC_J2K;
};
using Sequence = std::vector<ZVTestOpjRead>;

ZVTestOpjRead at(ZVTestOpjRead r, uint32_t reduce, uint32_t layers,
                 std::vector<uint32_t> components = {}) {
    r.reduce = reduce;
    r.layers = layers;
    r.components = std::move(components);
    return r;
}

// Reads of a 320 x 240 image: the whole of it, a small area, a large one,
// and the first tile through opj_get_decoded_tile().
const ZVTestOpjRead kWhole{}, kSmall{.x0 = 100, .y0 = 60, .x1 = 140, .y1 = 90},
    kLarge{.x0 = 20, .y0 = 10, .x1 = 300, .y1 = 230}, kTile{.tile = true};

class J2KCodecReuseTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (access(kZVTestOpjCompress, X_OK) != 0) {
            GTEST_SKIP() << kZVTestOpjCompress << " is not installed";
        }
    }

    // A 320 x 240 RGB pattern in one tile of 5 resolution levels, with the
    // options.
    std::string codestream(const std::string& name, const std::vector<std::string>& options) {
        std::vector<std::string> all{"-n", "5"};
        all.insert(all.end(), options.begin(), options.end());
        return ZVTestTempFolder::readFile(zvTestCompressPattern(folder_, name, 320, 240, all));
    }

    // Each sequence of reads on one codec of each file, on the calling
    // thread and on the codec's threads, every read's levels, layers and
    // components given after the header: each read gives the samples of a
    // new codec set up for it (levels and layers before the header).
    void expectSamplesOfANewCodec(const std::vector<File>& files,
                                  const std::vector<Sequence>& sequences) {
        for (const File& file : files) {
            // Each read by a new codec on the calling thread, once.
            std::map<std::string, ZVTestOpjImage> fresh;
            for (const Sequence& sequence : sequences) {
                for (const ZVTestOpjRead& r : sequence) {
                    if (!fresh.contains(zvTestDescribe(r))) {
                        ZVTestOpjCodec codec(
                            file.bytes,
                            {.reduce = r.reduce, .layers = r.layers, .format = file.format});
                        const std::optional<ZVTestOpjImage> decoded = codec.read(r);
                        ASSERT_TRUE(decoded.has_value()) << file.name << ": " << codec.errors();
                        fresh[zvTestDescribe(r)] = *decoded;
                    }
                }
            }
            for (const Sequence& sequence : sequences) {
                for (int threads : {0, 3}) {
                    ZVTestOpjCodec codec(file.bytes, {.threads = threads, .format = file.format});
                    ASSERT_TRUE(codec.ready()) << file.name << codec.errors();
                    std::string steps;
                    for (const ZVTestOpjRead& r : sequence) {
                        steps += (steps.empty() ? "" : "; then ") + zvTestDescribe(r);
                        const std::optional<ZVTestOpjImage> got = codec.read(r);
                        if (!got.has_value()) {
                            // A failed decode leaves the codec unusable.
                            ADD_FAILURE() << file.name << ", " << threads << " threads: " << steps
                                          << ": " << codec.errors();
                            break;
                        }
                        EXPECT_TRUE(*got == fresh[zvTestDescribe(r)])
                            << file.name << ", " << threads << " threads: " << steps
                            << ": other samples than a new codec's";
                    }
                }
            }
        }
    }

    ZVTestTempFolder folder_;
};

// Reductions, layers and areas that need more of the tile than the read
// before, and less, over codestreams whose packets a reduced or layered
// decode reads in part, with the 5-3 and 9-7 wavelets, precincts, and a
// tile-part header that repeats the coding style (read again by
// opj_get_decoded_tile).
TEST_F(J2KCodecReuseTest, ReadAfterReadOnOneCodecGivesTheSamplesOfANewCodec) {
    std::vector<File> files = {
        {"5-3, three layers, LRCP", codestream("layers.j2k", {"-r", "40,10,1"})},
        {"9-7, three layers, precincts, RPCL",
         codestream("precincts.j2k",
                    {"-I", "-r", "60,30,10", "-c", "[64,64],[64,64],[32,32]", "-p", "RPCL"})},
        {"5-3, one layer, 16 x 16 code-blocks, precincts, RLCP",
         codestream("rlcp.j2k", {"-b", "16,16", "-c", "[32,32]", "-p", "RLCP"})},
        {"5-3, two layers, precincts, CPRL",
         codestream("cprl.j2k", {"-r", "30,5", "-c", "[128,128],[64,64]", "-p", "CPRL"})},
    };
    std::string restyled, why;
    ASSERT_TRUE(ZVTestJ2K::restyleTileParts(files[0].bytes, ZVTestJ2K::TilePartStyle::Cod, 0,
                                            &restyled, &why))
        << why;
    files.push_back({"5-3, three layers, COD in the tile-part header", restyled});
    expectSamplesOfANewCodec(
        files, {
                   {at(kWhole, 3, 0), at(kWhole, 0, 0)},
                   {at(kWhole, 0, 1), at(kWhole, 0, 0)},
                   {at(kSmall, 2, 0), at(kWhole, 0, 0)},
                   {at(kSmall, 0, 1), at(kWhole, 0, 0)},
                   {at(kSmall, 2, 0), at(kSmall, 0, 0), at(kLarge, 1, 0)},
                   {at(kSmall, 1, 1), at(kLarge, 1, 2), at(kSmall, 0, 0)},
                   {at(kWhole, 0, 0), at(kWhole, 3, 0), at(kLarge, 3, 0), at(kWhole, 0, 0)},
                   {at(kWhole, 3, 1), at(kTile, 0, 0)},
                   {at(kWhole, 0, 1), at(kTile, 0, 0)},
               });
}

// Decodes of some components, then of the same over another area, of
// others and of all (the image a decode of some components gives back
// holds only those, in the order asked for): RGB in three layers, a
// codestream whose second and third components are subsampled 2 x 2, and a
// JP2 file with a palette, whose image holds the palette's three colours
// made from one component.
TEST_F(J2KCodecReuseTest, ReadsOfOtherComponentsOnOneCodecGiveTheSamplesOfANewCodec) {
    for (const char* tool : {"convert", "gdal_translate"}) {
        if (!zvTestHasProgram(tool)) {
            GTEST_SKIP() << tool << " is not installed";
        }
    }
    // 320 x 240 luma and two 160 x 120 chroma planes, raw.
    std::string planes;
    for (uint32_t c = 0; c < 3; ++c) {
        const uint32_t w = c == 0 ? 320 : 160, h = c == 0 ? 240 : 120;
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                planes.push_back(char((x * (3 + c) + y * 5 + (x * y) / 16 + ((x ^ y) & 8)) & 255));
            }
        }
    }
    const std::string raw = folder_.file("planes.raw");
    ZVTestTempFolder::writeFile(raw, planes);
    const std::string png = folder_.file("palette.png"), jp2 = folder_.file("palette.jp2");
    const std::string subsampled = folder_.file("subsampled.j2k");
    zvTestShellChecked(zvTestQuote(kZVTestOpjCompress) + " -i " + zvTestQuote(raw) + " -o " +
                       zvTestQuote(subsampled) + " -F 320,240,3,8,u@1x1:2x2:2x2 -n 5 -r 30,10,1");
    zvTestShellChecked("convert -size 320x240 plasma:fractal -colors 12 -type Palette PNG8:" +
                       zvTestQuote(png));
    zvTestShellChecked("gdal_translate -q -of JP2OpenJPEG -co RESOLUTIONS=5 " + zvTestQuote(png) +
                       " " + zvTestQuote(jp2));
    expectSamplesOfANewCodec(
        {
            {"RGB, three layers", codestream("layers.j2k", {"-r", "40,10,1"})},
            {"colour subsampled 2 x 2, three layers", ZVTestTempFolder::readFile(subsampled)},
        },
        {
            {at(kSmall, 0, 0, {0}), at(kSmall, 0, 0), at(kLarge, 0, 0, {0})},
            {at(kWhole, 0, 0, {1}), at(kWhole, 0, 0, {2}), at(kLarge, 2, 1, {2})},
            {at(kWhole, 1, 0, {2, 1, 0}), at(kLarge, 0, 0), at(kWhole, 2, 0, {1, 0})},
            {at(kLarge, 1, 0, {2, 0}), at(kLarge, 2, 0, {0, 1}), at(kWhole, 0, 0)},
            {at(kWhole, 3, 0, {1}), at(kTile, 0, 0)},
            {at(kTile, 0, 0, {1}), at(kTile, 2, 0, {0, 2})},
        });
    expectSamplesOfANewCodec(
        {{"JP2 with a palette", ZVTestTempFolder::readFile(jp2), OPJ_CODEC_JP2}},
        {
            {at(kWhole, 0, 0), at(kWhole, 0, 0)},
            {at(kWhole, 2, 0), at(kLarge, 0, 0)},
            {at(kWhole, 0, 0, {0}), at(kSmall, 1, 0), at(kWhole, 0, 0, {0})},
        });
}

// Over a stream that cannot seek back, the tile's data a reduced decode let
// go cannot be had again: a read that needs it fails saying so, where one
// that needs no more decodes as a new codec does.
TEST_F(J2KCodecReuseTest, DataLetGoOverAStreamThatCannotSeekBackFailsTheReadThatNeedsIt) {
    const std::string bytes = codestream("layers.j2k", {"-r", "40,10,1"});
    const ZVTestOpjRead whole3{.reduce = 3},
        area3{.reduce = 3, .x0 = 0, .y0 = 0, .x1 = 200, .y1 = 100};
    ZVTestOpjCodec codec(bytes, {.seekable = false});
    ASSERT_TRUE(codec.ready()) << codec.errors();
    for (const ZVTestOpjRead& r : {whole3, area3}) {
        ZVTestOpjCodec fresh(bytes, {.reduce = r.reduce});
        const std::optional<ZVTestOpjImage> expected = fresh.read(r);
        ASSERT_TRUE(expected.has_value()) << zvTestDescribe(r) << ": " << fresh.errors();
        const std::optional<ZVTestOpjImage> got = codec.read(r);
        ASSERT_TRUE(got.has_value()) << zvTestDescribe(r) << ": " << codec.errors();
        EXPECT_TRUE(*got == *expected) << zvTestDescribe(r);
    }
    EXPECT_FALSE(codec.read(ZVTestOpjRead{}).has_value());
    EXPECT_NE(codec.errors().find("The tile's data was let go by a decode of fewer resolution "
                                  "levels or layers, and the stream cannot seek back"),
              std::string::npos)
        << codec.errors();
}

} // namespace
} // namespace Zenvarlabs
