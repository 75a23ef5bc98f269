// The reversible integer colour transform between (R, G, B) and (Y, I, Q),
// applied to wavelet coefficients. Built of lifting steps with 14-bit fixed
// point factors, so the inverse undoes the forward transform exactly.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zenvarlabs {

class TG3BandSelection;
class TG3ImageInfo;

// Colour transform codes of the image info.
inline constexpr int32_t kTG3ColorTransformIdentity = 1;
inline constexpr int32_t kTG3ColorTransformYIQToRGB = 4;
inline constexpr int32_t kTG3ColorTransformYIQKToCMYK = 7;
inline constexpr int32_t kTG3ColorTransformRGBToYIQ = 10;
inline constexpr int32_t kTG3ColorTransformCMYKToYIQK = 13;
inline constexpr int32_t kTG3ColorTransformUndefined = 254;

// The colour-space code without its alpha flags.
[[nodiscard]] int32_t zvTG3BaseColorSpace(int32_t code);

// Whether the code stores the first three bands as Y, I and Q.
bool zvTG3IsYIQTransform(int32_t colorTransformCode);

class TG3ColorTransformSupport {
public:
    // Transforms, in place, the first three band planes over a rectangle:
    // height rows of width values from the column offset, rowStride apart.
    // Stateless: one object serves many threads on disjoint rectangles.
    class Transformer {
    public:
        virtual ~Transformer() = default;
        virtual void transform(int32_t* const* bandPlanes, std::ptrdiff_t rowStride,
                               int32_t columnOffset, int32_t width, int32_t height) const = 0;
    };

    // (Y, I, Q) to (R, G, B), or to (C, M, Y) of a CMYK image whose K band is
    // left alone.
    class YIQ2RGB final : public Transformer {
    public:
        void transform(int32_t* const* bandPlanes, std::ptrdiff_t rowStride, int32_t columnOffset,
                       int32_t width, int32_t height) const override;
    };

    // (R, G, B) to (Y, I, Q).
    class RGB2YIQ final : public Transformer {
    public:
        void transform(int32_t* const* bandPlanes, std::ptrdiff_t rowStride, int32_t columnOffset,
                       int32_t width, int32_t height) const override;
    };

    // Whether a decode of the selected bands can apply the transform: with
    // no selection (all bands), with every band selected, or with a
    // selection holding bands 0, 1 and 2 of an image of at least 3 bands.
    static bool selectionAllowsTransform(int32_t imageBandCount, bool selectionGiven,
                                         int32_t selectedCount, bool holdsFirstThree);

    // The transform the image's colour transform code asks for (inverse:
    // YIQ2RGB, else RGB2YIQ), or null when the code names none, the selection
    // does not allow it, or the allocation fails. The caller owns it.
    static Transformer* createTransformer(int32_t colorTransformCode, bool inverse,
                                          int32_t imageBandCount, bool selectionGiven,
                                          int32_t selectedCount, bool holdsFirstThree);
    // The same for an image and an optional band selection.
    static Transformer* createTransformer(const TG3ImageInfo& info, bool inverse,
                                          const TG3BandSelection* selection);
};

} // namespace Zenvarlabs
