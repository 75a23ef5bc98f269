/*
 * Checks zvTG2ConvertStrip, which turns planes of stored floats into the samples of a scene
 * buffer. Single pixels with known results fix the rounding, clamping and colour conversion, and
 * further tests cover refused combinations and the placement of a strip in a larger buffer. Once
 * single pixels are pinned down they serve as the reference for wide strips of random and special
 * values. convertPixel is the shared path: it wraps one pixel as a 1 x 1 strip, converts it and
 * reads the bands back as doubles.
 */
#include "tessara/tg2decoder/TG2OutputConversion.h"
#include "core/ZVIPixel.h"
#include "core/ZVISceneBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

using namespace Zenvarlabs;

namespace {

// Converts one pixel of `bands` stored values into a buffer of the type and
// returns the output samples as doubles.
template <typename T>
std::vector<double> convertPixel(const std::vector<float>& stored, ZVIDataType type,
                                 ZVIColorSpace space, ZVStatus* status) {
    const auto bands = static_cast<int32_t>(stored.size());
    std::vector<const float*> planes;
    // Each plane is a single float, so the pointers go straight to the elements of stored. The
    // loop variable must be a reference, or the pointers would refer to a copy that is gone after
    // the iteration.
    for (const float& v : stored) {
        planes.push_back(&v);
    }
    const uint16_t outBands = bands == 1 ? 1 : static_cast<uint16_t>(bands);
    // No band pointers are passed, so the buffer provides the memory that getBandData returns
    // below.
    ZVISceneBuffer buffer(ZVIPixel(space, outBands, type), 1, 1, nullptr);
    *status = zvTG2ConvertStrip(buffer, {planes.data(), bands, 1, 1});
    std::vector<double> out;
    for (uint16_t b = 0; b < outBands; ++b) {
        // T has to be the C++ type that matches the buffer's data type. A double holds every
        // uint8_t, uint16_t and float value exactly, so callers can compare without a tolerance.
        out.push_back(static_cast<double>(*static_cast<T*>(buffer.getBandData(b))));
    }
    return out;
}

struct PixelCase {
    std::vector<float> stored;
    ZVIDataType type;
    std::vector<double> expected;
};

TEST(TG2OutputConversionTest, PixelsFollowTheStoreRule) {
    // Rounding adds one half and drops the fraction: 254.4 gives 254, 254.5 gives 255. RGB values
    // keep their scale in 16 bits, so {100, 10, -5} is {106, 100, 80} in both integer types. Full
    // black in the fourth band does follow the type, 255 or 65535. In the last case the colour
    // bands are 110 - 90 = 20.
    const PixelCase cases[] = {
        // Grey, rounded half up and clamped.
        {{-0.6f}, ZVI_DATATYPE_UINT8, {0}},
        {{254.4f}, ZVI_DATATYPE_UINT8, {254}},
        {{254.5f}, ZVI_DATATYPE_UINT8, {255}},
        {{300.0f}, ZVI_DATATYPE_UINT8, {255}},
        {{65534.5f}, ZVI_DATATYPE_UINT16, {65535}},
        {{70000.0f}, ZVI_DATATYPE_UINT16, {65535}},
        {{1000.4f}, ZVI_DATATYPE_UINT16, {1000}},
        // Float output is the value itself: no half added, no clamp at 0.
        {{1.25f}, ZVI_DATATYPE_FLOAT32, {1.25}},
        {{-3.5f}, ZVI_DATATYPE_FLOAT32, {-3.5}},
        // YIQ to RGB.
        {{100, 0, 0}, ZVI_DATATYPE_UINT8, {100, 100, 100}},
        {{100, 10, -5}, ZVI_DATATYPE_UINT8, {106, 100, 80}},
        {{100, 10, -5}, ZVI_DATATYPE_UINT16, {106, 100, 80}},
        {{0, 0, 0}, ZVI_DATATYPE_FLOAT32, {0, 0, 0}},
        {{-2, 0, 0}, ZVI_DATATYPE_UINT8, {0, 0, 0}},
        // YIQK to CMYK.
        {{255, 0, 0, 0}, ZVI_DATATYPE_UINT8, {0, 0, 0, 0}},
        {{0, 0, 0, 0}, ZVI_DATATYPE_UINT8, {0, 0, 0, 255}},
        {{0, 0, 0, 600}, ZVI_DATATYPE_UINT8, {255, 255, 255, 0}},
        {{0, 0, 0, 0}, ZVI_DATATYPE_UINT16, {0, 0, 0, 65535}},
        // Grey 200 with a fourth band of 20: C' = M' = Y' = 110, k = 90.
        {{200, 0, 0, 20}, ZVI_DATATYPE_UINT8, {20, 20, 20, 90}},
    };
    for (const auto& c : cases) {
        const ZVIColorSpace space = c.stored.size() == 1   ? ZVI_COLORSPACE_GRAY
                                    : c.stored.size() == 3 ? ZVI_COLORSPACE_RGB
                                                           : ZVI_COLORSPACE_CMYK;
        // Starts at a value other than success, so a status that was never assigned cannot pass
        // the check for 0.
        ZVStatus status = -1;
        std::vector<double> out;
        switch (c.type) {
        case ZVI_DATATYPE_UINT8:
            out = convertPixel<uint8_t>(c.stored, c.type, space, &status);
            break;
        case ZVI_DATATYPE_UINT16:
            out = convertPixel<uint16_t>(c.stored, c.type, space, &status);
            break;
        // FLOAT32 is the one type in the table that gets here; a new type would need its own case
        // to be read with the right T.
        default:
            out = convertPixel<float>(c.stored, c.type, space, &status);
            break;
        }
        EXPECT_EQ(status, 0);
        EXPECT_EQ(out, c.expected) << "first stored " << c.stored[0] << " type " << c.type;
    }
}

TEST(TG2OutputConversionTest, FloatRgbIsUnclamped) {
    ZVStatus status = -1;
    const auto out =
        convertPixel<float>({100, 10, -5}, ZVI_DATATYPE_FLOAT32, ZVI_COLORSPACE_RGB, &status);
    EXPECT_EQ(status, 0);
    // These are the values behind the integer case {106, 100, 80} of the same pixel, before
    // rounding.
    EXPECT_NEAR(out[0], 106.2886, 1e-3);
    EXPECT_NEAR(out[1], 100.1157, 1e-3);
    EXPECT_NEAR(out[2], 80.4398, 1e-3);
    const auto dark =
        convertPixel<float>({-10, 0, 0}, ZVI_DATATYPE_FLOAT32, ZVI_COLORSPACE_RGB, &status);
    // With the second and third bands at zero, all three outputs equal the first one. A negative
    // value survives here, where the integer types would clamp it to 0.
    EXPECT_EQ(dark, (std::vector<double>{-10, -10, -10}));
}

TEST(TG2OutputConversionTest, UnsupportedCombinationsAreRefused) {
    struct Case {
        int32_t bands;
        ZVIDataType type;
        ZVStatus status;
    };
    // Four bands of FLOAT32 have a status of their own, 8118, while the unsupported sample types
    // share 50001. A band count of 2 reports success although the buffer stays untouched.
    const Case cases[] = {
        {4, ZVI_DATATYPE_FLOAT32, 8118},  {3, ZVI_DATATYPE_SINT16, 50001},
        {1, ZVI_DATATYPE_FLOAT64, 50001}, {4, ZVI_DATATYPE_UINT32, 50001},
        {2, ZVI_DATATYPE_UINT8, 0}, // other band counts: nothing written
    };
    const std::vector<float> samples(4, 77.0f);
    const float* planes[4] = {&samples[0], &samples[1], &samples[2], &samples[3]};
    for (const auto& c : cases) {
        // The buffer has four bands whatever the case passes, so the loop below can look at bands
        // the strip did not supply.
        ZVISceneBuffer buffer(ZVIPixel(ZVI_COLORSPACE_MULTISPECTRAL, 4, c.type), 1, 1, nullptr);
        EXPECT_EQ(zvTG2ConvertStrip(buffer, {planes, c.bands, 1, 1}), c.status) << c.bands;
        // Expecting zero relies on the buffer's own memory starting out zeroed. In the two-band
        // UINT8 case a written 77 would show up here.
        for (uint16_t b = 0; b < 4; ++b) {
            EXPECT_EQ(*static_cast<uint8_t*>(buffer.getBandData(b)), 0) << c.bands;
        }
    }
}

TEST(TG2OutputConversionTest, RowsFollowTheBufferStride) {
    // A 3 x 2 strip into a buffer of 5 x 3 with a row stride of 5: the strip
    // lands in the first rows and columns, nothing else changes.
    const std::vector<float> plane = {1, 2, 3, 4, 5, 6};
    const float* planes[1] = {plane.data()};
    // The value 99 does not occur in the plane, so it marks the samples that must stay as they
    // were. The buffer writes straight into this vector, which therefore has to outlive it.
    std::vector<uint8_t> memory(15, 99);
    void* bandData[1] = {memory.data()};
    ZVISceneBuffer buffer(ZVIPixel(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT8), 5, 3, bandData);
    ASSERT_EQ(zvTG2ConvertStrip(buffer, {planes, 1, 3, 2}), 0);
    // The second strip row starts at index 1 * 5 = 5, the buffer's stride, and not at 3, the
    // strip's width.
    const std::vector<uint8_t> expected = {1, 2, 3, 99, 99, 4, 5, 6, 99, 99, 99, 99, 99, 99, 99};
    EXPECT_EQ(memory, expected);
    // A strip larger than the buffer is refused.
    EXPECT_EQ(zvTG2ConvertStrip(buffer, {planes, 1, 6, 1}), 3);
}

} // namespace

namespace {

// Every pixel of a wide strip (the vector loops) against the same values
// converted one pixel at a time.
template <typename T>
void expectStripEqualsPixels(int32_t bands, ZVIDataType type, ZVIColorSpace space) {
    // An odd width is no multiple of a vector length, so samples remain at the end of a row for
    // the code after the vector loop.
    constexpr int32_t kWidth = 77;
    constexpr int32_t kHeight = 2;
    // The seed depends only on the band count and type, so a failing combination gets the same
    // values on the next run.
    std::mt19937 random(static_cast<unsigned>(bands * 10 + static_cast<int>(type)));
    std::uniform_real_distribution<float> wide(-1000.0f, 70000.0f);
    std::uniform_real_distribution<float> near(-2.0f, 300.0f);
    // Besides NaN and the infinities, these sit on or just beside the points where rounding and
    // clamping change the result, such as 254.5 against 254.49998.
    const float specials[] = {NAN,   INFINITY,  -INFINITY, 254.5f,   254.49998f, 65534.5f,
                              -0.5f, -0.49999f, 0.0f,      65535.0f, 255.0f,     1e30f};
    std::vector<std::vector<float>> planes(static_cast<size_t>(bands));
    for (auto& plane : planes) {
        for (int32_t i = 0; i < kWidth * kHeight; ++i) {
            // Every seventh sample is a special value, in the same columns of all planes but drawn
            // separately for each. The 12 must equal the number of entries in specials. The others
            // alternate by index between the wide range, which passes both ends of 16 bits, and
            // the narrow one around 8 bits.
            plane.push_back(i % 7 == 0   ? specials[static_cast<size_t>(random() % 12)]
                            : i % 2 == 0 ? wide(random)
                                         : near(random));
        }
    }
    std::vector<const float*> pointers;
    for (const auto& plane : planes) {
        pointers.push_back(plane.data());
    }
    ZVISceneBuffer buffer(ZVIPixel(space, static_cast<uint16_t>(bands), type), kWidth, kHeight,
                          nullptr);
    ASSERT_EQ(zvTG2ConvertStrip(buffer, {pointers.data(), bands, kWidth, kHeight}), 0);
    for (int32_t r = 0; r < kHeight; ++r) {
        for (int32_t c = 0; c < kWidth; ++c) {
            std::vector<float> stored;
            for (const auto& plane : planes) {
                stored.push_back(plane[static_cast<size_t>(r * kWidth + c)]);
            }
            ZVStatus status = 0;
            const std::vector<double> expected = convertPixel<T>(stored, type, space, &status);
            for (int32_t b = 0; b < bands; ++b) {
                // The stride counts samples of T, not bytes, and comes from the buffer because it
                // need not equal kWidth.
                const T* row = static_cast<const T*>(buffer.getBandData(static_cast<uint16_t>(b))) +
                               static_cast<std::ptrdiff_t>(r) * buffer.getRowStride();
                ASSERT_EQ(static_cast<double>(row[c]), expected[static_cast<size_t>(b)])
                    << bands << " bands, type " << type << " at " << c << "," << r << " band " << b;
            }
        }
    }
}

} // namespace

// The exact comparison suits integer output, where even a NaN input must yield one definite
// number. A NaN in float output would not compare equal to itself.
TEST(TG2OutputConversionTest, WideStripsEqualPixelByPixelConversion) {
    expectStripEqualsPixels<uint8_t>(1, ZVI_DATATYPE_UINT8, ZVI_COLORSPACE_GRAY);
    expectStripEqualsPixels<uint16_t>(1, ZVI_DATATYPE_UINT16, ZVI_COLORSPACE_GRAY);
    expectStripEqualsPixels<uint8_t>(3, ZVI_DATATYPE_UINT8, ZVI_COLORSPACE_RGB);
    expectStripEqualsPixels<uint16_t>(3, ZVI_DATATYPE_UINT16, ZVI_COLORSPACE_RGB);
    expectStripEqualsPixels<uint8_t>(4, ZVI_DATATYPE_UINT8, ZVI_COLORSPACE_CMYK);
    expectStripEqualsPixels<uint16_t>(4, ZVI_DATATYPE_UINT16, ZVI_COLORSPACE_CMYK);
}
