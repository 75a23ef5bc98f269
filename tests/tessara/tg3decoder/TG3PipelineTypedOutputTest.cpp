// The pipelined decoder's strip bookkeeping and its conversion into every
// buffer data type, over a base transform whose rows come from a source of
// known values.
#include "core/ZVIPixel.h"
#include "core/ZVISceneBuffer.h"
#include "tessara/common/TG3ImageInfo.h"
#include "tessara/tg3decoder/PipelinedWaveletDecoder.h"
#include "tessara/tg3decoder/TG3SubbandRowSource.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Zenvarlabs;

namespace {

// Subband 0 only: the value at (row, column) is given by a function.
class KnownRows final : public TG3SubbandRowSource {
public:
    // The value is a plain function pointer, so one source class serves both tests. The width
    // serves only to check the columns asked for.
    KnownRows(int32_t width, int32_t (*value)(uint32_t, uint32_t)) : width_(width), value_(value) {}

    // Other subbands get a success status with bandRows left as the caller passed it. Only entry 0
    // of bandRows is ever written, so the source serves one band.
    int32_t getSubbandRow(const int32_t** bandRows, uint32_t subband, uint32_t row,
                          uint32_t firstColumn, uint32_t lastColumn) override {
        if (subband != 0) {
            return 0;
        }
        // lastColumn is inclusive, so it has to stay below the width. With valueByColumn the width
        // equals the length of kValues, so this also bounds the lookup there.
        EXPECT_LT(lastColumn, static_cast<uint32_t>(width_));
        // Each call adds a row of its own and none is dropped, so pointers from earlier calls stay
        // valid while the source lives. Growth of the outer vector moves the inner ones, which
        // keep their storage.
        rows_.emplace_back();
        for (uint32_t c = firstColumn; c <= lastColumn; ++c) {
            rows_.back().push_back(value_(row, c));
        }
        // Element 0 is the value at firstColumn, not at column 0 of the level.
        bandRows[0] = rows_.back().data();
        return 0;
    }

private:
    int32_t width_;
    int32_t (*value_)(uint32_t, uint32_t);
    std::vector<std::vector<int32_t>> rows_;
};

// Values on both sides of the limits of the 8- and 16-bit types: -129 is just below the signed
// 8-bit minimum, 300 lies above 255, and 70000 and -70000 lie outside both 16-bit types.
const int32_t kValues[] = {-70000, -300, -129, -5, 0, 100, 255, 300, 70000};
// Must equal the number of entries in kValues, since it serves as the level width and
// valueByColumn indexes by column.
constexpr int32_t kColumns = 9;

int32_t valueByColumn(uint32_t, uint32_t column) {
    return kValues[column];
}
// Row and column can both be read back from a value while columns stay below 100: row 3, column 4
// gives 304.
int32_t rowNumber(uint32_t row, uint32_t column) {
    return int32_t(row * 100 + column);
}

// Uses EXPECT because ASSERT macros need a function returning void. A failed create can therefore
// return null, which callers check before use.
std::unique_ptr<PipelinedWaveletDecoder>
makeDecoder(const TG3ImageInfo& info, TG3SubbandRowSource& source, const ZVIPixelRect& rect,
            int32_t width, int32_t height, int32_t minimum, int32_t maximum) {
    std::unique_ptr<PipelinedWaveletDecoder> decoder;
    EXPECT_EQ(PipelinedWaveletDecoder::create(info, rect, 0, height, width, 1, 0, source, &decoder),
              0);
    if (decoder != nullptr) {
        EXPECT_EQ(decoder->beginDecode(16, minimum, maximum), 0);
    }
    return decoder;
}

// T must match the buffer's data type, as the samples are read through a cast pointer. A double
// holds every 8-, 16- and 32-bit integer and every float exactly, so nothing is lost for the
// comparison.
template <typename T>
std::vector<double> firstRow(const ZVISceneBuffer& buffer) {
    std::vector<double> out;
    for (uint32_t c = 0; c < buffer.getNumCols(); ++c) {
        out.push_back(double(*static_cast<const T*>(buffer.getSampleAddress(c, 0, 0))));
    }
    return out;
}

// ZVI_DATATYPE_FLOAT64 is served by the default branch.
std::vector<double> firstRowOf(const ZVISceneBuffer& buffer, ZVIDataType type) {
    switch (type) {
    case ZVI_DATATYPE_UINT8:
        return firstRow<uint8_t>(buffer);
    case ZVI_DATATYPE_SINT8:
        return firstRow<int8_t>(buffer);
    case ZVI_DATATYPE_UINT16:
        return firstRow<uint16_t>(buffer);
    case ZVI_DATATYPE_SINT16:
        return firstRow<int16_t>(buffer);
    case ZVI_DATATYPE_UINT32:
        return firstRow<uint32_t>(buffer);
    case ZVI_DATATYPE_SINT32:
        return firstRow<int32_t>(buffer);
    case ZVI_DATATYPE_FLOAT32:
        return firstRow<float>(buffer);
    default:
        return firstRow<double>(buffer);
    }
}

} // namespace

// Integer output is held to the header's sample range and to the type's own
// range, so overshoots saturate instead of wrapping; 32-bit integer bands are
// written too; float bands are scaled by the band's quantisation.
TEST(TG3PipelineTypedOutput, EveryDataTypeIsWritten) {
    TG3ImageInfo info;
    info.numBands = 1;
    // The float cases expect value * 0.5 + 10: -129 gives -54.5 and 255 gives 137.5. The integer
    // cases expect the values unscaled.
    const TG3Quantisation quantisation{10.0F, 0.0F, 0.0F, 0.5F};
    ASSERT_EQ(info.setQuantisation(&quantisation, false), 0);
    struct Case {
        ZVIDataType type;
        int32_t minimum, maximum;
        std::vector<double> expected;
    };
    // For integer types the tighter limit wins: 8-bit unsigned with 10..200 turns -5 into 10 and
    // 255 into 200, while -100000..100000 leaves the type's own 0..255 in force. The float rows
    // expect 35010 despite a range of 0..255, so the range does not clamp them.
    const Case cases[] = {
        {ZVI_DATATYPE_UINT8, -100000, 100000, {0, 0, 0, 0, 0, 100, 255, 255, 255}},
        {ZVI_DATATYPE_UINT8, 0, 255, {0, 0, 0, 0, 0, 100, 255, 255, 255}},
        {ZVI_DATATYPE_UINT8, 10, 200, {10, 10, 10, 10, 10, 100, 200, 200, 200}},
        {ZVI_DATATYPE_SINT8, -100000, 100000, {-128, -128, -128, -5, 0, 100, 127, 127, 127}},
        {ZVI_DATATYPE_UINT16, -100000, 100000, {0, 0, 0, 0, 0, 100, 255, 300, 65535}},
        {ZVI_DATATYPE_SINT16, -100000, 100000, {-32768, -300, -129, -5, 0, 100, 255, 300, 32767}},
        {ZVI_DATATYPE_UINT32, -100000, 100000, {0, 0, 0, 0, 0, 100, 255, 300, 70000}},
        {ZVI_DATATYPE_SINT32, -1000, 1000, {-1000, -300, -129, -5, 0, 100, 255, 300, 1000}},
        {ZVI_DATATYPE_FLOAT32, 0, 255, {-34990, -140, -54.5, 7.5, 10, 60, 137.5, 160, 35010}},
        {ZVI_DATATYPE_FLOAT64, 0, 255, {-34990, -140, -54.5, 7.5, 10, 60, 137.5, 160, 35010}},
    };
    // The sample range is given to beginDecode, so each case needs a fresh decoder.
    for (const Case& c : cases) {
        KnownRows source(kColumns, valueByColumn);
        std::unique_ptr<PipelinedWaveletDecoder> decoder = makeDecoder(
            info, source, ZVIPixelRect{0, 0, kColumns - 1, 0}, kColumns, 4, c.minimum, c.maximum);
        ASSERT_TRUE(decoder);
        const ZVIPixel props(ZVI_COLORSPACE_GRAY, 1, c.type);
        ZVISceneBuffer buffer(props, kColumns, 1, nullptr);
        ASSERT_EQ(decoder->decodeStrip(ZVIPixelRect{0, 0, kColumns - 1, 0}, buffer), 0);
        // Exact comparison works because halves and whole numbers of this size have exact binary
        // forms.
        EXPECT_EQ(firstRowOf(buffer, c.type), c.expected)
            << "type " << c.type << " range " << c.minimum << ".." << c.maximum;
    }
}

// Strips of any height deliver consecutive rows, starting from an odd first
// row, with the rows pulled ahead kept for the next strip; strips out of order
// are refused.
TEST(TG3PipelineTypedOutput, StripsDeliverConsecutiveRows) {
    TG3ImageInfo info;
    const ZVIPixel props(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_SINT32);
    // Each list of heights adds up to 9, the number of rows in the decoded rectangle.
    for (const std::vector<int32_t>& heights : std::vector<std::vector<int32_t>>{
             {1, 1, 1, 1, 1, 1, 1, 1, 1}, {2, 2, 2, 3}, {3, 3, 3}, {9}, {1, 5, 1, 2}, {4, 1, 4}}) {
        KnownRows source(6, rowNumber);
        // Rows 1..9 of a 6 x 12 level, columns 2..4.
        const ZVIPixelRect rect{2, 1, 4, 9};
        std::unique_ptr<PipelinedWaveletDecoder> decoder =
            makeDecoder(info, source, rect, 6, 12, -1000000, 1000000);
        ASSERT_TRUE(decoder);
        int32_t row = 1;
        // One decoder serves all strips of a list, so rows it pulled ahead for one strip must turn
        // up in the next.
        for (int32_t height : heights) {
            ZVISceneBuffer buffer(props, 3, uint32_t(height), nullptr);
            // The strip is given in level coordinates with inclusive ends, while the buffer counts
            // from 0: buffer row r holds level row row + r.
            ASSERT_EQ(decoder->decodeStrip(ZVIPixelRect{2, row, 4, row + height - 1}, buffer), 0);
            for (int32_t r = 0; r < height; ++r) {
                for (uint32_t c = 0; c < 3; ++c) {
                    // The added 2 is the rectangle's first column. In a strip starting at row 3,
                    // buffer row 1 and column 2 hold level row 4 and column 4, so 404.
                    EXPECT_EQ(*static_cast<const int32_t*>(buffer.getSampleAddress(c, r, 0)),
                              (row + r) * 100 + int32_t(c) + 2)
                        << "strip at " << row << " row " << r;
                }
            }
            row += height;
        }
        // Starting at 1, nine rows delivered leave row one past the last row, 9.
        EXPECT_EQ(row, 10);
    }
    KnownRows source(6, rowNumber);
    std::unique_ptr<PipelinedWaveletDecoder> decoder =
        makeDecoder(info, source, ZVIPixelRect{0, 0, 5, 5}, 6, 6, 0, 1000);
    ZVISceneBuffer buffer(props, 6, 2, nullptr);
    // Rows 0 and 1 have not been delivered yet, so this strip is refused. The refusal must leave
    // the position alone, as the strip from row 0 succeeds right after.
    EXPECT_EQ(decoder->decodeStrip(ZVIPixelRect{0, 2, 5, 3}, buffer), 2009);
    EXPECT_EQ(decoder->decodeStrip(ZVIPixelRect{0, 0, 5, 1}, buffer), 0);
    EXPECT_EQ(decoder->decodeStrip(ZVIPixelRect{0, 2, 5, 3}, buffer), 0);
    EXPECT_EQ(decoder->endDecode(), 0);
    // Rows 4 and 5 would be next in order, so the refusal here comes from endDecode and not from
    // the strip's position.
    EXPECT_EQ(decoder->decodeStrip(ZVIPixelRect{0, 4, 5, 5}, buffer), 2009);
}
