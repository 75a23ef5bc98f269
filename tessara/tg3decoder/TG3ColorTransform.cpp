/*
 * Converts the first three band planes between RGB and YIQ in place, and decides whether an image
 * and a band selection call for that at all. createTransformer() checks the selection and the
 * transform code and returns one of two stateless transformers. Both walk the rectangle through
 * forEachPosition() and replace each triple by lifting steps, where the inverse subtracts the very
 * rounded terms the forward transform added.
 */
#include "tessara/tg3decoder/TG3ColorTransform.h"

#include "tessara/common/TG3FileCodes.h"
#include "tessara/common/TG3ImageInfo.h"
#include "tessara/container/TG3BandSelection.h"

#include <new>

namespace Zenvarlabs {

namespace {

// floor((v + 8192) / 16384): a product scaled back from 14-bit fixed point,
// rounded half up. The products exceed 32 bits, hence 64-bit arithmetic.
inline int64_t rescale(int64_t v) {
    // Both directions must round identically or the round trip stops being exact. The shift floors
    // negative values too: 24576 (1.5) gives 2, while -24576 (-1.5) gives -1.
    return (v + 8192) >> 14;
}

} // namespace

int32_t zvTG3BaseColorSpace(int32_t code) {
    return code & ~(kTG3ColorSpaceAlphaFlag | kTG3ColorSpacePremultipliedFlag);
}

bool zvTG3IsYIQTransform(int32_t colorTransformCode) {
    switch (colorTransformCode) {
    case kTG3ColorTransformYIQToRGB:
    case kTG3ColorTransformYIQKToCMYK:
    case kTG3ColorTransformRGBToYIQ:
    case kTG3ColorTransformCMYKToYIQK:
        return true;
    default:
        return false;
    }
}

namespace {

// Calls step(band0, band1, band2) for every position of the rectangle.
template <typename Step>
void forEachPosition(int32_t* const* bandPlanes, std::ptrdiff_t rowStride, int32_t columnOffset,
                     int32_t width, int32_t height, Step step) {
    for (int32_t row = 0; row < height; ++row) {
        const std::ptrdiff_t start = row * rowStride + columnOffset;
        int32_t* band0 = bandPlanes[0] + start;
        int32_t* band1 = bandPlanes[1] + start;
        int32_t* band2 = bandPlanes[2] + start;
        for (int32_t i = 0; i < width; ++i) {
            step(band0[i], band1[i], band2[i]);
        }
    }
}

} // namespace

void TG3ColorTransformSupport::YIQ2RGB::transform(int32_t* const* bandPlanes,
                                                  std::ptrdiff_t rowStride, int32_t columnOffset,
                                                  int32_t width, int32_t height) const {
    forEachPosition(bandPlanes, rowStride, columnOffset, width, height,
                    [](int32_t& band0, int32_t& band1, int32_t& band2) {
                        const int64_t y = band0;
                        const int64_t in = band1;
                        const int64_t q = band2;
                        if ((y | in | q) == 0) {
                            return; // stays zero; most high-pass coefficients are
                        }
                        // Retraces RGB2YIQ backwards: t is its m + g, u its s, v its h and w its
                        // g. Each rescale() argument must equal the forward one, so the order of
                        // the steps is fixed. For (62, 77, 1), t = 63 - 92 = -29, u = 77 - 107 =
                        // -30, v = 91 - 41 = 50 and w = -29 + 79 = 50, which gives back (100, 50,
                        // 20).
                        const int64_t t = q + y - rescale(19637 * in);
                        const int64_t u = in - rescale(19309 * (y - t));
                        const int64_t v = y - t - rescale(-22640 * u);
                        const int64_t w = t - rescale(24279 * u - 11469 * v);
                        band0 = static_cast<int32_t>(v + w);
                        band1 = static_cast<int32_t>(w);
                        band2 = static_cast<int32_t>(u + w);
                    });
}

void TG3ColorTransformSupport::RGB2YIQ::transform(int32_t* const* bandPlanes,
                                                  std::ptrdiff_t rowStride, int32_t columnOffset,
                                                  int32_t width, int32_t height) const {
    forEachPosition(bandPlanes, rowStride, columnOffset, width, height,
                    [](int32_t& band0, int32_t& band1, int32_t& band2) {
                        // Works on differences from the middle band. For (100, 50, 20), h = 50 and
                        // s = -30, then h1 = 91, s1 = 77, m = -79 and l = 92, so the result is
                        // (62, 77, 1). m is taken from h and s, not from h1 and s1, because the
                        // inverse has recovered exactly those two when it needs m.
                        const int64_t g = band1;
                        const int64_t h = band0 - g;
                        const int64_t s = band2 - g;
                        const int64_t h1 = h + rescale(-22640 * s);
                        const int64_t s1 = s + rescale(19309 * h1);
                        const int64_t m = rescale(24279 * s - 11469 * h);
                        const int64_t l = rescale(19637 * s1);
                        band0 = static_cast<int32_t>(h1 + m + g);
                        band1 = static_cast<int32_t>(s1);
                        band2 = static_cast<int32_t>(l - h1);
                    });
}

bool TG3ColorTransformSupport::selectionAllowsTransform(int32_t imageBandCount, bool selectionGiven,
                                                        int32_t selectedCount,
                                                        bool holdsFirstThree) {
    if (!selectionGiven || selectedCount == imageBandCount) {
        return true;
    }
    // With 4 bands, selecting 0, 1 and 2 passes, but 0, 1 and 3 does not: the transform mixes all
    // of the first three.
    return imageBandCount >= 3 && holdsFirstThree;
}

TG3ColorTransformSupport::Transformer*
TG3ColorTransformSupport::createTransformer(int32_t colorTransformCode, bool inverse,
                                            int32_t imageBandCount, bool selectionGiven,
                                            int32_t selectedCount, bool holdsFirstThree) {
    if (!selectionAllowsTransform(imageBandCount, selectionGiven, selectedCount, holdsFirstThree) ||
        !zvTG3IsYIQTransform(colorTransformCode)) {
        return nullptr;
    }
    // The direction comes from the inverse argument alone; the four YIQ codes are treated alike
    // here.
    if (inverse) {
        return new (std::nothrow) YIQ2RGB();
    }
    return new (std::nothrow) RGB2YIQ();
}

TG3ColorTransformSupport::Transformer*
TG3ColorTransformSupport::createTransformer(const TG3ImageInfo& info, bool inverse,
                                            const TG3BandSelection* selection) {
    if (selection == nullptr) {
        // The last two arguments are ignored when no selection is given.
        return createTransformer(info.colorTransform, inverse, info.numBands, false, 0, false);
    }
    const bool holdsFirstThree =
        selection->isSelected(0) && selection->isSelected(1) && selection->isSelected(2);
    return createTransformer(info.colorTransform, inverse, info.numBands, true,
                             selection->getSelectedCount(), holdsFirstThree);
}

} // namespace Zenvarlabs
