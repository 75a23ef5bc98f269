// The colour-profile filter against lcms2's own transform of the same
// pixels, with lcms2-made profiles: integer outputs rounded, float outputs
// not, extra bands passed through, the embedded-profile switch.
#include "common/ZVTestBlobFilter.h"
#include "common/ZVTestMemoryReader.h"
#include "common/ZVTestStageTools.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "core/ZVISceneBuffer.h"
#include "filters/colorprofile/ZVIApplyColorProfileFilter.h"
#include "metadata/ZVIIccProfile.h"
#include "support/ZVIOStreamUtils.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <string>

namespace Zenvarlabs {
namespace {

// Serialises a profile in two passes: with a null buffer cmsSaveProfileToMem only reports the size
// needed, and the second call fills a string of that length. The function takes over the handle
// and closes it, so a caller may pass a newly created profile straight in but must not use it
// afterwards.
std::string bytesOf(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    EXPECT_TRUE(cmsSaveProfileToMem(profile, nullptr, &size));
    std::string bytes(size, '\0');
    EXPECT_TRUE(cmsSaveProfileToMem(profile, bytes.data(), &size));
    cmsCloseProfile(profile);
    return bytes;
}

std::string srgb() {
    return bytesOf(cmsCreate_sRGBProfile());
}

// The curve is freed only after bytesOf has serialised the profile built from it; the returned
// bytes depend on neither lcms2 object.
std::string grey22() {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    std::string bytes = bytesOf(cmsCreateGrayProfile(cmsD50_xyY(), curve));
    cmsFreeToneCurve(curve);
    return bytes;
}

// Uses the sRGB primaries with a gamma of 1.0, so a conversion from srgb() mainly undoes the sRGB
// curve. The three channels share one curve object, which is why it is freed once and not per
// channel.
std::string linearRgb() {
    cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {linear, linear, linear};
    std::string bytes = bytesOf(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(linear);
    return bytes;
}

// Callers either hand the raw stream on to the filter's initialize or own it through a unique_ptr.
// A failed creation is recorded but does not end the test, since EXPECT_EQ does not leave the
// function.
ZVIOStreamInf* streamOf(const std::string& bytes) {
    ZVIOStreamInf* stream = nullptr;
    EXPECT_EQ(zvCreateMemStreamFromBytes(&stream, bytes.data(), bytes.size()), 0);
    return stream;
}

// lcms2 directly: in and out as floats, as the filter hands them over.
std::vector<float> reference(const std::string& in, const std::string& out, cmsUInt32Number inType,
                             cmsUInt32Number outType, const std::vector<float>& pixels,
                             uint32_t count) {
    cmsHPROFILE a = cmsOpenProfileFromMem(in.data(), static_cast<cmsUInt32Number>(in.size()));
    cmsHPROFILE b = cmsOpenProfileFromMem(out.data(), static_cast<cmsUInt32Number>(out.size()));
    // Intent and black-point compensation must be the ones the filter uses, because either of them
    // changes the resulting numbers.
    cmsHTRANSFORM t = cmsCreateTransform(a, inType, b, outType, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_BLACKPOINTCOMPENSATION);
    // T_CHANNELS reads the colour channel count out of the lcms2 format code, 1 for TYPE_GRAY_FLT
    // and 3 for TYPE_RGB_FLT, so 16 x 8 pixels converted to grey need 128 floats.
    std::vector<float> result(count * T_CHANNELS(outType));
    cmsDoTransform(t, pixels.data(), result.data(), count);
    cmsDeleteTransform(t);
    cmsCloseProfile(a);
    cmsCloseProfile(b);
    return result;
}

// RGB with alpha to grey: grey plus the alpha band, rounded as lcms2's
// result scaled to 0..255.
TEST(ColorProfileFilterTest, RgbAlphaToGreyMatchesLcms) {
    const uint32_t W = 16;
    const uint32_t H = 8;
    ZVIRef<ZVTestMemoryReader> source(ZVTestMemoryReader::create(
        ZVIPixel(ZVI_COLORSPACE_RGB_ALPHA, 4, ZVI_DATATYPE_UINT8), W, H));
    ZVIRef<ZVIApplyColorProfileFilter> filter(ZVIApplyColorProfileFilter::create());
    ASSERT_EQ(filter->initialize(source.get(), streamOf(srgb()), streamOf(grey22()), false), 0);
    EXPECT_EQ(filter->getColorSpace(), ZVI_COLORSPACE_GRAY_ALPHA);
    ASSERT_EQ(filter->getPixelProps().getNumBands(), 2);
    const ZVIPixel props = filter->getPixelProps();
    ZVISceneBuffer out(props, W, H, nullptr);
    ASSERT_EQ(zvTestReadStrips(*filter, props, ZVIScene(0, 0, W, H, 1.0), &out), 0);
    std::vector<float> in;
    for (uint32_t y = 0; y < H; ++y) {
        for (uint32_t x = 0; x < W; ++x) {
            for (uint16_t b = 0; b < 3; ++b) {
                // lcms2 takes float RGB in the range 0 to 1, hence the division. Pixels are pushed
                // row by row, so the result for (5, 3) is later found at 3 * 16 + 5 = 53. Alpha is
                // left out because the reference format has no extra channel.
                in.push_back(ZVTestMemoryReader::patternByte(b, x, y) / 255.0f);
            }
        }
    }
    const std::vector<float> expected =
        reference(srgb(), grey22(), TYPE_RGB_FLT, TYPE_GRAY_FLT, in, W * H);
    for (uint32_t y = 0; y < H; ++y) {
        for (uint32_t x = 0; x < W; ++x) {
            // Half-up rounding: a grey of 0.5 gives floor(127.5 + 0.5) = 128. The clamp is needed
            // because float results may lie slightly outside 0 to 1.
            const double want =
                std::clamp(std::floor(255.0 * expected[y * W + x] + 0.5), 0.0, 255.0);
            EXPECT_EQ(*static_cast<uint8_t*>(out.getSampleAddress(x, y, 0)), want) << x << "," << y;
            EXPECT_EQ(*static_cast<uint8_t*>(out.getSampleAddress(x, y, 1)),
                      ZVTestMemoryReader::patternByte(3, x, y));
        }
    }
    // The alpha band alone is read without the colour bands.
    const uint16_t alphaOnly[] = {1};
    // Band 1 of the two-band output becomes band 0 of this layout, so the sample is fetched with
    // index 0 below.
    const ZVIPixel alphaProps(props, alphaOnly, 1);
    ZVISceneBuffer alpha(alphaProps, W, H, nullptr);
    ASSERT_EQ(zvTestReadStrips(*filter, alphaProps, ZVIScene(0, 0, W, H, 1.0), &alpha), 0);
    EXPECT_EQ(*static_cast<uint8_t*>(alpha.getSampleAddress(5, 3, 0)),
              ZVTestMemoryReader::patternByte(3, 5, 3));
}

// Float samples come out scaled but not rounded to whole numbers.
TEST(ColorProfileFilterTest, FloatOutputsAreNotRounded) {
    const uint32_t W = 8;
    const uint32_t H = 4;
    const ZVIPixel props(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_FLOAT32);
    // The filter's own transform of one float pixel: the no-data pixel.
    ZVIRef<ZVTestMemoryReader> source(ZVTestMemoryReader::create(props, W, H));
    ZVIPixel noData(props);
    noData.setSampleFloat32(0, 0.25f);
    noData.setSampleFloat32(1, 0.5f);
    noData.setSampleFloat32(2, 0.75f);
    ASSERT_EQ(source->setNoDataPixel(&noData), 0);
    ZVIRef<ZVIApplyColorProfileFilter> filter(ZVIApplyColorProfileFilter::create());
    ASSERT_EQ(filter->initialize(source.get(), streamOf(srgb()), streamOf(linearRgb()), false), 0);
    ASSERT_NE(filter->getNoDataPixel(), nullptr);
    const std::vector<float> expected =
        reference(srgb(), linearRgb(), TYPE_RGB_FLT, TYPE_RGB_FLT, {0.25f, 0.5f, 0.75f}, 1);
    // By the sRGB curve the three inputs linearise to about 0.05, 0.21 and 0.52. Rounded to whole
    // numbers they would be 0, 0 and 1, and this flag would stay false.
    bool fractional = false;
    for (uint16_t b = 0; b < 3; ++b) {
        const float got = filter->getNoDataPixel()->getSampleFloat32(b);
        EXPECT_NEAR(got, std::clamp(expected[b], 0.0f, 1.0f), 1e-6) << b;
        fractional = fractional || (got > 0 && got < 1);
    }
    EXPECT_TRUE(fractional);
}

TEST(ColorProfileFilterTest, ProfilesAndEmbedding) {
    ZVIRef<ZVTestMemoryReader> pixels(ZVTestMemoryReader::createRGB8(4, 4));
    ZVIRef<ZVIApplyColorProfileFilter> none(ZVIApplyColorProfileFilter::create());
    EXPECT_EQ(
        none->initializeFromEmbeddedProfile(pixels.get(), ZVFileSpec("/nonexistent.icc", 1), false),
        3);
    // 300 bytes are more than the 128-byte ICC header, so it is the content and not the length
    // that rules the stream out as a profile.
    ZVIRef<ZVIApplyColorProfileFilter> garbage(ZVIApplyColorProfileFilter::create());
    EXPECT_EQ(
        garbage->initialize(pixels.get(), streamOf(std::string(300, 'x')), streamOf(srgb()), false),
        3);

    // Wraps the plain reader so that the image source itself can serve an "iccprofile" stream,
    // which then becomes the filter's input profile.
    ZVIRef<ZVTestBlobFilter> source(ZVTestBlobFilter::create(pixels.get()));
    const std::string profile = srgb();
    source->setBlob("iccprofile", profile);
    // With embed off the call still returns 0 but yields a null stream, so the source's profile,
    // which no longer describes the converted pixels, does not show through. With embed on the
    // output profile comes back, checked by parsing it and comparing its length with the bytes
    // passed in.
    for (bool embed : {false, true}) {
        ZVIRef<ZVIApplyColorProfileFilter> filter(ZVIApplyColorProfileFilter::create());
        ZVIOStreamInf* in = nullptr;
        ASSERT_EQ(source->getMetadataStream("iccprofile", &in), 0);
        const std::string linear = linearRgb();
        ASSERT_EQ(filter->initialize(source.get(), in, streamOf(linear), embed), 0);
        ZVIOStreamInf* raw = nullptr;
        ASSERT_EQ(filter->getMetadataStream("iccprofile", &raw), 0);
        std::unique_ptr<ZVIOStreamInf> out(raw);
        EXPECT_EQ(out != nullptr, embed);
        if (out) {
            std::unique_ptr<ZVIIccProfile> parsed = zvIccProfileFromStream(out.get());
            ASSERT_TRUE(parsed);
            EXPECT_EQ(zvStreamGetSize(out.get()), static_cast<int64_t>(linear.size()));
        }
    }
    std::unique_ptr<ZVIOStreamInf> stream(streamOf(profile));
    std::unique_ptr<ZVIIccProfile> parsed = zvIccProfileFromStream(stream.get());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->description(), "sRGB built-in");
}

} // namespace
} // namespace Zenvarlabs
